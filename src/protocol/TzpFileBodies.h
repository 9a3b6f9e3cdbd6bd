#pragma once
// The body of an offered file, after the packet header: an offer (270), an offline or team offer
// (287, 297), a record of the offer lists (288, 298) and the start of an upload (280, 290).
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
