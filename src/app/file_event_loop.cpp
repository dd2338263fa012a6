#include "app/file_event_loop.hpp"

#include "app/handle_until_done.hpp"

namespace dovrel::app {

void file_event_loop(AppState& state, watcher::EventChannel& events, std::stop_token stop) {
    while (auto event = events.pop(stop)) {
        if (event->kind == watcher::FileEventKind::Removed)
            continue;
        if (state.own_results.is_own(*event))
            continue;
        if (!handle_until_done(state, event->path, stop))
            return;
    }
}

}  // namespace dovrel::app
