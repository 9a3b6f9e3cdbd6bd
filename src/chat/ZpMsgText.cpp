/*
 * Converts between UTF-8 text and message elements for the headless client. NextCodePoint decodes
 * the text one code point at a time, and each code point becomes a line break, a character
 * element, a text element or a '?' element. The reverse walk turns each element back into text,
 * with faces and pictures written as bracketed tags.
 */
#include "chat/ZpMsgText.h"

#include <filesystem>
#include <memory>

#include "chat/TzpMsgContent.h"
#include "platform/ZpCodePage.h"

namespace {

// This value is above 0x10FFFF, so it cannot clash with any code point the decoder accepts.
constexpr char32_t kInvalid = 0xFFFFFFFF;
constexpr uint8_t kReplacement = '?';

// Decodes one UTF-8 character at s[i]; advances i past it (one byte for an invalid one).
char32_t NextCodePoint(std::string_view s, size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  size_t len;
  char32_t cp;
  if (b0 < 0x80) {
    ++i;
    return b0;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    ++i;
    return kInvalid;
  }
  // A lead byte whose sequence runs past the end counts as one invalid byte, and the bytes after
  // it are then decoded on their own.
  if (i + len > s.size()) {
    ++i;
    return kInvalid;
  }
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return kInvalid;
    }
    // For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    cp = (cp << 6) | (b & 0x3F);
  }
  // Two-byte overlong forms never reach this check, because lead bytes C0 and C1 are already
  // refused. Surrogates and values above 0x10FFFF are refused here as well.
  const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
  if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
    ++i;
    return kInvalid;
  }
  i += len;
  return cp;
}

bool IsControl(char32_t cp) { return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F); }

}  // namespace

TzpMsgItemVector MsgItemsFromText(std::string_view utf8) {
  TzpMsgItemVector items;
  size_t i = 0;
  while (i < utf8.size()) {
    const size_t start = i;
    const char32_t cp = NextCodePoint(utf8, i);
    if (cp == '\r' || cp == '\n') {
      // A carriage return directly followed by a line feed makes a single line-break element, so
      // "a", CR, LF, "b" gives a, break, b.
      if (cp == '\r' && i < utf8.size() && utf8[i] == '\n') ++i;
      items.push_back(std::make_unique<TzpReturnMsgItem>());
    } else if (cp == kInvalid) {
      items.push_back(std::make_unique<TzpCharMsgItem>(kReplacement));
    } else if (IsControl(cp)) {
      // NextCodePoint has already moved i past the control character, so continuing drops it
      // without looping forever.
      continue;
    } else if (cp < 0x80) {
      items.push_back(std::make_unique<TzpCharMsgItem>(static_cast<uint8_t>(cp)));
    } else {
      // The element holds the exact UTF-8 bytes of this one character, from start up to the new i.
      items.push_back(std::make_unique<TzpStrMsgItem>(std::string(utf8.substr(start, i - start))));
    }
  }
  return items;
}

std::string MsgItemsToText(const TzpMsgItemVector& items) {
  std::string text;
  for (const auto& item : items) {
    switch (item->Kind()) {
      case TzpMsgItemKind::Return:
        text += '\n';
        break;
      case TzpMsgItemKind::Char: {
        const uint8_t c = static_cast<const TzpCharMsgItem&>(*item).Char();
        // Bytes of 0x80 and above can come from streams read off the wire. They pass through
        // WireToUtf8 before they join the UTF-8 text.
        text += c < 0x80 ? std::string(1, static_cast<char>(c))
                         : zp::WireToUtf8(std::string(1, static_cast<char>(c)));
        break;
      }
      case TzpMsgItemKind::Str:
        text += static_cast<const TzpStrMsgItem&>(*item).Text();
        break;
      case TzpMsgItemKind::Face:
        text += "[face:" + static_cast<const TzpFaceMsgItem&>(*item).FaceName() + "]";
        break;
      case TzpMsgItemKind::Bitmap: {
        const auto& picture = static_cast<const TzpBitmapMsgItem&>(*item);
        const std::string name = !picture.TransferName().empty()
                                     ? picture.TransferName()
                                     : std::filesystem::path(picture.FilePath()).filename().string();
        text += "[picture:" + name + "]";
        break;
      }
    }
  }
  return text;
}

std::string MsgContentText(TzpEnhanceStream& content) {
  TzpMsgContent c;
  // With no image folder, pictures keep only their transfer name, and that name is what the text
  // shows.
  c.Load(content, std::string());
  return MsgItemsToText(c.items);
}
