/*
 * Appends the first occurrence of each start-up milestone, with a monotonic time in nanoseconds,
 * to the file named by DOVREL_STARTUP_TRACE. Outside the automation build the body compiles to
 * nothing.
 */
#include <time.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "shell/startup_trace.hpp"

namespace dovrel::shell {

void note_startup_milestone([[maybe_unused]] std::string_view name) {
#if defined(DOVREL_AUTOMATION)
    // Read once per process. An unset or empty value turns every later call into a no-op.
    static const char* const file = std::getenv("DOVREL_STARTUP_TRACE");
    static std::set<std::string, std::less<>> noted;
    if (file == nullptr || *file == '\0' || noted.contains(name))
        return;
    noted.emplace(name);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long nanoseconds =
        static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
    std::ofstream(file, std::ios::app) << name << ' ' << nanoseconds << '\n';
#endif
}

}  // namespace dovrel::shell
