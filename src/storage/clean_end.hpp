#pragma once
// The mark of a clean end: "dovrel.clean" beside "dovrel.db", written once the last
// connection to the database has closed, and taken away at the next start before anything
// is written. A start that finds it, for the very file it names, knows that no write was cut
// off since and that nothing else changed the file, so it need not read every page before it
// trusts the file.
//
// A kill or a power cut at any moment never leaves a file that was being written marked
// clean: the mark is written only after the close, whole under a temporary name, synced and
// renamed into place; it is removed, and the removal synced, before the start writes
// anything. It names the file it was written for (device, inode, size, modification time),
// so a file replaced, restored from a copy or written by another program meanwhile is not
// taken for the one that ended cleanly; and a journal or write-ahead log beside the file
// (a write was under way) also makes the end unclean.
//
// Threading contract: blocking calls on the calling thread; any thread, but only while the
// data folder's lock is held and no connection of this process is open on the file.

#include <filesystem>
#include <string_view>

namespace dovrel::storage {

inline constexpr std::string_view kCleanEndFileName = "dovrel.clean";

// Whether the last end left `database` (in `data_dir`) cleanly, by its mark; the mark is
// removed either way, and the removal synced. False when there is no mark, when it names
// another version of the file, when a journal or write-ahead log is beside it, or when the
// mark cannot be removed.
[[nodiscard]] bool take_clean_end_mark(const std::filesystem::path& data_dir,
                                       const std::filesystem::path& database);

// Writes the mark for `database` as it is now, unless a journal or write-ahead log is beside
// it. Call it only once every connection to the file has closed. A mark that cannot be
// written is left out: the next start then checks every page.
void write_clean_end_mark(const std::filesystem::path& data_dir,
                          const std::filesystem::path& database);

}  // namespace dovrel::storage
