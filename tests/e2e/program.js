// The program as a process: a launcher that records how it ended, its process id under the
// driver, a start of its own beside the driver's, and its activity rows read from its
// database file.

import { execFileSync, spawn } from 'node:child_process';
import { existsSync, readlinkSync } from 'node:fs';
import { chmod, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { binary, childPids, waitFor } from './harness.js';

// A launcher for App.start: runs the program and then writes its exit status (128 + the
// signal's number for a program a signal ended) into `exit-status` in the test's folder.
export async function recordingLauncher(root) {
  const script = path.join(root, 'dovrel-recorded');
  const status = path.join(root, 'exit-status');
  await writeFile(
    script,
    `#!/bin/sh\n"${binary}" "$@"\necho $? > "${status}.part"\nmv "${status}.part" "${status}"\n`);
  await chmod(script, 0o755);
  return script;
}

// The exit status that the recording launcher wrote, once the program has ended.
export async function exitStatus(app, { timeout = 60000 } = {}) {
  const file = path.join(app.root, 'exit-status');
  const text = await waitFor(async () => existsSync(file) && readFile(file, 'utf8'),
    { timeout, interval: 20, what: 'the program to end' });
  return Number(text.trim());
}

// The process id of the program that the driver started (beneath any launcher).
export function programPid(app) {
  const queue = [app.driver.pid];
  while (queue.length > 0) {
    for (const child of childPids(queue.shift())) {
      try {
        if (readlinkSync(`/proc/${child}/exe`) === binary) return child;
      } catch {
        // Gone while we looked.
      }
      queue.push(child);
    }
  }
  return undefined;
}

// Starts the program itself on the folders of `app` (no driver, no automation) and gives how
// it ended: { code, signal, stderr }. `env` is added to its environment; no session bus
// unless it names one.
export function startBeside(app, env = {}) {
  const environment = { ...process.env, ...app.folders };
  delete environment.DBUS_SESSION_BUS_ADDRESS;
  Object.assign(environment, env);
  const child = spawn(binary, [], { env: environment, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const ended = new Promise((resolve) => {
    child.once('exit', (code, signal) => resolve({ code, signal, stderr }));
  });
  return { child, ended };
}

// How a start of startBeside ended, or 'still running' (and then killed) when it had not
// ended within `timeout`.
export async function endedWithin(started, timeout = 60000) {
  let timer;
  const late = new Promise((resolve) => {
    timer = setTimeout(() => resolve('still running'), timeout);
  });
  const ended = await Promise.race([started.ended, late]);
  clearTimeout(timer);
  if (ended === 'still running') started.child.kill('SIGKILL');
  return ended;
}

// The program's data folder and database file.
export function dataFolder(app) {
  return path.join(app.folders.XDG_DATA_HOME, 'com.dovrel.app');
}

// The rows of `sql` on the program's database, read with the sqlite3 tool.
export function databaseRows(app, sql) {
  const out = execFileSync('sqlite3', ['-json', path.join(dataFolder(app), 'dovrel.db'), sql], {
    encoding: 'utf8',
  });
  return out.trim() === '' ? [] : JSON.parse(out);
}

// A rule of `folder` that applies one action to every file.
export function ruleFor(folder, action) {
  const now = new Date().toISOString();
  return {
    id: crypto.randomUUID(),
    folder_id: folder,
    name: 'Every file',
    enabled: true,
    priority: 0,
    conditions: { operator: 'And', conditions: [], nested_groups: [] },
    actions: [action],
    created_at: now,
    modified_at: now,
  };
}
