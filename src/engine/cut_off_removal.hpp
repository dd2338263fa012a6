#pragma once
// Putting right a Delete that a kill cut off. remove_judged_file takes the file to a private
// name before it removes it (engine/judged_removal.hpp), and its row is written in between; a
// process killed there leaves the file whole under that name, with or without a row that logs
// it as deleted (a row is its only when written since the take). Such a file goes back
// under its own name (the first free numbered name where that is taken, never replacing
// anything), its row, if any, becomes an "error" that says the program stopped before the delete
// was finished, and one WARN line names it. Put back, the file is renamed into its folder, so the
// watcher reports it and it is judged again like any file renamed in.
//
// Blocking, on the calling thread; any thread. Borrows pooled connections for the rows.

#include <filesystem>
#include <string_view>
#include <vector>

#include "storage/pool.hpp"
#include "util/log.hpp"

namespace dovrel::engine {

inline constexpr std::string_view kCutOffDeleteText =
    "The program stopped before the delete was finished";

// One file put back: the private name it had and where it is now.
struct PutBackFile {
    std::filesystem::path from;
    std::filesystem::path to;
};

// Puts back every file that a cut-off Delete left in `folder` or its sub-folders (links not
// followed), passing over the private names with `own_mark`, this back end's own
// (judged_removal.hpp): those are deletes in hand. A private name that no longer holds the file's
// own name (too long to keep it) is left where it is. The row is put right before the file takes
// its name again, so a kill between the two leaves the name for the next look; a row that cannot be
// put right (the database does not answer) leaves that file under its private name for the next
// look too. WARN per file put back (target dovrel_lib::engine): "Put back \"<path>\" that the
// program stopped deleting" + ", as \"<numbered path>\"" when its own name was taken.
std::vector<PutBackFile> put_back_cut_off_removals(const storage::DbPool& pool,
                                                   const std::filesystem::path& folder,
                                                   std::string_view own_mark, const util::Log& log);

}  // namespace dovrel::engine
