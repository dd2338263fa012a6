#pragma once
// The event loop: the watcher's events handed to the engine, in batches of those already queued.

#include <stop_token>

#include "app/app_state.hpp"
#include "watcher/file_event.hpp"

namespace dovrel::app {

// Takes the events of `events` in order, an event with those already queued behind it (up to
// as many files as the loop's engine::BatchPace allows) as one batch, each batch only once the
// previous one is done: Created and Modified run the engine on the path (process_batch_guarded,
// through the folders' pauses) unless the path is one the program itself has just produced
// (state.own_results); Removed is passed over. While the database does not answer, the batch in
// hand and all after it wait and the engine is tried again (handle_until_done.hpp). Once the queue
// has stayed empty for a second after some work, it gives freed memory back to the system; once
// nothing has come for 30 seconds (longer when that lets it forget all), it forgets by time what
// the program produced before, and gives back what that freed. Returns when the channel is closed
// and drained, or, once the batch in hand is done, when `stop` is requested (what is still queued
// is then left). Runs on its own thread; reports nothing.
void file_event_loop(AppState& state, watcher::EventChannel& events, std::stop_token stop);

}  // namespace dovrel::app
