/*
 * Gives each test its own folder, made by mkdtemp, plus helpers that write, read and check for
 * names inside it. When mkdtemp fails the path stays empty: ok() reports this, and the destructor
 * then removes nothing. Copying is deleted so only one object ever removes the folder.
 */
#pragma once
// A fresh folder for one test, removed with everything in it at the end.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace dovrel::engine::testing {

class TempFolder {
  public:
    explicit TempFolder(
        const std::filesystem::path& under = std::filesystem::temp_directory_path()) {
        // mkdtemp rewrites the six X's in place, so the pattern must be a writable string; on
        // success it holds the name of the created folder.
        std::string pattern = (under / "dovrel-engine-XXXXXX").native();
        if (::mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        if (path_.empty())
            return;
        std::error_code ignored;
        // Owner rights are added to the folder before removal, because unlinking its entries needs
        // write and search rights on the folder itself; errors from both calls go into `ignored`
        // and are dropped.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    bool ok() const { return !path_.empty(); }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, std::string_view contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    // ASSERT in a void helper returns only from this helper; the failure is still recorded against
    // the calling test.
    ASSERT_TRUE(out.good()) << path;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool exists_here(const std::filesystem::path& path) {
    struct stat st {};
    // lstat does not follow symbolic links, so a dangling link counts as present here.
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace dovrel::engine::testing
