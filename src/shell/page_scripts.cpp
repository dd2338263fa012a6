/*
 * Builds the JavaScript that the web view runs at document start, splicing the one fact of
 * PageFacts in as a literal between two raw strings. The script returns early outside the own
 * scheme and host, when the message channel is missing, or when __DOVREL__ already exists.
 * Otherwise it binds postMessage once and defines invoke on it. It puts invoke and the frozen
 * drawing facts on a non-writable, non-configurable window property. It then overrides alert and
 * confirm and listens for link clicks, and every one of these calls back through invoke.
 */
#include "shell/page_scripts.hpp"

namespace dovrel::shell {

// invoke sends args as JSON text: undefined args, or a value for which JSON.stringify gives
// undefined, become "{}". A stringify error rejects at once. Answers are JSON.parse'd, so a reply
// text that is not JSON also rejects.
std::string page_start_script(const PageFacts& facts) {
    // Written into the script as the bare literal true or false, giving for example "tracksDamage:
    // true".
    const std::string tracks_damage = facts.tracks_damage ? "true" : "false";
    // The channel is captured before any page script runs, so the page cannot swap it.
    return R"js((() => {
  'use strict';
  if (location.protocol !== 'dovrel:' || location.host !== 'localhost') return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.dovrel;
  if (!channel || window.__DOVREL__) return;
  const post = channel.postMessage.bind(channel);
  const errorText = (error) =>
    error instanceof Error ? error.message : typeof error === 'string' ? error : String(error);

  // Answers arrive as the JSON text of the value; failures as the plain error text.
  const invoke = (name, args) => {
    let text;
    try {
      text = JSON.stringify(args === undefined ? {} : args);
    } catch (error) {
      return Promise.reject(errorText(error));
    }
    if (text === undefined) text = '{}';
    return post({ name: String(name), args: text }).then(
      (answer) => JSON.parse(answer),
      (error) => Promise.reject(errorText(error)));
  };
  const drawing = Object.freeze({ tracksDamage: )js" +
           tracks_damage + R"js( });
  Object.defineProperty(window, '__DOVREL__', {
    value: Object.freeze({ invoke, drawing }),
    enumerable: false, configurable: false, writable: false,
  });

  // The dialog plugin's boxes in place of the page's own: alert does not wait for the box;
  // confirm answers a Promise, false when the box could not be shown.
  const messageText = (message) => (message === undefined ? '' : String(message));
  window.alert = (message) => {
    invoke('plugin:dialog|message', { message: messageText(message) }).catch(() => {});
  };
  window.confirm = (message) =>
    invoke('plugin:dialog|confirm', { message: messageText(message) }).then(
      (answer) => answer === true, () => false);

  // Links meant for a new window, and links clicked with Ctrl or Shift, open with the
  // system's handler when their address is one it may open.
  const schemes = new Set(['http:', 'https:', 'mailto:', 'tel:']);
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.altKey || event.metaKey) return;
    const start = event.target instanceof Element ? event.target : null;
    const link = start && start.closest('a[href], area[href]');
    if (!link || typeof link.href !== 'string') return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(link.href, document.baseURI);
    } catch (_) {
      return;
    }
    if (!schemes.has(url.protocol)) return;
    event.preventDefault();
    invoke('plugin:opener|open_url', { url: url.href }).catch((error) => {
      console.error('Failed to open ' + url.href, error);
    });
  });
})();
)js";
}

}  // namespace dovrel::shell
