#pragma once
// The mark of a clean end: "dovrel.clean" beside "dovrel.db", written once the last
// connection to the database has closed. A start that finds it, for the very file it names,
// with no journal (and no write-ahead log) beside the file, knows that no write was cut off
// since and that nothing else changed the file, so it need not read every page before it
// trusts the file.
//
// The mark names the file it was written for: its device, inode, size, modification time and
// SQLite's file change counter, which every commit bumps in the page it flushes. So a file
// replaced, restored from a copy or written by another program meanwhile is not taken for the
// one that ended cleanly; nor is the file of a run that did not end cleanly: each commit of
// that run changed the counter, and a commit cut off left its journal beside the file. The
// mark can therefore stay in place while the program runs, and a start takes nothing away
// (nor waits for a folder to be flushed) before it trusts the file; a run that wrote nothing
// leaves the file as the mark names it.
//
// A kill or a power cut at any moment never leaves a file that was being written marked
// clean: the mark is written only after the close, whole under a temporary name, synced and
// renamed into place.
//
// Threading contract: blocking calls on the calling thread; any thread, but only while the
// data folder's lock is held. ended_cleanly and remove_clean_end_mark may run while the
// program's connections are open; write_clean_end_mark only once every one has closed.

#include <filesystem>
#include <string_view>

namespace dovrel::storage {

inline constexpr std::string_view kCleanEndFileName = "dovrel.clean";

// Whether the last end left `database` (in `data_dir`) cleanly: its mark names the file as it
// is now, and no journal or write-ahead log is beside it. Changes nothing.
[[nodiscard]] bool ended_cleanly(const std::filesystem::path& data_dir,
                                 const std::filesystem::path& database);

// Writes the mark for `database` as it is now, unless a journal or write-ahead log is beside
// it or the mark there already names it. Call it only once every connection to the file has
// closed. A mark that cannot be written is left out: the next start then checks every page.
void write_clean_end_mark(const std::filesystem::path& data_dir,
                          const std::filesystem::path& database);

// Takes the mark away for good, the removal synced, so that the next start reads every page
// whatever the file looks like then (damage was found, or the mark is stale). True when no
// mark is left.
bool remove_clean_end_mark(const std::filesystem::path& data_dir);

}  // namespace dovrel::storage
