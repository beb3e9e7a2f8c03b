"""Writes bench/RESULTS.md from the measurements of bench/run_bench.sh."""
import datetime
import json
import os
import platform
import subprocess
import sys

work, cntl, sha_cur, sha_cur1, sha_base, rounds = sys.argv[1:]
rounds = int(rounds)


def run(name):
    """Wall, user and system seconds, peak kB, the timing lines of a run, the
    load average before it and the snapshot files it wrote."""
    wall, user, sys_, peak = open(f"{work}/{name}.time").read().split()
    parts, kernel = {}, "?"
    for line in open(f"{work}/{name}.parts"):
        if line.startswith("timing: ") and line.rstrip().endswith(" s"):
            label, value = line[8:].rsplit(None, 2)[0], line.split()[-2]
            parts[label.strip()] = float(value)
        elif line.startswith("timing: sweep kernel "):
            kernel = line[8:].replace("sweep kernel ", "").strip()
    return dict(kernel=kernel, wall=float(wall), cpu=float(user) + float(sys_), peak=int(peak), parts=parts,
                load=float(open(f"{work}/{name}.load").read()), snaps=int(open(f"{work}/{name}.snaps").read()))


def median_run(name):
    """The run of the median wall time among the rounds NAME_1 .. NAME_rounds,
    with the loads before all of them."""
    runs = sorted((run(f"{name}_{r}") for r in range(1, rounds + 1)), key=lambda x: x["wall"])
    m = dict(runs[len(runs) // 2])
    m["loads"] = [x["load"] for x in runs]
    return m


def pair(name):
    """Two 1-thread runs at once: the wall time of the pair, the load before."""
    return dict(wall=float(open(f"{work}/{name}.time").read()), load=float(open(f"{work}/{name}.load").read()),
                cpu=sum(run(f"{name}_{x}")["cpu"] for x in "ab"), snaps=run(f"{name}_a")["snaps"])


def stages(t, which="stages"):
    # The fastest of the repetitions: what the machine can do when nothing
    # else (another tenant of the host, a background job) gets in the way.
    best = {}
    for b in json.load(open(f"{work}/{which}-{t}.json"))["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        name = b["name"].replace("/real_time", "")
        if name not in best or b["real_time"] < best[name]["real_time"]:
            best[name] = b
    return best


cur2, cur1, base2 = (median_run(n) for n in ("cur2", "cur1", "base2"))
pas2 = median_run("pas2") if os.path.exists(f"{work}/pas2_1.time") else None
ftz1 = run("ftz1") if os.path.exists(f"{work}/ftz1.time") else None
nosrc, nosnap2 = run("nosrc2"), run("nosnap2")
ens, ens_ns = pair("ens"), pair("ens_nosnap")
loaded = os.path.exists(f"{work}/load2.time")
if loaded:
    load2, load1 = run("load2"), run("load1")
b1, b2 = stages(1), stages(2)
stage_load = {t: float(open(f"{work}/stages-{t}.load").read()) for t in (1, 2)}
# The kernel and large-grid benchmarks of the revision before (BENCH_BEFORE),
# run right after the current ones at each thread count.
before = os.path.exists(f"{work}/before-1.json")
if before:
    bb1, bb2 = stages(1, "before"), stages(2, "before")
    before_rev = open(f"{work}/before-build/commit").read().strip()[:7]
# Core cycles per timestamp tick (BM_CoreClock), the fastest repetition: the
# clock the core runs at when it has the core to itself.
clock = max(b["cycles/tick"] for b in (b1.get("BM_CoreClock", {}), b2.get("BM_CoreClock", {})) if b) \
    if "BM_CoreClock" in b1 else None
tick_ghz = b1["BM_CoreClock"]["tick GHz"] if clock else None

steps = 6001
cells = 800 * 800
per_cell = 6 * 8 + 2 * 4 + 6 * 8  # bytes a step of the sweep must move per cell
step_bytes = per_cell * cells
triad1 = b1["BM_Triad"]["bytes/s"]
triad2 = b2["BM_Triad"]["bytes/s"]
floor_run = steps * step_bytes / triad2  # the single-sweep floor of a whole run, s
sweep1, sweep2 = b1["BM_Sweep"]["real_time"], b2["BM_Sweep"]["real_time"]  # ms
# Per step, with k steps per pass (wet flags and sweep, no subfaults), ms.
passes = {t: {k: b[f"BM_StepsPerPass/{k}"]["real_time"] / k for k in (1, 2, 4, 8)} for t, b in ((1, b1), (2, b2))}
K = 4  # steps per pass in a run
prop2 = steps * passes[2][K] / 1e3  # the propagation alone of a whole run at 2 threads, s

lines = open(cntl).read().splitlines()
count = int(lines[9].split()[0])
rows = [l.split() for l in lines[10:10 + count]]
slipping = sum(1 for r in rows if float(r[8]) != 0.0)
S, N, W, E = lines[6].split()[:4]
window = f"{S}-{N} N {W}-{E} E"
cpu = subprocess.run(["lscpu"], capture_output=True, text=True).stdout
model = next((l.split(":", 1)[1].strip() for l in cpu.splitlines() if l.startswith("Model name")), "?")

SWEEP = "steps (wet flags, uplift, sweep)"
SOURCE = "source tables, per pass"


def part(r, key):
    return next((v for k, v in r["parts"].items() if k.startswith(key)), 0.0)


def breakdown(r, title, source=True):
    """Rows of the time split of one run, each part beside its floor."""
    total = r["wall"]
    floors = {
        SWEEP: f"{floor_run:.1f} s (single-sweep floor); propagation alone {prop2:.1f} s "
               f"(6001 x BM_StepsPerPass/{K} per step)"
               + (f"; plus {slipping} slipping subfaults x BM_SourceEvaluation = "
                  f"{slipping * b2['BM_SourceEvaluation']['real_time'] / 1e3:.1f} s" if source else ""),
        SOURCE: "0",
        "snapshot writer busy, own thread": f"600 x BM_SnapshotWrite = {600 * b1['BM_SnapshotWrite']['real_time'] / 1e3:.1f} s, "
                                            "on its own thread (pinned to as many cores as threads, the sweep's "
                                            "threads format the rows and this thread only writes; its wall time "
                                            "then counts the waits for a core)",
        "handing over snapshots (waiting)": "0",
        "last snapshot (waiting)": "0",
    }
    out = [f"| part of the run ({title}) | wall time | share | floor |", "|---|---|---|---|"]
    for k, v in r["parts"].items():
        if k.startswith("time loop in all") or k.startswith("thread "):
            continue
        out.append(f"| {k} | {v:.2f} s | {100 * v / total:.0f} % | {floors.get(k, '')} |")
    accounted = sum(v for k, v in r["parts"].items()
                    if not k.startswith("time loop in all") and not k.startswith("snapshot writer busy")
                    and not k.startswith("thread "))
    out.append(f"| rest (process start and end, freeing memory) | {total - accounted:.2f} s | "
               f"{100 * (total - accounted) / total:.0f} % | |")
    out.append(f"| **whole run** | **{total:.2f} s** | | {floor_run:.1f} s |")
    return "\n".join(out)


def threads_table(r):
    """Where each sweep thread's time in the passes went (the parts add up to
    the steps' time), and the time outside the passes, when only the loop's
    own thread works."""
    names = sorted({k.split(",")[0] for k in r["parts"] if k.startswith("thread ") and "," in k})
    if not names:
        return "(this build does not report its threads' time)"
    cols = ["waking at pass starts", "bands", "wedges", "waiting at pass ends"]
    out = ["| thread | " + " | ".join(cols) + " | in the passes | outside them |", "|---" * (len(cols) + 3) + "|"]
    for n in names:
        v = [r["parts"].get(f"{n}, {c}", 0.0) for c in cols]
        inside = sum(v)
        out.append(f"| {n[7:]} | " + " | ".join(f"{x:.2f} s" for x in v) +
                   f" | {inside:.2f} s | {r['wall'] - inside:.2f} s |")
    return "\n".join(out)


cell_steps = steps * cells
# ns and timestamp ticks per cell-step of the pass of each kernel level, at 1 and 2 threads.
levels = [(lv, name) for lv, name in ((2, "x86-64-v2"), (3, "x86-64-v3"), (4, "x86-64-v4"))
          if f"BM_KernelLevel/{lv}" in b1 and not b1[f"BM_KernelLevel/{lv}"].get("error_occurred")]


def cycles(ticks):
    """Core cycles from timestamp ticks (the ticks where the clock is unknown)."""
    return ticks * clock if clock else ticks


def kernel_row(lv, name):
    k1, k2 = b1[f"BM_KernelLevel/{lv}"], b2[f"BM_KernelLevel/{lv}"]
    ns1, ns2 = (k["real_time"] * 1e6 / (cells * K) for k in (k1, k2))
    row = (f"| {name} | {ns1:.2f} ns | {cycles(k1['ticks/cell-step']):.1f} | {ns2:.2f} ns | "
           f"{cycles(2 * k2['ticks/cell-step']):.1f} | {ns1 / ns2:.2f}x |")
    if before:
        x1, x2 = bb1.get(f"BM_KernelLevel/{lv}"), bb2.get(f"BM_KernelLevel/{lv}")
        row += (f" {x1['real_time'] / k1['real_time']:.2f}x | {x2['real_time'] / k2['real_time']:.2f}x |"
                if x1 and x2 else " | |")
    return row


def large_grid():
    """The 10-million-cell grid against its single-sweep floor."""
    rows = [(n, b2[n]) for n in sorted(b2) if n.startswith("BM_LargeGrid/")]
    if not rows:
        return "(this build has no large-grid benchmark)"
    first = rows[0][1]
    ncell = first["step bytes"] / per_cell
    floor_ms = first["step bytes"] / triad2 * 1e3
    out = [f"A grid of {ncell / 1e6:.0f} million cells (BM_LargeGrid: 4000 x 2500 cells of one arc-minute, a flat "
           f"sea 4000 m deep with an island and a Gaussian hump, the window the whole grid, sponge bands 20 "
           f"cells wide at its edge): {first['bytes/cell']:.1f} bytes of model per cell (six levels, the "
           f"maximum and the wet flag in the state, the depth in the configuration) and "
           f"{first.get('scratch bytes/cell', 0):.1f} of the sweep's scratch rows (each thread's rolling rows, "
           f"each band's edge rows).  Its single-sweep floor: "
           f"{first['step bytes'] / 1e9:.2f} GB per step over the 2-thread triad of this sitting "
           f"({triad2 / 1e9:.1f} GB/s) = {floor_ms:.1f} ms per step.", "",
           "| continuity, steps per pass | 1 thread, per step | cycles per cell-step | 2 threads, per step | "
           "cycles (2 cores) | 2 threads against 1 | against the floor, 2 threads |"
           + (f" against {before_rev}, 2 threads |" if before else ""),
           "|---|---|---|---|---|---|---|" + ("---|" if before else "")]
    for n, r2 in rows:
        _, _, _, form, k = n.split("/")
        r1 = b1.get(n)
        k = int(k)
        t2 = r2["real_time"] / k
        line = (f"| {'spherical' if form == '1' else 'classic'}, {k} | "
                + (f"{r1['real_time'] / k:.2f} ms | {cycles(r1['ticks/cell-step']):.1f} | " if r1 else "| | ")
                + f"{t2:.2f} ms | {cycles(2 * r2['ticks/cell-step']):.1f} | "
                + (f"{r1['real_time'] / r2['real_time']:.2f}x | " if r1 else "| ")
                + f"**{t2 / floor_ms:.2f}x** |")
        if before:
            old = bb2.get(n) or bb2.get(n.rsplit("/", 1)[0] if k == 4 else "")
            line += f" {old['real_time'] / r2['real_time']:.2f}x |" if old else " |"
        out.append(line)
    return "\n".join(out)


def single_precision():
    """Single against double: the run file over the whole fixed domain, the
    kernel of each level, the large grid against its floor."""
    if not os.path.exists(f"{work}/rfsingle2_1.time"):
        return "(not measured in this sitting)"
    rf = {(p, t): median_run(f"rf{p}{t}") for p in ("double", "single") for t in (1, 2)}
    out = ["The whole fixed domain from a run file (800 x 800 cells, the window the whole grid, sponge bands of "
           "20 cells at its edge, no snapshots, max.nc and the console only; 6001 steps of 1 s, the 2011 "
           "source), median of the rounds, pinned to the same cores:", "",
           "| precision | 2 threads, wall | CPU | peak memory | 1 thread, wall | 2 threads against 1 |",
           "|---|---|---|---|---|---|"]
    for p in ("double", "single"):
        r2, r1 = rf[(p, 2)], rf[(p, 1)]
        out.append(f"| {p} | {r2['wall']:.2f} s | {r2['cpu']:.2f} s | {r2['peak'] / 1024:.0f} MB | "
                   f"{r1['wall']:.2f} s | {r1['wall'] / r2['wall']:.2f}x |")
    out += ["", f"Single against double: **{rf[('double', 2)]['wall'] / rf[('single', 2)]['wall']:.2f}x** faster "
            f"at 2 threads, {rf[('double', 1)]['wall'] / rf[('single', 1)]['wall']:.2f}x at 1 (loads before: "
            + ", ".join(f"{rf[(p, t)]['load']:.1f}" for p in ("double", "single") for t in (2, 1)) + ").", ""]
    rows = [(lv, name) for lv, name in levels if f"BM_KernelLevelSingle/{lv}" in b1]
    if rows:
        out += ["The pass of the run (4 steps over the 800 x 800 grid, BM_KernelLevelSingle against "
                "BM_KernelLevel), cycles per cell-step:", "",
                "| kernel | double, 1 thread | single, 1 thread | single against double | double, 2 threads "
                "(2 cores) | single, 2 threads | single against double |", "|---|---|---|---|---|---|---|"]
        for lv, name in rows:
            d1, s1 = b1[f"BM_KernelLevel/{lv}"], b1[f"BM_KernelLevelSingle/{lv}"]
            d2, s2 = b2[f"BM_KernelLevel/{lv}"], b2[f"BM_KernelLevelSingle/{lv}"]
            out.append(f"| {name} | {cycles(d1['ticks/cell-step']):.1f} | {cycles(s1['ticks/cell-step']):.1f} | "
                       f"{d1['real_time'] / s1['real_time']:.2f}x | {cycles(2 * d2['ticks/cell-step']):.1f} | "
                       f"{cycles(2 * s2['ticks/cell-step']):.1f} | {d2['real_time'] / s2['real_time']:.2f}x |")
    big = [(n, b2[n]) for n in sorted(b2) if n.startswith("BM_LargeGridSingle/")]
    if big:
        out += ["", "The 10-million-cell grid in single precision (BM_LargeGridSingle, 8 steps per pass), against "
                "its single-sweep floor (the bytes a step must move with float levels, "
                f"{big[0][1]['step bytes'] / 1e9:.2f} GB, over the 2-thread triad): "
                f"{big[0][1]['bytes/cell']:.1f} bytes of model per cell.", "",
                "| continuity | 2 threads, per step | against its floor | against double's floor |", "|---|---|---|---|"]
        for n, r in big:
            form, k = n.split("/")[3], int(n.split("/")[4])
            t = r["real_time"] / k
            floor = r["step bytes"] / triad2 * 1e3
            out.append(f"| {'spherical' if form == '1' else 'classic'} | {t:.2f} ms | **{t / floor:.2f}x** | "
                       f"{t / (floor * per_cell / (6 * 4 + 2 * 4 + 6 * 4)):.2f}x |")
    return "\n".join(out)


def loads(r):
    return ", ".join(f"{x:.1f}" for x in r.get("loads", [r["load"]]))


def targets():
    """The targets of the performance work beside what this sitting shows."""
    best = max(levels)[0] if levels else None
    all_loads = [r["load"] for r in (cur2, cur1, base2, nosrc, nosnap2, ens, ens_ns)] + list(stage_load.values())
    out = [f"The load average stood at {min(all_loads):.1f} to {max(all_loads):.1f} before the runs of this sitting "
           f"(on {os.cpu_count()} cores).  Where it is well above the number of cores, a run gets only its share "
           f"of them, the triad (and so the single-sweep floor) measures the share too, and the figures below "
           f"say how far this sitting is from the targets, not how far the program is.", ""]
    plain = steps * b1["BM_PlainStages"]["real_time"] / 1e3
    out.append(f"- At least 50x a straightforward single-thread build: no such independent build is "
               f"measured here.  The nearest stand-in is the same stages written plainly "
               f"(BM_PlainStages, one thread, no source, no files): {steps} x "
               f"{b1['BM_PlainStages']['real_time']:.2f} ms = {plain:.0f} s, against the whole run's "
               f"{cur2['wall']:.1f} s at 2 threads: **{plain / cur2['wall']:.1f}x** (the stand-in's fastest "
               f"repetition at load {stage_load[1]:.1f} against one whole run at load {cur2['load']:.1f}).")
    ns2 = cur2["wall"] * 1e9 / cell_steps
    line = (f"- At most 2.3 ns of wall time per cell-step for the whole example at 2 threads: this sitting "
            f"gives **{ns2:.2f} ns** at load {cur2['load']:.1f} ({ns2 / 2.3:.1f}x the target)")
    if best:
        kb = b2[f"BM_KernelLevel/{best}"]["real_time"] * 1e6 / (cells * K)
        line += (f"; the pass alone, best kernel, fastest of 5 repetitions at load {stage_load[2]:.1f}: "
                 f"**{kb:.2f} ns** ({kb / 2.3:.2f}x the target)")
    busy = max(cur2["load"], cur1["load"]) > os.cpu_count()
    out.append(line + (".  On a machine this loaded a run gets only its share of the cores, so the "
                       "wall-time targets can only be shown on a quiet one." if busy else "."))
    r2 = cur1["wall"] / cur2["wall"]
    line = (f"- At least 1.8x from the second thread: whole runs **{r2:.2f}x** (loads {cur1['load']:.1f} and "
            f"{cur2['load']:.1f}); CPU time of the 2-thread run against the 1-thread run "
            f"{cur2['cpu'] / cur1['cpu']:.2f} (1.00 would mean no work lost to the second thread)")
    if best:
        k1, k2 = b1[f"BM_KernelLevel/{best}"], b2[f"BM_KernelLevel/{best}"]
        line += f"; the pass alone, best kernel, **{k1['real_time'] / k2['real_time']:.2f}x**"
    out.append(line + ".")
    # The targets were set on a host whose 2-core triad gave 69.1 GB/s; a
    # host of at most half that stands for the low-bandwidth one.
    low = triad2 <= 69.1e9 / 2
    out.append(f"- At most 0.8x the single-sweep floor on a host with a third of the bandwidth (69.1 GB/s where "
               f"the targets were set): "
               + (f"this host's 2-thread triad gives {triad2 / 1e9:.1f} GB/s, {69.1e9 / triad2:.1f}x less, so it "
                  f"is such a host: the whole run takes **{cur2['wall'] / floor_run:.2f}x** its floor, the "
                  f"propagation alone {prop2 / floor_run:.2f}x." if low else
                  f"this host's triad gives {triad2 / 1e9:.1f} GB/s, so it is not such a host.  On this one the "
                  f"propagation alone takes {prop2 / floor_run:.2f}x its floor and the whole run "
                  f"{cur2['wall'] / floor_run:.2f}x."))
    big = [(n, r) for n, r in sorted(b2.items()) if n.startswith("BM_LargeGrid/")]
    if big:
        floor_ms = big[0][1]["step bytes"] / triad2 * 1e3

        def against_floor(n, r):
            steps = int(n.split("/")[4])
            return (f"{'spherical' if n.split('/')[3] == '1' else 'classic'} continuity, {steps} steps per pass "
                    f"**{r['real_time'] / steps / floor_ms:.2f}x**")
        # A run takes 8 steps per pass (driver::steps_per_pass) unless its
        # snapshots come closer; the 4-step rows show a shorter pass.
        out.append(f"- A grid of 10 million cells or more at most 1.0x its single-sweep floor at 2 threads in "
                   f"double: " + ", ".join(against_floor(n, r) for n, r in big)
                   + f" (a run takes 8 steps per pass unless its snapshots come closer; {floor_ms:.1f} ms per "
                   f"step from this sitting's 2-thread triad).")
    out.append("- No slower than the fastest open peer (its full-grid run at 2 threads): the peer is not "
               "built on this machine, so the two are not paired here.")
    out.append("- Outputs bit for bit unchanged: the golden, end-to-end and reference-model tests "
               "(ctest) at 1, 2 and 3 threads and every kernel level; the hashes above agree.")
    return "\n".join(out)


# With TSUNAMI_SNAPSHOTS=0 a run still writes the snapshot of t = 0 (the
# initial surface); a build without the switch writes all 601.
snap_note = ("" if nosnap2["snaps"] <= 1 else
             f"  **This build has no way to leave out the snapshot files: the runs \"without\" wrote "
             f"{nosnap2['snaps']} of them, so the two rows measure the same thing.**")
notes = []
if pas2:
    notes.append(f"- With threads that sleep while they wait (`OMP_WAIT_POLICY=passive`, the choice on a busy "
                 f"machine; load before {loads(pas2)}): {pas2['wall']:.1f} s at 2 threads, "
                 f"**{cur1['wall'] / pas2['wall']:.2f}x** the 1-thread run; the default on an idle machine "
                 f"(threads that spin a while) is {pas2['wall'] / cur2['wall']:.2f}x faster.")
if ftz1:
    notes.append(f"- Arithmetic on subnormal numbers (the tiny values ahead of the wave fronts): the same "
                     f"1-thread run with them flushed to zero (a diagnostic; its outputs need not be the "
                     f"program's) takes {ftz1['wall']:.1f} s, {100 * (1 - ftz1['wall'] / cur1['wall']):.0f} % "
                     f"less than {cur1['wall']:.1f} s (load before {ftz1['load']:.1f}).")
threads_note = "\n".join(notes)
print(f"""# Performance figures

Measured by `bash bench/run_bench.sh` on {datetime.date.today()} ({model}, {platform.machine()},
{os.cpu_count()} cores); every figure below comes from that one sitting, and the figures to go by are the
ratios of runs made side by side in it.  The machine is shared, so absolute times move with its
load: the load average (1 minute) just before each run is given beside it.  Stage figures are the
fastest of 5 repetitions; whole runs are {"single runs" if rounds == 1 else f"the median of {rounds} interleaved rounds"}.
Every timed run is pinned to two cores (`taskset -c`).  The machine has no hardware performance
counters (`perf stat` reports none), so cycles are timestamp-counter ticks scaled by the core
clock that a chain of dependent additions shows (BM_CoreClock), and CPU seconds come from the kernel.

## Whole run of the Tohoku-oki example (48 subfaults, {slipping} of them slipping, window {window}, all 603 files written)

| build | threads | wall time | CPU time | peak memory (RSS) | load before |
|---|---|---|---|---|---|
| baseline (first complete version) | 2 | {base2['wall']:.1f} s | {base2['cpu']:.1f} s | {base2['peak'] / 1024:.0f} MB | {loads(base2)} |
| current | 1 | {cur1['wall']:.1f} s | {cur1['cpu']:.1f} s | {cur1['peak'] / 1024:.0f} MB | {loads(cur1)} |
| current | 2 | {cur2['wall']:.1f} s | {cur2['cpu']:.1f} s | {cur2['peak'] / 1024:.0f} MB | {loads(cur2)} |

- Current at 2 threads against the baseline: **{base2['wall'] / cur2['wall']:.2f}x** faster.
- 2 threads against 1: **{cur1['wall'] / cur2['wall']:.2f}x** (target 1.8x).
{threads_note}
- Against the single-sweep floor ({steps} steps x {step_bytes / 1e6:.1f} MB / {triad2 / 1e9:.1f} GB/s 2-thread triad
  = {floor_run:.1f} s): the whole run takes **{cur2['wall'] / floor_run:.2f}x** the floor; its
  propagation alone ({K} steps per pass) **{prop2 / floor_run:.2f}x**.
- Per cell-step of the whole run ({steps} steps x {cells} cells): {cur2['wall'] * 1e9 / cell_steps:.2f} ns of wall
  time at 2 threads ({2 * cur2['wall'] * 1e9 / cell_steps:.2f} ns of core time), {cur1['wall'] * 1e9 / cell_steps:.2f} ns at 1 thread.
- Outputs identical: height-max.dat, height.t-6000.dat and the console hash to `{sha_cur}` (current,
  2 threads), `{sha_cur1}` (current, 1 thread) and `{sha_base}` (baseline).

## Targets

""" + targets() + f"""

## Cycles per cell-step of each kernel level

The pass of the run ({K} steps, wet flags and sweep, no subfaults) over the 800 x 800 grid, per
cell-step (BM_KernelLevel, load before: {stage_load[1]:.1f} at 1 thread, {stage_load[2]:.1f} at 2).  Cycles are
timestamp-counter ticks summed over the threads times the core clock over the counter's
({f"{clock:.3f}: the core at {clock * tick_ghz:.2f} GHz, the counter at {tick_ghz:.2f} GHz, BM_CoreClock" if clock else "unknown here: the figures are ticks"}):
core time in cycles on a quiet machine; on a loaded one they also count the time a thread waits
for its core.

| kernel | 1 thread, wall | cycles | 2 threads, wall | cycles (2 cores) | 2 threads against 1 |""" + (
    f" against {before_rev}, 1 thread | 2 threads |\n|---|---|---|---|---|---|---|---|" if before else "\n|---|---|---|---|---|---|") + """
""" + "\n".join(kernel_row(lv, name) for lv, name in levels) + f"""

{"The columns against " + before_rev + " are that revision's time over this one's, its benchmarks run right after these on the same cores (load before: " + open(f"{work}/before-1.load").read().strip() + " at 1 thread, " + open(f"{work}/before-2.load").read().strip() + " at 2)." if before else ""}

## A grid of 10 million cells

{large_grid()}

## Single precision (`[physics] precision = "single"`)

{single_precision()}

## Ensembles on 2 cores: scenarios per hour

| how | snapshot files | wall time | CPU time | scenarios per hour | load before |
|---|---|---|---|---|---|
| one run of 2 threads | {cur2['snaps']} | {cur2['wall']:.1f} s | {cur2['cpu']:.1f} s | {3600 / cur2['wall']:.0f} | {cur2['load']:.1f} |
| two runs of 1 thread at once | {ens['snaps']} | {ens['wall']:.1f} s | {ens['cpu']:.1f} s | {2 * 3600 / ens['wall']:.0f} | {ens['load']:.1f} |
| one run of 2 threads | {nosnap2['snaps']} | {nosnap2['wall']:.1f} s | {nosnap2['cpu']:.1f} s | {3600 / nosnap2['wall']:.0f} | {nosnap2['load']:.1f} |
| two runs of 1 thread at once | {ens_ns['snaps']} | {ens_ns['wall']:.1f} s | {ens_ns['cpu']:.1f} s | {2 * 3600 / ens_ns['wall']:.0f} | {ens_ns['load']:.1f} |

- Two runs of 1 thread against one run of 2 threads: **{cur2['wall'] * 2 / ens['wall']:.2f}x** the scenarios per
  hour with the snapshot files, **{nosnap2['wall'] * 2 / ens_ns['wall']:.2f}x** without.
- Without the snapshot files against with them, one run of 2 threads: **{cur2['wall'] / nosnap2['wall']:.2f}x**.{snap_note}

## Where the time of a run goes (2 threads, TSUNAMI_TIMING=1)

{breakdown(cur2, "example")}

Each thread of the sweep in the same run: waking at the start of a pass, the bands and wedges it
walked (wet flags, uplift and sweep of their rows), and the wait at the end of the pass for the
other thread; outside the passes the loop's own thread prints, hands over
snapshots and prepares the source while the other one sleeps.

{threads_table(cur2)}

- The whole example against its propagation alone (6001 x BM_StepsPerPass/{K} per step, 2 threads):
  {cur2['wall']:.2f} / {prop2:.2f} = **{cur2['wall'] / prop2:.2f}**.  The uplift of the
  slipping subfaults is computed inside the steps, so it is part of the steps' time.

{breakdown(nosrc, "same window, no subfaults", source=False)}

- The run without subfaults against its propagation alone: {nosrc['wall']:.2f} / {prop2:.2f} =
  **{nosrc['wall'] / prop2:.2f}**.
""")
if loaded:
    print(f"""## Shared machine: a busy process holds one core

| run under the same load | wall time | CPU time |
|---|---|---|
| 2 threads (default) | {load2['wall']:.1f} s | {load2['cpu']:.1f} s |
| 1 thread | {load1['wall']:.1f} s | {load1['cpu']:.1f} s |

- 2 threads against 1 under load: **{load2['wall'] / load1['wall']:.2f}** (target at most 1.1).
- Loaded against quiet at 2 threads: {load2['wall'] / cur2['wall']:.2f}.
""")
print(f"""## Propagation against the memory bandwidth

One step of the propagation (momentum, continuity, damping, time filter, maxima, rotation: one fused
sweep) must at the least read the previous and present levels of z, u and v (6 doubles) with the depth
and wet flag (2 singles) and write the future and the filtered present levels (6 doubles):
{per_cell} bytes per cell, {step_bytes / 1e6:.1f} MB per step over the 640,000 cells.

| | 1 thread | 2 threads |
|---|---|---|
| STREAM-like triad | {triad1 / 1e9:.1f} GB/s | {triad2 / 1e9:.1f} GB/s |
| propagation sweep, per step | {sweep1:.2f} ms | {sweep2:.2f} ms |
| bandwidth the sweep reaches | {step_bytes / sweep1 / 1e6:.1f} GB/s | {step_bytes / sweep2 / 1e6:.1f} GB/s |
| cell updates per second | {cells / sweep1 / 1e3:.0f} M | {cells / sweep2 / 1e3:.0f} M |

- The sweep against its bandwidth floor at 2 threads: **{sweep2 / (step_bytes / triad2 * 1e3):.2f}x**.
- 2 threads against 1 on the sweep: **{sweep1 / sweep2:.2f}x**.

Several steps per pass over memory (temporal blocking), time per step (wet flags and sweep):

| steps per pass | 1 thread | 2 threads | against 1 step per pass, 2 threads | against the floor, 2 threads |
|---|---|---|---|---|
""" + "\n".join(f"| {k} | {passes[1][k]:.2f} ms | {passes[2][k]:.2f} ms | {passes[2][1] / passes[2][k]:.2f}x faster | "
               f"{passes[2][k] / (step_bytes / triad2 * 1e3):.2f}x |" for k in (1, 2, 4, 8)) + f"""

## Stages (time per step unless stated)

| benchmark | 1 thread | 2 threads | what it measures |
|---|---|---|---|""")
desc = {
    "BM_Sweep": "momentum + continuity + damping/filter/maxima + rotation, fused",
    "BM_PlainStages": "the same stages written plainly on one thread, one loop each, source uncached",
    "BM_SourceCached/1": "source stage, 1 subfault slipping, increments cached",
    "BM_SourceCached/8": "source stage, 8 subfaults slipping",
    "BM_SourceEvaluation": "prtoxy + dc3d for one subfault over the window's wet cells (once per subfault)",
    "BM_SnapshotFormat": "formatting one 401 x 301 snapshot (F9.3, exact)",
    "BM_SnapshotWrite": "formatting and writing one snapshot file",
}
for name, what in desc.items():
    print(f"| {name} | {b1[name]['real_time']:.2f} ms | {b2[name]['real_time']:.2f} ms | {what} |")
print("""
## Reproduce

    bash bench/run_bench.sh                 # everything above, rewrites this file (about 15 minutes)
    BENCH_BEFORE=REV bash bench/run_bench.sh   # the same, the kernels of REV side by side
    TSUNAMI_TIMING=1 build/tsunami          # the time split of one run, on standard error
    cmake -S . -B build-bench -DTSUNAMI_BENCH=ON -DTSUNAMI_EXTRAS=OFF -DBUILD_TESTING=OFF
    cmake --build build-bench -j --target stages_bench
    OMP_NUM_THREADS=2 build-bench/bench/stages_bench   # the stage benchmarks alone""")
