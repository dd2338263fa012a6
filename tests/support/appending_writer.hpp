#pragma once
// A writer that appends to a file in steps, opening it for each step and closing it again, as
// download tools, loggers and `>>` loops do, on a thread of its own.

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <thread>

namespace dovrel::testing {

class AppendingWriter {
  public:
    static constexpr std::size_t kBlock = 64 * 1024;

    // Appends `steps` blocks of kBlock bytes to `path` (made if missing), pausing `pause`
    // between two; with `steps` 0 it goes on until stop(). With `hold_last`, the last step
    // waits, after its pause, until release() (or stop()), so that the writer is not done
    // before the moment the caller chooses, whatever its pace.
    AppendingWriter(std::filesystem::path path, int steps, std::chrono::milliseconds pause,
                    bool hold_last = false)
        : path_(std::move(path)),
          steps_(steps),
          pause_(pause),
          released_(!hold_last),
          thread_([this] { run(); }) {}
    AppendingWriter(const AppendingWriter&) = delete;
    AppendingWriter& operator=(const AppendingWriter&) = delete;
    ~AppendingWriter() { finish(); }

    void stop() {
        stopping_ = true;
        release();
    }
    void release() {
        released_ = true;
        released_.notify_all();
    }
    // Waits for the writer's last close; true when every write and close succeeded.
    bool finish() {
        stop();
        if (thread_.joinable())
            thread_.join();
        return !failed_;
    }

    std::size_t steps_done() const { return done_; }
    bool finished() const { return finished_; }

    // What the file holds after `steps` steps.
    static std::string contents(int steps) {
        std::string all;
        for (int step = 0; step < steps; ++step)
            all += block(step);
        return all;
    }

  private:
    static std::string block(int step) {
        return std::string(kBlock, static_cast<char>('a' + step % 26));
    }

    void run() {
        for (int step = 0; steps_ == 0 ? !stopping_ : step < steps_; ++step) {
            if (step > 0)
                std::this_thread::sleep_for(pause_);
            if (step == steps_ - 1)
                released_.wait(false);
            const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            const std::string data = block(step);
            const bool written = fd >= 0 && ::write(fd, data.data(), data.size()) ==
                                                static_cast<ssize_t>(data.size());
            if (fd < 0 || ::close(fd) != 0 || !written) {
                failed_ = true;
                break;
            }
            ++done_;
        }
        finished_ = true;
    }

    const std::filesystem::path path_;
    const int steps_;
    const std::chrono::milliseconds pause_;
    std::atomic<bool> stopping_ = false;
    std::atomic<bool> released_;
    std::atomic<bool> failed_ = false;
    std::atomic<bool> finished_ = false;
    std::atomic<std::size_t> done_ = 0;
    std::thread thread_;  // last: starts once the rest is set
};

}  // namespace dovrel::testing
