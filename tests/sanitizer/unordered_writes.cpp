// Two threads write one integer with nothing ordering the writes: the ThreadSanitizer build
// must report it, or its clean runs of the suites prove nothing.

#include <thread>

namespace {

int shared_count = 0;

}  // namespace

int main() {
    std::thread other([] { ++shared_count; });
    ++shared_count;
    other.join();
    return shared_count == 0 ? 1 : 0;
}
