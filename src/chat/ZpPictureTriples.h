#pragma once
// Reading the picture list that saving a message fills (three lines per picture element).
#include <cstdint>
#include <string>
#include <vector>

#include "chat/TzpMsgItem.h"

struct TzpPictureTriple {
  int32_t position;
  std::string transferName;
  std::string sourcePath;
};

// The triples of the list, walked three lines at a time from the top: a first line that is not
// a decimal number reads as -1; a triple with a negative position, or with fewer than two lines
// after its first, is skipped.
std::vector<TzpPictureTriple> PictureTriples(const TzpPictureList& pictures);
