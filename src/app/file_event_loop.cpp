#include "app/file_event_loop.hpp"

namespace dovrel::app {

void file_event_loop(AppState& state, watcher::EventChannel& events, std::stop_token stop) {
    while (auto event = events.pop(stop)) {
        if (event->kind == watcher::FileEventKind::Removed)
            continue;
        if (state.own_results.is_own(*event))
            continue;
        process_file_guarded(state, event->path);
    }
}

}  // namespace dovrel::app
