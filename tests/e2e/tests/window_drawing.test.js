// What the window draws, read back from its pixels: the Settings modal's backdrop blurs what
// lies behind it, whatever way of drawing the program chose for this machine (here, under
// Xvfb, there is no graphics hardware, so the page is painted on the processor). Settings
// that switch the blur off (compositing off, the DMA-BUF renderer off) fail this test.

import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { inflateSync } from 'node:zlib';
import { e2eTest, waitFor } from '../harness.js';
import { click, find, withText } from '../page.js';

// The pixels of a PNG of 8-bit RGB or RGBA, not interlaced (as WebDriver screenshots are).
function decodePng(buffer) {
  let at = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  while (at < buffer.length) {
    const length = buffer.readUInt32BE(at);
    const type = buffer.toString('latin1', at + 4, at + 8);
    const body = buffer.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      assert.equal(body[8], 8, 'bit depth');
      channels = { 2: 3, 6: 4 }[body[9]];
      assert.ok(channels, `colour type ${body[9]}`);
      assert.equal(body[12], 0, 'not interlaced');
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; x++) {
      const byte = raw[y * (stride + 1) + 1 + x];
      const left = x >= channels ? pixels[y * stride + x - channels] : 0;
      const up = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const corner = y > 0 && x >= channels ? pixels[(y - 1) * stride + x - channels] : 0;
      let predicted = 0;
      if (filter === 1) predicted = left;
      else if (filter === 2) predicted = up;
      else if (filter === 3) predicted = (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - corner;
        const [pa, pb, pc] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - corner)];
        predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : corner;
      }
      pixels[y * stride + x] = (byte + predicted) & 0xff;
    }
  }
  return { width, height, channels, pixels };
}

// The greatest step in brightness between two neighbouring pixels of the box: a sharp edge
// (text, a border) gives a large one, a blurred picture only small ones.
function sharpestStep(image, box) {
  const { width, channels, pixels } = image;
  const brightness = (x, y) => {
    const i = (y * width + x) * channels;
    return (pixels[i] + pixels[i + 1] + pixels[i + 2]) / 3;
  };
  let sharpest = 0;
  for (let y = box.top; y < box.bottom; y++) {
    for (let x = box.left; x + 1 < box.right; x++) {
      sharpest = Math.max(sharpest, Math.abs(brightness(x + 1, y) - brightness(x, y)));
      if (y + 1 < box.bottom) sharpest = Math.max(sharpest, Math.abs(brightness(x, y + 1) - brightness(x, y)));
    }
  }
  return sharpest;
}

async function screenshot(app) {
  return decodePng(Buffer.from(await app.session.takeScreenshot(), 'base64'));
}

e2eTest('the Settings modal blurs the window behind its backdrop', async (app) => {
  const inbox = path.join(app.folders.HOME, 'Inbox');
  await mkdir(inbox);
  await find(app, withText('p', 'No folders yet.'));
  await app.scriptDialogs([inbox]);
  await click(app, `//*[@title='Add Folder']`);
  await find(app, withText('h1', 'Inbox'), 'the folder heading');

  // The folder's card in the sidebar, left of where the modal's box will stand.
  const card = await app.execute(`
    const line = [...document.querySelectorAll('*')].find(
      (e) => e.children.length === 0 && e.textContent === arguments[0]);
    const r = line.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, dpr: devicePixelRatio };
  `, inbox);
  const box = {
    left: Math.floor((card.left - 4) * card.dpr),
    top: Math.floor((card.top - 4) * card.dpr),
    right: Math.ceil((card.right + 4) * card.dpr),
    bottom: Math.ceil((card.bottom + 4) * card.dpr),
  };
  const sharp = await waitFor(async () => {
    const shot = await screenshot(app);
    return sharpestStep(shot, box) > 60 ? shot : undefined;
  }, { what: "the folder's path drawn sharp" });

  await click(app, `//*[@title='Global Settings']`);
  await find(app, `//h3[@id='settings-title']`, 'the Settings modal');
  const modalLeft = await app.execute(`
    let box = document.getElementById('settings-title');
    while (box.parentElement && !box.parentElement.classList.contains('fixed')) box = box.parentElement;
    return box.getBoundingClientRect().left;
  `);
  // Only the part of the path beside the modal's box, under the bare backdrop.
  box.right = Math.min(box.right, Math.floor((modalLeft - 4) * card.dpr));
  assert.ok(box.right - box.left > 40, 'some of the path lies beside the modal');
  const before = sharpestStep(sharp, box);
  assert.ok(before > 60, `the path's text is drawn sharp before (${before})`);

  // Dimming alone would halve the steps; the blur smooths them far more. The backdrop's
  // transition settles within moments, so the picture is taken until it holds still.
  const after = await waitFor(async () => {
    const step = sharpestStep(await screenshot(app), box);
    return step < before / 4 ? step : undefined;
  }, { what: 'the text behind the backdrop to be blurred' });
  assert.ok(after < before / 4, `blurred behind the backdrop (${before} before, ${after} after)`);
});
