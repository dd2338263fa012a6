// Small helpers over the harness for flows through the page: find elements by XPath (waiting
// for them), click them, type into them, and read what the page shows.

import { waitFor } from './harness.js';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

// An XPath text literal for any text (XPath 1.0 has no escapes).
export function literal(text) {
  if (!text.includes("'")) return `'${text}'`;
  if (!text.includes('"')) return `"${text}"`;
  return `concat('${text.split("'").join(`', "'", '`)}')`;
}

// Elements whose whole visible text is `text`.
export const withText = (tag, text) => `//${tag}[normalize-space(.)=${literal(text)}]`;

export async function find(app, xpath, what = xpath) {
  return waitFor(
    async () => {
      const found = await app.session.findElements('xpath', xpath);
      return found.length > 0 ? found[0][ELEMENT] : undefined;
    },
    { what },
  );
}

export async function click(app, xpath, what) {
  await app.session.elementClick(await find(app, xpath, what));
}

// Replaces the text of a field by typing, as the user would, and waits until the page holds it.
export async function type(app, xpath, text) {
  const field = await find(app, xpath);
  await app.session.elementClear(field);
  await app.session.elementSendKeys(field, text);
  await waitFor(async () => (await app.session.getElementProperty(field, 'value')) === text, {
    what: `${xpath} to hold ${text}`,
  });
}

export async function attribute(app, xpath, name) {
  return app.session.getElementAttribute(await find(app, xpath), name);
}

export async function value(app, xpath) {
  return app.session.getElementProperty(await find(app, xpath), 'value');
}

export async function waitForText(app, xpath, what) {
  return waitFor(
    async () => (await app.session.findElements('xpath', xpath)).length > 0,
    { what: what ?? xpath },
  );
}

export async function goTo(app, hash) {
  await app.execute('window.location.hash = arguments[0]', hash);
}
