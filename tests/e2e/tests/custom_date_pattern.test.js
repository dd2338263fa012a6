// A date pattern of the user's own is typed key by key into the rule editor's Custom field, as
// the Help page tells: the field stays open and keeps the focus while the text passes through a
// preset's pattern ("%Y"), and the rule is saved with the pattern as typed.

import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { e2eTest, waitFor } from '../harness.js';
import { press, setWindowSize } from '../layout.js';
import { click, find, goTo, waitForText, withText } from '../page.js';

const FIELD = "//input[@aria-label='Custom date format']";

// The field's value, whether it has the focus, and what the format select shows.
const fieldState = (app) => app.execute(`
  const field = document.querySelector('input[aria-label="Custom date format"]');
  const select = document.querySelector('button[aria-label="Date format"]');
  return { value: field && field.value, focused: field !== null && document.activeElement === field,
    select: select && select.textContent.trim() };
`);

e2eTest('the Help page\'s custom date pattern can be typed key by key and is saved', async (app) => {
  await goTo(app, '#/help');
  const guide = await waitFor(() => app.execute(
    'const m = document.body.innerText.match(/your own pattern \\(like (.+?)\\)/); return m && m[1]'),
  { what: 'the Help page\'s example pattern' });
  assert.equal(guide, '%Y - %B');

  await goTo(app, '#/');
  await setWindowSize(app, 1000, 760);
  const inbox = path.join(app.root, 'Inbox');
  await mkdir(inbox);
  await app.scriptDialogs([inbox]);
  await click(app, "//button[@title='Add Folder']");
  await waitForText(app, withText('h1', 'Inbox'));
  await click(app, "//button[contains(., 'Add New Rule')]");
  await app.session.elementSendKeys(await find(app, "//input[@placeholder='value...']"), 'txt');
  await click(app, "//button[@aria-label='Action type']");
  await click(app, withText("*[@role='option']", 'Group by...'));
  await click(app, "//button[@aria-label='Grouping strategy']");
  await click(app, withText("*[@role='option']", 'Date (Created)'));

  const field = await find(app, FIELD);
  await app.session.elementClear(field);
  await app.session.elementClick(field);
  const seen = [];
  for (const key of guide) {
    await press(app, key);
    const now = await waitFor(async () => {
      const state = await fieldState(app);
      return state.value === `${seen.at(-1)?.value ?? ''}${key}` ? state : undefined;
    }, { what: `the field to take "${key}"` });
    seen.push(now);
  }
  for (const state of seen) {
    assert.deepEqual({ focused: state.focused, select: state.select }, { focused: true, select: 'Custom Format...' },
      `after "${state.value}"`);
  }

  await click(app, withText('button', 'Create Rule'));
  await find(app, "//*[@data-testid='rule-card']", 'the saved rule');
  const rules = (await app.invoke('get_rules')).ok;
  assert.deepEqual(rules.map((rule) => rule.actions), [[{ GroupBy: { strategy: { Date: { format: guide } } } }]]);
});
