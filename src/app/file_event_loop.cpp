#include "app/file_event_loop.hpp"

#include "app/handle_until_done.hpp"

#include <algorithm>
#include <chrono>
#include <vector>
#include "util/free_memory.hpp"

namespace dovrel::app {

namespace {

// How long the watcher must have had nothing to hand on before the loop tidies up. Well above
// the record's window: a change is handed on moments after it was noticed, but a recovery
// walk may report one a while after it was read.
constexpr auto kQuietPeriod = std::chrono::seconds(30);
// How long the queue must have stayed empty after some work before the memory that work freed
// (a burst's queued events among it) is given back: long enough not to do it between the
// files of a steady trickle.
constexpr auto kIdleAfterWork = std::chrono::seconds(1);

// How long to wait, idle, before tidying up: the quiet period, or longer if that is what it
// takes for all the program produced to be forgotten then. A burst's last paths (the files
// processed in its last moments, a window of them) would otherwise wait for the quiet period
// after next.
std::chrono::steady_clock::duration quiet_wait(OwnResults& own_results) {
    const auto newest = own_results.newest();
    if (!newest)
        return kQuietPeriod;
    // The first moment at which forgetting before a quiet period ago takes it.
    const auto all_gone =
        *newest + own_results.window() + kQuietPeriod + std::chrono::milliseconds(1);
    return std::max<std::chrono::steady_clock::duration>(kQuietPeriod,
                                                         all_gone - OwnResults::Clock::now());
}

}  // namespace

void file_event_loop(AppState& state, watcher::EventChannel& events, std::stop_token stop) {
    // Whether anything was done since memory was last given back.
    bool busy = false;
    engine::BatchPace pace;
    std::vector<watcher::FileEvent> taken;  // a run of events taken from the channel at once
    for (;;) {
        const bool was_busy = busy;
        auto event =
            events.pop_for(stop, was_busy ? kIdleAfterWork : quiet_wait(state.own_results));
        if (!event) {
            if (stop.stop_requested() || (events.closed() && events.size() == 0))
                return;
            busy = false;
            if (was_busy) {
                util::give_back_free_memory();
                continue;
            }
            // Nothing came for a while, so every change noticed before that has been handed
            // on: what the program produced a window before it can no longer be matched.
            const auto quiet_since = OwnResults::Clock::now() - kQuietPeriod;
            if (state.own_results.forget_before(quiet_since) > 0)
                util::give_back_free_memory();
            continue;
        }
        busy = true;
        // The events already queued behind this one form its batch: their rows are committed
        // together, which is what makes a burst cheap. They are taken from the channel in runs,
        // one lock for each run, as many at most as the batch still has room for.
        std::vector<engine::FileWork> works;
        taken.clear();
        taken.push_back(std::move(*event));
        while (!taken.empty()) {
            for (auto& next : taken) {
                if (next.kind == watcher::FileEventKind::Removed)
                    state.own_results.forget_before(next.noticed);
                else if (!state.own_results.is_own(next))
                    works.emplace_back(std::move(next.path));
            }
            taken.clear();
            if (works.size() < pace.most_files())
                (void)events.take_now(taken, pace.most_files() - works.size());
        }
        if (!works.empty() && !handle_until_done(state, works, stop, pace))
            return;
    }
}

}  // namespace dovrel::app
