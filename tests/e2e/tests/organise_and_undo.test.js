// The flow that must always work: watch a folder, write a rule, try it, save it, run it, see
// the files moved, find the run in the Activity Log, undo it and see the files back. The
// folder's "Processed today" card follows along: up after the run, down after the undo.

import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { mkdir, readdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { e2eTest, waitFor } from '../harness.js';
import { attribute, click, find, goTo, literal, type, value, waitForText, withText } from '../page.js';

const sorted = async (folder) => (await readdir(folder)).sort();

// The figure over the caption "Processed today" reads `figure`.
const processedToday = (figure) =>
  `//div[normalize-space(.)='Processed today']/preceding-sibling::div[1][normalize-space(.)=${literal(figure)}]`;

e2eTest('a rule moves files, its run shows in the Activity Log, and undo puts them back', async (app) => {
  const inbox = path.join(app.folders.HOME, 'Inbox');
  const docs = path.join(app.folders.HOME, 'Documents');
  await mkdir(inbox);
  await mkdir(docs);
  for (const name of ['report.pdf', 'invoice.PDF', 'notes.txt']) {
    await writeFile(path.join(inbox, name), `contents of ${name}\n`);
  }

  // Add the folder through the folder chooser. It stays watched: the files that undo brings back
  // are the program's own results, which the watcher must not hand to the rule again.
  await app.scriptDialogs([inbox]);
  await click(app, "//button[@title='Add Folder']");
  await waitForText(app, withText('span', 'Active'), 'the folder to be watched');

  // Write the rule on the Create Rule page: extension pdf, move to Documents (chosen with Browse).
  await goTo(app, '#/rules');
  await find(app, withText('h1', 'Create Rule'));
  await waitForText(app, `//button[@aria-label='Watch Folder'][contains(., ${literal(inbox)})]`);
  await type(app, "//input[@id='rule-name']", 'PDFs to Documents');
  await type(app, "//input[@placeholder='e.g. pdf, docx']", 'pdf');
  await app.scriptDialogs([docs]);
  await click(app, withText('button', 'Browse'));
  await waitFor(async () => (await value(app, "//input[@placeholder='Destination path...']")) === docs, {
    what: 'the chosen destination',
  });

  await click(app, withText('button', 'Run Test'));
  await waitForText(app, withText('h3', 'Matches found (2)'));
  const matches = await app.execute(
    'return [...document.querySelectorAll("ul[aria-label=Matches] li")].map((li) => li.textContent)',
  );
  assert.deepEqual(matches.sort(), ['invoice.PDF', 'report.pdf']);
  assert.deepEqual(await sorted(inbox), ['invoice.PDF', 'notes.txt', 'report.pdf'], 'a test moves nothing');

  await click(app, withText('button', 'Confirm & Save Rule'));
  await waitFor(async () => (await app.dialogTexts()).some((d) => d.message === 'Rule Saved!'), {
    what: 'the saved message',
  });

  // Run it from the folder's page.
  await click(app, "//a[@href='#/']");
  await click(app, `//button[.//*[normalize-space(.)='Inbox']]`, 'the folder card');
  await waitForText(app, withText('span', 'PDFs to Documents'), 'the saved rule in the list');
  await waitForText(app, processedToday('0 Files'), 'no file processed before the run');
  await click(app, withText('button', 'Run Rules Now'));
  await waitForText(app, withText('*', `✓ Processed 3 files in ${inbox}`));
  await waitFor(async () => (await sorted(docs)).join() === 'invoice.PDF,report.pdf', { what: 'the moved files' });
  assert.deepEqual(await sorted(inbox), ['notes.txt']);
  // The two moves, not the file that no rule took.
  await waitForText(app, processedToday('2 Files'), 'the run counted on the card');

  // The run in the Activity Log, and its undo.
  await click(app, "//a[@href='#/activity']");
  const run = "//article[.//*[normalize-space(.)='Rule Execution']]";
  await waitForText(app, `${run}//*[normalize-space(.)='2 files processed']`);
  await click(app, `${run}//button[normalize-space(.)='Undo']`);
  await waitForText(app, `${run}//*[normalize-space(.)='✓ Successfully undid 2 operations']`);
  await waitFor(async () => (await sorted(inbox)).join() === 'invoice.PDF,notes.txt,report.pdf', {
    what: 'the files back in the inbox',
  });
  assert.deepEqual(await sorted(docs), []);
  assert.equal(await readFile(path.join(inbox, 'report.pdf'), 'utf8'), 'contents of report.pdf\n');
  await waitForText(app, `${run}//button[normalize-space(.)='Undone']`);
  await waitForText(app, `${run}//span[normalize-space(.)='Undone']`);
  assert.equal(await attribute(app, `${run}//button[normalize-space(.)='Undone']`, 'disabled'), 'true');

  await click(app, `${run}//*[normalize-space(.)='Rule Execution']`);
  const statuses = await app.execute(
    'return [...document.querySelectorAll("article tbody tr td:first-child")].map((td) => td.textContent)',
  );
  assert.deepEqual(statuses, ['Success (Undone)', 'Success (Undone)']);
  assert.ok(!existsSync(path.join(docs, 'report.pdf')));

  // The undone moves no longer count.
  await click(app, "//a[@href='#/']");
  await click(app, `//button[.//*[normalize-space(.)='Inbox']]`, 'the folder card');
  await waitForText(app, processedToday('0 Files'), 'the undone run taken off the card');

  // The watcher takes changes in order: once a file dropped in after the undo has been moved,
  // the undo's own changes have been looked at too, and the restored files stayed.
  await writeFile(path.join(inbox, 'later.pdf'), 'later\n');
  await waitFor(() => existsSync(path.join(docs, 'later.pdf')), { what: 'the new file to be moved' });
  assert.ok(existsSync(path.join(inbox, 'report.pdf')));
  assert.ok(!existsSync(path.join(docs, 'report.pdf')));
  // The card, still shown, picks the watcher's move up by itself.
  await waitForText(app, processedToday('1 File'), 'the watched move counted while the card is shown');
});
