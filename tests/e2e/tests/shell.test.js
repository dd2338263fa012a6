import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { mkdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { binary, e2eTest } from '../harness.js';

e2eTest('the window shows the page from the program\'s own scheme', async (app) => {
  assert.equal(await app.session.getUrl(), 'dovrel://localhost/');
  assert.equal(await app.session.getTitle(), 'Dovrel');
  const page = await app.execute(
    'return { secure: window.isSecureContext, uuid: typeof crypto.randomUUID, ' +
      'root: document.getElementById("root") !== null, scripts: document.scripts.length }');
  assert.deepEqual(page, { secure: true, uuid: 'function', root: true, scripts: 1 });
  // The back end started beside the window: its database is in the application-data folder.
  assert.ok(existsSync(path.join(app.folders.XDG_DATA_HOME, 'com.dovrel.app', 'dovrel.db')));
});

e2eTest('commands answer through the bridge', async (app) => {
  assert.deepEqual(await app.invoke('get_watched_folders'), { ok: [] });
  assert.deepEqual(await app.invoke('greet', { name: 'Ann' }), { ok: 'Hello, Ann! Greetings from Dovrel.' });
  assert.deepEqual(await app.invoke('add_watched_folder', {}), {
    err: 'invalid args `path` for command `add_watched_folder`: command add_watched_folder missing required key path',
  });

  // Several calls at once, answered from the back end's workers, each to its own promise.
  const inbox = path.join(app.root, 'Inbox "one"');
  await mkdir(inbox);
  const answers = await app.session.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const call = (name, args) => window.__DOVREL__.invoke(name, args).then((ok) => ({ ok }), (err) => ({ err }));
    Promise.all([
      call('add_watched_folder', { path: arguments[0] }),
      call('get_activity_log'),
      call('add_watched_folder', { path: arguments[0] + '-missing' }),
    ]).then(done);`, [inbox]);
  assert.deepEqual(answers, [{ ok: `Watching ${inbox}` }, { ok: [] }, { err: 'Path does not exist' }]);
  const listed = await app.invoke('get_watched_folders');
  assert.deepEqual(listed.ok.map((f) => [f.path, f.enabled]), [[inbox, true]]);
});

e2eTest('an unknown command is refused with its text', async (app) => {
  assert.deepEqual(await app.invoke('no_such_command'), {
    err: 'Command no_such_command not found',
  });
});

e2eTest('plugin operations outside the permission set are refused with the ACL text', async (app) => {
  for (const name of [
    'plugin:window|set_title', // not granted
    'plugin:opener|open_path', // not granted, other operations of the namespace are
    'plugin:nowhere|anything', // no such namespace
    'plugin:dialog|save', // granted, but not provided by this program
    'plugin:menu|create',
  ]) {
    assert.deepEqual(await app.invoke(name, {}), { err: `Command ${name} not allowed by ACL` }, name);
  }
});

e2eTest('local storage survives a restart', async (app) => {
  await app.execute('localStorage.setItem("theme", "dark")');
  await app.restart();
  assert.equal(await app.execute('return localStorage.getItem("theme")'), 'dark');
  assert.ok(existsSync(path.join(app.folders.XDG_DATA_HOME, 'com.dovrel.app', 'webview')));
});

e2eTest('start at login writes and removes the autostart entry', async (app) => {
  const entry = path.join(app.folders.XDG_CONFIG_HOME, 'autostart', 'com.dovrel.app.desktop');
  assert.deepEqual(await app.invoke('plugin:autostart|is_enabled'), { ok: false });
  assert.deepEqual(await app.invoke('plugin:autostart|enable'), { ok: null });
  assert.deepEqual(await app.invoke('plugin:autostart|is_enabled'), { ok: true });
  const text = await readFile(entry, 'utf8');
  assert.match(text, /^\[Desktop Entry\]\n/);
  assert.ok(text.split('\n').includes(`Exec="${binary}" --flag1 --flag2`), text);
  assert.deepEqual(await app.invoke('plugin:autostart|disable'), { ok: null });
  assert.equal(existsSync(entry), false);
  assert.deepEqual(await app.invoke('plugin:autostart|is_enabled'), { ok: false });
});
