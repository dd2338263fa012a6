#pragma once
// A benchmark's working folder under a chosen folder, removed with its contents at the end.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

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

}  // namespace dovrel::bench
