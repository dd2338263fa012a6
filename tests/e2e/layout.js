// Checks of what the window draws, run inside the page on its computed styles and boxes: what
// runs out of its place or scrolls sideways, where the keyboard's focus is and whether its ring
// can be seen; and helpers that size the window and drive it by keyboard alone.

import { waitFor } from './harness.js';

// Sizes the window and waits until the page has had its resize event for the new size. The
// page learns the size (innerWidth) as soon as the window has it, but runs its resize steps
// only at its next frame, which on a loaded machine comes hundreds of milliseconds later
// (measured: 283 ms); an open select list closes on that event, so a test that went on at the
// size alone could have the list it opened next closed under it.
export async function setWindowSize(app, width, height) {
  const already = await app.execute(`
    if (window.__e2eResized === undefined) {
      window.addEventListener('resize', () => { window.__e2eResized = [innerWidth, innerHeight]; });
    }
    window.__e2eResized = null;
    return innerWidth === arguments[0] && innerHeight === arguments[1];`, width, height);
  if (already) return;
  await app.session.setWindowRect(null, null, width, height);
  await waitFor(
    () => app.execute(`
      const seen = window.__e2eResized;
      return seen !== null && seen[0] === arguments[0] && seen[1] === arguments[1];`, width, height),
    { what: `the page's resize to ${width}x${height}` },
  );
}

// Everything that runs out of its place, as texts naming the element and its widths:
//   - the document scrolls sideways;
//   - an element's content is wider than the element: it overflows it (overflow visible),
//     scrolls sideways (auto, scroll), or is cut without an ellipsis and a tooltip (hidden,
//     clip); a text cut by an ellipsis with its whole text in a `title` is in its place;
//   - an element that no clipping box holds (a list that hangs from the body) runs past the
//     window's edge.
// Fields are left out: their text scrolls inside them by nature.
const OVERFLOW_FAULTS = `
  const faults = [];
  const name = (el) => {
    const label = el.getAttribute('aria-label') || el.getAttribute('title') || el.textContent || '';
    return el.tagName.toLowerCase() + '.' + String(el.className).split(' ').slice(0, 4).join('.') +
      ' "' + label.trim().slice(0, 40) + '"';
  };
  const root = document.documentElement;
  if (root.scrollWidth > root.clientWidth) faults.push('the document scrolls sideways: ' + root.scrollWidth + ' > ' + root.clientWidth);
  // Icons are square: one narrower than it is high has been squeezed by its neighbours.
  for (const icon of document.body.querySelectorAll('svg')) {
    const box = icon.getBoundingClientRect();
    if (box.height > 0 && box.width < box.height - 1) faults.push(name(icon.parentElement) + ': its icon is squeezed to ' + box.width + 'x' + box.height);
  }
  for (const el of document.body.querySelectorAll('*')) {
    if (el.getClientRects().length === 0) continue;
    if (el.closest('input, textarea, select, svg')) continue;
    const style = getComputedStyle(el);
    if (style.visibility === 'hidden') continue;
    if (el.scrollWidth > el.clientWidth + 1) {
      const how = style.overflowX;
      const wide = el.scrollWidth + 'px of content in ' + el.clientWidth + 'px';
      if (how === 'visible') faults.push(name(el) + ': ' + wide + ' runs out of it');
      else if (how === 'auto' || how === 'scroll') faults.push(name(el) + ': ' + wide + ' scrolls sideways');
      else if (style.textOverflow !== 'ellipsis') faults.push(name(el) + ': ' + wide + ' is cut without an ellipsis');
      else if (!el.closest('[title]') || el.closest('[title]').title.trim() === '') faults.push(name(el) + ': ' + wide + ' is cut with no tooltip');
    }
    // A box that clips (a line-clamped one, say) does not always count what it cuts in its
    // scroll width, so what sticks out of it is looked at too: it must be held by an ellipsis.
    if ((style.overflowX === 'hidden' || style.overflowX === 'clip') && style.textOverflow !== 'ellipsis') {
      const edge = el.getBoundingClientRect().right;
      for (const inner of el.querySelectorAll('*')) {
        if (inner.getClientRects().length === 0 || inner.closest('svg')) continue;
        if (inner.getBoundingClientRect().right <= edge + 1) continue;
        let ended = false;
        for (let up = inner.parentElement; up && up !== el; up = up.parentElement) {
          const by = getComputedStyle(up);
          if (by.overflowX !== 'visible' && by.textOverflow === 'ellipsis') { ended = true; break; }
        }
        if (!ended) { faults.push(name(el) + ': cuts ' + name(inner) + ' without an ellipsis'); break; }
      }
    }
    let held = false;
    for (let up = el.parentElement; up && up !== document.body; up = up.parentElement) {
      if (getComputedStyle(up).overflowX !== 'visible') { held = true; break; }
    }
    const box = el.getBoundingClientRect();
    if (!held && box.width > 0 && (box.right > innerWidth + 1 || box.left < -1)) {
      faults.push(name(el) + ': spans ' + Math.round(box.left) + '..' + Math.round(box.right) + ' in a ' + innerWidth + 'px window');
    }
  }
  return faults;
`;

export async function overflowFaults(app) {
  return app.execute(OVERFLOW_FAULTS);
}

// Colour helpers for the page: any CSS colour to sRGB bytes through a 1x1 canvas, the colour
// behind an element composed from the faces of its ancestors over the webview's white, and
// the WCAG contrast ratio of two colours.
const COLOURS = `
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = 1;
  const pen = canvas.getContext('2d', { willReadFrequently: true });
  const paint = (colours) => {
    pen.globalCompositeOperation = 'copy';
    pen.fillStyle = '#fff';
    pen.fillRect(0, 0, 1, 1);
    pen.globalCompositeOperation = 'source-over';
    for (const colour of colours) {
      pen.fillStyle = colour;
      pen.fillRect(0, 0, 1, 1);
    }
    return [...pen.getImageData(0, 0, 1, 1).data.slice(0, 3)];
  };
  const faceBehind = (el) => {
    const faces = [];
    for (let up = el; up; up = up.parentElement) faces.unshift(getComputedStyle(up).backgroundColor);
    return paint(faces);
  };
  const luminance = (rgb) => {
    const [r, g, b] = rgb.map((v) => {
      const c = v / 255;
      return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const contrast = (a, b) => {
    const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  };
`;

// The element that has the keyboard's focus, and its focus ring: a solid outline of at least
// 2px whose colour reaches 3:1 against the face it is drawn on (the element's parent, since
// the ring stands outside the element), not cut off by a box that clips the element.
// `fault` is null when the ring is there and can be seen.
const FOCUSED = COLOURS + `
  const el = document.activeElement;
  if (!el || el === document.body) return { tag: 'body', fault: 'focus is on the page body' };
  const style = getComputedStyle(el);
  const label = (el.getAttribute('aria-label') || el.getAttribute('title') || el.textContent || el.id || '').trim();
  const about = {
    tag: el.tagName.toLowerCase(),
    id: el.id,
    label: label.slice(0, 60),
    key: el.dataset.focusKey ?? null,
    expanded: el.getAttribute('aria-expanded'),
    inDialog: el.closest('[role=dialog]') !== null,
  };
  // Colours are read once the focus ring's transition has ended.
  if (el.getAnimations().some((a) => a.playState === 'running' && a.effect && a.effect.getComputedTiming().iterations !== Infinity)) {
    return { ...about, fault: 'pending' };
  }
  const width = parseFloat(style.outlineWidth);
  if (style.outlineStyle !== 'solid' || !(width >= 2)) return { ...about, fault: 'no ring: outline ' + style.outlineStyle + ' ' + style.outlineWidth };
  const ring = paint([style.outlineColor]);
  const face = faceBehind(el.parentElement);
  const ratio = contrast(ring, face);
  if (ratio < 3) return { ...about, fault: 'ring rgb(' + ring + ') on rgb(' + face + ') is ' + ratio.toFixed(2) + ':1' };
  const reach = width + parseFloat(style.outlineOffset);
  const box = el.getBoundingClientRect();
  for (let up = el.parentElement; up && up !== document.documentElement; up = up.parentElement) {
    const clip = getComputedStyle(up);
    if (clip.overflowX === 'visible' && clip.overflowY === 'visible') continue;
    const edge = up.getBoundingClientRect();
    if (box.left - reach < edge.left - 0.5 || box.right + reach > edge.right + 0.5 ||
        (clip.overflowY !== 'visible' && up.scrollHeight <= up.clientHeight && (box.top - reach < edge.top - 0.5 || box.bottom + reach > edge.bottom + 0.5))) {
      return { ...about, fault: 'ring cut off by ' + up.tagName.toLowerCase() + '.' + String(up.className).split(' ').slice(0, 3).join('.') };
    }
  }
  return { ...about, fault: null };
`;

// Read inside an animation frame, where the transitions' states and the computed colours are
// of the same moment. Between frames the engine reports a transition by the clock while the
// computed colour is still the one of the last frame drawn: "Save" (its ring fading in from
// the button's white text colour) was read as rgb(96,159,255) on white, 2.66:1, with no
// transition left running, when frames came late on a loaded machine.
const FOCUSED_IN_FRAME = `return new Promise((resolve) => requestAnimationFrame(() => resolve((() => {
  ${FOCUSED}
})())));`;

export async function focused(app) {
  return waitFor(async () => {
    const now = await app.execute(FOCUSED_IN_FRAME);
    return now.fault === 'pending' ? undefined : now;
  }, { what: 'the focus ring to settle' });
}

// WebDriver key codes.
export const KEY = { Tab: '\uE004', Enter: '\uE007', Space: '\uE00D', Escape: '\uE00C', Shift: '\uE008' };

// Presses keys as the keyboard would, one after another, on whatever has the focus. A key
// given as [KEY.Shift, KEY.Tab] is pressed as a chord.
export async function press(app, ...keys) {
  const actions = [];
  for (const key of keys) {
    const chord = Array.isArray(key) ? key : [key];
    for (const k of chord) actions.push({ type: 'keyDown', value: k });
    for (const k of [...chord].reverse()) actions.push({ type: 'keyUp', value: k });
  }
  await app.session.performActions([{ type: 'key', id: 'keyboard', actions }]);
  await app.session.releaseActions();
}

// Types text as key presses on whatever has the focus.
export async function typeKeys(app, text) {
  await press(app, ...[...text]);
}

// Presses Tab (or Shift+Tab) until the focused element is the one `wanted` accepts, and gives
// every element passed on the way. Each stop must show its focus ring.
export async function tabTo(app, wanted, { back = false, most = 40, what = 'the wanted control' } = {}) {
  const passed = [];
  for (let i = 0; i < most; i++) {
    await press(app, back ? [KEY.Shift, KEY.Tab] : KEY.Tab);
    const now = await focused(app);
    passed.push(now);
    if (now.fault !== null) {
      throw new Error(`focus ring of ${now.tag} "${now.label}": ${now.fault}`);
    }
    if (wanted(now)) return passed;
  }
  throw new Error(`${what} not reached in ${most} presses; passed ${passed.map((p) => `${p.tag} "${p.label}"`).join(', ')}`);
}
