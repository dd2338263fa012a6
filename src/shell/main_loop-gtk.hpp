#pragma once
// Handing work to the GTK main thread.

#include <glib.h>

#include <functional>

namespace dovrel::shell {

// Runs `task` once on the main loop, when it is next idle at `priority`. May be called from
// any thread. The task is owned by the loop until it has run; if the loop never runs again
// (the program is ending), it is never run.
void post_to_main_loop(std::function<void()> task, gint priority = G_PRIORITY_DEFAULT);

}  // namespace dovrel::shell
