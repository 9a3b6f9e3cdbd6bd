#pragma once
// Bodies of the file commands, after the packet header. The body of an offered file: an offer
// (270), an offline or team offer (287, 297), a record of the offer lists (288, 298) and the
// start of an upload (280, 290).
//
//   lead text | sender text | file id text | file name text | size i64
//
// The lead is the receiver of a one-to-one file and the team of a team file. The client reads
// leniently (a record cut short reads as empty fields and size 0), the server strictly with caps.
// Any thread.
#include <cstdint>
#include <string>

#include "protocol/TzpPayloadReader.h"

class TzpNetPacket;

struct TzpFileOfferBody {
  std::string lead;  // the receiver (one-to-one) or the team
  std::string senderID;
  std::string fileID;
  std::string fileName;  // as offered: outside input, a plain name only once reduced
  int64_t size = 0;
};

// Caps on the texts a reader keeps, in wire bytes; the default bounds nothing but the payload.
struct TzpFileOfferLimits {
  size_t idBytes = TzpPayloadReader::kNoCap;  // lead, sender, file id
  size_t nameBytes = TzpPayloadReader::kNoCap;
};

void WriteFileOffer(TzpNetPacket& out, const TzpFileOfferBody& body);
// Reads through the reader in its mode; false when a strict reader turned bad.
bool ReadFileOffer(TzpPayloadReader& in, TzpFileOfferBody& body, const TzpFileOfferLimits& limits = {});

// What comes before the bytes of a chunk (276 direct, 283 offline, 293 team):
//
//   target text | file id text | index i32 | byte count i32 | bytes[count]
//
// The target is the receiver of a direct or offline upload chunk, the team of a team chunk, and
// whatever lead the server names for a download.
struct TzpFileChunkHeader {
  std::string target;
  std::string fileID;
  int32_t index = -1;  // counts chunk-size blocks from the start of the file
  int32_t count = 0;   // bytes that follow
};

void WriteFileChunkHeader(TzpNetPacket& out, const TzpFileChunkHeader& header);
// Reads the header through the reader in its mode (the bytes stay to be read); false when a strict
// reader turned bad.
bool ReadFileChunkHeader(TzpPayloadReader& in, TzpFileChunkHeader& header,
                         size_t idBytes = TzpPayloadReader::kNoCap);
