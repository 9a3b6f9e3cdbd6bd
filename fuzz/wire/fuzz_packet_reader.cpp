// Parses the input as a received packet and reads it with every typed read and the string map,
// the way handlers read truncated or hostile packets.
#include "foundation/TzpNetPacketAllocator.h"
#include "foundation/TzpStringMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TzpLockMgr locks;
  TzpNetPacketAllocator alloc(&locks, 4, 1 << 16, 0);
  // Two passes over the same bytes, each in a fresh packet. The first reads the body as a string
  // map; the second runs up to 64 typed reads.
  for (int mode = 0; mode < 2; ++mode) {
    TzpNetPacket* p = alloc.Get();
    p->Stream().Write(data, size);
    p->ParseHeader();
    if (mode == 0) {
      TzpStringMap m;
      m.LoadFromPacket(*p);
    } else {
      TzpEnhanceStream s;
      TzpFontRecord f;
      for (int i = 0; i < 64 && p->Stream().Remaining() > 0; ++i) {
        size_t before = p->Position();
        // Input byte i, wrapping round, picks one of eight reads, so the input steers their order.
        // The ternary keeps the modulo off zero.
        switch (data[i % (size ? size : 1)] % 8) {
          case 0:
            p->ReadInt32();
            break;
          case 1:
            p->ReadInt64();
            break;
          case 2:
            p->ReadText();
            break;
          case 3:
            p->ReadStream(s);
            break;
          case 4:
            p->ReadDateTime();
            break;
          case 5:
            p->Stream().ReadFont(f);
            break;
          case 6: {
            int16_t v;
            p->ReadInt16(v);
            break;
          }
          default:
            p->ReadByte();
            break;
        }
        // Each read must stay within the packet and must never move the position backwards.
        if (p->Position() > p->Size() || p->Position() < before) __builtin_trap();
      }
    }
    // Returned to the allocator before the next pass takes one.
    p->Release();
  }
  return 0;
}
