/*
 * Queues a heap copy of a task as a one-shot GLib idle source.
 */
#include "shell/main_loop-gtk.hpp"

#include <memory>

namespace dovrel::shell {

namespace {

using Task = std::function<void()>;

gboolean run_task(gpointer data) {
    (*static_cast<Task*>(data))();
    return G_SOURCE_REMOVE;
}

void free_task(gpointer data) {
    std::unique_ptr<Task> owned(static_cast<Task*>(data));
}

}  // namespace

void post_to_main_loop(std::function<void()> task, gint priority) {
    auto owned = std::make_unique<Task>(std::move(task));
    // free_task runs as the destroy notify, deleting the task after it runs or when the source is
    // dropped unrun.
    g_idle_add_full(priority, run_task, owned.release(), free_task);
}

}  // namespace dovrel::shell
