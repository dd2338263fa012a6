// The end-to-end harness: starts the automation build of Dovrel through WebKitWebDriver
// with fresh HOME and XDG folders, and gives the test a small handle on the real window.
//
//   import { e2eTest } from '../harness.js';
//   e2eTest('what it shows', async (app) => { ... });
//
// Environment: DOVREL_E2E_BINARY (required) names the automation build of the program;
// DOVREL_E2E_OUTPUT is where failing tests leave a screenshot (default: a temporary folder);
// DISPLAY must name a running X server (the test command starts Xvfb).

import { spawn } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, realpathSync } from 'node:fs';
import { mkdir, mkdtemp, readFile, rename, rm, writeFile } from 'node:fs/promises';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import WebDriver from 'webdriver';

// Resolved, as the program names itself by its resolved path (in its login entry, say), so a
// relative or linked path given here compares equal to what the program writes.
const givenBinary = process.env.DOVREL_E2E_BINARY;
export const binary = givenBinary && existsSync(givenBinary) ? realpathSync(givenBinary) : givenBinary;
export const outputDir = process.env.DOVREL_E2E_OUTPUT ?? path.join(os.tmpdir(), 'dovrel-e2e');
const driverProgram = process.env.DOVREL_E2E_DRIVER ?? 'WebKitWebDriver';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls `probe` until it gives a value other than undefined/false, or fails after `timeout`.
export async function waitFor(probe, { timeout = 20000, interval = 100, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      const value = await probe();
      if (value !== undefined && value !== false && value !== null) return value;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) {
      throw new Error(`timed out waiting for ${what}` + (last ? `: ${last.message}` : ''));
    }
    await sleep(interval);
  }
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function portOpen(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

// The processes whose parent is `pid`, read from /proc.
export function childPids(pid) {
  const children = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(fields[1]) === pid) children.push(Number(entry));
    } catch {
      // The process ended while we looked.
    }
  }
  return children;
}

function freshFolders(root) {
  const folders = {
    HOME: path.join(root, 'home'),
    XDG_DATA_HOME: path.join(root, 'data'),
    XDG_CONFIG_HOME: path.join(root, 'config'),
    XDG_CACHE_HOME: path.join(root, 'cache'),
    XDG_STATE_HOME: path.join(root, 'state'),
    XDG_RUNTIME_DIR: path.join(root, 'runtime'),
    DOVREL_DIALOG_SEAM: path.join(root, 'dialogs'),
  };
  return folders;
}

// One running program with its own driver and folders.
//
// `App.start(options)` takes `env`, variables added to the program's environment (a session
// bus address, say), and `launcher(root)`, which gives the program the driver starts in place
// of the binary (a script around it, made in the test's folder).
export class App {
  constructor(root, folders, port, driver, launched = binary) {
    this.root = root;
    this.folders = folders;
    this.port = port;
    this.driver = driver;
    this.launched = launched;
    this.session = null;
  }

  static async start({ env: extraEnv = {}, launcher } = {}) {
    if (!binary) throw new Error('DOVREL_E2E_BINARY must name the automation build of dovrel');
    const root = await mkdtemp(path.join(os.tmpdir(), 'dovrel-e2e-'));
    const folders = freshFolders(root);
    for (const folder of Object.values(folders)) await mkdir(folder, { recursive: true, mode: 0o700 });
    const port = await freePort();
    const env = { ...process.env, ...folders };
    delete env.DBUS_SESSION_BUS_ADDRESS;
    Object.assign(env, extraEnv);
    const launched = launcher ? await launcher(root) : binary;
    const driver = spawn(driverProgram, [`--port=${port}`], {
      env,
      detached: true,
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    driver.stderrText = '';
    driver.stderr.on('data', (chunk) => {
      driver.stderrText += chunk;
    });
    const app = new App(root, folders, port, driver, launched);
    try {
      await waitFor(() => portOpen(port), { what: 'WebKitWebDriver to listen' });
      await app.open();
    } catch (error) {
      await app.close();
      throw error;
    }
    return app;
  }

  // Starts the program (a new session) and waits for its page and bridge.
  async open() {
    this.session = await WebDriver.newSession({
      hostname: '127.0.0.1',
      port: this.port,
      path: '/',
      logLevel: 'silent',
      connectionRetryCount: 0,
      connectionRetryTimeout: 60000,
      capabilities: {
        'webkitgtk:browserOptions': { binary: this.launched, args: ['--automation'] },
        'wdio:enforceWebDriverClassic': true,
      },
    });
    // The page's first render is scheduled, not done, when its script has run: on a loaded
    // machine the document is complete and the bridge there while the views are not yet, so a
    // test is started once the layout's content area is in the document too.
    await waitFor(
      () => this.session.executeScript(
        'return document.readyState === "complete" && typeof window.__DOVREL__ === "object" && ' +
          'document.querySelector("#root main") !== null', []),
      { what: 'the page, its views and its bridge' });
  }

  // Ends the program (the session closes its window) and waits until it has exited.
  async end() {
    if (!this.session) return;
    try {
      await this.session.deleteSession();
    } catch {
      // WebKitWebDriver answers the end of a session whose browser quit with 404.
    }
    this.session = null;
    await waitFor(() => childPids(this.driver.pid).length === 0, { what: 'the program to exit' });
  }

  async restart() {
    await this.end();
    await this.open();
  }

  // Calls the page's bridge; gives {ok: value} or {err: text}. (Not "error": WebDriver
  // takes a result with that key for a failure of its own.)
  async invoke(name, args) {
    const script =
      'const done = arguments[arguments.length - 1];' +
      'window.__DOVREL__.invoke(arguments[0], arguments[1]).then(' +
      '(value) => done({ ok: value === undefined ? null : value }),' +
      '(error) => done({ err: typeof error === "string" ? error : "not a string: " + String(error) }));';
    return this.session.executeAsyncScript(script, args === undefined ? [name] : [name, args]);
  }

  async execute(script, ...args) {
    return this.session.executeScript(script, args);
  }

  // Appends answers for the next dialogs that take one (see tests/e2e/README.md).
  async scriptDialogs(answers) {
    const file = path.join(this.folders.DOVREL_DIALOG_SEAM, 'answers.json');
    const before = existsSync(file) ? JSON.parse(await readFile(file, 'utf8')) : [];
    const temporary = `${file}.tmp`;
    await writeFile(temporary, JSON.stringify([...before, ...answers]));
    await rename(temporary, file);
  }

  // Every dialog shown so far, as the program recorded it.
  async dialogTexts() {
    const file = path.join(this.folders.DOVREL_DIALOG_SEAM, 'shown.jsonl');
    if (!existsSync(file)) return [];
    return (await readFile(file, 'utf8'))
      .split('\n')
      .filter((line) => line.trim() !== '')
      .map((line) => JSON.parse(line));
  }

  async waitForDialogs(count) {
    return waitFor(async () => {
      const shown = await this.dialogTexts();
      return shown.length >= count ? shown : undefined;
    }, { what: `${count} dialog(s)` });
  }

  async screenshot(name) {
    if (!this.session) return null;
    await mkdir(outputDir, { recursive: true });
    const file = path.join(outputDir, `${name.replace(/[^A-Za-z0-9._-]+/g, '_')}.png`);
    await writeFile(file, Buffer.from(await this.session.takeScreenshot(), 'base64'));
    return file;
  }

  async close() {
    try {
      await this.end();
    } catch {
      // Closing goes on: the driver's process group is ended below.
    }
    if (this.driver.exitCode === null && this.driver.signalCode === null) {
      const exited = new Promise((resolve) => this.driver.once('exit', resolve));
      try {
        process.kill(-this.driver.pid, 'SIGTERM');
      } catch {
        // Gone already.
      }
      await Promise.race([exited, sleep(5000)]);
    }
    await rm(this.root, { recursive: true, force: true });
  }
}

// A test with its own program; a failure leaves a screenshot of the window in outputDir.
// `options.app` is handed to App.start.
export function e2eTest(name, body, options = {}) {
  const { app: appOptions, ...testOptions } = options;
  test(name, { timeout: 120000, ...testOptions }, async (t) => {
    const app = await App.start(appOptions);
    try {
      await body(app, t);
    } catch (error) {
      try {
        const file = await app.screenshot(name);
        if (file) t.diagnostic(`screenshot: ${file}`);
      } catch (shotError) {
        t.diagnostic(`no screenshot: ${shotError.message}`);
      }
      if (app.driver.stderrText) t.diagnostic(`driver said: ${app.driver.stderrText.slice(-2000)}`);
      throw error;
    } finally {
      await app.close();
    }
  });
}
