// The Watched Folders view in the real window, on real folders: a folder is added through the
// folder chooser, a rule is written in the editor, tried, saved and run, and the files move on
// disk; then the folder is paused and resumed, the rule deleted and the folder removed.

import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { mkdir, readdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { e2eTest, waitFor } from '../harness.js';

// XPath text literal for any text (concat() when it holds both kinds of quote).
function literal(text) {
  if (!text.includes("'")) return `'${text}'`;
  if (!text.includes('"')) return `"${text}"`;
  return `concat('${text.split("'").join(`', "'", '`)}')`;
}

const byText = (tag, text) => `//${tag}[normalize-space(.)=${literal(text)}]`;
const byTitle = (title) => `//*[@title=${literal(title)}]`;
const byLabel = (label) => `//*[@aria-label=${literal(label)}]`;

async function find(app, xpath, what = xpath) {
  return waitFor(async () => {
    const found = await app.session.findElements('xpath', xpath);
    for (const element of found) {
      const id = Object.values(element)[0];
      if (await app.session.isElementDisplayed(id)) return id;
    }
    return undefined;
  }, { what });
}

async function gone(app, xpath, what = `${xpath} to go`) {
  await waitFor(async () => (await app.session.findElements('xpath', xpath)).length === 0, { what });
}

async function click(app, xpath, what) {
  const id = await find(app, xpath, what);
  await waitFor(() => app.session.isElementEnabled(id), { what: `${what ?? xpath} enabled` });
  await app.session.elementClick(id);
}

async function typeInto(app, xpath, text, { clear = false } = {}) {
  const id = await find(app, xpath);
  if (clear) await app.session.elementClear(id);
  await app.session.elementSendKeys(id, text);
}

async function textOf(app, xpath) {
  return app.session.getElementText(await find(app, xpath));
}

async function listing(folder) {
  return (await readdir(folder)).sort();
}

e2eTest('a folder is watched, given a rule that is tried, saved and run, and removed again', async (app) => {
  const inbox = path.join(app.folders.HOME, 'Inbox');
  const sorted = path.join(app.folders.HOME, 'Sorted PDFs');
  await mkdir(inbox);
  await mkdir(sorted);
  for (const name of ['a.pdf', 'b <b>x.pdf', 'notes.txt']) {
    await writeFile(path.join(inbox, name), `contents of ${name}\n`);
  }

  // Adding the folder through the chooser selects it.
  await find(app, byText('p', 'No folders yet.'));
  await app.scriptDialogs([inbox]);
  await click(app, byTitle('Add Folder'));
  await find(app, byText('h1', 'Inbox'), 'the folder heading');
  assert.equal(await textOf(app, `//h1/following-sibling::span`), 'Active');
  await find(app, byText('h4', 'No rules configured'));

  // A new rule: extension pdf, moved into the other folder chosen through the chooser.
  await click(app, `//button[contains(., 'Add New Rule')]`);
  await find(app, byText('h3', 'Add New Rule'));
  await typeInto(app, `//input[@id='rule-name']`, 'PDFs away', { clear: true });
  await typeInto(app, `//input[@placeholder='value...']`, 'pdf');
  await app.scriptDialogs([sorted]);
  await click(app, byText('button', '...'));
  await waitFor(async () => (await app.session.getElementProperty(
    await find(app, byLabel('Destination')), 'value')) === sorted, { what: 'the chosen destination' });

  // The test lists the matching files by name, as text, and changes nothing on disk.
  await click(app, byText('button', 'Test Rule'));
  await find(app, `//h4[starts-with(normalize-space(.), 'Test Matches (2)')]`, 'the test matches');
  const matches = await app.execute(
    'return [...document.querySelectorAll("[aria-label=\'Test matches\'] li")].map((li) => li.textContent)');
  assert.deepEqual([...matches].sort(), ['a.pdf', 'b <b>x.pdf']);
  assert.equal(await app.execute('return document.querySelectorAll("[aria-label=\'Test matches\'] b").length'), 0);
  assert.deepEqual(await listing(inbox), ['a.pdf', 'b <b>x.pdf', 'notes.txt']);

  // Saved, the rule shows in the list with its summaries, and the editor gives way to the cards.
  await click(app, byText('button', 'Create Rule'));
  const card = `//*[@data-testid='rule-card']`;
  await find(app, card, 'the rule card');
  await gone(app, byText('h3', 'Add New Rule'));
  assert.equal(await textOf(app, `${card}//span[contains(@class, 'font-bold')]`), 'PDFs away');
  assert.equal(await textOf(app, `${card}//p[1]`), 'IF Ext Is ".pdf"');
  assert.equal(await textOf(app, `${card}//p[2]`), 'THEN Move -> ...Sorted PDFs');
  const stored = await app.invoke('get_rules');
  assert.equal(stored.ok.length, 1);
  assert.equal(stored.ok[0].folder_id, inbox);

  // Running the rules moves the matching files and reports every file handed over.
  await click(app, byText('button', 'Run Rules Now'));
  const strip = await textOf(app, `//*[@role='status']`);
  assert.equal(strip, `✓ Processed 3 files in ${inbox}`);
  // A long folder path in the strip wraps there: the detail area does not grow sideways.
  assert.equal(await app.execute(
    'const area = document.querySelector("h1").closest(".overflow-y-auto");' +
      'return area.scrollWidth <= area.clientWidth'), true);
  assert.deepEqual(await listing(inbox), ['notes.txt']);
  assert.deepEqual(await listing(sorted), ['a.pdf', 'b <b>x.pdf']);

  // Pause and resume change the badge and the back end's flag.
  await click(app, byTitle('Pause Watching'));
  await find(app, `//h1/following-sibling::span[normalize-space(.)='Paused']`, 'the Paused badge');
  assert.deepEqual((await app.invoke('get_watched_folders')).ok.map((f) => f.enabled), [false]);
  await click(app, byTitle('Resume Watching'));
  await find(app, `//h1/following-sibling::span[normalize-space(.)='Active']`, 'the Active badge');
  assert.deepEqual((await app.invoke('get_watched_folders')).ok.map((f) => f.enabled), [true]);

  // Deleting the rule asks first.
  const before = (await app.dialogTexts()).length;
  await app.scriptDialogs([true]);
  await click(app, `${card}//button[@aria-label='Delete rule']`);
  await find(app, byText('h4', 'No rules configured'), 'the empty rule list');
  const asked = (await app.waitForDialogs(before + 1))[before];
  assert.equal(asked.dialog, 'ask');
  assert.equal(asked.title, 'Delete Rule');
  assert.equal(asked.message, 'Are you sure you want to delete "PDFs away"?');
  assert.deepEqual((await app.invoke('get_rules')).ok, []);

  // Removing the folder asks, clears the selection and empties the list; the files stay.
  await app.scriptDialogs([true]);
  await click(app, byTitle('Remove Folder'));
  await find(app, byText('h2', 'Select a Folder'));
  await find(app, byText('p', 'No folders yet.'));
  const removal = (await app.dialogTexts()).at(-1);
  assert.equal(removal.title, 'Remove Folder');
  assert.equal(removal.message, 'Permanently stop watching this folder and remove it from the list?');
  assert.deepEqual((await app.invoke('get_watched_folders')).ok, []);
  assert.ok(existsSync(path.join(inbox, 'notes.txt')));
});
