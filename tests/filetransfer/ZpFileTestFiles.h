#pragma once
// Local files for file transfer tests: random bytes, sparse files with marks at chosen offsets,
// and reading them back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>

// Random bytes; a packet end marker among them is vanishingly unlikely.
inline std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n <= 0) break;
    off += size_t(n);
  }
  ::close(fd);
}

inline std::string ReadFile(const std::string& path) {
  std::string out;
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return out;
  char buf[1 << 16];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
  ::close(fd);
  return out;
}

// A sparse file of `size` bytes (no blocks).
inline void MakeSparse(const std::string& path, int64_t size) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  (void)::ftruncate(fd, size);
  ::close(fd);
}

inline void WriteAt(const std::string& path, int64_t offset, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_RDWR);
  (void)::pwrite(fd, bytes.data(), bytes.size(), offset);
  ::close(fd);
}

inline std::string ReadAt(const std::string& path, int64_t offset, size_t n) {
  std::string out(n, '\0');
  int fd = ::open(path.c_str(), O_RDONLY);
  ssize_t got = ::pread(fd, out.data(), n, offset);
  ::close(fd);
  out.resize(got > 0 ? size_t(got) : 0);
  return out;
}

// Bytes of disk the file really occupies.
inline int64_t AllocatedBytes(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return int64_t(st.st_blocks) * 512;
}

inline bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }
