/*
 * Reads and writes the content stream described in its header, and finds elements again by their
 * stream position. Save walks the elements in order: each element writes its own kind and payload,
 * and picture elements also add their triples. Load rebuilds the elements from the kind numbers
 * and resolves picture names against an image folder. ItemAt and ReloadPicture then find a picture
 * whose file arrived later and hand it to its owner.
 */
#include "chat/TzpMsgContent.h"

#include <filesystem>
#include <memory>

#include "foundation/ZpPlainFileName.h"

namespace {

constexpr uint8_t kGb2312Charset = 134;
constexpr int32_t kDefaultPointSize = 12;
constexpr int32_t kDefaultPixelHeight = -16;
constexpr int32_t kScreenPixelsPerInch = 96;
constexpr size_t kKindBytes = 4;

std::unique_ptr<TzpMsgItem> ReadPicture(TzpEnhanceStream& in, const std::string& imageDir) {
  const std::string name = in.ReadText();
  // An empty transfer name gives a picture with neither a file nor a name, because no folder is
  // joined to it.
  if (name.empty()) return std::make_unique<TzpBitmapMsgItem>(std::string(), std::string());
  std::string plain = zp::PlainFileName(name);
  std::string path = imageDir.empty() ? std::string() : (std::filesystem::path(imageDir) / plain).string();
  return std::make_unique<TzpBitmapMsgItem>(std::move(path), std::move(plain));
}

}  // namespace

TzpFontRecord DefaultMsgFont() {
  TzpFontRecord f;
  f.charset = kGb2312Charset;
  f.name = "宋体";
  f.size = kDefaultPointSize;
  f.height = kDefaultPixelHeight;
  f.pixelsPerInch = kScreenPixelsPerInch;
  return f;
}

void TzpMsgContent::Save(TzpEnhanceStream& out, TzpPictureList& pictures) {
  out.WriteFont(font);
  out.WriteUInt32(static_cast<uint32_t>(items.size()));
  for (size_t i = 0; i < items.size(); ++i) items[i]->Save(out, static_cast<int32_t>(i), pictures);
}

void TzpMsgContent::Load(TzpEnhanceStream& in, const std::string& imageDir) {
  items.clear();
  in.ReadFont(font);
  const uint32_t count = in.ReadUInt32();
  // At least four bytes must remain for a kind. A stream cut short therefore ends the list early,
  // instead of reading missing bytes as zeros, which would be line breaks.
  for (uint32_t i = 0; i < count && in.Remaining() >= kKindBytes; ++i) {
    const uint32_t kind = in.ReadUInt32();
    std::unique_ptr<TzpMsgItem> item;
    // Only the low byte picks the kind, so 0x104 reads as a picture.
    switch (static_cast<TzpMsgItemKind>(kind & 0xFF)) {
      case TzpMsgItemKind::Return:
        item = std::make_unique<TzpReturnMsgItem>();
        break;
      case TzpMsgItemKind::Char:
        item = std::make_unique<TzpCharMsgItem>(in.ReadByte());
        break;
      case TzpMsgItemKind::Str:
        item = std::make_unique<TzpStrMsgItem>(in.ReadText());
        break;
      case TzpMsgItemKind::Face:
        item = std::make_unique<TzpFaceMsgItem>(in.ReadText());
        break;
      case TzpMsgItemKind::Bitmap:
        item = ReadPicture(in, imageDir);
        break;
      default:
        continue;
    }
    // The position is the stream index i, not the vector index. Kinds 2, 9, 4 give two elements at
    // positions 0 and 2, which is why ItemAt searches instead of indexing.
    item->SetPosition(static_cast<int32_t>(i));
    items.push_back(std::move(item));
  }
}

TzpMsgItem* TzpMsgContent::ItemAt(int32_t position) const {
  if (position < 0) return nullptr;
  for (const auto& item : items)
    if (item->Position() == position) return item.get();
  return nullptr;
}

bool TzpMsgContent::ReloadPicture(int32_t position) {
  TzpMsgItem* item = ItemAt(position);
  if (!item || item->Kind() != TzpMsgItemKind::Bitmap) return false;
  auto* picture = static_cast<TzpBitmapMsgItem*>(item);
  std::error_code ec;
  // The error_code form makes a missing or unreadable path yield false instead of throwing.
  if (picture->FilePath().empty() || !std::filesystem::is_regular_file(picture->FilePath(), ec)) return false;
  // Without an owner nothing is shown again, yet the result is still true.
  if (picture->Owner()) picture->Owner()->PictureReloaded(*picture);
  return true;
}
