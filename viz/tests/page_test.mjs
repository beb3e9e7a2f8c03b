// Browser test of the animation page that `render` writes into a run folder.
//
//   node page_test.mjs RENDER GAUGES WORK_DIR
//       builds a tiny synthetic run folder in WORK_DIR (a 1-degree window, five
//       snapshots), runs the two programs on it, opens
//       WORK_DIR/run/index.html from the disk in headless Chromium and checks that
//       the frames advance when played, that the slider and step buttons move
//       the model time, that every picture loads and that nothing is logged as
//       an error; leaves a screenshot in WORK_DIR/page.png.
//   node page_test.mjs --shot PAGE.html OUT.png [WIDTH HEIGHT]
//       only takes a screenshot of a page (for looking at a real run).
//
// Chromium is driven over its DevTools protocol on a pipe (file descriptors
// 3 and 4, messages ended by NUL): no port, no network, no npm packages.
// Other browser tests import Browser, openPage, sleep and live from here.
// CHROMIUM names the browser (default /usr/bin/chromium).
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

export const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium';
export const live = new Set(); // browsers to end if the test times out

export class Browser {
  constructor(profile, width, height) {
    this.proc = spawn(chromiumPath, [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      `--user-data-dir=${profile}`, '--remote-debugging-pipe', `--window-size=${width},${height}`,
      '--hide-scrollbars', 'about:blank',
    ], { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
    live.add(this.proc);
    this.proc.on('exit', () => live.delete(this.proc));
    this.stderr = '';
    this.proc.stderr.on('data', (d) => { this.stderr += d; });
    this.exited = new Promise((resolve) => this.proc.on('exit', resolve));
    this.proc.on('error', (e) => { this.failure = e; });
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = [];
    let buffer = Buffer.alloc(0);
    this.proc.stdio[4].on('data', (chunk) => {
      buffer = Buffer.concat([buffer, chunk]);
      for (let end = buffer.indexOf(0); end >= 0; end = buffer.indexOf(0)) {
        const msg = JSON.parse(buffer.subarray(0, end).toString('utf8'));
        buffer = buffer.subarray(end + 1);
        if (msg.id !== undefined && this.pending.has(msg.id)) {
          const { resolve, reject, method } = this.pending.get(msg.id);
          this.pending.delete(msg.id);
          if (msg.error) reject(new Error(`${method}: ${msg.error.message}`));
          else resolve(msg.result);
        } else if (msg.method) {
          for (const l of this.listeners) l(msg);
        }
      }
    });
  }
  send(method, params = {}, sessionId = undefined) {
    const id = this.nextId++;
    const msg = { id, method, params };
    if (sessionId) msg.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject, method });
      this.proc.stdio[3].write(JSON.stringify(msg) + '\0');
    });
  }
  on(fn) { this.listeners.push(fn); }
  async close() {
    try { await Promise.race([this.send('Browser.close'), sleep(3000)]); } catch { /* already gone */ }
    if (this.proc.exitCode === null) this.proc.kill('SIGKILL');
    await this.exited;
  }
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A page in a fresh browser, with every console error, uncaught exception and
// browser log error (such as a picture that fails to load) collected.
export async function openPage(url, profile, width, height) {
  const browser = new Browser(profile, width, height);
  const { targetId } = await browser.send('Target.createTarget', { url: 'about:blank' });
  const { sessionId } = await browser.send('Target.attachToTarget', { targetId, flatten: true });
  const errors = [];
  let loaded;
  const load = new Promise((r) => { loaded = r; });
  browser.on((msg) => {
    if (msg.sessionId !== sessionId) return;
    const p = msg.params;
    if (msg.method === 'Runtime.exceptionThrown') errors.push(`exception: ${p.exceptionDetails.exception?.description ?? p.exceptionDetails.text}`);
    else if (msg.method === 'Runtime.consoleAPICalled' && (p.type === 'error' || p.type === 'assert'))
      errors.push(`console.${p.type}: ${p.args.map((a) => a.value ?? a.description).join(' ')}`);
    else if (msg.method === 'Log.entryAdded' && p.entry.level === 'error') errors.push(`log: ${p.entry.text} ${p.entry.url ?? ''}`);
    else if (msg.method === 'Page.loadEventFired') loaded();
  });
  for (const domain of ['Page', 'Runtime', 'Log']) await browser.send(`${domain}.enable`, {}, sessionId);
  await browser.send('Page.navigate', { url }, sessionId);
  await load;
  const evaluate = async (expression) => {
    const r = await browser.send('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true }, sessionId);
    if (r.exceptionDetails) throw new Error(`evaluating ${expression}: ${r.exceptionDetails.text}`);
    return r.result.value;
  };
  const screenshot = async (file) => {
    const m = await browser.send('Page.getLayoutMetrics', {}, sessionId);
    const size = m.cssContentSize;
    const shot = await browser.send('Page.captureScreenshot', {
      format: 'png', captureBeyondViewport: true,
      clip: { x: 0, y: 0, width: Math.ceil(size.width), height: Math.ceil(size.height), scale: 1 },
    }, sessionId);
    fs.writeFileSync(file, Buffer.from(shot.data, 'base64'));
  };
  return { browser, errors, evaluate, screenshot };
}

// --- the synthetic run folder -------------------------------------------------

// One 9-character field with 3 decimals, as the simulator writes it.
const field = (v) => v.toFixed(3).padStart(9);
const gridText = (rows) => rows.map((r) => r.map(field).join('') + '\r\n').join('');

function makeRun(dir) {
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  const n = 21; // window 38-39 N, 141-142 E at 0.05 degree
  const cntl = ['synthetic run for the page test', '', '', '', '', '', '38 39 141 142   window: S N W E', '', '', '0'];
  fs.writeFileSync(path.join(dir, 'cntl.txt'), cntl.join('\r\n') + '\r\n');
  // Land (km, rising westwards) on the five western columns, sea 1 km deep.
  const topo = [...Array(n)].map((_, r) => [...Array(n)].map((_, c) => (c < 5 ? 0.05 * (5 - c) + 0.01 * r : -1.0)));
  fs.writeFileSync(path.join(dir, 'topo.dat'), gridText(topo));
  const max = topo.map((row) => row.map((t) => (t > 0 ? t : 0)));
  for (let k = 0; k <= 4; k++) {
    // A crest moving east; the initial surface is in km, the others in m.
    const h = topo.map((row, r) => row.map((t, c) => {
      if (t > 0) return t;
      const v = k === 0 ? 0 : 1.5 * Math.exp(-((c - 4 - 4 * k) ** 2) / 4) * Math.cos((r - 10) / 8);
      max[r][c] = Math.max(max[r][c], v);
      return v;
    }));
    fs.writeFileSync(path.join(dir, `height.t-${String(10 * k).padStart(4, '0')}.dat`), gridText(h));
  }
  fs.writeFileSync(path.join(dir, 'height-max.dat'), gridText(max));
  fs.writeFileSync(path.join(dir, 'observed.txt'), '# seconds metres\n0 0\n20 0.8\n40 0.1\n');
  fs.writeFileSync(path.join(dir, 'gauges.txt'), '# name lat lon [observed]\nEast 38.5 141.8 observed.txt\nCoast 38.5 141.25\n');
}

// --- checks -----------------------------------------------------------------

async function pageTest(render, gauges, work) {
  const run = path.join(work, 'run');
  makeRun(run);
  execFileSync(gauges, [run, path.join(run, 'gauges.txt')], { stdio: 'inherit' });
  execFileSync(render, [run], { stdio: 'inherit' });
  const profile = path.join(work, 'profile');
  fs.rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });

  const failures = [];
  let checks = 0;
  const check = (ok, what) => { checks++; if (!ok) failures.push(what); };

  const page = await openPage(pathToFileURL(path.join(run, 'index.html')).href, profile, 1400, 900);
  try {
    const { evaluate } = page;
    const state = () => evaluate(`({frame: Number(document.body.dataset.frame), time: document.getElementById('time').textContent,
      src: document.getElementById('frame').getAttribute('src'), play: document.getElementById('play').textContent})`);
    // All pictures decoded (frame, maximum, gauge plots).
    const picturesLoaded = () => evaluate(`Promise.all([...document.images].map((i) => i.decode().then(() => i.naturalWidth > 0, () => false)))
      .then((ok) => ok.length >= 4 && ok.every(Boolean))`);

    let s = await state();
    check(s.frame === 0 && s.time === 't = 00:00:00 (0 s)' && s.src === 'maps/frame-0000.png',
      `page opens at the first frame: ${JSON.stringify(s)}`);
    check(await evaluate(`document.getElementById('slider').max`) === '4', 'slider spans the five frames');
    check(await picturesLoaded(), 'frame, maximum map and both gauge plots load');
    check(await evaluate(`document.querySelectorAll('#gauges figure').length`) === 2, 'both gauges listed');

    await evaluate(`document.getElementById('play').click()`);
    const seen = new Set();
    for (let t = 0; t < 50 && seen.size < 4; t++) {
      await sleep(100);
      seen.add((await state()).time);
    }
    s = await state();
    check(seen.size >= 3 && s.play === 'Pause', `frames advance while playing: saw ${[...seen].join(', ')}`);

    await evaluate(`document.getElementById('play').click()`);
    const paused = (await state()).frame;
    await sleep(400);
    check((await state()).frame === paused, 'pause holds the frame');

    await evaluate(`(() => { const s = document.getElementById('slider'); s.value = '3';
      s.dispatchEvent(new Event('input')); })()`);
    s = await state();
    check(s.frame === 3 && s.time === 't = 00:00:30 (30 s)' && s.src === 'maps/frame-0030.png',
      `the slider picks a frame: ${JSON.stringify(s)}`);
    await evaluate(`document.getElementById('next').click()`);
    await evaluate(`document.getElementById('next').click()`);
    s = await state();
    check(s.frame === 0, `stepping past the last frame wraps to the first: ${JSON.stringify(s)}`);
    await evaluate(`document.getElementById('prev').click()`);
    check((await state()).time === 't = 00:00:40 (40 s)', 'step back');

    await evaluate(`setTimeout(() => { location.hash = '#t=21'; location.reload(); }, 0)`);
    for (let t = 0; t < 50; t++) {
      await sleep(100);
      try {
        if (await evaluate(`document.readyState === 'complete' && document.body.dataset.frame === '2'`)) break;
      } catch { /* the page is between documents */ }
    }
    s = await state();
    check(s.frame === 2 && s.time === 't = 00:00:20 (20 s)', `#t=21 opens at the nearest frame: ${JSON.stringify(s)}`);
    check(await picturesLoaded(), 'pictures load after reload');
    await page.screenshot(path.join(work, 'page.png'));
    check(page.errors.length === 0, `no errors logged:\n  ${page.errors.join('\n  ')}`);
  } finally {
    await page.browser.close();
  }
  for (const f of failures) console.error(`FAILED: ${f}`);
  console.log(`page test: ${checks - failures.length} of ${checks} checks passed; screenshot ${path.join(work, 'page.png')}`);
  return failures.length === 0;
}

async function shot(pageFile, out, width, height) {
  const profile = fs.mkdtempSync('/tmp/viz-shot-');
  const page = await openPage(pathToFileURL(path.resolve(pageFile)).href, profile, width, height);
  try {
    await page.evaluate(`Promise.all([...document.images].map((i) => i.decode().catch(() => null)))`);
    await page.screenshot(out);
  } finally {
    await page.browser.close();
    // Helper processes of the browser may still be writing there for a moment.
    fs.rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
  for (const e of page.errors) console.error(e);
  return page.errors.length === 0;
}

async function main() {
  const args = process.argv.slice(2);
  if (!fs.existsSync(chromiumPath)) {
    console.error(`${chromiumPath} not found: install Debian's chromium (bash tools/setup.sh)`);
    return false;
  }
  if (args[0] === '--shot' && args.length >= 3)
    return shot(args[1], args[2], Number(args[3] ?? 1600), Number(args[4] ?? 1000));
  if (args.length !== 3) {
    console.error('usage: node page_test.mjs RENDER GAUGES WORK_DIR | --shot PAGE.html OUT.png [W H]');
    return false;
  }
  return pageTest(...args);
}

// Run as a program; other page tests import the browser driver above.
if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const timer = setTimeout(() => {
    console.error('page test: timed out after 90 s');
    for (const p of live) p.kill('SIGKILL');
    process.exit(1);
  }, 90000);
  main().then((ok) => { clearTimeout(timer); process.exit(ok ? 0 : 1); },
    (e) => { clearTimeout(timer); console.error(e); process.exit(1); });
}
