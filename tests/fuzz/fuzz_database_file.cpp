// Feeds damaged copies of a used database to the start's opening of "dovrel.db"
// (storage::init_database, with its look at the file and its migrations). Whatever the
// damage, a refused file is byte for byte as it was, with no journal left beside it; an
// accepted one can be read.
//
// The input is a list of changes to a database that a start made and that holds a folder,
// a rule and a few hundred log rows: the first two bytes (little-endian) give how many bytes
// to cut off the end, then each change is four bytes of offset (taken modulo the file's
// size), one byte of length N and N bytes written there.

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

#include "storage/activity_table.hpp"
#include "storage/database.hpp"

namespace {

namespace fs = std::filesystem;
using namespace dovrel;

void require(bool holds) {
    if (!holds)
        std::abort();
}

std::string read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    require(out.good());
}

// The folder the opening runs in, and the database every input starts from.
struct Fixture {
    fs::path folder;
    std::string used;

    Fixture() {
        std::string pattern = (fs::temp_directory_path() / "dovrel-fuzz-XXXXXX").native();
        require(::mkdtemp(pattern.data()) != nullptr);
        folder = pattern;
        {
            auto pool = storage::init_database(folder);
            require(pool.has_value());
            require(pool->execute("INSERT INTO watched_folders (id, path, mode, enabled, "
                                  "created_at) VALUES ('2b0e3c4a-1f6d-4e8b-9a7c-5d3e2f1a0b9c', "
                                  "'/home/me/Downloads', 'realtime', 1, "
                                  "'2024-05-06T10:20:30.000000+00:00')")
                        .has_value());
            require(pool->execute("INSERT INTO rules (id, folder_id, name, enabled, priority, "
                                  "conditions, actions, created_at, modified_at) VALUES "
                                  "('7c1d', '2b0e3c4a-1f6d-4e8b-9a7c-5d3e2f1a0b9c', 'PDFs', 1, 0, "
                                  "'{}', '[]', '2024-05-06T10:20:30+00:00', "
                                  "'2024-05-06T10:20:30+00:00')")
                        .has_value());
            require(
                pool->execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                              "WHERE i < 300) INSERT INTO activity_log (rule_id, file_path, "
                              "action_type, result, details, timestamp) SELECT '7c1d', "
                              "'/home/me/Downloads/report-' || i || '.pdf', 'move', 'success', "
                              "'/home/me/Archive/report-' || i || '.pdf', "
                              "strftime('%Y-%m-%dT%H:%M:%f+00:00', 1700000000 + i, 'unixepoch') "
                              "FROM n")
                    .has_value());
        }
        used = read_bytes(folder / storage::kDatabaseFileName);
    }
    ~Fixture() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

std::string damaged(std::string bytes, std::string_view changes) {
    std::uint16_t cut = 0;
    std::memcpy(&cut, changes.data(), std::min(changes.size(), sizeof cut));
    changes.remove_prefix(std::min(changes.size(), sizeof cut));
    bytes.resize(bytes.size() - std::min<std::size_t>(cut, bytes.size()));
    while (changes.size() >= 5 && !bytes.empty()) {
        std::uint32_t offset = 0;
        std::memcpy(&offset, changes.data(), sizeof offset);
        const std::size_t length = static_cast<unsigned char>(changes[4]);
        changes.remove_prefix(5);
        const std::string_view written = changes.substr(0, std::min(length, changes.size()));
        changes.remove_prefix(written.size());
        const std::size_t at = offset % bytes.size();
        bytes.replace(at, std::min(written.size(), bytes.size() - at), written);
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Fixture fixture;
    const fs::path file = fixture.folder / storage::kDatabaseFileName;
    for (const auto& entry : fs::directory_iterator(fixture.folder))
        fs::remove(entry.path());

    const std::string bytes =
        damaged(fixture.used, std::string_view(reinterpret_cast<const char*>(data), size));
    write_bytes(file, bytes);
    auto pool = storage::init_database(fixture.folder);
    if (!pool) {
        require(read_bytes(file) == bytes);
        // Nor a journal that the next start would roll back into it.
        require(!fs::exists(file.native() + "-journal"));
        return 0;
    }
    // Read through the pool as the Activity Log view does; a stored value it refuses is an
    // answer, not a crash.
    (void)storage::recent_activity(*pool);
    return 0;
}
