/*
 * Writes each element kind's payload into the content stream and lets an owner measure an element
 * when it is attached. A picture element also gets a fresh transfer name and records a picture
 * triple while it is saved.
 */
#include "chat/TzpMsgItem.h"

#include <filesystem>

#include "foundation/TzpEnhanceStream.h"
#include "foundation/ZpCommon.h"

void TzpMsgItem::Attach(TzpMsgItemOwner* owner) {
  owner_ = owner;
  if (owner_) owner_->ItemAttached(*this);
}

void TzpMsgItem::Save(TzpEnhanceStream& out, int32_t position, TzpPictureList& pictures) {
  // The position is stored before writing, so Position matches the number in any picture triple
  // this save makes.
  position_ = position;
  out.WriteUInt32(static_cast<uint32_t>(kind_));
  SavePayload(out, position, pictures);
}

void TzpCharMsgItem::SavePayload(TzpEnhanceStream& out, int32_t, TzpPictureList&) { out.WriteByte(ch_); }

void TzpStrMsgItem::SavePayload(TzpEnhanceStream& out, int32_t, TzpPictureList&) { out.WriteText(text_); }

void TzpFaceMsgItem::SavePayload(TzpEnhanceStream& out, int32_t, TzpPictureList&) { out.WriteText(name_); }

std::string TzpBitmapMsgItem::MakeTransferName(const std::string& sourcePath) {
  const std::string guid = NewGuidText();
  if (guid.empty()) return {};  // receivers ignore pictures without a name
  return guid + std::filesystem::path(sourcePath).extension().string();
}

void TzpBitmapMsgItem::SavePayload(TzpEnhanceStream& out, int32_t position, TzpPictureList& pictures) {
  // A new name is made on every save, so saving one picture twice gives two different names.
  transferName_ = MakeTransferName(path_);
  out.WriteText(transferName_);
  pictures.push_back(std::to_string(position));
  pictures.push_back(transferName_);
  pictures.push_back(path_);
}
