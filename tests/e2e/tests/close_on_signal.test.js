// SIGTERM, SIGINT and SIGHUP close the program as closing its window does: the file in hand
// is finished with its row, no other is begun, and the program ends with 0. Afterwards every
// file at a destination is whole and has its success row, and no file is lost.

import assert from 'node:assert/strict';
import { mkdir, readdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { e2eTest, waitFor } from '../harness.js';
import { databaseRows, exitStatus, programPid, recordingLauncher, ruleFor } from '../program.js';

const RUN_FILES = 20000;
const BURST_FILES = 2000;

// Each file's text tells its name, so a partial or mixed-up file shows.
const contentOf = (name, size) => `${name}\n`.padEnd(size, '.');

async function writeFiles(folder, count, size) {
  const names = Array.from({ length: count }, (_, i) => `file-${i}.txt`);
  for (let i = 0; i < names.length; i += 200) {
    await Promise.all(names.slice(i, i + 200).map((name) => writeFile(path.join(folder, name), contentOf(name, size))));
  }
  return names;
}

async function ready(app, action, folder) {
  assert.deepEqual(await app.invoke('add_watched_folder', { path: folder }), { ok: `Watching ${folder}` });
  const rule = ruleFor(folder, action);
  assert.ok('ok' in (await app.invoke('save_rule', { ruleJson: JSON.stringify(rule) })));
}

async function namesIn(folder) {
  return readdir(folder).catch(() => []);
}

// Sends `signal` once `out` holds a few files, and checks that the program ended with 0.
async function signalDuringWork(app, t, signal, out) {
  await waitFor(async () => (await namesIn(out)).length >= 50, { timeout: 90000, what: 'the work to be under way' });
  const pid = programPid(app);
  assert.ok(pid, 'the program runs');
  const sent = Date.now();
  process.kill(pid, signal);
  assert.equal(await exitStatus(app), 0, `exit status after ${signal}`);
  t.diagnostic(`${signal}: the program ended ${Date.now() - sent} ms after the signal`);
}

// Every file at `out` is whole and has the success row of `action` naming it; every success
// row names a file that is there.
async function assertEveryLandedFileHasItsRow(app, action, out, names, size) {
  const landed = await namesIn(out);
  const known = new Set(names);
  for (const name of landed) {
    assert.ok(known.has(name), `${name} at the destination is one of the files`);
    assert.equal(await readFile(path.join(out, name), 'utf8'), contentOf(name, size), `${name} is whole`);
  }
  const rows = databaseRows(app, 'SELECT action_type, result, details FROM activity_log');
  const succeeded = rows.filter((row) => row.result === 'success');
  assert.deepEqual(rows.filter((row) => row.result !== 'success'), []);
  assert.ok(succeeded.every((row) => row.action_type === action), 'only the rule\'s action');
  assert.deepEqual(succeeded.map((row) => row.details).sort(), landed.map((name) => path.join(out, name)).sort());
  return landed;
}

for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
  e2eTest(`${signal} during a manual run of ${RUN_FILES} files ends it between two files`, async (app, t) => {
    const source = path.join(app.root, 'many');
    const out = path.join(app.root, 'out');
    await mkdir(source);
    const names = await writeFiles(source, RUN_FILES, 1024);
    await ready(app, { Move: { destination: out } }, source);
    await app.execute(
      'window.__DOVREL__.invoke("run_rules_on_folder", { folderPath: arguments[0] }); return true;', source);
    await signalDuringWork(app, t, signal, out);

    const moved = await assertEveryLandedFileHasItsRow(app, 'move', out, names, 1024);
    assert.ok(moved.length < RUN_FILES, 'the run stopped before its end');
    const left = await namesIn(source);
    assert.equal(left.length + moved.length, RUN_FILES, 'each file is in one place');
    for (const name of left) assert.equal(await readFile(path.join(source, name), 'utf8'), contentOf(name, 1024));
  }, { app: { launcher: recordingLauncher }, timeout: 300000 });

  e2eTest(`${signal} during a burst of watched files ends the program cleanly`, async (app, t) => {
    const inbox = path.join(app.root, 'inbox');
    const out = path.join(app.root, 'out');
    await mkdir(inbox);
    await ready(app, { Copy: { destination: out } }, inbox);
    const names = await writeFiles(inbox, BURST_FILES, 8192);
    await signalDuringWork(app, t, signal, out);

    await assertEveryLandedFileHasItsRow(app, 'copy', out, names, 8192);
    const originals = await namesIn(inbox);
    assert.deepEqual(originals.sort(), [...names].sort(), 'every original stays');
  }, { app: { launcher: recordingLauncher }, timeout: 300000 });
}
