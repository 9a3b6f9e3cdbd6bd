#pragma once
// The bytes of the files the file server keeps: one file per stored-file key in the folder
// DATA/files, named by the key alone, written and read chunk by chunk. The folder is 0700 and its
// files 0600; a marker file tells a folder this server made from one that was there before, whose
// entries it never removes. Logic thread.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

class TzpFileDisk {
 public:
  static constexpr char kFolderName[] = "files";
  // Written into the folder when this server makes it.
  static constexpr char kMarkerName[] = ".zprov-server-files";

  // Creates the folder when missing, and makes it 0700 also when it was there; raises
  // std::runtime_error when it cannot be made.
  explicit TzpFileDisk(const std::string& dataDir);

  // This server made the folder (it holds the marker).
  bool OwnsFolder() const { return ownsFolder_; }
  std::string PathOf(int64_t key) const;
  // Creates the file at its full size without writing it (sparse); a file already there is
  // never replaced. Raises std::runtime_error.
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
  // In a folder this server made: deletes the plain files named like a key that is not in
  // `keys` (left behind by a crash), and makes the others 0600; other entries stay. Returns how
  // many went; nothing goes from a folder it did not make.
  size_t RemoveOrphans(const std::set<int64_t>& keys);

 private:
  std::string folder_;
  bool ownsFolder_ = false;
};
