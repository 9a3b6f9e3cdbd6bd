#include "platform/ZpCodePage.h"

#include <errno.h>
#include <iconv.h>

#include <cstring>
#include <stdexcept>

namespace zp {
namespace {

// One iconv descriptor per thread and direction: iconv_open is costly and descriptors are not
// thread-safe.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1))
      throw std::runtime_error(std::string("iconv_open failed: ") + from + " -> " + to);
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts in; an invalid input sequence is replaced by `replacement` and skipped `skip` bytes.
  std::string Run(std::string_view in, std::string_view replacement, size_t skip) {
    std::string out;
    out.resize(in.size() * 2 + 8);
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    size_t used = 0;
    while (srcLeft > 0) {
      char* dst = out.data() + used;
      size_t dstLeft = out.size() - used;
      size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      used = out.size() - dstLeft;
      if (r != static_cast<size_t>(-1)) break;
      if (errno == E2BIG) {
        out.resize(out.size() * 2);
      } else {  // EILSEQ or EINVAL (truncated sequence at the end)
        if (out.size() - used < replacement.size() + 8) out.resize(out.size() * 2 + replacement.size());
        std::memcpy(out.data() + used, replacement.data(), replacement.size());
        used += replacement.size();
        size_t n = std::min(skip, srcLeft);
        src += n;
        srcLeft -= n;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      }
    }
    out.resize(used);
    return out;
  }

 private:
  iconv_t cd_;
};

Converter& ToWire() {
  thread_local Converter c("GB18030", "UTF-8");
  return c;
}
Converter& FromWire() {
  thread_local Converter c("UTF-8", "GB18030");
  return c;
}
Converter& FromUtf16() {
  thread_local Converter c("UTF-8", "UTF-16LE");
  return c;
}
Converter& ToUtf16() {
  thread_local Converter c("UTF-16LE", "UTF-8");
  return c;
}

}  // namespace

bool IsAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

std::string Utf8ToWire(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  return ToWire().Run(utf8, "?", 1);
}

std::string WireToUtf8(std::string_view wire) {
  if (IsAscii(wire)) return std::string(wire);
  return FromWire().Run(wire, "\xEF\xBF\xBD", 1);
}

std::string Utf16LeToUtf8(std::string_view utf16le) { return FromUtf16().Run(utf16le, "\xEF\xBF\xBD", 2); }

std::string Utf8ToUtf16Le(std::string_view utf8) {
  return ToUtf16().Run(utf8, std::string_view("\xFD\xFF", 2), 1);
}

}  // namespace zp
