// Every view of the real window, in the light and in the dark scheme, is measured: each visible
// text, icon, picture and control against what it stands on, from the computed colours. A
// shortfall names the view, the element and its two colours.

import assert from 'node:assert/strict';
import { mkdir, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { e2eTest, waitFor } from '../harness.js';
import { FLOORS, judge, measure } from '../contrast.js';
import { click, find, goTo, literal, type, waitForText, withText } from '../page.js';

const ESCAPE = '\uE00C';

function rule(folder, name, conditions, actions, enabled = true) {
  const now = new Date().toISOString();
  return {
    id: crypto.randomUUID(),
    folder_id: folder,
    name,
    enabled,
    priority: 0,
    conditions: { operator: 'And', conditions, nested_groups: [] },
    actions,
    created_at: now,
    modified_at: now,
  };
}

async function ok(app, name, args) {
  const answer = await app.invoke(name, args);
  assert.ok('ok' in answer, `${name}: ${answer.err}`);
  return answer.ok;
}

// Two folders (one paused, without rules) and, for the watched one, an undone run, a run with a
// failed copy, a rule with two conditions and two actions, and a disabled rule.
async function stockTheLog(app) {
  const home = app.folders.HOME;
  const inbox = path.join(home, 'Inbox');
  const archive = path.join(home, 'Archive');
  await mkdir(inbox);
  await mkdir(archive);
  // A copy into a folder below a plain file cannot make that folder: its row is an error.
  await writeFile(path.join(home, 'blocker'), 'not a folder\n');
  for (const name of ['a.txt', 'b.txt', 'report.pdf', 'IMG_0001.jpg']) {
    await writeFile(path.join(inbox, name), `${name}\n`);
  }
  await ok(app, 'add_watched_folder', { path: inbox });
  await ok(app, 'add_watched_folder', { path: archive });
  await ok(app, 'set_folder_watching_state', { path: archive, enabled: false });

  const textsOut = rule(inbox, 'Texts out', [{ FileExtension: { operator: 'Is', value: 'txt' } }], [
    { Move: { destination: path.join(home, 'Texts') } },
  ]);
  const brokenCopy = rule(inbox, 'Broken copy', [{ FileExtension: { operator: 'Is', value: 'pdf' } }], [
    { Copy: { destination: path.join(home, 'blocker', 'sub') } },
  ]);
  for (const r of [textsOut, brokenCopy]) await ok(app, 'save_rule', { ruleJson: JSON.stringify(r) });
  await ok(app, 'run_rules_on_folder', { folderPath: inbox });
  // The run hands on first the files already quiet and then those it waited for, so the rows of
  // the two rules may interleave, and the log then shows the texts' two moves as two runs of
  // their rule: each is undone.
  for (let runs = 0; runs < 2; runs++) {
    const log = await ok(app, 'get_activity_log', {});
    const newest = log.find((entry) => entry.rule_id === textsOut.id && !entry.is_undone);
    if (newest === undefined) break;
    await ok(app, 'undo_run', { runId: `${textsOut.id}-${newest.timestamp}` });
  }
  const moves = (await ok(app, 'get_activity_log', {})).filter((entry) => entry.rule_id === textsOut.id);
  assert.deepEqual(moves.map((entry) => entry.is_undone), [true, true], 'both moves are undone');

  // Saved after the run, so that it never acted on the photo.
  const photos = rule(
    inbox,
    'Photos by date',
    [{ FileExtension: { operator: 'Is', value: 'jpg' } }, { FileName: { operator: 'Contains', pattern: 'IMG' } }],
    [{ GroupBy: { strategy: { Date: { format: '%Y-%B' } } } }, { Copy: { destination: path.join(home, 'Backup') } }],
  );
  const old = rule(inbox, 'Old invoices', [{ FileName: { operator: 'Contains', pattern: 'invoice' } }], [], false);
  for (const r of [photos, old]) await ok(app, 'save_rule', { ruleJson: JSON.stringify(r) });
}

const keys = (...values) => [
  { type: 'key', id: 'keys', actions: values.flatMap((value) => [{ type: 'keyDown', value }, { type: 'keyUp', value }]) },
];

for (const scheme of ['light', 'dark']) {
  e2eTest(`every view is readable in the ${scheme} scheme`, async (app) => {
    const floors = FLOORS[scheme];
    const problems = [];
    // Measures what `root` shows now; `expected` are texts that must be among those measured,
    // so that a view which did not come up cannot pass unseen.
    const check = async (view, expected, root = 'body') => {
      const { short, texts } = judge(await measure(app, root), floors);
      problems.push(...short.map((line) => `${view}: ${line}`));
      for (const text of expected) {
        if (!texts.some((t) => t.includes(text))) problems.push(`${view}: "${text}" was not measured`);
      }
    };

    // A result strip shows for a few seconds: it is measured while it shows, and the action
    // that brings it is repeated should it have gone before it was measured.
    const checkStrip = async (view, act, text) => {
      for (let attempt = 0; attempt < 3; attempt++) {
        await act();
        await waitForText(app, `//*[@role='status'][contains(., ${literal(text)})]`);
        const { short, texts } = judge(await measure(app), floors);
        if (texts.some((t) => t.includes(text))) {
          problems.push(...short.map((line) => `${view}: ${line}`));
          return;
        }
      }
      problems.push(`${view}: "${text}" was not measured`);
    };

    await click(app, "//a[@href='#/settings']");
    await click(app, withText('button', scheme === 'dark' ? 'Dark' : 'Light'));
    await waitFor(
      async () => (await app.execute('return document.documentElement.classList.contains("dark")')) === (scheme === 'dark'),
      { what: `the ${scheme} scheme` },
    );

    await click(app, "//a[@href='#/']");
    await waitForText(app, withText('p', 'No folders yet.'));
    await check('no folders', ['No folders yet.', 'Select a Folder', 'Dovrel']);
    await click(app, "//a[@href='#/activity']");
    await waitForText(app, withText('p', 'No activity recorded yet.'));
    await check('empty Activity Log', ['No activity recorded yet.', 'See what Dovrel has been up to.']);

    await stockTheLog(app);

    // Create Rule reads the folders again when it opens.
    await goTo(app, '#/rules');
    await waitForText(app, "//button[@aria-label='Watch Folder'][contains(., 'Inbox')]");
    await type(app, "//input[@placeholder='e.g. pdf, docx']", 'jpg');
    await click(app, withText('button', 'Add another condition'));
    // An empty name condition matches every file, and shows its placeholder.
    await click(app, "(//div[@data-testid='condition-line'])[2]//button[@aria-label='Condition type']");
    await click(app, withText("*[@role='option']", 'File Name'));
    await waitForText(app, "//input[@placeholder='e.g. invoice, receipt']");
    await click(app, withText('button', 'Add action'));
    await click(app, "(//div[@data-testid='action-line'])[2]//button[@aria-label='Action type']");
    await click(app, withText("*[@role='option']", 'Group by...'));
    await waitForText(app, withText('span', 'Select grouping strategy...'));
    await click(app, withText('button', 'Run Test'));
    await waitForText(app, withText('h3', 'Matches found (1)'));
    await check('Create Rule', [
      'Scope and Name', 'Conditions', 'Actions', '(If a file matches all...)', 'IF', 'AND', 'DO',
      'placeholder e.g. invoice, receipt', 'placeholder Destination path...', 'Select grouping strategy...',
      'Validate Rule', 'IMG_0001.jpg', 'Confirm & Save Rule', 'Cancel',
    ]);

    await click(app, "//a[@href='#/']");
    await click(app, "//button[@data-testid='folder-card'][.//*[normalize-space(.)='Inbox']]", 'the Inbox card');
    await waitForText(app, withText('span', 'Photos by date'));
    await check('folder with rules', [
      'Inbox', 'Archive', 'Active', 'Run Rules Now', 'Add New Rule', 'Processed today', 'Active Rules',
      'THEN Move -> ...Texts', 'IF Ext Is ".txt"', 'Disabled',
    ]);

    await click(app, "//button[@title='Global Settings']");
    await find(app, "//*[@role='dialog']");
    await check('settings box', ['Date Grouping Defaults', 'Default Custom Date Format', '%Y-%m-%d', 'Use standard strftime tokens', '%Y/%B', 'Close'], '[role=dialog]');
    await click(app, withText('button', 'Close'));

    await click(app, "//li[@data-testid='rule-card'][.//span[normalize-space(.)='Photos by date']]//button[@aria-label='Edit rule']");
    await waitForText(app, withText('h3', 'Edit Rule'));
    await click(app, withText('button', 'Test Rule'));
    await waitForText(app, "//h4[starts-with(normalize-space(.), 'Test Matches (1)')]");
    await check('rule editor', [
      'Edit Rule', 'For folder: Inbox', 'Conditions (IF)', 'Actions (THEN)', 'IF', 'AND', 'DO', 'is',
      '+ Condition', '+ Action', 'Format:', 'Custom:', '%Y-%B', 'Test Matches (1)', 'Save Changes', 'Cancel',
    ]);
    await click(app, "(//div[@data-testid='action-row'])[1]//button[@aria-label='Action type']");
    await find(app, "//*[@role='listbox']");
    await check('open select list', ['Move to...', 'Copy to...', 'Group by...'], '[role=listbox]');
    await app.session.performActions(keys(ESCAPE));
    await app.session.releaseActions();
    await waitFor(async () => (await app.session.findElements('xpath', "//*[@role='listbox']")).length === 0, {
      what: 'the list to close',
    });

    await click(app, "//button[@data-testid='folder-card'][.//*[normalize-space(.)='Archive']]", 'the Archive card');
    await waitForText(app, withText('h4', 'No rules configured'));
    await check('paused folder without rules', ['Paused', 'No rules configured', 'Archive']);
    const runNow = () => click(app, withText('button', 'Run Rules Now'));
    await checkStrip('run result', runNow, '✓ Processed 0 files in');
    // A folder that has gone from the disk cannot be run: the strip turns red.
    await rm(path.join(app.folders.HOME, 'Archive'), { recursive: true });
    await checkStrip('failed run', runNow, '✗ Failed to run rules');

    await click(app, "//a[@href='#/activity']");
    const runs = "//article[.//*[normalize-space(.)='Rule Execution']]";
    await waitForText(app, runs);
    const count = (await app.session.findElements('xpath', runs)).length;
    for (let i = 1; i <= count; i++) await click(app, `(${runs})[${i}]//span[normalize-space(.)='Rule Execution']`);
    await waitFor(async () => (await app.session.findElements('xpath', `${runs}//table`)).length === count, {
      what: 'every run to be open',
    });
    await check('Activity Log', ['Undone', 'Success (Undone)', 'Error', 'a.txt', 'report.pdf', 'Status', 'Move', 'Copy']);

    await click(app, "//a[@href='#/settings']");
    await waitForText(app, withText('h2', 'Danger Zone'));
    await check('Settings', [
      'General', 'Start on Login', 'Automatically start Dovrel when you log in.', 'Appearance', 'Light', 'Dark', 'System',
      'Danger Zone', 'Clear Activity Logs', 'Permanently remove all history of file operations.', 'Clear Logs', 'Dovrel v0.1.0',
    ]);
    const clearLogs = async () => {
      await app.scriptDialogs([true]);
      await click(app, withText('button', 'Clear Logs'));
    };
    await checkStrip('clear result', clearLogs, '✓ Activity logs cleared successfully');

    await click(app, "//a[@href='#/help']");
    await waitForText(app, withText('h1', 'Master Your File Organization'));
    await check('Help', [
      'Master Your File Organization', 'Get Started Now', 'How Dovrel Works', 'Watch a Folder', 'Key Features',
      'Undo Capabilities', 'Detailed Guides', '01', '02', '03', 'creating a Move Rule', 'Add Folder', 'Dovrel v0.1.0',
    ]);

    assert.deepEqual(problems, [], `${problems.length} shortfall(s):\n${problems.join('\n')}`);
  });
}
