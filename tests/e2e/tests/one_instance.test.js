// One back end per data folder: a second start on the folder of a running program runs
// nothing of its own, and a program that was killed leaves the folder free for the next.

import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdir, readdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { App, childPids, e2eTest, waitFor } from '../harness.js';
import { dataFolder, databaseRows, endedWithin, programPid, ruleFor, startBeside } from '../program.js';

const FILES = 200;

async function watchWithCopyRule(app) {
  const inbox = path.join(app.root, 'inbox');
  const out = path.join(app.root, 'out');
  await mkdir(inbox);
  assert.deepEqual(await app.invoke('add_watched_folder', { path: inbox }), { ok: `Watching ${inbox}` });
  const rule = ruleFor(inbox, { Copy: { destination: out } });
  assert.ok('ok' in (await app.invoke('save_rule', { ruleJson: JSON.stringify(rule) })));
  return { inbox, out };
}

// Writes the files, waits until each has its copy, and checks that each was copied once.
async function assertEachCopiedOnce(app, inbox, out) {
  const names = Array.from({ length: FILES }, (_, i) => `file-${i}.txt`);
  for (const name of names) await writeFile(path.join(inbox, name), `${name}\n`);
  await waitFor(async () => {
    const copied = await readdir(out).catch(() => []);
    return copied.length >= FILES;
  }, { timeout: 90000, what: `${FILES} copies` });
  const rows = () => databaseRows(app, "SELECT file_path FROM activity_log WHERE action_type = 'copy'");
  await waitFor(() => rows().length >= FILES, { what: 'a row for each copy' });
  assert.deepEqual((await readdir(out)).sort(), [...names].sort());
  assert.deepEqual(rows().map((row) => path.basename(row.file_path)).sort(), [...names].sort());
}

e2eTest('a second start on the same data folder says so and ends; the first copies each file once', async (app) => {
  const { inbox, out } = await watchWithCopyRule(app);
  const first = programPid(app);
  assert.ok(first, 'the program runs');

  const second = startBeside(app);
  const ended = await endedWithin(second);
  assert.deepEqual(ended, {
    code: 101,
    signal: null,
    stderr: `Dovrel is already running with the data folder "${dataFolder(app)}"\n`,
  });

  assert.equal(programPid(app), first);
  await assertEachCopiedOnce(app, inbox, out);
});

e2eTest('a start after the program was killed with SIGKILL starts normally', async (app) => {
  const { inbox, out } = await watchWithCopyRule(app);
  const killed = programPid(app);
  process.kill(killed, 'SIGKILL');
  await waitFor(() => childPids(app.driver.pid).length === 0, { what: 'the killed program to go' });
  await app.end();
  await app.open();
  assert.notEqual(programPid(app), killed);
  const listed = await app.invoke('get_watched_folders');
  assert.deepEqual(listed.ok.map((folder) => folder.path), [inbox]);
  await assertEachCopiedOnce(app, inbox, out);
});

const haveBus = spawnSync('dbus-daemon', ['--version']).status === 0;

test('with a session bus a second start presents the running window and ends with 0',
  { timeout: 120000, skip: haveBus ? false : 'dbus-daemon is not installed' }, async () => {
    const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'],
      { stdio: ['ignore', 'pipe', 'ignore'] });
    let app;
    try {
      let printed = '';
      bus.stdout.on('data', (chunk) => {
        printed += chunk;
      });
      const address = await waitFor(() => printed.includes('\n') && printed.split('\n')[0],
        { what: 'the session bus to start' });
      const env = { DBUS_SESSION_BUS_ADDRESS: address, NO_AT_BRIDGE: '1' };
      app = await App.start({ env });
      const first = programPid(app);
      const second = startBeside(app, env);
      const ended = await endedWithin(second);
      assert.deepEqual(ended, { code: 0, signal: null, stderr: '' });
      assert.equal(programPid(app), first);
      assert.deepEqual(await app.invoke('get_watched_folders'), { ok: [] });
    } finally {
      if (app) await app.close();
      bus.kill();
    }
  });
