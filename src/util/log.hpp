#pragma once
// Diagnostic log events: a level, a target (a module path such as "dovrel_lib::engine") and
// one message. The program installs one collector, which writes the events of level WARN and
// ERROR to the standard error stream (util/log_lines.hpp); tests hand a collector to
// the code under test to see them all.
//
// A Log is a small value that is passed to whoever raises events (it lives in the shared
// application state). Copies share the same collector. `emit` may be called from any
// thread at once; the collector must be thread-safe itself.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace dovrel::util {

enum class LogLevel { Error, Warn, Info, Debug, Trace };

struct LogEvent {
    LogLevel level;
    std::string target;
    std::string message;
};

using LogCollector = std::function<void(const LogEvent&)>;

class Log {
  public:
    // A log that drops every event.
    Log() = default;
    // A log that hands the events of `most_detailed` and every more severe level to
    // `collector` and drops the others.
    explicit Log(LogCollector collector, LogLevel most_detailed = LogLevel::Trace)
        : collector_(std::make_shared<const LogCollector>(std::move(collector))),
          most_detailed_(most_detailed) {}

    bool enabled() const { return collector_ != nullptr; }
    // Whether an event of `level` reaches the collector.
    bool passes(LogLevel level) const { return collector_ != nullptr && level <= most_detailed_; }

    // The message is built only when the event reaches a collector.
    template <typename MakeMessage>
    void emit(LogLevel level, std::string_view target, MakeMessage&& make_message) const {
        if (passes(level))
            (*collector_)(LogEvent{level, std::string(target), make_message()});
    }

    void info(std::string_view target, std::string message) const {
        emit(LogLevel::Info, target, [&] { return std::move(message); });
    }
    void warn(std::string_view target, std::string message) const {
        emit(LogLevel::Warn, target, [&] { return std::move(message); });
    }
    void error(std::string_view target, std::string message) const {
        emit(LogLevel::Error, target, [&] { return std::move(message); });
    }

  private:
    std::shared_ptr<const LogCollector> collector_;
    LogLevel most_detailed_ = LogLevel::Trace;
};

}  // namespace dovrel::util
