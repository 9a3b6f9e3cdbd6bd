/*
 * Builds one JSON object by appending "key":value pairs to a body string, which Text wraps in
 * braces, so a line is produced by chaining the setters and then calling Text or EmitJson. Quote
 * turns any byte string into a JSON string literal: Utf8Length checks each sequence, well-formed
 * multibyte runs are copied as they are, each maximal ill-formed start becomes one U+FFFD, and
 * only single bytes are escaped. EmitJson writes each object as one flushed line under a mutex, so
 * lines from several threads do not interleave.
 */
#include "cli/ZpJson.h"

#include <cmath>
#include <cstdio>
#include <mutex>

namespace {
const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed UTF-8 sequence at s[i] (1 to 4), or 0 when it is not one; `bad`
// is then the length of its maximal ill-formed start, replaced as a whole.
size_t Utf8Length(const std::string& s, size_t i, size_t& bad) {
  const unsigned char b = static_cast<unsigned char>(s[i]);
  size_t need;
  // lo and hi narrow only the first continuation byte; every later one must lie in 0x80 to 0xBF.
  unsigned char lo = 0x80, hi = 0xBF;  // range of the first continuation byte
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    if (b == 0xE0) lo = 0xA0;  // no overlong forms
    if (b == 0xED) hi = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    // Bytes 0x80 to 0xC1 and 0xF5 to 0xFF never start a sequence: continuation bytes, overlong
    // two-byte leads, or code points above U+10FFFF.
    bad = 1;
    return 0;
  }
  for (size_t k = 1; k <= need; ++k) {
    // Past the end the byte reads as 0, which fails the range, so a sequence cut off at the end is
    // replaced: "\xE2\x82" at the end gives bad = 2 and one U+FFFD.
    const unsigned char c = i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0;
    if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) {
      // bad = k consumes the lead and the k-1 good bytes; the failing byte is looked at again as a
      // new start. For "\xE0\x80", 0x80 is below lo = 0xA0, so bad = 1, and 0x80 then fails as a
      // lead: two U+FFFD.
      bad = k;
      return 0;
    }
  }
  return need + 1;
}
}  // namespace

std::string ZpJson::Quote(const std::string& s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t bad = 0;
    const size_t n = Utf8Length(s, i, bad);
    if (n == 0) {
      out += kReplacement;
      i += bad;
      continue;
    }
    if (n > 1) {
      out.append(s, i, n);
      i += n;
      continue;
    }
    ++i;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string ZpJson::Array(const std::vector<std::string>& items) {
  std::string out = "[";
  // Items are joined as given, without quoting, so each must already be encoded JSON.
  for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
  return out + "]";
}

void ZpJson::Key(const std::string& key) {
  // The comma goes only before the second and later pairs; duplicate keys are not checked.
  if (!body_.empty()) body_ += ",";
  body_ += Quote(key) + ":";
}

ZpJson& ZpJson::Str(const std::string& key, const std::string& value) {
  Key(key);
  body_ += Quote(value);
  return *this;
}

ZpJson& ZpJson::Int(const std::string& key, int64_t value) {
  Key(key);
  body_ += std::to_string(value);
  return *this;
}

ZpJson& ZpJson::Num(const std::string& key, double value) {
  Key(key);
  // JSON has no NaN or infinity, so those become null.
  if (!std::isfinite(value)) {
    body_ += "null";
  } else {
    char buf[40];
    // Ten significant digits: 1.0/3 gives 0.3333333333, and 1e20 gives 1e+20, which JSON accepts.
    std::snprintf(buf, sizeof buf, "%.10g", value);
    body_ += buf;
  }
  return *this;
}

ZpJson& ZpJson::Bool(const std::string& key, bool value) {
  Key(key);
  body_ += value ? "true" : "false";
  return *this;
}

ZpJson& ZpJson::Null(const std::string& key) {
  Key(key);
  body_ += "null";
  return *this;
}

ZpJson& ZpJson::Raw(const std::string& key, const std::string& json) {
  Key(key);
  body_ += json;
  return *this;
}

void EmitJson(const ZpJson& j) {
  // One mutex for the whole process, created on first use.
  static std::mutex m;
  std::lock_guard<std::mutex> lk(m);
  std::string line = j.Text() + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}
