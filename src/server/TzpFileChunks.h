#pragma once
// How a file is cut into chunks on the file port: 4 MiB blocks counted from the start, the last
// one holding the rest.
#include <cstdint>

namespace zpserver {

constexpr int64_t kFileChunkBytes = 4194304;

inline int64_t ChunkCount(int64_t fileSize) {
  return fileSize <= 0 ? 0 : (fileSize + kFileChunkBytes - 1) / kFileChunkBytes;
}

// Bytes of chunk `index`, or 0 when the index is outside the file.
inline int64_t ChunkBytes(int64_t fileSize, int64_t index) {
  if (index < 0 || index >= ChunkCount(fileSize)) return 0;
  const int64_t rest = fileSize - index * kFileChunkBytes;
  return rest < kFileChunkBytes ? rest : kFileChunkBytes;
}

}  // namespace zpserver
