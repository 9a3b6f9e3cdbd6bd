#include "platform/ZpCodePage.h"

#include <errno.h>
#include <iconv.h>

#include <cstring>
#include <stdexcept>

namespace zp {
namespace {

constexpr const char* kEuroUtf8 = "\xE2\x82\xAC";  // U+20AC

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
  // With `euroLead`, a lone byte 0x80 (the euro sign of the Windows code page, outside GB18030)
  // becomes "€" instead.
  std::string Run(std::string_view in, std::string_view replacement, size_t skip, bool euroLead = false) {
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
        const bool euro = euroLead && static_cast<unsigned char>(*src) == 0x80;
        const std::string_view put = euro ? std::string_view(kEuroUtf8) : replacement;
        if (out.size() - used < put.size() + 8) out.resize(out.size() * 2 + put.size());
        std::memcpy(out.data() + used, put.data(), put.size());
        used += put.size();
        size_t n = euro ? 1 : std::min(skip, srcLeft);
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
  // The euro sign goes out as the Windows code page writes it, the single byte 0x80.
  std::string out;
  for (;;) {
    const size_t euro = utf8.find(kEuroUtf8);
    out += ToWire().Run(utf8.substr(0, euro), "?", 1);
    if (euro == std::string_view::npos) return out;
    out += '\x80';
    utf8.remove_prefix(euro + std::strlen(kEuroUtf8));
  }
}

std::string WireToUtf8(std::string_view wire) {
  if (IsAscii(wire)) return std::string(wire);
  return FromWire().Run(wire, "\xEF\xBF\xBD", 1, true);
}

std::string Utf16LeToUtf8(std::string_view utf16le) { return FromUtf16().Run(utf16le, "\xEF\xBF\xBD", 2); }

std::string Utf8ToUtf16Le(std::string_view utf8) {
  return ToUtf16().Run(utf8, std::string_view("\xFD\xFF", 2), 1);
}

}  // namespace zp
