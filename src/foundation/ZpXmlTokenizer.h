#pragma once
// A small, tolerant pull tokenizer for ADO's XML dialect: start and end tags with attributes,
// character and the five named references decoded, everything else (text, comments,
// declarations, processing instructions) skipped. Attribute values keep raw bytes, including the
// control characters ADO writes unescaped. Throws TzpDataSetError on unterminated markup.
#include <string>
#include <string_view>
#include <vector>

namespace zp::recordset {

struct ZpXmlAttribute {
  std::string_view name;  // qualified name, points into the document
  std::string value;      // references decoded
};

class ZpXmlTokenizer {
 public:
  enum class Event { Start, End, Done };

  // The document must be UTF-8 and outlive the tokenizer.
  explicit ZpXmlTokenizer(std::string_view doc) : doc_(doc) {}

  // The next tag. A self-closing tag gives Start with SelfClosing() true and no End.
  Event Next();
  std::string_view Name() const { return name_; }
  bool SelfClosing() const { return selfClosing_; }
  size_t AttributeCount() const { return count_; }
  const ZpXmlAttribute& Attribute(size_t i) const { return attrs_[i]; }
  size_t Offset() const { return pos_; }

 private:
  [[noreturn]] void Fail(const char* what) const;
  void SkipPast(std::string_view terminator, const char* what);
  void SkipSpace();
  std::string_view ReadName();
  void DecodeValue(std::string_view raw, std::string& out);

  std::string_view doc_;
  size_t pos_ = 0;
  std::string_view name_;
  bool selfClosing_ = false;
  std::vector<ZpXmlAttribute> attrs_;  // reused; the first count_ are current
  size_t count_ = 0;
};

}  // namespace zp::recordset
