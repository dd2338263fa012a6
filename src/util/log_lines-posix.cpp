/*
 * Formats log events as single UTC-stamped lines and writes them to a file descriptor. log_line
 * joins utc_time, level_name and append_on_one_line. descriptor_log wraps log_line in a collector
 * that passes only WARN and ERROR and serialises writes through one mutex. write_whole keeps
 * SIGPIPE blocked while it writes.
 */
#include "util/log_lines.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <string_view>

namespace dovrel::util {
namespace {

// Trace leaves the switch and reaches the return below, as would a value outside the enum.
std::string_view level_name(LogLevel level) {
    switch (level) {
        case LogLevel::Error:
            return "ERROR";
        case LogLevel::Warn:
            return "WARN";
        case LogLevel::Info:
            return "INFO";
        case LogLevel::Debug:
            return "DEBUG";
        case LogLevel::Trace:
            break;
    }
    return "TRACE";
}

std::string utc_time(std::chrono::system_clock::time_point at) {
    const auto since_epoch =
        std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch());
    auto seconds = since_epoch.count() / 1000;
    auto millis = since_epoch.count() % 1000;
    // The division truncates towards zero, so a time before 1970 needs flooring. -1500 ms gives -1
    // s and -500 ms, corrected to -2 s and 500 ms, which prints as 1969-12-31T23:59:58.500Z.
    if (millis < 0) {
        millis += 1000;
        seconds -= 1;
    }
    const std::time_t whole = static_cast<std::time_t>(seconds);
    std::tm parts{};
    ::gmtime_r(&whole, &parts);
    char text[64];
    // A four-digit year gives 24 characters, well inside the 64-byte buffer. snprintf cuts a wider
    // result short rather than writing past it.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>(millis));
    return text;
}

// Bytes 0x80 and above pass through unchanged, so UTF-8 text stays readable, while byte 0x1B, for
// instance, becomes \x1B.
void append_on_one_line(std::string& line, std::string_view message) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : message) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            line += "\\n";
        } else if (c == '\r') {
            line += "\\r";
        } else if (c == '\t') {
            line += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            line += "\\x";
            line += kHex[byte >> 4];
            line += kHex[byte & 0xF];
        } else {
            line += c;
        }
    }
}

// Writes all of `line` to `fd`; gives up at the first failure. SIGPIPE is held back on this
// thread meanwhile, and one that the write raised is taken back, so that a reader that has
// gone costs the line and nothing more.
void write_whole(int fd, std::string_view line) {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
    sigset_t pending;
    // A SIGPIPE already pending belongs to someone else, so only one that this write raised is
    // consumed below.
    sigpending(&pending);
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;

    bool broken_pipe = false;
    while (!line.empty()) {
        // A short write leaves the remainder for the next pass, and EINTR retries without losing
        // any of the line.
        const ssize_t written = ::write(fd, line.data(), line.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            broken_pipe = errno == EPIPE;
            break;
        }
        line.remove_prefix(static_cast<std::size_t>(written));
    }
    if (broken_pipe && !was_pending) {
        const timespec no_wait{0, 0};
        // A zero timeout removes the pending SIGPIPE without waiting, so restoring the mask
        // delivers nothing.
        while (sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace

std::string log_line(const LogEvent& event, std::chrono::system_clock::time_point at) {
    std::string line = utc_time(at);
    line += ' ';
    line += level_name(event.level);
    line += ' ';
    append_on_one_line(line, event.target);
    line += ": ";
    append_on_one_line(line, event.message);
    line += '\n';
    return line;
}

Log descriptor_log(int fd) {
    // Whole lines also when they are longer than a pipe writes at once.
    auto one_writer = std::make_shared<std::mutex>();
    return Log(
        [fd, one_writer](const LogEvent& event) {
            const std::string line = log_line(event, std::chrono::system_clock::now());
            const std::lock_guard lock(*one_writer);
            write_whole(fd, line);
        },
        LogLevel::Warn);
}

Log standard_error_log() {
    return descriptor_log(STDERR_FILENO);
}

}  // namespace dovrel::util
