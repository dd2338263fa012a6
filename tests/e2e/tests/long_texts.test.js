// Long names and paths in the real window: a 200-character rule name without a space and a
// 300-character folder path, shown in every view at the default 800x600 and at 1024x768. Nothing
// may run out of its place, be cut without an ellipsis and a tooltip, or scroll sideways.
// And the rule editor at the default size: its fields keep their widths, the detail area is
// its one scroll bar, and its buttons stay in view.

import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { e2eTest, waitFor } from '../harness.js';
import { click, find, goTo, literal, waitForText, withText } from '../page.js';
import { overflowFaults, setWindowSize } from '../layout.js';

const NAME = 'Rechnungsablage' + 'X'.repeat(185);

// A folder whose path is exactly 300 characters, its last part one long word.
async function longFolder(app) {
  const head = path.join(app.folders.HOME, 'a'.repeat(120));
  const folder = path.join(head, 'b'.repeat(300 - head.length - 1));
  assert.equal(folder.length, 300);
  await mkdir(folder, { recursive: true });
  return folder;
}

function ruleFor(folder, destination) {
  const now = new Date().toISOString();
  return {
    id: crypto.randomUUID(),
    folder_id: folder,
    name: NAME,
    enabled: true,
    priority: 0,
    conditions: { operator: 'And', conditions: [{ FileExtension: { operator: 'Is', value: 'txt' } }], nested_groups: [] },
    actions: [{ Move: { destination } }],
    created_at: now,
    modified_at: now,
  };
}

async function assertInPlace(app, where) {
  // Fonts and boxes settle with the frame after a change; the check is repeated until it holds.
  let faults = [];
  try {
    await waitFor(async () => {
      faults = await overflowFaults(app);
      return faults.length === 0;
    }, { timeout: 5000, what: where });
  } catch {
    assert.deepEqual(faults, [], `${where}: out of place`);
  }
}

e2eTest('a 200-character name and a 300-character path stay in their place in every view', async (app) => {
  assert.equal(NAME.length, 200);
  const folder = await longFolder(app);
  const destination = path.join(folder, 'c'.repeat(100));
  await mkdir(destination);
  const file = 'd'.repeat(150) + '.txt';
  await writeFile(path.join(folder, file), 'x\n');
  assert.ok('ok' in (await app.invoke('add_watched_folder', { path: folder })));
  assert.ok('ok' in (await app.invoke('set_folder_watching_state', { path: folder, enabled: false })));
  assert.ok('ok' in (await app.invoke('save_rule', { ruleJson: JSON.stringify(ruleFor(folder, destination)) })));
  assert.ok('ok' in (await app.invoke('run_rules_on_folder', { folderPath: folder })));
  await writeFile(path.join(folder, 'e'.repeat(150) + '.txt'), 'x\n');
  await app.execute('location.reload()');
  await waitFor(() => app.execute('return typeof window.__DOVREL__ === "object"'));

  for (const [width, height] of [[800, 600], [1024, 768]]) {
    const at = `${width}x${height}`;
    await setWindowSize(app, width, height);

    // A file of a long name for the tests of the rule to find (the run below moves it).
    await writeFile(path.join(folder, 'e'.repeat(150) + '.txt'), 'x\n');
    await goTo(app, '#/');
    await click(app, "//*[@data-testid='folder-card']");
    await find(app, "//*[@data-testid='rule-card']");
    await assertInPlace(app, `${at} folder with its rule`);

    await click(app, "//button[@aria-label='Edit rule']");
    await find(app, withText('h3', 'Edit Rule'));
    await click(app, withText('button', 'Test Rule'));
    await find(app, "//ul[@aria-label='Test matches']/li");
    await assertInPlace(app, `${at} rule editor with its test matches`);
    await click(app, withText('button', 'Cancel'));

    // The run strip names the folder's whole path.
    await click(app, withText('button', 'Run Rules Now'));
    await waitForText(app, `//*[@role='status'][contains(., ${literal(folder)})]`, 'the run strip');
    await assertInPlace(app, `${at} folder with the run strip`);
    await writeFile(path.join(folder, 'e'.repeat(150) + '.txt'), 'x\n');

    await click(app, "//button[@title='Global Settings']");
    await find(app, "//*[@role='dialog']");
    await assertInPlace(app, `${at} settings box`);
    await click(app, withText('button', 'Close'));

    await goTo(app, '#/activity');
    await click(app, `//button[@aria-expanded='false'][contains(., 'Rule Execution')]`);
    await find(app, '//table');
    await assertInPlace(app, `${at} activity log with a run open`);

    await goTo(app, '#/rules');
    await waitForText(app, `//button[@aria-label='Watch Folder'][contains(., ${literal(folder)})]`, 'the chosen folder');
    for (const [placeholder, text] of [['Destination path...', destination], ['e.g. pdf, docx', 'txt']]) {
      await app.execute(
        'const field = document.querySelector(`input[placeholder="${arguments[0]}"]`);' +
          'Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, arguments[1]);' +
          'field.dispatchEvent(new Event("input", { bubbles: true }));',
        placeholder,
        text,
      );
    }
    await click(app, withText('button', 'Run Test'));
    await find(app, "//ul[@aria-label='Matches']/li");
    await assertInPlace(app, `${at} Create Rule with its matches`);
    await click(app, "//button[@aria-label='Watch Folder']");
    await find(app, "//*[@role='listbox']");
    await assertInPlace(app, `${at} Create Rule with the folder list open`);
    await click(app, "//*[@role='option']");

    await goTo(app, '#/settings');
    await find(app, withText('h1', 'Settings'));
    await assertInPlace(app, `${at} Settings`);
    await goTo(app, '#/help');
    await find(app, withText('h1', 'Master Your File Organization'));
    await assertInPlace(app, `${at} Help`);
  }
});

// Boxes of the editor at the default size, relative to the detail area that scrolls it.
const EDITOR_BOXES = `
  const width = (el) => Math.round(el.getBoundingClientRect().width);
  const all = (selector) => [...document.querySelectorAll(selector)];
  const card = document.getElementById('rule-name').closest('.rounded-xl');
  const area = card.parentElement.closest('.overflow-y-auto');
  const view = area.getBoundingClientRect();
  const shown = (el) => {
    const box = el.getBoundingClientRect();
    const inView = box.top >= view.top && box.bottom <= Math.min(view.bottom, innerHeight) && box.left >= view.left && box.right <= view.right;
    return inView && document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2)?.closest('button') === el;
  };
  const scrollers = [card, ...card.querySelectorAll('*')].filter((el) => {
    const y = getComputedStyle(el).overflowY;
    return (y === 'auto' || y === 'scroll') && el.getAttribute('aria-label') !== 'Test matches';
  });
  const button = (text) => all('button').find((b) => b.textContent.trim() === text);
  return {
    conditionTypes: all('[aria-label="Condition type"]').map(width),
    conditionValues: all('input[placeholder="value..."]').map(width),
    actionTypes: all('[aria-label="Action type"]').map(width),
    destinations: all('[aria-label="Destination"]').map(width),
    strategies: all('[aria-label="Grouping strategy"]').map(width),
    formats: all('[aria-label="Date format"], [aria-label="Custom date format"]').map(width),
    scrollers: scrollers.map((el) => el.tagName + '.' + el.className),
    areaScrolls: area.scrollHeight > area.clientHeight,
    footer: ['Test Rule', 'Cancel', 'Save Changes'].map((text) => shown(button(text))),
    cardTop: Math.round(card.getBoundingClientRect().top - view.top),
    scrollTop: area.scrollTop,
    cardHeight: Math.round(card.getBoundingClientRect().height),
  };
`;

e2eTest('at the default 800x600 the editor keeps its field widths, one scroll bar and its buttons in view', async (app) => {
  assert.deepEqual(await app.execute('return [innerWidth, innerHeight]'), [800, 600]);
  const folder = path.join(app.folders.HOME, 'Inbox');
  await mkdir(folder);
  const rule = ruleFor(folder, path.join(app.folders.HOME, 'Archive', 'Invoices', '2024'));
  rule.name = 'Invoices';
  // Four lines that all hold for a.pdf.
  rule.conditions.conditions = [
    { FileExtension: { operator: 'Is', value: 'pdf' } },
    { FileName: { operator: 'Contains', pattern: 'a' } },
    { FileExtension: { operator: 'IsNot', value: 'txt' } },
    { FileName: { operator: 'Contains', pattern: 'pdf' } },
  ];
  rule.actions = [
    { Copy: { destination: path.join(app.folders.HOME, 'Backup') } },
    { GroupBy: { strategy: { Date: { format: '%Y - %B' } } } },
    { GroupBy: { strategy: 'Extension' } },
  ];
  // Paused, so that the watcher leaves the file that the test of the rule is to find.
  assert.ok('ok' in (await app.invoke('add_watched_folder', { path: folder })));
  assert.ok('ok' in (await app.invoke('set_folder_watching_state', { path: folder, enabled: false })));
  assert.ok('ok' in (await app.invoke('save_rule', { ruleJson: JSON.stringify(rule) })));
  await writeFile(path.join(folder, 'a.pdf'), 'x\n');
  await app.execute('location.reload()');
  await click(app, "//*[@data-testid='folder-card']");
  await click(app, "//button[@aria-label='Edit rule']");
  await find(app, withText('h3', 'Edit Rule'));
  await click(app, withText('button', 'Test Rule'));
  await find(app, "//ul[@aria-label='Test matches']/li");

  const boxes = await app.execute(EDITOR_BOXES);
  assert.deepEqual(boxes.conditionTypes, [140, 140, 140, 140], 'condition type selects');
  for (const w of boxes.conditionValues) assert.ok(w >= 150, `condition values ${boxes.conditionValues}`);
  assert.deepEqual(boxes.actionTypes, [140, 140, 140], 'action type selects');
  for (const w of [...boxes.destinations, ...boxes.strategies, ...boxes.formats]) {
    assert.ok(w >= 150, `destination ${boxes.destinations}, strategy ${boxes.strategies}, pattern ${boxes.formats}`);
  }
  assert.equal(boxes.destinations.length, 1);
  assert.equal(boxes.strategies.length, 2);
  assert.equal(boxes.formats.length, 2, 'the format select and the custom pattern');
  assert.deepEqual(boxes.scrollers, [], 'nothing in the editor scrolls but its list of matches');
  assert.ok(boxes.areaScrolls, `the editor (${boxes.cardHeight}px) is taller than the window here`);
  assert.deepEqual(boxes.footer, [true, true, true], 'footer buttons in view after opening');

  // Wherever the detail area is scrolled within the editor, its buttons stay in view.
  for (const at of [0.25, 0.5, 0.75]) {
    await app.execute(`
      const card = document.getElementById('rule-name').closest('.rounded-xl');
      const area = card.parentElement.closest('.overflow-y-auto');
      area.scrollTop = card.offsetTop + card.offsetHeight * arguments[0] - area.clientHeight / 2;
    `, at);
    const now = await app.execute(EDITOR_BOXES);
    assert.deepEqual(now.footer, [true, true, true], `footer buttons in view with the area scrolled to ${now.scrollTop}`);
  }
});
