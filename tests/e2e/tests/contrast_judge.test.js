// The arithmetic behind the contrast walk, without a window: a checker that reads colours
// wrongly would pass every view unseen.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { contrast, parseColour, rgbText, seen } from '../colour.js';
import { FLOORS, judge } from '../contrast.js';

test('computed colour texts read as the webview draws them', () => {
  const cases = [
    ['oklch(0.551 0.027 264.364)', 'rgb(106, 114, 130)'], // the palette's gray 500
    ['oklch(55.1% 0.027 264.364)', 'rgb(106, 114, 130)'],
    ['oklab(0 0 0 / 0.5)', 'rgba(0, 0, 0, 0.50)'],
    ['rgba(255, 0, 0, 0.25)', 'rgba(255, 0, 0, 0.25)'],
    ['rgb(1 2 3 / 50%)', 'rgba(1, 2, 3, 0.50)'],
    ['color(srgb 1 1 1)', 'rgb(255, 255, 255)'],
    ['transparent', 'rgba(0, 0, 0, 0.00)'],
    // Outside the sRGB gamut: clipped per channel.
    ['oklch(0.546 0.245 262.881)', 'rgb(21, 93, 252)'],
  ];
  for (const [text, rgb] of cases) assert.equal(rgbText(parseColour(text)), rgb, text);
  assert.throws(() => parseColour('lab(50 0 0)'), /lab\(50 0 0\)/);
});

test('layers paint through transparency and opacity', () => {
  const white = parseColour('#fff');
  const black = parseColour('#000');
  assert.equal(contrast(white, black).toFixed(2), '21.00');
  const cases = [
    ['black at 50% over white', [{ face: parseColour('rgba(0,0,0,0.5)'), opacity: 1 }], null, 'rgb(128, 128, 128)'],
    ['a group at 50% mixes its inside back towards what lies behind', [{ face: black, opacity: 0.5 }], null, 'rgb(128, 128, 128)'],
    ['text inside a faded group', [{ face: white, opacity: 0.5 }], black, 'rgb(128, 128, 128)'],
    ['an opaque face hides what lies behind', [{ face: black, opacity: 1 }, { face: white, opacity: 1 }], null, 'rgb(255, 255, 255)'],
  ];
  for (const [what, layers, top, rgb] of cases) assert.equal(rgbText(seen(white, layers, top)), rgb, what);
});

const layer = (face, opacity = '1') => ({ face, opacity, image: 'none' });
const card = [layer('rgb(255, 255, 255)'), layer('rgb(30, 41, 57)')];

test('shortfalls name the element and its two colours; disabled controls are left out', () => {
  const items = [
    { kind: 'text', what: 'span "Scope and Name"', text: 'Scope and Name', fg: 'rgb(30, 41, 57)', layers: card, large: false },
    { kind: 'text', what: 'h1 "Big"', text: 'Big', fg: 'rgb(106, 114, 130)', layers: card, large: true },
    { kind: 'text', what: 'td "a.txt"', text: 'a.txt', fg: 'rgb(106, 114, 130)', layers: card, large: false, faded: true },
    { kind: 'icon', what: 'svg.lucide-trash', fg: 'rgb(54, 65, 83)', layers: card },
    { kind: 'text', what: 'button "Run"', text: 'Run', fg: 'rgb(54, 65, 83)', layers: card, large: false, disabled: true },
    // A face of its own drawn in the colour it stands on, and no border: it vanishes.
    { kind: 'control', what: 'button "Save Changes"', layers: [...card, layer('rgb(30, 41, 57)')], borders: [] },
    // An edge that shows.
    { kind: 'control', what: 'input "Name"', layers: [...card, layer('rgb(30, 41, 57)')], borders: ['rgb(153, 161, 175)'] },
    // Neither face nor border: shown by its text alone.
    { kind: 'control', what: 'button "Cancel"', layers: [...card, layer('rgba(0, 0, 0, 0)')], borders: [] },
  ];
  const { short, texts } = judge(items, FLOORS.dark);
  assert.deepEqual(short, [
    'text span "Scope and Name": rgb(30, 41, 57) on rgb(30, 41, 57) = 1.00:1, needs 4.5:1',
    'icon svg.lucide-trash: rgb(54, 65, 83) on rgb(30, 41, 57) = 1.42:1, needs 3:1',
    'control button "Save Changes": face or border rgb(30, 41, 57) on rgb(30, 41, 57) = 1.00:1, needs 3:1',
  ]);
  assert.deepEqual(texts, ['Scope and Name', 'Big', 'a.txt']);
  // The light scheme asks less of text and icons and nothing of control edges.
  assert.deepEqual(judge(items, FLOORS.light).short, [
    'text span "Scope and Name": rgb(30, 41, 57) on rgb(30, 41, 57) = 1.00:1, needs 3:1',
    'icon svg.lucide-trash: rgb(54, 65, 83) on rgb(30, 41, 57) = 1.42:1, needs 2.5:1',
  ]);
});
