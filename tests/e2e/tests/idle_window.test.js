// The idle window: the empty state's disc pulses, and otherwise nothing moves. The web view
// draws every frame of a running animation, which on a machine that paints on the processor
// costs most of a core; so in each view that stays open while nothing happens no animation may
// run at all once the page has settled (an endless one never settles).

import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { e2eTest, waitFor } from '../harness.js';
import { click, find, withText } from '../page.js';

const DISC = '[data-testid=select-folder-disc]';
const OVERLAY = '[data-testid=select-folder-pulse]';

// The disc's opacity as drawn, to a hundredth: its computed opacity, times what the canvas over
// it leaves showing where the window paints the pulse there (the canvas covers the disc with
// its ground at 1 - opacity).
const DRAWN_OPACITY = `
  const disc = document.querySelector('${DISC}');
  const overlay = document.querySelector('${OVERLAY}');
  const context = overlay && overlay.width > 0 && overlay.height > 0 ? overlay.getContext('2d') : null;
  const cover = context
    ? context.getImageData(overlay.width >> 1, overlay.height >> 1, 1, 1).data[3] / 255
    : 0;
  return (Number(getComputedStyle(disc).opacity) * (1 - cover)).toFixed(2);
`;

// Waits until no animation or transition runs in the page.
async function stillness(app, where) {
  await waitFor(() => app.execute('return document.getAnimations().length === 0'), {
    what: `no animation running (${where})`,
  });
}

e2eTest('the disc of "Select a Folder" pulses, drawn by no animation', async (app) => {
  await find(app, withText('h2', 'Select a Folder'));
  // Where the window composites only what changed, the pulse is painted on the canvas and
  // the disc itself stays at full opacity.
  const onCanvas = await app.execute('return window.__DOVREL__.drawing.tracksDamage');
  // Opacities as the window draws them, read until three differ (10 s at most: the machine
  // may be loaded, the pulse itself takes three within 2 s).
  const seen = new Set();
  const deadline = Date.now() + 10000;
  while (seen.size < 3 && Date.now() < deadline) {
    seen.add(await app.execute(DRAWN_OPACITY));
    if (onCanvas) {
      assert.equal(await app.execute(`return getComputedStyle(document.querySelector('${DISC}')).opacity`), '1');
    }
  }
  assert.ok(seen.size >= 3, `the disc's opacity took ${[...seen].join(', ')}`);
  for (const opacity of seen) {
    assert.ok(Number(opacity) >= 0.5 && Number(opacity) <= 1, `opacity ${opacity} within 0.5..1`);
  }
  await stillness(app, 'Select a Folder');
});

e2eTest('nothing animates while a folder is shown, after its run, or on the Activity Log', async (app) => {
  const inbox = path.join(app.folders.HOME, 'Inbox');
  await mkdir(inbox);
  assert.ok('ok' in (await app.invoke('add_watched_folder', { path: inbox })));
  await app.execute('location.reload()');
  await click(app, '//*[@data-testid="folder-card"]', 'the folder card');
  await find(app, withText('h1', 'Inbox'), 'the folder shown');
  await stillness(app, 'a folder selected');

  // The busy ring turns while the run goes on, and stops with it.
  await click(app, withText('button', 'Run Rules Now'));
  await find(app, "//*[contains(normalize-space(.), '✓ Processed 0 files in')]", 'the run\'s result');
  await stillness(app, 'after a run');

  await app.execute('location.hash = "#/activity"');
  await find(app, withText('h1', 'Activity Log'));
  await stillness(app, 'the Activity Log');
});
