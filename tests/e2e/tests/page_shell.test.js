import assert from 'node:assert/strict';
import { e2eTest, waitFor } from '../harness.js';

// WebDriver's key for an element reference.
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

// Clicks a header link, found by its visible label (the Help link also carries a "?" badge).
async function clickHeaderLink(app, label) {
  const found = await app.session.findElement('xpath',
    `//header//a[.//text()[normalize-space()=${JSON.stringify(label)}]]`);
  assert.ok(found && found[ELEMENT], `no header link "${label}": ${JSON.stringify(found)}`);
  await app.session.elementClick(found[ELEMENT]);
}

// The fragment, and which header links carry aria-current, as the page has them now.
const shellState = (app) =>
  app.execute(`
    const links = [...document.querySelectorAll('header a')];
    return {
      hash: location.hash,
      current: links.filter((a) => a.getAttribute('aria-current') === 'page')
        .map((a) => a.textContent.replace('?', '').trim()),
    };
  `);

const waitForShell = (app, hash, label) =>
  waitFor(async () => {
    const state = await shellState(app);
    return state.hash === hash && state.current.length === 1 && state.current[0] === label ? state : undefined;
  }, { what: `${hash} with only "${label}" marked current` }).catch(async (error) => {
    error.message += `; last seen ${JSON.stringify(await shellState(app))}`;
    throw error;
  });

e2eTest('the header links navigate and only the one for the shown view is marked current', async (app) => {
  const start = await waitFor(async () => {
    const state = await shellState(app);
    return state.current.length === 1 ? state : undefined;
  }, { what: 'a header link marked current' });
  assert.deepEqual(start.current, ['Watched Folders']);
  assert.ok(start.hash === '' || start.hash === '#/', `start fragment ${start.hash}`);

  for (const [label, hash] of [
    ['Activity Log', '#/activity'],
    ['Settings', '#/settings'],
    ['Help', '#/help'],
    ['Watched Folders', '#/'],
  ]) {
    await clickHeaderLink(app, label);
    await waitForShell(app, hash, label);
  }

  // An unknown fragment falls back to the folders view, from wherever the window was.
  await clickHeaderLink(app, 'Settings');
  await waitForShell(app, '#/settings', 'Settings');
  await app.execute('location.hash = "#/nowhere"');
  await waitForShell(app, '#/', 'Watched Folders');
});

e2eTest('the dark class recolours surfaces but not the default button', async (app) => {
  // A card and a default button carrying the page's own class texts (surfaces.ts `card`,
  // button.tsx's default variant), set into the view's content area so that the shipped
  // stylesheet decides their colours exactly as it does for the views.
  await app.execute(`
    const host = document.createElement('div');
    host.innerHTML =
      '<section id="probe-card" class="rounded-xl border border-gray-200 bg-white shadow-sm p-6">' +
      '<button id="probe-button" class="inline-flex items-center justify-center whitespace-nowrap ' +
      'rounded-md text-sm font-medium transition-colors bg-gray-900 text-gray-50 shadow-sm ' +
      'hover:bg-gray-900/90 h-9 px-4 py-2">Save</button></section>';
    document.querySelector('main').appendChild(host);
  `);
  // Once every transition has ended, the faces as drawn. An endless animation (a busy ring)
  // never ends and recolours nothing, so it is not waited for.
  const faces = () =>
    waitFor(() => app.execute(`
      const running = document.getAnimations()
        .filter((a) => a.effect && a.effect.getComputedTiming().iterations !== Infinity);
      if (running.length > 0) return null;
      const face = (el) => getComputedStyle(el).backgroundColor;
      return {
        card: face(document.getElementById('probe-card')),
        button: face(document.getElementById('probe-button')),
        header: face(document.querySelector('header')),
      };
    `), { what: 'transitions to end' });

  const light = await faces();
  assert.equal(light.card, light.header, 'the card and the header share the white face');
  assert.notEqual(light.button, light.card);

  await app.execute('document.documentElement.classList.add("dark")');
  const dark = await faces();
  assert.notEqual(dark.card, light.card, `card face stayed ${light.card}`);
  assert.notEqual(dark.header, light.header, `header face stayed ${light.header}`);
  assert.equal(dark.button, light.button, 'the default button keeps its face');
  assert.notEqual(dark.card, dark.button, 'the dark card is not drawn in the button\'s colour');

  await app.execute('document.documentElement.classList.remove("dark")');
  assert.deepEqual(await faces(), light);
});
