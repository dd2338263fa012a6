// The page runs only the program's own code: the page files are served with a content-security
// policy, so a script that found its way into the document (an inline <script>, an event
// attribute, eval) does not run, while every view, the shell's injected bridge and the
// page's own script, styles and pictures work as before.

import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { e2eTest, waitFor } from '../harness.js';
import { setWindowSize } from '../layout.js';
import { click, find, goTo, waitForText, withText } from '../page.js';

// Records every refusal of the policy from now on, as "directive blocked-what".
const RECORD_REFUSALS = `
  window.__refused = [];
  document.addEventListener('securitypolicyviolation', (event) => {
    window.__refused.push(event.effectiveDirective + ' ' + (event.blockedURI || 'inline'));
  });
`;
const refusals = (app) => app.execute('return window.__refused.slice()');

e2eTest('a script put into the page does not run, and every view still works', async (app) => {
  await app.execute(RECORD_REFUSALS);

  // Each way of running code that a piece of markup or text could bring in.
  await app.execute(`
    const script = document.createElement('script');
    script.textContent = 'window.__ran = (window.__ran || []).concat("inline script")';
    document.head.appendChild(script);
    const holder = document.createElement('div');
    holder.innerHTML = '<img src="/missing.png" onerror="window.__ran = (window.__ran || []).concat(\\'handler\\')">' +
      '<a id="probe-link" href="javascript:window.__ran = (window.__ran || []).concat(\\'link\\')">x</a>';
    document.body.appendChild(holder);
    document.getElementById('probe-link').click();
  `);
  const evaluated = await app.execute(`
    const tries = { eval: () => eval('1 + 1'), Function: () => new Function('return 2')(),
      timer: () => setTimeout('window.__ran = (window.__ran || []).concat("timer text")', 0) };
    return Object.entries(tries).map(([name, run]) => {
      try { run(); return name + ' ran'; } catch (error) { return name + ' ' + error.name; }
    });
  `);
  assert.deepEqual(evaluated, ['eval EvalError', 'Function EvalError', 'timer ran']);
  // The refusals are reported as they happen; the image's error comes once its load failed.
  await waitFor(async () => (await refusals(app)).some((r) => r.startsWith('script-src-attr')),
    { what: 'the event attribute to be refused' });
  assert.equal(await app.execute('return window.__ran === undefined ? null : window.__ran'), null);
  const refused = new Set(await refusals(app));
  for (const directive of ['script-src-elem inline', 'script-src-attr inline', 'script-src eval']) {
    assert.ok(refused.has(directive), `${directive} in ${[...refused].join(', ')}`);
  }

  // The shell's own start script is outside the page's policy: the bridge answers.
  assert.deepEqual(await app.invoke('greet', { name: 'Ann' }), { ok: 'Hello, Ann! Greetings from Dovrel.' });

  // The page's own files: its stylesheet is applied and its picture drawn.
  assert.equal(await app.execute('return getComputedStyle(document.querySelector("header")).display'), 'flex');
  await waitFor(() => app.execute(
    'const logo = document.querySelector("img[alt=\'Dovrel Logo\']"); return logo.complete && logo.naturalWidth > 0'),
  { what: 'the logo to be drawn' });

  // The probes go, so that the views are measured as the user has them.
  await app.execute('document.getElementById("probe-link").parentElement.remove()');

  // Every view, with a folder, its rule editor, a select list, a date grouping and the settings box.
  await app.execute('window.__refused.length = 0');
  await setWindowSize(app, 1000, 760);
  const inbox = path.join(app.root, 'Inbox');
  await mkdir(inbox);
  await app.scriptDialogs([inbox]);
  await click(app, "//button[@title='Add Folder']");
  await waitForText(app, withText('h1', 'Inbox'));
  await click(app, "//button[@title='Global Settings']");
  await find(app, "//*[@role='dialog']");
  await click(app, withText('button', 'Close'));
  await click(app, "//button[contains(., 'Add New Rule')]");
  await waitForText(app, withText('h3', 'Add New Rule'));
  await click(app, "//button[@aria-label='Action type']");
  await click(app, withText("*[@role='option']", 'Group by...'));
  await click(app, "//button[@aria-label='Grouping strategy']");
  await click(app, withText("*[@role='option']", 'Date (Created)'));
  await find(app, "//input[@aria-label='Custom date format']");
  // With a select list open, so its scroll lock is asked for: the document has nothing to scroll.
  await click(app, "//button[@aria-label='Date format']");
  await find(app, withText("*[@role='option']", 'Year (2024)'));
  assert.deepEqual(await app.execute(
    'const doc = document.scrollingElement;' +
      'return { down: doc.scrollHeight - doc.clientHeight, across: doc.scrollWidth - doc.clientWidth }'),
  { down: 0, across: 0 });
  await click(app, withText("*[@role='option']", 'Year (2024)'));

  for (const [hash, shown] of [
    ['#/activity', withText('p', 'No activity recorded yet.')],
    ['#/settings', "//h1[normalize-space(.)='Settings']"],
    ['#/help', "//*[contains(., '(like %Y - %B)')]"],
    ['#/rules', "//button[@aria-label='Watch Folder'][contains(., 'Inbox')]"],
    ['#/', "//button[@data-testid='folder-card'][.//*[normalize-space(.)='Inbox']]"],
  ]) {
    await goTo(app, hash);
    await waitForText(app, shown, `${hash} to show`);
  }

  // What the views themselves asked for and were refused: only the scroll lock's <style>
  // element, which the select lists and the modal add while open (see the shell's policy).
  const fromViews = new Set(await refusals(app));
  assert.deepEqual([...fromViews].filter((r) => r !== 'style-src-elem inline'), []);
});
