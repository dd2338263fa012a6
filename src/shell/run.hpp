#pragma once
// run: the program from its entry to the end of its window.
//
// In order: the three plugins (opening with the system's handler, dialogs, start at login
// with "--flag1" "--flag2"); the set-up step and the command dispatcher; the application
// context, built on a thread with an 8 MiB stack and joined at once; the window "main",
// which starts loading the page; the set-up step on the main thread; then the GTK main loop
// until the window closes. Closing the window stops the bridge (no new call is accepted, no
// late answer is delivered), lets the file the engine has in hand finish, and ends.
//
// Exit codes: 0 after the window closed; 1 without a display (one plain line on stderr);
// 101 when the context thread cannot start ("unable to create thread with 8MiB stack: " and
// the system's error) or the context cannot be built (one fixed line).

namespace dovrel::shell {

[[nodiscard]] int run(int argc, char** argv);

}  // namespace dovrel::shell
