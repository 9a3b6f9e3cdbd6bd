#pragma once
// The elements of a chat message: line breaks, single-byte characters, short texts (one
// double-byte character each), faces and pictures. A message in memory is a TzpMsgItemVector
// that owns its elements; an editor that shows them is their owner, measures them and hangs its
// drawing objects on them (a view). UI thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TzpEnhanceStream;
class TzpMsgItem;
class TzpBitmapMsgItem;

// Kind numbers as they travel in the content stream.
enum class TzpMsgItemKind : uint32_t { Return = 0, Char = 1, Str = 2, Face = 3, Bitmap = 4 };

// The picture list saving fills: three lines per picture element, in element order — its
// position in decimal, its transfer name, the full path of its source file.
using TzpPictureList = std::vector<std::string>;

// What an owner hangs on an element (a decoded picture, an animation); owned by the element.
class TzpMsgItemView {
 public:
  virtual ~TzpMsgItemView() = default;
};

// The editor that holds elements: measures each one when it is attached and reloads a picture
// whose file arrived later.
class TzpMsgItemOwner {
 public:
  virtual ~TzpMsgItemOwner() = default;
  virtual void ItemAttached(TzpMsgItem& item) = 0;
  virtual void PictureReloaded(TzpBitmapMsgItem& item) = 0;
};

class TzpMsgItem {
 public:
  virtual ~TzpMsgItem() = default;
  TzpMsgItem(const TzpMsgItem&) = delete;
  TzpMsgItem& operator=(const TzpMsgItem&) = delete;

  TzpMsgItemKind Kind() const { return kind_; }
  // Extent in pixels, as the owner measured it (0 x 0 until then).
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  void SetExtent(int32_t width, int32_t height) {
    width_ = width;
    height_ = height;
  }
  TzpMsgItemOwner* Owner() const { return owner_; }
  // Makes `owner` the element's owner and lets it measure the element; null detaches.
  void Attach(TzpMsgItemOwner* owner);
  TzpMsgItemView* View() const { return view_.get(); }
  void SetView(std::unique_ptr<TzpMsgItemView> view) { view_ = std::move(view); }

  // Position in the content stream the element was last read from or saved to; -1 before that.
  int32_t Position() const { return position_; }
  void SetPosition(int32_t p) { position_ = p; }

  // Writes kind and payload as element `position` of a content stream.
  void Save(TzpEnhanceStream& out, int32_t position, TzpPictureList& pictures);

 protected:
  explicit TzpMsgItem(TzpMsgItemKind kind) : kind_(kind) {}
  virtual void SavePayload(TzpEnhanceStream& out, int32_t position, TzpPictureList& pictures) = 0;

 private:
  TzpMsgItemKind kind_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t position_ = -1;
  TzpMsgItemOwner* owner_ = nullptr;
  std::unique_ptr<TzpMsgItemView> view_;
};

using TzpMsgItemVector = std::vector<std::unique_ptr<TzpMsgItem>>;

// Kind 0: a line break, no payload.
class TzpReturnMsgItem : public TzpMsgItem {
 public:
  TzpReturnMsgItem() : TzpMsgItem(TzpMsgItemKind::Return) {}

 protected:
  void SavePayload(TzpEnhanceStream&, int32_t, TzpPictureList&) override {}
};

// Kind 1: one single-byte character, its byte as payload.
class TzpCharMsgItem : public TzpMsgItem {
 public:
  explicit TzpCharMsgItem(uint8_t ch) : TzpMsgItem(TzpMsgItemKind::Char), ch_(ch) {}
  uint8_t Char() const { return ch_; }

 protected:
  void SavePayload(TzpEnhanceStream& out, int32_t, TzpPictureList&) override;

 private:
  uint8_t ch_;
};

// Kind 2: a short text (UTF-8 in memory; its wire bytes as a text value).
class TzpStrMsgItem : public TzpMsgItem {
 public:
  explicit TzpStrMsgItem(std::string text) : TzpMsgItem(TzpMsgItemKind::Str), text_(std::move(text)) {}
  const std::string& Text() const { return text_; }

 protected:
  void SavePayload(TzpEnhanceStream& out, int32_t, TzpPictureList&) override;

 private:
  std::string text_;
};

// Kind 3: a face, saved by its name; its picture is the skin's "FACE." + name.
class TzpFaceMsgItem : public TzpMsgItem {
 public:
  explicit TzpFaceMsgItem(std::string faceName)
      : TzpMsgItem(TzpMsgItemKind::Face), name_(std::move(faceName)) {}
  const std::string& FaceName() const { return name_; }

 protected:
  void SavePayload(TzpEnhanceStream& out, int32_t, TzpPictureList&) override;

 private:
  std::string name_;
};

// Kind 4: a picture. The file is its source on the sending side and the image folder's copy
// on the receiving side; the transfer name is the file's name on every receiver. Saving makes
// a new transfer name (GUID + the source's extension, case kept) and adds a picture triple.
class TzpBitmapMsgItem : public TzpMsgItem {
 public:
  // A picture of a local file (an inserted picture, a screen capture).
  explicit TzpBitmapMsgItem(std::string filePath)
      : TzpMsgItem(TzpMsgItemKind::Bitmap), path_(std::move(filePath)) {}
  // A received picture: `transferName` already reduced to a plain file name; `filePath` is its
  // place in the image folder ("" when no folder is known).
  TzpBitmapMsgItem(std::string filePath, std::string transferName)
      : TzpMsgItem(TzpMsgItemKind::Bitmap),
        path_(std::move(filePath)),
        transferName_(std::move(transferName)) {}

  const std::string& FilePath() const { return path_; }
  const std::string& TransferName() const { return transferName_; }
  // The transfer name for a source file: a new GUID text followed by the file's extension; ""
  // when no GUID can be made.
  static std::string MakeTransferName(const std::string& sourcePath);

 protected:
  void SavePayload(TzpEnhanceStream& out, int32_t position, TzpPictureList& pictures) override;

 private:
  std::string path_;
  std::string transferName_;
};
