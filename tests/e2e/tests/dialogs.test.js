import assert from 'node:assert/strict';
import { e2eTest } from '../harness.js';

e2eTest('the yes/no question shows its texts as plain text and answers as scripted', async (app) => {
  await app.scriptDialogs([true, false]);
  const options = { message: 'Remove <b>Inbox</b> & its rules?', title: 'Remove _folder', kind: 'warning' };
  assert.deepEqual(await app.invoke('plugin:dialog|ask', options), { ok: true });
  assert.deepEqual(
    await app.invoke('plugin:dialog|ask', { ...options, yesButtonLabel: '_Remove', noButtonLabel: 'Keep <i>it</i>' }),
    { ok: false });
  // With no answer left the question is answered no.
  assert.deepEqual(await app.invoke('plugin:dialog|ask', { message: 'Again?' }), { ok: false });

  const shown = await app.waitForDialogs(3);
  assert.deepEqual(shown[0], {
    dialog: 'ask', title: 'Remove _folder', message: 'Remove <b>Inbox</b> & its rules?',
    kind: 'warning', buttons: ['No', 'Yes'], scripted: true, answer: true,
  });
  assert.deepEqual(shown[1].buttons, ['Keep <i>it</i>', '_Remove']);
  assert.equal(shown[1].answer, false);
  assert.deepEqual(
    { title: shown[2].title, kind: shown[2].kind, scripted: shown[2].scripted, answer: shown[2].answer },
    { title: 'Dovrel', kind: 'info', scripted: false, answer: false });
});

e2eTest('the page\'s alert and confirm are the native message and confirmation boxes', async (app) => {
  await app.scriptDialogs([true, false]);
  assert.equal(await app.execute('return window.alert("Rule <saved>")'), null);
  const answers = await app.session.executeAsyncScript(
    'const done = arguments[arguments.length - 1];' +
      'Promise.all([window.confirm("Clear the log?"), window.confirm("Really?")]).then(done);',
    []);
  assert.deepEqual(answers, [true, false]);
  const shown = await app.waitForDialogs(3);
  const message = shown.find((d) => d.dialog === 'message');
  assert.deepEqual(
    { message: message.message, buttons: message.buttons, answer: message.answer },
    { message: 'Rule <saved>', buttons: ['Ok'], answer: null });
  const confirms = shown.filter((d) => d.dialog === 'confirm');
  assert.deepEqual(confirms.map((d) => [d.message, d.answer]), [['Clear the log?', true], ['Really?', false]]);
  assert.deepEqual(confirms[0].buttons, ['Cancel', 'Ok']);
});

e2eTest('the folder picker answers the chosen folder or null', async (app) => {
  await app.scriptDialogs(['/home/ann/Downloads and "more"', null]);
  const pick = { options: { directory: true, multiple: false } };
  assert.deepEqual(await app.invoke('plugin:dialog|open', pick), { ok: '/home/ann/Downloads and "more"' });
  assert.deepEqual(await app.invoke('plugin:dialog|open', pick), { ok: null });
  const shown = await app.waitForDialogs(2);
  assert.deepEqual(shown.map((d) => [d.dialog, d.directory, d.multiple, d.answer]), [
    ['open', true, false, '/home/ann/Downloads and "more"'],
    ['open', true, false, null],
  ]);

  assert.deepEqual(await app.invoke('plugin:dialog|open', { options: { directory: false } }), {
    err: 'the chooser picks one folder only: options.directory must be true and options.multiple false',
  });
  assert.deepEqual(await app.invoke('plugin:dialog|ask', { title: 'no message' }), {
    err: 'invalid args `message` for command `plugin:dialog|ask`: command plugin:dialog|ask missing required key message',
  });
  assert.deepEqual(await app.invoke('plugin:dialog|message', { message: 'x', kind: 'shout' }), {
    err: 'invalid args `kind` for command `plugin:dialog|message`: expected "info", "warning" or "error"',
  });
});
