#pragma once
// A benchmark's working folder under a chosen folder, removed with its contents at the end.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace dovrel::bench {

class Scratch {
  public:
    explicit Scratch(const std::filesystem::path& under) {
        std::string pattern = (under / "dovrel-bench-XXXXXX").native();
        if (::mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    bool ok() const { return !path_.empty(); }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Where a benchmark runs when no folder is named: the temporary folder (a disk, as a rule)
// and, where there is one, /dev/shm (memory), so that both costs are seen.
inline std::vector<std::filesystem::path> default_bench_dirs() {
    std::vector<std::filesystem::path> dirs{std::filesystem::temp_directory_path()};
    if (std::filesystem::is_directory("/dev/shm"))
        dirs.emplace_back("/dev/shm");
    return dirs;
}

}  // namespace dovrel::bench
