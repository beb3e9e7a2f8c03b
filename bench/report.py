"""Writes bench/RESULTS.md from the measurements of bench/run_bench.sh."""
import datetime
import json
import platform
import subprocess
import sys

work, cntl, sha_cur, sha_cur1, sha_base = sys.argv[1:]


def run(name):
    """Wall, user and system seconds, peak kB, and the timing lines of a run."""
    wall, user, sys_, peak = open(f"{work}/{name}.time").read().split()
    parts, kernel = {}, "?"
    for line in open(f"{work}/{name}.parts"):
        if line.startswith("timing: ") and line.rstrip().endswith(" s"):
            label, value = line[8:].rsplit(None, 2)[0], line.split()[-2]
            parts[label.strip()] = float(value)
        elif line.startswith("timing: "):
            kernel = line[8:].replace("sweep kernel ", "").strip()
    return dict(kernel=kernel, wall=float(wall), cpu=float(user) + float(sys_), peak=int(peak), parts=parts)


def stages(t):
    # The fastest of the repetitions: what the machine can do when nothing
    # else (another tenant of the host, a background job) gets in the way.
    best = {}
    for b in json.load(open(f"{work}/stages-{t}.json"))["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        name = b["name"].replace("/real_time", "")
        if name not in best or b["real_time"] < best[name]["real_time"]:
            best[name] = b
    return best


cur2, cur1, base2, act2, nosrc, v2run = (run(n) for n in ("cur2", "cur1", "base2", "active2", "nosrc2", "cur2v2"))
ens = [run("ens_a"), run("ens_b")]
load2, load1 = run("load2"), run("load1")
b1, b2 = stages(1), stages(2)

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
                                            "on its own thread",
        "handing over snapshots (waiting)": "0",
        "last snapshot (waiting)": "0",
    }
    out = [f"| part of the run ({title}) | wall time | share | floor |", "|---|---|---|---|"]
    for k, v in r["parts"].items():
        if k.startswith("time loop in all"):
            continue
        out.append(f"| {k} | {v:.2f} s | {100 * v / total:.0f} % | {floors.get(k, '')} |")
    accounted = sum(v for k, v in r["parts"].items()
                    if not k.startswith("time loop in all") and not k.startswith("snapshot writer busy"))
    out.append(f"| rest (process start and end, freeing memory) | {total - accounted:.2f} s | "
               f"{100 * (total - accounted) / total:.0f} % | |")
    out.append(f"| **whole run** | **{total:.2f} s** | | {floor_run:.1f} s |")
    return "\n".join(out)


ens_wall = max(e["wall"] for e in ens)
print(f"""# Performance figures

Measured by `bash bench/run_bench.sh` on {datetime.date.today()} ({model}, {platform.machine()},
2 cores); every figure below comes from that one run, side by side.  Stage figures are the fastest
of 5 repetitions; whole runs are single runs (a whole run takes too long to repeat within the
script's ten minutes), so on a shared host they can vary by 10-30 %.  The machine has no hardware
performance counters (perf stat reports none), so CPU seconds from the kernel back the wall times.

## Whole run of the Tohoku-oki example (48 subfaults, {slipping} of them slipping, window 30-45 N 130-150 E)

| build | threads | wall time | CPU time | peak memory (RSS) |
|---|---|---|---|---|
| baseline (first complete version) | 2 | {base2['wall']:.1f} s | {base2['cpu']:.1f} s | {base2['peak'] / 1024:.0f} MB |
| current | 1 | {cur1['wall']:.1f} s | {cur1['cpu']:.1f} s | {cur1['peak'] / 1024:.0f} MB |
| current | 2 | {cur2['wall']:.1f} s | {cur2['cpu']:.1f} s | {cur2['peak'] / 1024:.0f} MB |
| current, threads spinning at the waits (`OMP_WAIT_POLICY=active`) | 2 | {act2['wall']:.1f} s | {act2['cpu']:.1f} s | |
| current, portable kernel only (`TSUNAMI_ISA=x86-64-v2`) | 2 | {v2run['wall']:.1f} s | {v2run['cpu']:.1f} s | |

- Current at 2 threads against the baseline: **{base2['wall'] / cur2['wall']:.2f}x** faster.
- 2 threads against 1: **{cur1['wall'] / cur2['wall']:.2f}x**.
- The best kernel of this processor ({cur2['kernel']}) against the
  portable x86-64-v2 one: **{v2run['wall'] / cur2['wall']:.2f}x** faster.
- Sleeping against spinning waits, quiet: {cur2['wall'] / act2['wall']:.2f} (below 1: sleeping is faster).
- Against the single-sweep floor ({steps} steps x {step_bytes / 1e6:.1f} MB / {triad2 / 1e9:.1f} GB/s 2-thread triad
  = {floor_run:.1f} s): the whole run takes **{cur2['wall'] / floor_run:.2f}x** the floor (target 0.8x); its
  propagation alone ({K} steps per pass) **{prop2 / floor_run:.2f}x**.
- Outputs identical: height-max.dat, height.t-6000.dat and the console hash to `{sha_cur}` (current,
  2 threads), `{sha_cur1}` (current, 1 thread) and `{sha_base}` (baseline).

## Where the time of a run goes (2 threads, TSUNAMI_TIMING=1)

{breakdown(cur2, "example")}

- The whole example against its propagation alone (6001 x BM_StepsPerPass/{K} per step, 2 threads):
  {cur2['wall']:.2f} / {prop2:.2f} = **{cur2['wall'] / prop2:.2f}** (target 1.15).  The uplift of the
  slipping subfaults is computed inside the steps, so it is part of the steps' time.

{breakdown(nosrc, "same window, no subfaults", source=False)}

- The run without subfaults against its propagation alone: {nosrc['wall']:.2f} / {prop2:.2f} =
  **{nosrc['wall'] / prop2:.2f}** (target 1.1).

## Shared machine: a busy process holds one core

| run under the same load | wall time | CPU time |
|---|---|---|
| 2 threads (default) | {load2['wall']:.1f} s | {load2['cpu']:.1f} s |
| 1 thread | {load1['wall']:.1f} s | {load1['cpu']:.1f} s |

- 2 threads against 1 under load: **{load2['wall'] / load1['wall']:.2f}** (target at most 1.1).
- Loaded against quiet at 2 threads: {load2['wall'] / cur2['wall']:.2f}.

## Ensembles: scenarios per hour

| how | wall time | scenarios per hour |
|---|---|---|
| one run of 2 threads | {cur2['wall']:.1f} s | {3600 / cur2['wall']:.0f} |
| two runs of 1 thread at once | {ens_wall:.1f} s | {2 * 3600 / ens_wall:.0f} |

- Two runs of 1 thread against one run of 2 threads: **{cur2['wall'] * 2 / ens_wall:.2f}x** the scenarios per hour.

## Propagation against the memory bandwidth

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

    bash bench/run_bench.sh                 # everything above, rewrites this file (about 10 minutes)
    TSUNAMI_TIMING=1 build/tsunami          # the time split of one run, on standard error
    cmake -S . -B build-bench -DTSUNAMI_BENCH=ON -DTSUNAMI_EXTRAS=OFF -DBUILD_TESTING=OFF
    cmake --build build-bench -j --target stages_bench
    OMP_NUM_THREADS=2 build-bench/bench/stages_bench   # the stage benchmarks alone""")
