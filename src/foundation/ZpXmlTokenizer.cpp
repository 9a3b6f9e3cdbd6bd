/*
 * Pulls tags one at a time from a UTF-8 document held as a string_view. Each Next call jumps to
 * the next '<' with memchr, skips text, comments, CDATA, declarations and processing instructions,
 * and reads the name of a start or end tag along with its quoted attributes. Names are views into
 * the document. Attribute values are decoded into strings held in a reused vector, so they hold
 * only until the next call. Any malformed or unterminated construct throws through Fail, giving
 * the current offset.
 */
#include "foundation/ZpXmlTokenizer.h"

#include <cstring>

#include "foundation/TzpDataSet.h"
#include "foundation/ZpRecordsetValues.h"

namespace zp::recordset {
namespace {

// Limits how far past each '&' DecodeValue searches for a ';'.
constexpr size_t kMaxReferenceLength = 10;  // "&#x10FFFF;" without the '&'

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// Characters that end a tag or attribute name; anything else, including ':' and bytes above 127,
// stays part of the name.
bool EndsName(char c) {
  return IsSpace(c) || c == '=' || c == '>' || c == '/' || c == '<' || c == '"' || c == '\'';
}

// The code point of a reference body ("lt", "#x3c", "#60"); false when not one we know.
bool DecodeReference(std::string_view ref, uint32_t& cp) {
  // Named references are case-sensitive. For numeric ones, "#x3c" and "#60" both give 60, while
  // "#" and "#x" are rejected because they have no digits.
  if (ref == "lt")
    cp = '<';
  else if (ref == "gt")
    cp = '>';
  else if (ref == "amp")
    cp = '&';
  else if (ref == "quot")
    cp = '"';
  else if (ref == "apos")
    cp = '\'';
  else if (ref.size() >= 2 && ref[0] == '#') {
    const bool hex = ref[1] == 'x' || ref[1] == 'X';
    const size_t start = hex ? 2 : 1;
    if (start >= ref.size()) return false;
    uint32_t v = 0;
    for (size_t i = start; i < ref.size(); ++i) {
      const char c = ref[i];
      uint32_t d;
      if (c >= '0' && c <= '9')
        d = static_cast<uint32_t>(c - '0');
      else if (hex && c >= 'a' && c <= 'f')
        d = static_cast<uint32_t>(c - 'a' + 10);
      else if (hex && c >= 'A' && c <= 'F')
        d = static_cast<uint32_t>(c - 'A' + 10);
      else
        return false;
      v = v * (hex ? 16 : 10) + d;
      // The check after each digit keeps v at or below 0x10FFFF before the next multiply, so v
      // never overflows 32 bits.
      if (v > 0x10FFFF) return false;
    }
    // Surrogate code points cannot be encoded on their own, so they are rejected.
    if (v >= 0xD800 && v <= 0xDFFF) return false;
    cp = v;
  } else {
    return false;
  }
  return true;
}

}  // namespace

void ZpXmlTokenizer::Fail(const char* what) const {
  throw TzpDataSetError(std::string("recordset XML: ") + what + " at offset " + std::to_string(pos_));
}

// Moves to just past the terminator; a missing terminator throws with the offset where the search
// began.
void ZpXmlTokenizer::SkipPast(std::string_view terminator, const char* what) {
  const size_t at = doc_.find(terminator, pos_);
  if (at == std::string_view::npos) Fail(what);
  pos_ = at + terminator.size();
}

void ZpXmlTokenizer::SkipSpace() {
  while (pos_ < doc_.size() && IsSpace(doc_[pos_])) ++pos_;
}

// Reaching the end inside a name counts as truncation. "< a" fails as a missing name, because the
// space ends the name at once.
std::string_view ZpXmlTokenizer::ReadName() {
  const size_t start = pos_;
  while (pos_ < doc_.size() && !EndsName(doc_[pos_])) ++pos_;
  if (pos_ >= doc_.size()) Fail("truncated tag");
  if (pos_ == start) Fail("missing name");
  return doc_.substr(start, pos_ - start);
}

void ZpXmlTokenizer::DecodeValue(std::string_view raw, std::string& out) {
  out.clear();
  size_t i = 0;
  while (i < raw.size()) {
    const size_t amp = raw.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(raw.substr(i));
      return;
    }
    out.append(raw.substr(i, amp - i));
    // Looks for the ';' only as far as the longest reference, so a run of bare '&' stays linear.
    const size_t semi = raw.substr(0, amp + 2 + kMaxReferenceLength).find(';', amp + 1);
    uint32_t cp = 0;
    // "&lt;" becomes "<". "&foo;" is unknown, so its '&' is kept and "foo;" is copied as ordinary
    // text on the next pass.
    if (semi != std::string_view::npos && DecodeReference(raw.substr(amp + 1, semi - amp - 1), cp)) {
      AppendUtf8(cp, out);
      i = semi + 1;
    } else {  // a bare '&': kept as written
      out.push_back('&');
      i = amp + 1;
    }
  }
}

ZpXmlTokenizer::Event ZpXmlTokenizer::Next() {
  for (;;) {
    // Text between tags is never examined; when no '<' remains, the document is done.
    const void* lt = pos_ < doc_.size() ? std::memchr(doc_.data() + pos_, '<', doc_.size() - pos_) : nullptr;
    if (lt == nullptr) {
      pos_ = doc_.size();
      return Event::Done;
    }
    pos_ = static_cast<size_t>(static_cast<const char*>(lt) - doc_.data()) + 1;
    if (pos_ >= doc_.size()) Fail("truncated tag");
    const char c = doc_[pos_];
    if (c == '?') {
      SkipPast("?>", "unterminated processing instruction");
    } else if (c == '!') {
      if (doc_.compare(pos_, 3, "!--") == 0)
        SkipPast("-->", "unterminated comment");
      else if (doc_.compare(pos_, 8, "![CDATA[") == 0)
        SkipPast("]]>", "unterminated CDATA section");
      else
        SkipPast(">", "unterminated declaration");
    } else if (c == '/') {
      ++pos_;
      name_ = ReadName();
      SkipSpace();
      if (pos_ >= doc_.size() || doc_[pos_] != '>') Fail("malformed end tag");
      ++pos_;
      selfClosing_ = false;
      // End tags carry no attributes, so the count is cleared.
      count_ = 0;
      return Event::End;
    } else {
      name_ = ReadName();
      count_ = 0;
      selfClosing_ = false;
      for (;;) {
        SkipSpace();
        if (pos_ >= doc_.size()) Fail("truncated tag");
        if (doc_[pos_] == '>') {
          ++pos_;
          return Event::Start;
        }
        if (doc_[pos_] == '/') {
          if (pos_ + 1 >= doc_.size() || doc_[pos_ + 1] != '>') Fail("malformed tag end");
          pos_ += 2;
          selfClosing_ = true;
          return Event::Start;
        }
        const std::string_view attrName = ReadName();
        SkipSpace();
        if (pos_ >= doc_.size() || doc_[pos_] != '=') Fail("attribute without a value");
        ++pos_;
        SkipSpace();
        if (pos_ >= doc_.size() || (doc_[pos_] != '\'' && doc_[pos_] != '"'))
          Fail("unquoted attribute value");
        const char quote = doc_[pos_++];
        // The value runs to the next matching quote; the other kind of quote, and any '<', stay
        // inside it.
        const size_t close = doc_.find(quote, pos_);
        if (close == std::string_view::npos) Fail("unterminated attribute value");
        // The vector grows only when a tag has more attributes than any tag before it; existing
        // entries and their value strings are reused.
        if (count_ == attrs_.size()) attrs_.emplace_back();
        ZpXmlAttribute& a = attrs_[count_++];
        a.name = attrName;
        DecodeValue(doc_.substr(pos_, close - pos_), a.value);
        pos_ = close + 1;
      }
    }
  }
}

}  // namespace zp::recordset
