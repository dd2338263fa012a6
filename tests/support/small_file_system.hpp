#pragma once
// A small file system of its own (a tmpfs) mounted on a fresh folder, for tests of what the
// program does when the disk under its database fills up or turns read-only. Mounting needs
// the right to (root in the test's mount namespace): ok() is false where it was refused, and
// such a test is skipped or takes another road. Unmounted (lazily, so open files do not keep
// it) when it goes.

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace dovrel::testing {

class SmallFileSystem {
  public:
    SmallFileSystem(const std::filesystem::path& at, std::size_t bytes) : at_(at) {
        std::error_code ignored;
        std::filesystem::create_directories(at_, ignored);
        const std::string size = "size=" + std::to_string(bytes) + ",mode=0755";
        mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, size.c_str()) == 0;
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    ~SmallFileSystem() {
        if (mounted_)
            ::umount2(at_.c_str(), MNT_DETACH);
    }

    bool ok() const { return mounted_; }

    bool remount(bool read_only) {
        unsigned long flags = MS_REMOUNT;
        if (read_only)
            flags |= MS_RDONLY;
        return ::mount(nullptr, at_.c_str(), nullptr, flags, nullptr) == 0;
    }

    // Writes a filler file until no byte is left; true once the file system is full.
    bool fill() {
        std::ofstream filler(at_ / "filler", std::ios::binary | std::ios::app);
        const std::vector<char> block(4096, 'f');
        for (int i = 0; i < 1'000'000 && filler.good(); ++i) {
            filler.write(block.data(), static_cast<std::streamsize>(block.size()));
            filler.flush();
        }
        return !filler.good();
    }
    void free_filler() {
        std::error_code ignored;
        std::filesystem::remove(at_ / "filler", ignored);
    }

  private:
    std::filesystem::path at_;
    bool mounted_ = false;
};

}  // namespace dovrel::testing
