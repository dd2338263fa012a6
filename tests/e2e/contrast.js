// Contrast checks of what the window shows: every visible text, icon, picture and control is
// measured from its computed colours against what it stands on, the faces of its ancestors
// painted over each other with their transparency and opacity.
//
//   const short = await contrastShortfalls(app, FLOORS.dark);          // the whole page
//   const short = await contrastShortfalls(app, FLOORS.dark, '[role=dialog]');
//
// Each shortfall names the element and its two colours. Disabled controls and what they hold
// are left out: their faded look says that they cannot be used.

import { contrast, parseColour, rgbText, seen } from './colour.js';
import { waitFor } from './harness.js';

// The floors of each scheme. Large text is 24px and up, or 18.66px and up in bold. Faded rows
// (the entries of an undone run) need only the lower floor in either scheme. A control's
// boundary (its face or its border against what it stands on) is checked only where a floor
// is given.
export const FLOORS = {
  light: { text: 3, largeText: 3, faded: 3, icon: 2.5, control: null },
  dark: { text: 4.5, largeText: 3, faded: 3, icon: 3, control: 3 },
};

// Runs in the page: every visible element of `rootSelector` that shows text, an icon, a picture
// or a control boundary, with the colours that matter and the faces and opacities of its
// ancestors (outermost first), all as the browser's computed texts.
function collect(rootSelector) {
  // Measure at rest: transitions at their end, endless animations (a busy ring) at their start.
  for (const animation of document.getAnimations()) {
    if (animation.effect?.getComputedTiming().iterations === Infinity) {
      animation.pause();
      animation.currentTime = 0;
    } else {
      animation.finish();
    }
  }

  const style = (el) => getComputedStyle(el);
  const layers = (el) => {
    const list = [];
    for (let e = el; e; e = e.parentElement) {
      const s = style(e);
      list.unshift({ face: s.backgroundColor, opacity: s.opacity, image: s.backgroundImage });
    }
    return list;
  };
  const shown = (el) => {
    const box = el.getBoundingClientRect();
    if (box.width === 0 || box.height === 0 || style(el).visibility !== 'visible') return false;
    for (let e = el; e; e = e.parentElement) if (Number(style(e).opacity) === 0) return false;
    return true;
  };
  const clean = (text) => text.replace(/\s+/g, ' ').trim();
  const label = (el) =>
    el.getAttribute('aria-label') || el.getAttribute('title') || el.getAttribute('alt') ||
    clean(el.textContent ?? '').slice(0, 40);
  const describe = (el) => {
    const icon = el.tagName.toLowerCase() === 'svg' ? [...el.classList].find((c) => c.startsWith('lucide-')) : null;
    const own = icon ? `svg.${icon}` : `${el.tagName.toLowerCase()} "${label(el)}"`;
    const holder = el.parentElement?.closest('button, a, [role=button], [role=option], label, h1, h2, h3, h4, th, td');
    return holder && holder !== el ? `${own} in ${holder.tagName.toLowerCase()} "${label(holder)}"` : own;
  };
  const flags = (el) => ({
    disabled: el.closest(':disabled, [aria-disabled=true], [data-disabled]') !== null,
    faded: el.closest('[data-undone=true]') !== null,
  });
  const large = (el) => {
    const s = style(el);
    const size = parseFloat(s.fontSize);
    return size >= 24 || (size >= 18.66 && Number(s.fontWeight) >= 700);
  };

  // The placeholder's colour, which getComputedStyle does not give: the winning ::placeholder
  // rule (unlayered rules over layered ones, later layers over earlier, then specificity and
  // order), its value resolved in the field's own context.
  const placeholderRules = [];
  const layerOrder = [];
  const walk = (rules, layer) => {
    for (const rule of rules) {
      if (rule instanceof CSSLayerBlockRule || rule instanceof CSSLayerStatementRule) {
        const names = rule instanceof CSSLayerBlockRule ? [rule.name] : [...rule.nameList];
        for (const name of names) if (!layerOrder.includes(name)) layerOrder.push(name);
        if (rule instanceof CSSLayerBlockRule) walk(rule.cssRules, rule.name);
      } else if (rule instanceof CSSMediaRule) {
        if (matchMedia(rule.media.mediaText).matches) walk(rule.cssRules, layer);
      } else if (rule instanceof CSSSupportsRule) {
        if (CSS.supports(rule.conditionText)) walk(rule.cssRules, layer);
      } else if (rule instanceof CSSStyleRule && rule.selectorText.includes('::placeholder')) {
        const colour = rule.style.getPropertyValue('color');
        if (colour) placeholderRules.push({ selectors: rule.selectorText.split(','), colour, layer });
      }
    }
  };
  for (const sheet of document.styleSheets) walk(sheet.cssRules, null);
  const specificity = (selector) => {
    const s = selector.replace(/\\./g, 'x').replace(/:where\([^)]*\)/g, '');
    const ids = (s.match(/#[\w-]+/g) ?? []).length;
    const classes = (s.match(/\.[\w-]+|\[[^\]]*\]|(?<!:):(?!:)[\w-]+/g) ?? []).length;
    const types = (s.match(/(^|[\s>+~])[a-z][\w-]*/gi) ?? []).length;
    return ids * 10000 + classes * 100 + types;
  };
  const wins = (rank, other) => {
    const i = rank.findIndex((r, j) => r !== other[j]);
    return i === -1 || rank[i] > other[i];
  };
  const placeholderColour = (field) => {
    let best = null;
    placeholderRules.forEach((rule, order) => {
      for (const selector of rule.selectors) {
        const [target] = selector.trim().split('::placeholder');
        if (!field.matches(target === '' ? '*' : target)) continue;
        const rank = [rule.layer === null ? Infinity : layerOrder.indexOf(rule.layer), specificity(target), order];
        if (!best || wins(rank, best.rank)) best = { rank, colour: rule.colour };
      }
    });
    if (!best) return style(field).color;
    const context = document.createElement('span');
    context.style.color = style(field).color;
    const probe = document.createElement('span');
    probe.style.color = best.colour;
    context.appendChild(probe);
    field.parentElement.appendChild(context);
    const colour = style(probe).color;
    context.remove();
    return colour;
  };

  const root = document.querySelector(rootSelector);
  if (!root) throw new Error(`nothing matches ${rootSelector}`);
  const items = [];
  const controls = 'a, button, input, select, textarea, [role=button], [role=switch], [role=combobox], [role=checkbox]';
  for (const el of [root, ...root.querySelectorAll('*')]) {
    if (el.closest('svg') !== el && el.closest('svg')) continue;
    if (!shown(el)) continue;
    const s = style(el);
    const base = { what: describe(el), layers: layers(el), ...flags(el) };
    const tag = el.tagName.toLowerCase();
    const ownText = [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim() !== '');
    if (ownText) items.push({ ...base, kind: 'text', text: clean(el.textContent), fg: s.color, large: large(el) });
    if (tag === 'input' || tag === 'textarea') {
      if (el.value !== '') items.push({ ...base, kind: 'text', text: el.value, fg: s.color, large: large(el) });
      else if (el.placeholder) {
        items.push({ ...base, kind: 'text', text: `placeholder ${el.placeholder}`, fg: placeholderColour(el), large: large(el) });
      }
    }
    if (tag === 'svg') items.push({ ...base, kind: 'icon', fg: s.color });
    if (tag === 'img' && el.complete && el.naturalWidth > 0) {
      // The picture's own colour: the mean of its opaque pixels.
      const canvas = document.createElement('canvas');
      canvas.width = 64;
      canvas.height = 64;
      const context = canvas.getContext('2d');
      context.drawImage(el, 0, 0, 64, 64);
      const pixels = context.getImageData(0, 0, 64, 64).data;
      const sum = [0, 0, 0];
      let count = 0;
      for (let i = 0; i < pixels.length; i += 4) {
        if (pixels[i + 3] < 128) continue;
        for (let c = 0; c < 3; c++) sum[c] += pixels[i + c];
        count++;
      }
      if (count > 0) items.push({ ...base, kind: 'icon', fg: `rgb(${sum.map((v) => v / count).join(', ')})` });
    }
    if (el.matches(controls)) {
      const borders = ['Top', 'Right', 'Bottom', 'Left']
        .filter((side) => parseFloat(s[`border${side}Width`]) > 0 && s[`border${side}Style`] !== 'none')
        .map((side) => s[`border${side}Color`]);
      items.push({ ...base, kind: 'control', borders });
    }
  }
  return items;
}

const WHITE = { r: 1, g: 1, b: 1, a: 1 };

function layersOf(item) {
  for (const layer of item.layers) {
    if (layer.image !== 'none') throw new Error(`${item.what} stands on a picture or gradient (${layer.image})`);
  }
  return item.layers.map((l) => ({ face: parseColour(l.face), opacity: Number(l.opacity) }));
}

// One line per shortfall, e.g.
//   text "Scope and Name" in h2 "Scope and Name": rgb(30, 41, 57) on rgb(30, 41, 57) = 1.00:1, needs 4.5:1
// Also gives what was measured, so a caller can tell that a view was there to be checked.
export function judge(items, floors) {
  const short = [];
  const texts = [];
  for (const item of items) {
    if (item.disabled) continue;
    const layers = layersOf(item);
    const behind = seen(WHITE, layers);
    if (item.kind === 'control') {
      if (floors.control === null) continue;
      // A control without a face or border of its own is shown by its text or icon alone.
      const borders = item.borders.map(parseColour).filter((b) => b.a > 0);
      if (layers.at(-1).face.a === 0 && borders.length === 0) continue;
      const around = seen(WHITE, layers.slice(0, -1));
      const edges = [behind, ...borders.map((b) => seen(WHITE, layers, b))];
      const best = edges.reduce((a, b) => (contrast(b, around) > contrast(a, around) ? b : a));
      const ratio = contrast(best, around);
      if (ratio < floors.control) {
        short.push(`control ${item.what}: face or border ${rgbText(best)} on ${rgbText(around)} = ${ratio.toFixed(2)}:1, needs ${floors.control}:1`);
      }
      continue;
    }
    const fg = seen(WHITE, layers, parseColour(item.fg));
    const ratio = contrast(fg, behind);
    let floor;
    if (item.kind === 'icon') floor = floors.icon;
    else if (item.faded) floor = floors.faded;
    else floor = item.large ? floors.largeText : floors.text;
    if (item.kind === 'text') texts.push(item.text);
    if (ratio < floor) {
      short.push(`${item.kind} ${item.what}: ${rgbText(fg)} on ${rgbText(behind)} = ${ratio.toFixed(2)}:1, needs ${floor}:1`);
    }
  }
  return { short, texts };
}

// Moves the pointer off the page's controls (to the header's empty corner), so that nothing
// shows its look under the pointer.
export async function restPointer(app) {
  await app.session.performActions([
    { type: 'pointer', id: 'rest', parameters: { pointerType: 'mouse' }, actions: [{ type: 'pointerMove', x: 1, y: 1, origin: 'viewport' }] },
  ]);
  await app.session.releaseActions();
}

export async function measure(app, root = 'body') {
  await restPointer(app);
  // The empty state's pulse is stepped by the page's own timer, not by an animation: it is
  // measured at a step of full opacity, which no timer can change while the script runs.
  return waitFor(() => app.execute(`
    const disc = document.querySelector('[data-testid=select-folder-disc]');
    if (disc !== null && getComputedStyle(disc).opacity !== '1') return null;
    return (${collect.toString()})(arguments[0]);
  `, root), { what: 'the pulse at full opacity' });
}
