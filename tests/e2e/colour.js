// Colour arithmetic for the contrast checks: reading the colours a browser reports as computed
// values, painting translucent layers over each other, and the WCAG contrast ratio.
//
// Colours are plain records {r, g, b, a}: gamma-encoded sRGB channels and alpha, each 0..1.
// A colour outside the sRGB gamut (the oklch palette has a few) is clipped channel by channel,
// as the webview does when it draws on an sRGB screen. Layers are painted in gamma-encoded
// sRGB with source-over, as the webview paints them.

const clip = (x) => Math.min(1, Math.max(0, x));
const encode = (x) => (x <= 0.0031308 ? 12.92 * x : 1.055 * x ** (1 / 2.4) - 0.055);
const decode = (x) => (x <= 0.04045 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4);

function fromLinear(r, g, b, a) {
  return { r: encode(clip(r)), g: encode(clip(g)), b: encode(clip(b)), a: clip(a) };
}

function fromOklab(L, A, B, alpha) {
  const l = (L + 0.3963377774 * A + 0.2158037573 * B) ** 3;
  const m = (L - 0.1055613458 * A - 0.0638541728 * B) ** 3;
  const s = (L - 0.0894841775 * A - 1.291485548 * B) ** 3;
  return fromLinear(
    4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
    -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
    -0.0041960863 * l - 0.7034186147 * m + 1.707614701 * s,
    alpha,
  );
}

// One component: a number, a percentage of `percentOf`, or "none" (which counts as 0).
function component(text, percentOf) {
  if (text === 'none') return 0;
  if (text.endsWith('%')) return (parseFloat(text) / 100) * percentOf;
  const value = Number(text);
  if (!Number.isFinite(value)) throw new Error(`not a colour component: ${text}`);
  return value;
}

function hue(text) {
  if (text === 'none') return 0;
  const value = parseFloat(text);
  if (text.endsWith('rad')) return value;
  if (text.endsWith('turn')) return value * 2 * Math.PI;
  return (value * Math.PI) / 180;
}

// The parts of a functional colour: the channel texts and the alpha text (or undefined).
function parts(inner) {
  const [channels, alpha] = inner.split('/').map((s) => s.trim());
  return { channels: channels.split(/[\s,]+/).filter((s) => s !== ''), alpha };
}

// Reads a colour as getComputedStyle gives it: rgb()/rgba(), color(srgb ...), oklab(), oklch(),
// a hex colour or "transparent". Anything else is an error that names the text.
export function parseColour(text) {
  const value = text.trim().toLowerCase();
  if (value === 'transparent') return { r: 0, g: 0, b: 0, a: 0 };
  const hex = /^#([0-9a-f]{3,8})$/.exec(value);
  if (hex) {
    const digits = hex[1].length <= 4 ? [...hex[1]].map((d) => d + d) : hex[1].match(/../g);
    const [r, g, b, a = 255] = digits.map((d) => parseInt(d, 16));
    return { r: r / 255, g: g / 255, b: b / 255, a: a / 255 };
  }
  const call = /^([a-z-]+)\((.*)\)$/.exec(value);
  if (!call) throw new Error(`not a colour: ${text}`);
  const [, name, inner] = call;
  let { channels, alpha } = parts(inner);
  if ((name === 'rgb' || name === 'rgba') && alpha === undefined && channels.length === 4) {
    alpha = channels.pop();
  }
  const a = alpha === undefined ? 1 : clip(component(alpha, 1));
  switch (name) {
    case 'rgb':
    case 'rgba': {
      const [r, g, b] = channels.map((c) => component(c, 255) / 255);
      return { r: clip(r), g: clip(g), b: clip(b), a };
    }
    case 'color': {
      const [space, ...rest] = channels;
      const [r, g, b] = rest.map((c) => component(c, 1));
      if (space === 'srgb') return { r: clip(r), g: clip(g), b: clip(b), a };
      if (space === 'srgb-linear') return fromLinear(r, g, b, a);
      throw new Error(`colour space not handled: ${text}`);
    }
    case 'oklab': {
      const [L, A, B] = [component(channels[0], 1), component(channels[1], 0.4), component(channels[2], 0.4)];
      return fromOklab(L, A, B, a);
    }
    case 'oklch': {
      const [L, C] = [component(channels[0], 1), component(channels[1], 0.4)];
      const h = hue(channels[2]);
      return fromOklab(L, C * Math.cos(h), C * Math.sin(h), a);
    }
    default:
      throw new Error(`colour function not handled: ${text}`);
  }
}

// `top` painted over `bottom` (source-over); the result is opaque when `bottom` is.
export function over(top, bottom) {
  const a = top.a + bottom.a * (1 - top.a);
  if (a === 0) return { r: 0, g: 0, b: 0, a: 0 };
  const mix = (t, b) => (t * top.a + b * bottom.a * (1 - top.a)) / a;
  return { r: mix(top.r, bottom.r), g: mix(top.g, bottom.g), b: mix(top.b, bottom.b), a };
}

// What is seen through a group drawn at `opacity`: `inside` (the group painted over `behind`)
// mixed back towards `behind`.
export function throughOpacity(inside, behind, opacity) {
  const mix = (i, b) => b + (i - b) * opacity;
  return { r: mix(inside.r, behind.r), g: mix(inside.g, behind.g), b: mix(inside.b, behind.b), a: 1 };
}

// The colour seen at a point: starting from the opaque `canvas`, each layer (outermost first)
// paints its face and groups what lies inside it at its opacity; `top` (a text, icon or border
// colour) is painted last, inside the innermost layer.
export function seen(canvas, layers, top = null) {
  const paint = (index, behind) => {
    if (index === layers.length) return top ? over(top, behind) : behind;
    const { face, opacity } = layers[index];
    const inside = paint(index + 1, over(face, behind));
    return opacity < 1 ? throughOpacity(inside, behind, opacity) : inside;
  };
  return paint(0, canvas);
}

const luminance = ({ r, g, b }) => 0.2126 * decode(r) + 0.7152 * decode(g) + 0.0722 * decode(b);

export function contrast(one, other) {
  const [hi, lo] = [luminance(one), luminance(other)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

export function rgbText({ r, g, b, a }) {
  const byte = (x) => Math.round(x * 255);
  const rgb = `${byte(r)}, ${byte(g)}, ${byte(b)}`;
  return a < 1 ? `rgba(${rgb}, ${a.toFixed(2)})` : `rgb(${rgb})`;
}
