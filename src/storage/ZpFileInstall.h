#pragma once
// Copies that never leave a half-written file where a running program may open it.
#include <string>

namespace zp {

// Copies `src` over `dst` (readable and writable by the user alone) through a temporary file in
// dst's folder and a rename.
bool ReplaceFileFrom(const std::string& src, const std::string& dst);

// When `dst` is missing, copies `src` to it. Runs under an exclusive lock on dst's folder, so a
// program starting at the same moment sees either no file or the whole one; orphaned SQLite side
// files (-wal, -shm) of a deleted database are removed first, as they would be replayed into the
// new file. True when `dst` exists afterwards.
bool InstallDatabaseIfMissing(const std::string& src, const std::string& dst);

}  // namespace zp
