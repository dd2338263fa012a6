// The page by keyboard alone, in the real window: a folder is added and given a rule, a run of
// the activity log is opened and closed, and the settings box is opened, held and left. Every
// control passed on the way shows a focus ring of at least 3:1 (tabTo fails otherwise). And the
// editor opened from the 100th rule's pen appears where the user is looking.

import assert from 'node:assert/strict';
import { mkdir, readdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { e2eTest, waitFor } from '../harness.js';
import { click, find, withText } from '../page.js';
import { KEY, focused, press, tabTo, typeKeys } from '../layout.js';

const label = (text) => (now) => now.label === text;

e2eTest('by keyboard alone: add a folder and its rule, open a log run, open and leave the settings box', async (app) => {
  const inbox = path.join(app.folders.HOME, 'Inbox');
  const texts = path.join(app.folders.HOME, 'Texts');
  await mkdir(inbox);
  await mkdir(texts);
  await writeFile(path.join(inbox, 'a.txt'), 'a\n');
  await find(app, withText('p', 'No folders yet.'));

  // Add the folder: the sidebar's plus, then Enter; the chooser answers with the folder.
  await app.scriptDialogs([inbox]);
  await tabTo(app, label('Add Folder'), { what: 'the Add Folder button' });
  await press(app, KEY.Enter);
  await find(app, withText('h1', 'Inbox'));

  // The editor opens with the keyboard in its name field.
  await tabTo(app, (now) => now.key === 'add-rule', { what: 'the Add New Rule card' });
  await press(app, KEY.Enter);
  await waitFor(async () => (await focused(app)).id === 'rule-name', { what: 'focus in the name field' });
  assert.equal((await focused(app)).fault, null);
  await typeKeys(app, ' for texts');
  await tabTo(app, (now) => now.tag === 'input' && now.id === '', { what: 'the condition value' });
  await typeKeys(app, 'txt');
  await tabTo(app, label('Destination'), { what: 'the destination' });
  await typeKeys(app, texts);
  await tabTo(app, label('Create Rule'), { what: 'Create Rule' });
  await press(app, KEY.Enter);
  await find(app, "//*[@data-testid='rule-card']");

  // Closing the editor gave focus back to the card that opened it.
  await waitFor(async () => (await focused(app)).key === 'add-rule', { what: 'focus back on Add New Rule' });
  const rules = (await app.invoke('get_rules')).ok;
  assert.deepEqual(rules.map((r) => [r.name, r.folder_id, r.actions]), [
    ['New Rule for texts', inbox, [{ Move: { destination: texts } }]],
  ]);

  // Run it; the file moves and the run is logged.
  await tabTo(app, label('Run Rules Now'), { back: true, what: 'Run Rules Now' });
  await press(app, KEY.Enter);
  await waitFor(async () => (await readdir(texts)).includes('a.txt'), { what: 'the file moved' });

  // The Activity Log card, then the run's header: Enter and Space open and close it.
  await tabTo(app, (now) => now.tag === 'button' && now.label === 'Activity LogView history', { what: 'the Activity Log card' });
  await press(app, KEY.Enter);
  // The card that had the focus goes with the view it was in: a Tab pressed before the log is
  // shown would leave the focus on the page body. The user tabs on once the log is there.
  await find(app, "//button[@aria-expanded='false'][contains(., 'Rule Execution')]", 'the run in the log');
  const header = await tabTo(app, (now) => now.expanded !== null, { what: 'a run header' });
  assert.match(header.at(-1).label, /^Rule Execution/);
  assert.equal(header.at(-1).expanded, 'false');
  for (const [key, open] of [[KEY.Enter, 'true'], [KEY.Space, 'false'], [KEY.Space, 'true']]) {
    await press(app, key);
    await waitFor(async () => (await focused(app)).expanded === open, { what: `aria-expanded ${open}` });
    const rows = await app.execute('return document.querySelectorAll("tbody tr").length');
    assert.equal(rows, open === 'true' ? 1 : 0);
  }

  // Back to the folder by the header's link and the folder's card, then the settings box.
  await tabTo(app, label('Watched Folders'), { back: true, what: 'the Watched Folders link' });
  await press(app, KEY.Enter);
  await find(app, withText('h2', 'Select a Folder'));
  await tabTo(app, (now) => now.label.startsWith('Inbox'), { what: 'the folder card' });
  await press(app, KEY.Enter);
  await find(app, withText('h1', 'Inbox'));
  await tabTo(app, label('Global Settings'), { what: 'the settings button' });
  await press(app, KEY.Enter);
  await waitFor(async () => (await focused(app)).inDialog, { what: 'focus in the settings box' });
  assert.equal((await focused(app)).id, 'default-date-format');

  // Tab and Shift+Tab stay inside the box, round and round; no key closes it.
  const stops = [];
  await assert.rejects(tabTo(app, (now) => stops.push(now) < 0, { most: 8 }), /not reached in 8 presses/);
  assert.deepEqual(stops.filter((now) => !now.inDialog), [], 'Tab left the box');
  assert.ok(new Set(stops.map((now) => now.label)).size >= 4, 'Tab went round the box');
  for (const key of [[KEY.Shift, KEY.Tab], [KEY.Shift, KEY.Tab], [KEY.Shift, KEY.Tab], KEY.Escape]) {
    await press(app, key);
    assert.ok((await focused(app)).inDialog, 'focus left the box');
  }
  await tabTo(app, label('Close'), { what: 'Close' });
  await press(app, KEY.Enter);
  const inBox = await app.execute(`
    const box = document.querySelector('[role=dialog]');
    return box === null ? null : [...box.querySelectorAll('button, input')].length;`);
  assert.equal(inBox, null, 'Close closes the box');
  await waitFor(async () => (await focused(app)).key === 'global-settings', { what: 'focus back on the settings button' });
});

// Where the detail area shows the editor card and its name field, and whether they are in view.
const EDITOR_IN_VIEW = `
  const field = document.getElementById('rule-name');
  if (field === null) return null;
  const card = field.closest('.rounded-xl');
  const area = card.parentElement.closest('.overflow-y-auto');
  const view = area.getBoundingClientRect();
  const top = card.getBoundingClientRect().top;
  const box = field.getBoundingClientRect();
  return {
    focused: document.activeElement === field,
    inView: top >= view.top - 1 && box.bottom <= Math.min(view.bottom, innerHeight),
    top: Math.round(top - view.top),
  };
`;

e2eTest("the 100th rule's pen opens the editor in view, and closing it goes back to that pen", async (app) => {
  const inbox = path.join(app.folders.HOME, 'Inbox');
  await mkdir(inbox);
  assert.ok('ok' in (await app.invoke('add_watched_folder', { path: inbox })));
  const now = new Date().toISOString();
  for (let i = 1; i <= 100; i++) {
    const rule = {
      id: crypto.randomUUID(),
      folder_id: inbox,
      name: `Rule ${String(i).padStart(3, '0')}`,
      enabled: true,
      priority: 0,
      conditions: { operator: 'And', conditions: [{ FileExtension: { operator: 'Is', value: `x${i}` } }], nested_groups: [] },
      actions: [{ Move: { destination: path.join(inbox, `out${i}`) } }],
      created_at: now,
      modified_at: now,
    };
    assert.ok('ok' in (await app.invoke('save_rule', { ruleJson: JSON.stringify(rule) })));
  }
  await app.execute('location.reload()');
  await click(app, "//*[@data-testid='folder-card']");
  const last = "//*[@data-testid='rule-card'][.//span[normalize-space(.)='Rule 100']]//button[@aria-label='Edit rule']";
  // WebDriver scrolls the pen into view before it clicks it, as the user would.
  await click(app, last);
  const shown = await waitFor(() => app.execute(EDITOR_IN_VIEW), { what: 'the editor' });
  assert.deepEqual({ ...shown, top: undefined }, { focused: true, inView: true, top: undefined }, `editor top at ${shown.top}px`);
  assert.equal(await app.execute('return document.getElementById("rule-name").value'), 'Rule 100');

  await click(app, withText('button', 'Cancel'));
  const back = await waitFor(async () => {
    const now = await focused(app);
    return now.key !== null && now.key.startsWith('edit-rule:') ? now : undefined;
  }, { what: 'focus back on a pen' });
  const penOf = await app.execute(`
    const pen = document.activeElement;
    const area = pen.closest('.overflow-y-auto').getBoundingClientRect();
    const box = pen.getBoundingClientRect();
    return { name: pen.closest('[data-testid=rule-card]').querySelector('span').textContent,
             inView: box.top >= area.top && box.bottom <= Math.min(area.bottom, innerHeight) };`);
  assert.deepEqual(penOf, { name: 'Rule 100', inView: true }, `focus went to ${back.label}`);
});
