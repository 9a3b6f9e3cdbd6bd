#pragma once
// One JSON object per line: the headless client's output format.
#include <cstdint>
#include <string>
#include <vector>

class ZpJson {
 public:
  ZpJson& Str(const std::string& key, const std::string& value);
  ZpJson& Int(const std::string& key, int64_t value);
  ZpJson& Num(const std::string& key, double value);
  ZpJson& Bool(const std::string& key, bool value);
  ZpJson& Null(const std::string& key);
  // A nested object or array, already encoded.
  ZpJson& Raw(const std::string& key, const std::string& json);
  std::string Text() const { return "{" + body_ + "}"; }

  // A JSON string of UTF-8 text: control characters escaped, each ill-formed UTF-8 sequence
  // replaced by U+FFFD, so the output is always valid JSON.
  static std::string Quote(const std::string& s);
  static std::string Array(const std::vector<std::string>& encodedItems);

 private:
  void Key(const std::string& key);
  std::string body_;
};

// Writes the object as one line on stdout and flushes.
void EmitJson(const ZpJson& j);
