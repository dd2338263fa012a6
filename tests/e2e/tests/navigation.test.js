import assert from 'node:assert/strict';
import { chmod, mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { e2eTest, waitFor } from '../harness.js';

// A URL handler in the test's own XDG folders, so that GIO's default handler is a script
// that writes down what it was asked to open.
async function installUrlHandler(app) {
  const opened = path.join(app.root, 'opened.txt');
  const script = path.join(app.root, 'open-url.sh');
  await writeFile(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  await chmod(script, 0o755);
  const applications = path.join(app.folders.XDG_DATA_HOME, 'applications');
  await mkdir(applications, { recursive: true });
  await writeFile(path.join(applications, 'e2e-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=E2E browser\nExec=${script} %u\n` +
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;\n');
  await writeFile(path.join(app.folders.XDG_CONFIG_HOME, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/https=e2e-browser.desktop\n' +
      'x-scheme-handler/http=e2e-browser.desktop\n');
  return async () => (await readFile(opened, 'utf8').catch(() => '')).split('\n').filter(Boolean);
}

e2eTest('the window never leaves the program\'s own pages', async (app) => {
  await app.execute('window.__still = "the same document"');
  await app.execute('location.href = "file:///etc/hostname"');
  await app.execute('location.href = "https://example.com/"');
  await app.execute('window.open("https://example.com/", "_blank")');
  // A same-document step after the refused ones, then time for a load to show if one began.
  await app.execute('location.href = "dovrel://localhost/#/help"');
  await waitFor(async () => (await app.session.getUrl()) === 'dovrel://localhost/#/help',
    { what: 'the page\'s own navigation' });
  await new Promise((resolve) => setTimeout(resolve, 1500));
  assert.equal(await app.session.getUrl(), 'dovrel://localhost/#/help');
  assert.equal(await app.execute('return window.__still'), 'the same document');
  assert.equal((await app.session.getWindowHandles()).length, 1);
  assert.deepEqual(await app.invoke('greet', { name: 'Ann' }), { ok: 'Hello, Ann! Greetings from Dovrel.' });
});

e2eTest('opening a URL goes to the system\'s handler within the URL scope only', async (app) => {
  const opened = await installUrlHandler(app);
  assert.deepEqual(await app.invoke('plugin:opener|open_url', { url: 'https://example.com/docs/a?b=1' }), { ok: null });
  for (const url of ['file:///etc/passwd', 'dovrel://localhost/', 'javascript:alert(1)']) {
    assert.deepEqual(await app.invoke('plugin:opener|open_url', { url }), { err: `Not allowed to open url ${url}` });
  }
  assert.deepEqual(await app.invoke('plugin:opener|open_url', { url: 'https://example.com/', with: 'firefox' }),
    { err: 'Not allowed to open url https://example.com/' });
  assert.deepEqual(await waitFor(async () => ((await opened()).length ? await opened() : undefined),
    { what: 'the handler to run' }), ['https://example.com/docs/a?b=1']);
});

e2eTest('links for a new window open with the system\'s handler, the page\'s own links do not', async (app) => {
  const opened = await installUrlHandler(app);
  await app.execute(`
    const add = (id, href, target) => {
      const a = document.createElement('a');
      a.id = id; a.href = href; a.textContent = id; if (target) a.target = target;
      document.body.appendChild(a);
    };
    add('blank', 'https://example.com/blank', '_blank');
    add('plain', 'https://example.com/plain');
    add('own', '#/activity', '_blank');
    add('handled', 'https://example.com/handled', '_blank');
    document.getElementById('handled').addEventListener('click', (e) => e.preventDefault());
    document.getElementById('plain').addEventListener('click', (e) => { window.__plainDefault = e.defaultPrevented; });
  `);
  const click = (id, init = {}) => app.execute(
    `document.getElementById(${JSON.stringify(id)}).dispatchEvent(new MouseEvent('click', ` +
      `Object.assign({ bubbles: true, cancelable: true, button: 0 }, ${JSON.stringify(init)})))`);
  await click('blank');
  await click('own');
  await click('handled');
  await click('plain', { ctrlKey: true });
  await click('plain', { altKey: true, ctrlKey: true });
  const urls = await waitFor(async () => {
    const seen = await opened();
    return seen.length >= 2 ? seen : undefined;
  }, { what: 'two links to open' });
  assert.deepEqual(urls.sort(), ['https://example.com/blank', 'https://example.com/plain']);
  assert.equal(await app.session.getUrl(), 'dovrel://localhost/');
});
