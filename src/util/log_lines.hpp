#pragma once
// The program's collector of log events: the events of level WARN and ERROR, one line each,
// on the standard error stream, which a desktop session's journal keeps; lower levels are
// dropped where they are raised.
//
// Threading contract: log_line is a pure function, any thread. The Log of descriptor_log
// (and of standard_error_log) may be used from any number of threads at once: each event is
// one write of its whole line, and the lines of two events never mix.

#include <chrono>
#include <string>

#include "util/log.hpp"

namespace dovrel::util {

// The line of `event` raised at `at`, with its line end: the time in UTC (RFC 3339 with
// milliseconds), the level (ERROR, WARN, INFO, DEBUG, TRACE), the target and a colon, the
// message, each separated by one space:
//     2026-12-16T21:50:07.042Z WARN dovrel_lib::watcher: Cannot watch "/a": ...
// A line end or other control character in the message is written as \n, \r, \t or \xHH,
// so that one event is one line.
std::string log_line(const LogEvent& event, std::chrono::system_clock::time_point at);

// A Log whose events of level WARN and ERROR are written to the descriptor `fd` as
// log_line; the descriptor stays the caller's and must outlive the Log. A write that fails
// (the reader has gone, the disk is full) is dropped: raising an event never stops or ends
// the program, not even by SIGPIPE.
Log descriptor_log(int fd);

// descriptor_log of the standard error stream: the one collector the program installs.
Log standard_error_log();

}  // namespace dovrel::util
