// Choosing a folder from "Select a Folder" and adding one must go from the old picture to the
// new without a blank frame in between. A blank frame is the webview's own doing (it shows
// parts of the window empty while it rebuilds its layers), so the page's elements cannot tell:
// this test reads the frames the X server really shows. It runs the program on an X server of
// its own that writes its screen to a file, and reads that file while the view changes.
//
// The blank frames came and went with the machine's load (in some rounds, not in every one), so
// the change is made many times; any blank frame fails the test.
//
// The screen runs behind the page, under load by some hundreds of milliseconds, so a frame read
// after the click may still belong to what the test did before it (the reload, Help, the way
// back). Before each click the test therefore waits until the screen shows the finished
// "Select a Folder" view with everything before it shown: first Help, the one view with a dark
// face, so that every earlier frame has been drawn; then the view back at rest. It watches
// from the click until the screen has shown the new view at rest.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { closeSync, openSync, readSync } from 'node:fs';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { App, waitFor } from '../harness.js';

const ROUNDS = 30;
const WATCH_MS = 1000;
// A picture unchanged for this long is taken as the view at rest; the header's links fade in
// 150 ms.
const STILL_MS = 500;

// An X server on a display it picks itself, writing its screen to `dir`/Xvfb_screen0.
async function screenServer(dir) {
  const server = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1024x768x24', '-nolisten', 'tcp', '-fbdir', dir], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  const display = await new Promise((resolve, reject) => {
    let said = '';
    server.stdio[3].on('data', (chunk) => {
      said += chunk;
      if (said.includes('\n')) resolve(`:${said.trim()}`);
    });
    server.once('exit', (code) => reject(new Error(`Xvfb ended with ${code}`)));
  });
  return { server, display };
}

// The screen file: an XWD header, then 32-bit pixels (blue, green, red, pad) row by row.
function screenReader(file) {
  const fd = openSync(file, 'r');
  const head = Buffer.alloc(100);
  readSync(fd, head, 0, head.length, 0);
  const field = (i) => head.readUInt32BE(i * 4);
  const [headerSize, bitsPerPixel, bytesPerLine, colours] = [field(0), field(11), field(12), field(19)];
  assert.equal(bitsPerPixel, 32);
  let rows = Buffer.alloc(bytesPerLine * 600);
  let previous = Buffer.alloc(rows.length);
  // Every second pixel of the box, as 0xBBGGRR.
  const pixels = ([x0, y0, x1, y1]) => {
    const found = [];
    for (let y = y0; y < y1; y += 2) {
      for (let x = x0; x < x1; x += 2) {
        const i = y * bytesPerLine + x * 4;
        found.push((rows[i] << 16) | (rows[i + 1] << 8) | rows[i + 2]);
      }
    }
    return found;
  };
  const commonest = (values) => {
    const counts = new Map();
    for (const value of values) counts.set(value, (counts.get(value) ?? 0) + 1);
    return [...counts].sort((a, b) => b[1] - a[1])[0][0];
  };
  // Whether row `y` from x0 to x1 reads as it did the time before.
  const sameRow = (y, x0, x1) => {
    const [from, to] = [y * bytesPerLine + x0 * 4, y * bytesPerLine + x1 * 4];
    return rows.compare(previous, from, to, from, to) === 0;
  };
  return {
    // Reads the screen as it is now; the calls below look at what was read last.
    read() {
      [previous, rows] = [rows, previous];
      readSync(fd, rows, 0, rows.length, headerSize + colours * 12);
    },
    // How many pixels (every second one) of each box differ clearly from the box's commonest
    // colour.
    drawn(boxes) {
      return boxes.map((box) => {
        const values = pixels(box);
        const common = commonest(values);
        const far = (v) => [16, 8, 0].some((s) => Math.abs(((v >> s) & 255) - ((common >> s) & 255)) > 40);
        return values.filter(far).length;
      });
    },
    // Whether the box's commonest colour is a dark one.
    dark(box) {
      const common = commonest(pixels(box));
      return [16, 8, 0].every((s) => ((common >> s) & 255) < 64);
    },
    // Whether the boxes show what they showed at the read before, `skip` left out.
    same(boxes, [sx0, sy0, sx1, sy1]) {
      return boxes.every(([x0, y0, x1, y1]) => {
        for (let y = y0; y < y1; y++) {
          const cut = y >= sy0 && y < sy1 && sx0 < x1 && sx1 > x0;
          const alike = cut
            ? sameRow(y, x0, Math.max(x0, sx0)) && sameRow(y, Math.min(x1, sx1), x1)
            : sameRow(y, x0, x1);
          if (!alike) return false;
        }
        return true;
      });
    },
    close: () => closeSync(fd),
  };
}

// The window at 800x600 in the top left corner: its header, and the detail area beside the
// 320px sidebar.
const HEADER = [0, 0, 800, 56];
const DETAIL = [321, 57, 800, 600];

test('choosing or adding a folder never shows a blank frame', { timeout: 300000 }, async () => {
  const screenDir = await mkdtemp(path.join(os.tmpdir(), 'dovrel-screen-'));
  const { server, display } = await screenServer(screenDir);
  const outerDisplay = process.env.DISPLAY;
  process.env.DISPLAY = display;
  let app;
  try {
    app = await App.start();
  } finally {
    process.env.DISPLAY = outerDisplay;
  }
  const screen = screenReader(path.join(screenDir, 'Xvfb_screen0'));
  try {
    assert.deepEqual(await app.execute('return [innerWidth, innerHeight]'), [800, 600]);
    const first = path.join(app.folders.HOME, 'Inbox');
    await mkdir(first);
    assert.ok('ok' in (await app.invoke('add_watched_folder', { path: first })));
    await app.execute('location.reload()');
    await waitFor(() => app.execute('return document.querySelector("[data-testid=folder-card]") !== null'), {
      what: 'the folder listed',
    });

    const blanks = [];
    for (let round = 0; round < ROUNDS; round++) {
      // Back to "Select a Folder": the view starts afresh when it opens again.
      await app.execute('location.hash = "#/help"');
      await waitFor(() => app.execute('return location.hash === "#/help"'));
      await waitFor(() => (screen.read(), screen.dark(DETAIL)), { interval: 5, what: 'Help drawn' });
      await app.execute('location.hash = "#/"');
      await waitFor(() => app.execute(
        'return [...document.querySelectorAll("h2")].some((h) => h.textContent === "Select a Folder")'));
      // The disc pulses while the view rests.
      const disc = await app.execute(
        'const r = document.querySelector("[data-testid=select-folder-disc]").getBoundingClientRect();' +
          'return [Math.floor(r.left), Math.floor(r.top), Math.ceil(r.right), Math.ceil(r.bottom)]',
      );
      let since = Date.now();
      await waitFor(
        () => {
          screen.read();
          if (!screen.same([HEADER, DETAIL], disc)) since = Date.now();
          const drawn = screen.drawn([HEADER, DETAIL]).every((n) => n > 10);
          return drawn && !screen.dark(DETAIL) && Date.now() - since >= STILL_MS;
        },
        { interval: 5, what: 'the view drawn and at rest' },
      );

      const adding = round % 2 === 1;
      if (adding) {
        const folder = path.join(app.folders.HOME, `Folder ${round}`);
        await mkdir(folder);
        await app.scriptDialogs([folder]);
      }
      await app.execute(
        adding
          ? 'setTimeout(() => document.querySelector("button[title=\'Add Folder\']").click(), 20)'
          : 'setTimeout(() => document.querySelector("[data-testid=folder-card]").click(), 20)',
      );
      // Every frame from the click until the new view has been at rest for STILL_MS, and for
      // WATCH_MS at least; a view that never comes to rest is left to the check after.
      const start = Date.now();
      let changed = false;
      while (Date.now() - start < 20000) {
        screen.read();
        const [header, detail] = screen.drawn([HEADER, DETAIL]);
        if (header <= 10 || detail <= 10) {
          blanks.push(`${adding ? 'adding' : 'choosing'} a folder (round ${round}): header ${header}, detail ${detail} pixels drawn`);
          break;
        }
        if (!screen.same([HEADER, DETAIL], disc)) [changed, since] = [true, Date.now()];
        if (changed && Date.now() - since >= STILL_MS && Date.now() - start >= WATCH_MS) break;
      }
      await waitFor(() => app.execute('return document.querySelector("h1") !== null'), { what: 'the folder shown' });
    }
    assert.deepEqual(blanks, [], 'blank frames');
  } finally {
    screen.close();
    await app.close();
    server.kill();
    await rm(screenDir, { recursive: true, force: true });
  }
});
