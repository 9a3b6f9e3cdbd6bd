#pragma once
// The bytes of the files the file server keeps: one file per stored-file key in the folder
// DATA/files, named by the key alone, written and read chunk by chunk. Logic thread.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

class TzpFileDisk {
 public:
  static constexpr char kFolderName[] = "files";

  // Creates the folder (mode 0700) when missing; raises std::runtime_error when it cannot.
  explicit TzpFileDisk(const std::string& dataDir);

  std::string PathOf(int64_t key) const;
  // Creates the file at its full size without writing it (sparse). Raises std::runtime_error.
  void Create(int64_t key, int64_t size);
  // Writes n bytes at the offset. Raises std::runtime_error.
  void Write(int64_t key, int64_t offset, const void* data, size_t n);
  // Reads exactly n bytes at the offset; false when the file is missing or shorter.
  bool Read(int64_t key, int64_t offset, void* dst, size_t n) const;
  // Puts the file's bytes on the disk. Raises std::runtime_error.
  void Sync(int64_t key);
  void Remove(int64_t key);
  // Bytes an unprivileged writer may still put on the folder's file system.
  int64_t FreeBytes() const;
  // Deletes the files of the folder whose key is not in `keys` (left behind by a crash);
  // returns how many went.
  size_t RemoveOrphans(const std::set<int64_t>& keys);

 private:
  std::string folder_;
};
