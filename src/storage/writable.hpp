#pragma once
// Whether the database can take writes, asked of the system before the pool opens: a database
// that opens and reads but cannot be written would let the start go on while no action could
// be logged, so such a start stops instead. The system answers without a write of ours, and
// so without a journal, a lock or a flush.
//
// Threading contract: blocking calls on the calling thread; any thread. Nothing is locked.

#include <expected>
#include <filesystem>

#include "storage/db_error.hpp"

namespace dovrel::storage {

// Checks the existing database `file` in `data_dir`: the file writable by this process, the
// folder too (the journals and the write-ahead log are made there), and room left on the
// file system. Fails with the error SQLite gives a write that meets the same: "error returned
// from database: (code: 8) attempt to write a readonly database" for a file that is read-only
// or on a file system mounted read-only, code 1544 with the same text for a read-only
// folder, "(code: 13) database or disk is full" for a full file system. Passes when there is
// no file (SQLite's own open then says why it cannot make one) or the system cannot tell.
[[nodiscard]] std::expected<void, DbError> check_writable(const std::filesystem::path& data_dir,
                                                          const std::filesystem::path& file);

}  // namespace dovrel::storage
