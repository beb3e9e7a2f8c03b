// Browser test of the ensemble summary page.
//
//   node summary_page_test.mjs REDUCE_FIXTURE WORK_DIR
//       writes the three-scenario test ensemble and its partial summary into
//       WORK_DIR (REDUCE_FIXTURE WORK_DIR --partial), opens
//       WORK_DIR/summary/index.html from the disk in headless Chromium and
//       checks the PARTIAL line, that every map loads, that a click on a
//       column heading sorts the table (and a second click reverses it), that
//       the scenario links lead to the scenarios' own pages, and that nothing
//       is logged as an error; leaves a screenshot in WORK_DIR/summary.png.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromiumPath, live, openPage } from '../../viz/tests/page_test.mjs';

async function pageTest(fixture, work) {
  fs.rmSync(work, { recursive: true, force: true });
  fs.mkdirSync(work, { recursive: true });
  execFileSync(fixture, [work, '--partial'], { stdio: 'inherit' });
  const pageFile = path.join(work, 'summary', 'index.html');
  const profile = path.join(work, 'profile');

  const failures = [];
  let checks = 0;
  const check = (ok, what) => { checks++; if (!ok) failures.push(what); };

  const page = await openPage(pathToFileURL(pageFile).href, profile, 1400, 900);
  try {
    const { evaluate } = page;
    // The text of one column of a table's body, top to bottom.
    const column = (table, col) => evaluate(`[...document.querySelectorAll('#${table} tbody tr')]
      .map((tr) => tr.cells[${col}].textContent)`);
    const click = (table, col) => evaluate(`document.querySelectorAll('#${table} thead th')[${col}].click()`);

    check((await evaluate(`document.getElementById('partial')?.textContent ?? ''`))
      .startsWith('PARTIAL: missing D'), 'the page says it is partial and names the missing scenario');
    const pictures = await evaluate(`Promise.all([...document.images].map((i) => i.decode().then(() => i.naturalWidth > 0, () => false)))`);
    check(pictures.length === 5 && pictures.every(Boolean), `the five maps load: ${JSON.stringify(pictures)}`);

    // Gauge table: scenario, gauge, max, time of max, arrival.
    check(JSON.stringify(await column('gauges', 0)) === '["A","A","B","B","C","C"]', 'gauge rows in scenario order');
    await click('gauges', 2);
    check(JSON.stringify(await column('gauges', 2)) === '["0.000","0.009","0.250","0.500","1.100",""]',
      `max height sorts ascending, the empty cell last: ${await column('gauges', 2)}`);
    await click('gauges', 2);
    check(JSON.stringify(await column('gauges', 2)) === '["1.100","0.500","0.250","0.009","0.000",""]',
      `a second click sorts descending: ${await column('gauges', 2)}`);
    check(await evaluate(`document.querySelectorAll('#gauges th')[2].getAttribute('aria-sort')`) === 'descending',
      'the sorted heading is marked');
    await click('gauges', 1);
    check(JSON.stringify(await column('gauges', 1)) === '["G1","G1","G1","G2","G2","G2"]', 'text columns sort');
    // Scenario table: #, scenario, weight, largest height, cells of the maximum.
    await click('scenarios', 3);
    check(JSON.stringify(await column('scenarios', 1)) === '["C","A","B"]',
      `scenarios sort by their largest height: ${await column('scenarios', 1)}`);

    // Links: A has its own page, B and C none.
    const links = await evaluate(`[...document.querySelectorAll('#scenarios tbody a')].map((a) => [a.textContent, a.href])`);
    check(links.length === 1 && links[0][0] === 'A', `only scenario A is linked: ${JSON.stringify(links)}`);
    check(links.length === 1 && fs.existsSync(fileURLToPath(links[0][1]))
      && fileURLToPath(links[0][1]) === path.join(work, 'runs', 'A', 'index.html'), 'the link leads to runs/A/index.html');
    check(await evaluate(`document.querySelectorAll('#gauges tbody a').length`) === 2, 'A\'s gauge rows link too');

    await page.screenshot(path.join(work, 'summary.png'));
    check(page.errors.length === 0, `no errors logged:\n  ${page.errors.join('\n  ')}`);
  } finally {
    await page.browser.close();
  }
  for (const f of failures) console.error(`FAILED: ${f}`);
  console.log(`summary page test: ${checks - failures.length} of ${checks} checks passed; screenshot ${path.join(work, 'summary.png')}`);
  return failures.length === 0;
}

async function main() {
  const args = process.argv.slice(2);
  if (!fs.existsSync(chromiumPath)) {
    console.error(`${chromiumPath} not found: install Debian's chromium (bash tools/setup.sh)`);
    return false;
  }
  if (args.length !== 2) {
    console.error('usage: node summary_page_test.mjs REDUCE_FIXTURE WORK_DIR');
    return false;
  }
  return pageTest(...args);
}

const timer = setTimeout(() => {
  console.error('summary page test: timed out after 90 s');
  for (const p of live) p.kill('SIGKILL');
  process.exit(1);
}, 90000);
main().then((ok) => { clearTimeout(timer); process.exit(ok ? 0 : 1); },
  (e) => { clearTimeout(timer); console.error(e); process.exit(1); });
