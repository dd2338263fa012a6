// Settings in the real window: clearing the activity log, and the colour scheme and start at
// login surviving a restart. And the Help page's way to the folders.

import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { e2eTest, waitFor } from '../harness.js';
import { attribute, click, find, waitForText, withText } from '../page.js';

const CLEAR_QUESTION = 'Are you sure you want to clear all activity logs? This action cannot be undone.';

// A watched folder with one rule that moves its text files out, run once, so the log has a run.
async function logOneRun(app) {
  const inbox = path.join(app.folders.HOME, 'Inbox');
  const out = path.join(app.folders.HOME, 'Texts');
  await mkdir(inbox);
  await mkdir(out);
  await writeFile(path.join(inbox, 'a.txt'), 'a\n');
  const now = new Date().toISOString();
  const rule = {
    id: crypto.randomUUID(),
    folder_id: inbox,
    name: 'Texts out',
    enabled: true,
    priority: 0,
    conditions: { operator: 'And', conditions: [{ FileExtension: { operator: 'Is', value: 'txt' } }], nested_groups: [] },
    actions: [{ Move: { destination: out } }],
    created_at: now,
    modified_at: now,
  };
  assert.ok('ok' in (await app.invoke('add_watched_folder', { path: inbox })));
  assert.ok('ok' in (await app.invoke('save_rule', { ruleJson: JSON.stringify(rule) })));
  assert.ok('ok' in (await app.invoke('run_rules_on_folder', { folderPath: inbox })));
  const log = await app.invoke('get_activity_log', {});
  assert.equal(log.ok.length, 1);
}

const rootIsDark = (app) => app.execute('return document.documentElement.classList.contains("dark")');

e2eTest('Clear Logs asks first, then empties the Activity Log', async (app) => {
  await logOneRun(app);
  await click(app, "//a[@href='#/activity']");
  await waitForText(app, withText('span', 'Rule Execution'));

  await click(app, "//a[@href='#/settings']");
  await app.scriptDialogs([false, true]);
  await click(app, withText('button', 'Clear Logs'));
  await waitFor(async () => (await app.dialogTexts()).length === 1, { what: 'the first question' });
  assert.deepEqual((await app.invoke('get_activity_log', {})).ok.length, 1, 'no means nothing is cleared');

  await click(app, withText('button', 'Clear Logs'));
  await waitForText(app, withText('div', '✓ Activity logs cleared successfully'));
  const questions = await app.dialogTexts();
  assert.deepEqual(
    questions.map((d) => [d.dialog, d.message]),
    [
      ['confirm', CLEAR_QUESTION],
      ['confirm', CLEAR_QUESTION],
    ],
  );
  assert.deepEqual(await app.invoke('get_activity_log', {}), { ok: [] });

  await click(app, "//a[@href='#/activity']");
  await waitForText(app, withText('p', 'No activity recorded yet.'));
});

e2eTest('the colour scheme and start at login survive a restart', async (app) => {
  const entry = path.join(app.folders.XDG_CONFIG_HOME, 'autostart', 'com.dovrel.app.desktop');
  await click(app, "//a[@href='#/settings']");
  const loginSwitch = "//button[@role='switch'][@aria-label='Start on Login']";
  await waitFor(async () => (await attribute(app, loginSwitch, 'aria-checked')) === 'false', {
    what: 'start at login to show off',
  });
  await click(app, withText('button', 'Dark'));
  await waitFor(() => rootIsDark(app), { what: 'the dark scheme' });
  await click(app, loginSwitch);
  await waitFor(async () => (await attribute(app, loginSwitch, 'aria-checked')) === 'true', {
    what: 'start at login to show on',
  });
  assert.ok(existsSync(entry));

  await app.restart();
  // The stored scheme is in force at start, before Settings is opened.
  await waitFor(() => rootIsDark(app), { what: 'the dark scheme at start' });
  await click(app, "//a[@href='#/settings']");
  await waitFor(async () => (await attribute(app, loginSwitch, 'aria-checked')) === 'true', {
    what: 'start at login to show on after the restart',
  });
  assert.equal(await attribute(app, withText('button', 'Dark'), 'aria-pressed'), 'true');
  assert.equal(await attribute(app, withText('button', 'Light'), 'aria-pressed'), 'false');
  assert.equal(await rootIsDark(app), true);

  // Back to light, and the scheme stays as set while moving to another view.
  await click(app, withText('button', 'Light'));
  await waitFor(async () => !(await rootIsDark(app)), { what: 'the light scheme' });
  await click(app, "//a[@href='#/activity']");
  assert.equal(await rootIsDark(app), false);
});

e2eTest("the Help page's Get Started Now leads to the folders view", async (app) => {
  await click(app, "//a[@href='#/help']");
  await find(app, withText('h1', 'Master Your File Organization'));
  await click(app, withText('a', 'Get Started Now'));
  await waitFor(async () => (await app.execute('return window.location.hash')) === '#/', { what: 'the folders route' });
  await waitFor(
    async () => (await attribute(app, "//a[@href='#/']", 'aria-current')) === 'page',
    { what: 'the Watched Folders link to be current' },
  );
});
