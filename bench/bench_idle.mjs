// How much of a processor core the idle window costs, against the same window with every
// animation removed, measured in the same run.
//
// The automation build of Dovrel is started through WebKitWebDriver, as the end-to-end tests
// start it (tests/e2e/harness.js, fresh HOME and XDG folders), and shown in three views that
// stay open while nothing happens: the start view ("Select a Folder" with its pulsing disc), a
// watched folder selected (its "Processed today" poll), and the Activity Log (its 5 s poll).
// In each, after a settling time, it sums the processor time (utime + stime in /proc/PID/stat)
// of the program and every process below it (WebKit's web and network processes) over the
// measuring time, once as shipped and once with animations removed: a stylesheet that stops
// every CSS animation and transition, and the window's focus taken away, which stands the
// pulse still. The two take turns, the order swapped every round.
//
//   cd tests/e2e && npm ci                                           # once
//   xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp -noreset" \
//     env DOVREL_E2E_BINARY=build/dovrel-automation node bench/bench_idle.mjs \
//     [--rounds N] [--seconds S] [--settle-seconds S]
//
// Also printed: whether the window composites only what changed on the page (WebKit's feature
// "UseDamagingInformationForCompositing", turned on where there is no graphics device and the
// installed WebKit has it), as the page is told, since the start view's pulse is drawn to suit.
//
// Target: at most 2% of one core in each view.

import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { App, waitFor } from '../tests/e2e/harness.js';

const option = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 && at + 1 < process.argv.length ? Math.max(1, Number(process.argv[at + 1])) : fallback;
};
const ROUNDS = option('--rounds', 3);
const SECONDS = option('--seconds', 15);
const SETTLE_SECONDS = option('--settle-seconds', 5);
const TICKS_PER_SECOND = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));
const TARGET_PERCENT = 2;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function stat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
    return { parent: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) };
  } catch {
    return null; // ended meanwhile
  }
}

// The program and every process below it: the processes under the driver, not the driver.
function programTree(driverPid) {
  const parents = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const s = stat(entry);
    if (s) parents.set(Number(entry), s.parent);
  }
  const tree = [driverPid];
  for (let i = 0; i < tree.length; i++) {
    for (const [pid, parent] of parents) if (parent === tree[i]) tree.push(pid);
  }
  return tree.slice(1);
}

// Percent of one core used by the program's processes over SECONDS.
async function coreUse(app) {
  const pids = programTree(app.driver.pid);
  const before = new Map(pids.map((pid) => [pid, stat(pid)?.ticks ?? 0]));
  const started = process.hrtime.bigint();
  await sleep(SECONDS * 1000);
  const elapsed = Number(process.hrtime.bigint() - started) / 1e9;
  let ticks = 0;
  for (const pid of pids) ticks += Math.max(0, (stat(pid)?.ticks ?? before.get(pid)) - before.get(pid));
  return (100 * ticks) / TICKS_PER_SECOND / elapsed;
}

// Through the shipped stylesheet's rule list: the page's content-security policy refuses a
// <style> element added to the page, but not a rule added through the style objects.
const STILL_STYLE = `
  const sheet = [...document.styleSheets].find((s) => s.href);
  window.__benchStill = sheet.insertRule(
    '*, *::before, *::after { animation: none !important; transition: none !important; }',
    sheet.cssRules.length);
  window.dispatchEvent(new Event('blur'));
`;
const SHIPPED_STYLE = `
  if (window.__benchStill !== undefined) {
    [...document.styleSheets].find((s) => s.href).deleteRule(window.__benchStill);
    delete window.__benchStill;
  }
  window.dispatchEvent(new Event('focus'));
`;

const heading = (tag, text) =>
  `return [...document.querySelectorAll('${tag}')].some((h) => h.textContent.trim() === ${JSON.stringify(text)})`;

// Each view, reached from the one before.
const VIEWS = [
  {
    name: 'start view',
    async open(app) {
      await waitFor(() => app.execute(heading('h2', 'Select a Folder')), { what: 'Select a Folder' });
    },
  },
  {
    name: 'folder selected',
    async open(app) {
      const inbox = path.join(app.folders.HOME, 'Inbox');
      await mkdir(inbox, { recursive: true });
      const added = await app.invoke('add_watched_folder', { path: inbox });
      if (!('ok' in added)) throw new Error(`add_watched_folder: ${added.err}`);
      await app.execute('location.reload()');
      await waitFor(() => app.execute('const c = document.querySelector("[data-testid=folder-card]"); c?.click(); return c !== null'),
        { what: 'the folder card' });
      await waitFor(() => app.execute(heading('h1', 'Inbox')), { what: 'the folder shown' });
    },
  },
  {
    name: 'Activity Log',
    async open(app) {
      await app.execute('location.hash = "#/activity"');
      await waitFor(() => app.execute(heading('h1', 'Activity Log')), { what: 'the Activity Log' });
    },
  },
];

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const shipped = VIEWS.map(() => []);
const still = VIEWS.map(() => []);
const damageTracking = new Set();
for (let round = 0; round < ROUNDS; round++) {
  const app = await App.start();
  try {
    damageTracking.add(await app.execute(
      'const d = window.__DOVREL__ && window.__DOVREL__.drawing; return d ? (d.tracksDamage ? "on" : "off") : "not told (off)"'));
    for (const [index, view] of VIEWS.entries()) {
      await view.open(app);
      for (let turn = 0; turn < 2; turn++) {
        const asShipped = (turn === 0) === (round % 2 === 0);
        await app.execute(asShipped ? SHIPPED_STYLE : STILL_STYLE);
        await sleep(SETTLE_SECONDS * 1000);
        (asShipped ? shipped : still)[index].push(await coreUse(app));
      }
      await app.execute(SHIPPED_STYLE);
    }
  } finally {
    await app.close();
  }
}

console.log(`Idle processor use of the program and its web processes over ${SECONDS} s, ` +
  `% of one core (median of ${ROUNDS}; target ${TARGET_PERCENT}%)`);
console.log(`damage tracking for compositing (UseDamagingInformationForCompositing): ${[...damageTracking].join(', ')}`);
for (const [index, view] of VIEWS.entries()) {
  const ours = median(shipped[index]);
  const floor = median(still[index]);
  console.log(`${view.name.padEnd(16)} as shipped ${ours.toFixed(2).padStart(6)} %   ` +
    `animations removed ${floor.toFixed(2).padStart(6)} %   ratio ${(ours / Math.max(floor, 0.01)).toFixed(2)}x   ` +
    `(runs: ${shipped[index].map((v) => v.toFixed(2)).join(', ')} / ${still[index].map((v) => v.toFixed(2)).join(', ')})`);
}
