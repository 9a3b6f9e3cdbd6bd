#include "cli/ZpJson.h"

#include <cmath>
#include <cstdio>
#include <mutex>

std::string ZpJson::Quote(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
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
  for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
  return out + "]";
}

void ZpJson::Key(const std::string& key) {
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
  if (!std::isfinite(value)) {
    body_ += "null";
  } else {
    char buf[40];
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
  static std::mutex m;
  std::lock_guard<std::mutex> lk(m);
  std::string line = j.Text() + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}
