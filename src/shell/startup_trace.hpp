#pragma once
// Start-up milestones for the start-up benchmark, in the automation build only: when the
// environment names a file in DOVREL_STARTUP_TRACE, each milestone's first occurrence is
// appended to it as "NAME NANOSECONDS" (CLOCK_MONOTONIC, comparable between processes).
// Elsewhere it does nothing. Main thread only.

#include <string_view>

namespace dovrel::shell {

// Milestones: "page-loaded" (the page finished loading), "first-call" (the bridge received
// the page's first call).
void note_startup_milestone(std::string_view name);

}  // namespace dovrel::shell
