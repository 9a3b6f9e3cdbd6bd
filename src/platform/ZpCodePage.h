#pragma once
// Text conversion between memory (UTF-8) and the wire code page (GB18030, a superset of GBK),
// plus UTF-16LE for dataset columns. Thread-safe; every function is pure.
#include <string>
#include <string_view>

namespace zp {

// UTF-8 -> GB18030. Bytes that are not valid UTF-8 are replaced by '?'.
std::string Utf8ToWire(std::string_view utf8);
// GB18030 -> UTF-8. Invalid sequences are replaced by U+FFFD.
std::string WireToUtf8(std::string_view wire);
// UTF-16LE bytes -> UTF-8 (unpaired surrogates become U+FFFD).
std::string Utf16LeToUtf8(std::string_view utf16le);
// UTF-8 -> UTF-16LE bytes.
std::string Utf8ToUtf16Le(std::string_view utf8);

// True when every byte is below 0x80 (identical in both encodings).
bool IsAscii(std::string_view s);

}  // namespace zp
