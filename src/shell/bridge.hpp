#pragma once
// The invoke bridge between the page in the window "main" and the program.
//
// THE PAGE CONTRACT
//   At document start, in the main frame of the program's own pages only (scheme "dovrel",
//   host "localhost"), the shell defines
//       window.__DOVREL__ = { invoke(name: string, args?: object): Promise<unknown> }
//   `args` (an empty object when left out) is sent as its JSON text. The promise resolves
//   with the answer decoded from JSON (null for a call without an answer) or rejects with
//   the plain error text (a string, never an Error object). Each call ends exactly once.
//
//   Names without the "plugin:" prefix are the program's own commands: they go to the
//   command dispatcher, which answers an unknown name with its not-found text. Names of the
//   form "plugin:NAMESPACE|operation" are plugin operations, decided by the permission set
//   of the window: one that is not granted, or granted but not provided by this program, is
//   refused with "Command " + name + " not allowed by ACL". Provided:
//     plugin:dialog|open       {options: {directory: true, multiple: false, title?}}
//                              -> the chosen folder's path, or null when cancelled
//     plugin:dialog|ask        {message, title?, kind?, yesButtonLabel?, noButtonLabel?}
//                              -> true for yes
//     plugin:dialog|confirm    {message, title?, kind?, okButtonLabel?, cancelButtonLabel?}
//                              -> true for yes
//     plugin:dialog|message    {message, title?, kind?, okButtonLabel?} -> null once closed
//     plugin:autostart|is_enabled {} -> boolean;  enable {} -> null;  disable {} -> null
//     plugin:opener|open_url   {url, with?} -> null; refused with "Not allowed to open url "
//                              + url unless the URL matches "mailto:*", "tel:*", "http://*"
//                              or "https://*" and no program is named
//   `kind` is "info", "warning" or "error". Dialog texts are shown as plain text.
//
//   The same script replaces window.alert (shows "plugin:dialog|message", returns at once)
//   and window.confirm (returns a Promise<boolean> from "plugin:dialog|confirm"; false when
//   the call fails), and hands a primary-button click not handled before it, without Alt or
//   Meta, on a link whose target is "_blank" or clicked with Ctrl or Shift, whose absolute
//   address is http, https, mailto or tel, to "plugin:opener|open_url" instead of
//   navigating.
//
//   Calls are accepted only from the window "main" while it shows the program's own pages;
//   from any other page every call is refused with the ACL text. The window never
//   navigates to an address of another scheme.
//
// Threading contract: a Bridge lives on the GTK main thread. Commands and operations
// answer on any thread; the answer is handed back to the main thread and delivered there.
// After stop(), new calls are refused and answers still to come are dropped.

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "commands/dispatch.hpp"
#include "shell/access_table.hpp"
#include "shell/page_scripts.hpp"
#include "shell/plugin.hpp"

namespace dovrel::shell {

struct AppContext;

class Bridge {
  public:
    // Registers the bridge's script and channel on `content` for calls of the page shown in
    // `view`, which belongs to the window `window` labelled `window_label`; the script tells
    // the page `facts`. `app` must outlive the bridge.
    Bridge(const AppContext& app, GtkWindow* window, WebKitWebView* view,
           WebKitUserContentManager* content, std::string window_label, Plugins plugins,
           PageFacts facts);
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;
    ~Bridge();

    // From now on, the program's own commands go to `dispatch`. Until then they are refused
    // with "the program is still starting".
    void accept_commands(commands::Dispatch dispatch);

    // Refuses every later call with "the window is closing" and drops the answers of calls
    // in flight.
    void stop();

    struct Core;

  private:
    std::unique_ptr<Core> core_;
};

}  // namespace dovrel::shell
