#pragma once
// Diagnostic log events: a level, a target (a module path such as "dovrel_lib::engine") and
// one message. The program installs no collector, so events are dropped where they are
// raised; tests hand a collector to the code under test to see them.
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
    explicit Log(LogCollector collector)
        : collector_(std::make_shared<const LogCollector>(std::move(collector))) {}

    bool enabled() const { return collector_ != nullptr; }

    // The message is built only when a collector is installed.
    template <typename MakeMessage>
    void emit(LogLevel level, std::string_view target, MakeMessage&& make_message) const {
        if (collector_)
            (*collector_)(LogEvent{level, std::string(target), make_message()});
    }

    void info(std::string_view target, std::string message) const {
        emit(LogLevel::Info, target, [&] { return std::move(message); });
    }
    void error(std::string_view target, std::string message) const {
        emit(LogLevel::Error, target, [&] { return std::move(message); });
    }

  private:
    std::shared_ptr<const LogCollector> collector_;
};

}  // namespace dovrel::util
