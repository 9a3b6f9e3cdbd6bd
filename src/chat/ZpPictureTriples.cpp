/*
 * Turns the flat three-line picture list back into records of position, transfer name and source
 * path.
 */
#include "chat/ZpPictureTriples.h"

#include <charconv>

namespace {

int32_t ParsePosition(const std::string& line) {
  int32_t v = 0;
  const char* first = line.data();
  const char* last = first + line.size();
  // One leading '+' is skipped, since from_chars would refuse it. "+3" gives 3, while "" and "3x"
  // give -1.
  if (first != last && *first == '+') ++first;
  const auto [end, ec] = std::from_chars(first, last, v);
  return (ec == std::errc() && end == last && first != last) ? v : -1;
}

}  // namespace

std::vector<TzpPictureTriple> PictureTriples(const TzpPictureList& pictures) {
  std::vector<TzpPictureTriple> triples;
  for (size_t i = 0; i < pictures.size(); i += 3) {
    const int32_t position = ParsePosition(pictures[i]);
    // A list of four lines yields one triple: the fourth line starts a group with no lines after
    // it and is skipped.
    if (position < 0 || i + 2 >= pictures.size()) continue;
    triples.push_back({position, pictures[i + 1], pictures[i + 2]});
  }
  return triples;
}
