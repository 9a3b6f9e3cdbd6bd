// Feeds the input to a framer in pieces chosen by the input itself and checks that the frames
// delivered equal those of feeding it whole.
#include <cstring>
#include <string>
#include <vector>

#include "foundation/TzpFrameScanner.h"
#include "foundation/TzpNetPacketAllocator.h"

namespace {
std::vector<std::string> Frames(TzpNetPacketAllocator& alloc, const uint8_t* data, size_t size,
                                const std::vector<size_t>& cuts) {
  std::vector<std::string> out;
  TzpPacketFramer framer(&alloc);
  auto deliver = [&](TzpNetPacket* p) {
    out.emplace_back(reinterpret_cast<const char*>(p->Memory()) + p->Position(), p->Size() - p->Position());
    p->ReadText();
  };
  size_t pos = 0;
  for (size_t cut : cuts) {
    size_t n = std::min(cut, size - pos);
    framer.Receive(data + pos, n, deliver);
    pos += n;
  }
  if (pos < size) framer.Receive(data + pos, size - pos, deliver);
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // First byte: number of cut lengths that follow (each one byte).
  size_t ncuts = std::min<size_t>(data[0] % 16, size - 1);
  std::vector<size_t> cuts;
  for (size_t i = 0; i < ncuts; ++i) cuts.push_back(data[1 + i]);
  const uint8_t* body = data + 1 + ncuts;
  size_t bodySize = size - 1 - ncuts;

  TzpLockMgr locks;
  TzpNetPacketAllocator alloc(&locks, 64, 1 << 16, 0);
  auto whole = Frames(alloc, body, bodySize, {});
  auto split = Frames(alloc, body, bodySize, cuts);
  if (whole != split) __builtin_trap();
  if (alloc.InUseCount() != 0) __builtin_trap();
  return 0;
}
