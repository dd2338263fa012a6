#pragma once
// SIGTERM, SIGINT and SIGHUP (a log-out, a stop of the service, Ctrl+C) close the program as
// closing its window does, so the file in hand is finished with its rows and no other is
// begun. The close runs on the main loop, never inside the signal handler; a signal that
// comes while the main loop no longer runs (the program is ending) changes nothing.
//
// Threading contract: main thread only; the signals are caught from construction to
// destruction.

#include <glib.h>

#include <array>
#include <functional>

namespace dovrel::shell {

class CloseOnSignals {
  public:
    explicit CloseOnSignals(std::function<void()> close);
    CloseOnSignals(const CloseOnSignals&) = delete;
    CloseOnSignals& operator=(const CloseOnSignals&) = delete;
    ~CloseOnSignals();

  private:
    std::function<void()> close_;
    std::array<guint, 3> sources_{};
};

}  // namespace dovrel::shell
