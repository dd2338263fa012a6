#include "shell/close_signals-gtk.hpp"

#include <glib-unix.h>

#include <csignal>

namespace dovrel::shell {
namespace {

constexpr std::array kCloseSignals{SIGTERM, SIGINT, SIGHUP};

gboolean on_signal(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    // Kept: a second signal while the program closes must not end it halfway.
    return G_SOURCE_CONTINUE;
}

}  // namespace

CloseOnSignals::CloseOnSignals(std::function<void()> close) : close_(std::move(close)) {
    for (std::size_t i = 0; i < kCloseSignals.size(); ++i)
        sources_[i] = g_unix_signal_add(kCloseSignals[i], on_signal, &close_);
}

CloseOnSignals::~CloseOnSignals() {
    for (const guint source : sources_)
        if (source != 0)
            g_source_remove(source);
}

}  // namespace dovrel::shell
