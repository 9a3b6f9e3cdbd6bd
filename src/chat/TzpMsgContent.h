#pragma once
// The content stream: the one binary form of a chat message, used on the wire, in the content
// column of the message tables and to show a message again.
//
//   font record   charset u8 | name text | size i32 | height i32 | pixels per inch i32 |
//                 colour i32 (0x00BBGGRR) | pitch i32 | bold u8 | italic u8 | underline u8 | strike-out u8
//   count u32
//   count x       kind u32 | payload:  0 none   1 u8   2 text   3 text (face name)   4 text (transfer name)
//
// An element's position is its zero-based index among the elements of the stream; picture
// commands name a picture by it. UI thread.
#include <cstdint>
#include <string>

#include "chat/TzpMsgItem.h"
#include "foundation/TzpEnhanceStream.h"

// The font of the chat window's input editor: 宋体, 16 pixels (12 points at 96 dpi), black.
TzpFontRecord DefaultMsgFont();

struct TzpMsgContent {
  TzpFontRecord font = DefaultMsgFont();
  TzpMsgItemVector items;  // no null entries

  // Appends the content stream to `out` and a picture triple per picture element to
  // `pictures`; every element's position becomes its index.
  void Save(TzpEnhanceStream& out, TzpPictureList& pictures);

  // Replaces font and elements by the content stream at the position of `in`. Never fails:
  // missing bytes read as 0 or empty, and the list ends where the bytes end (a truncated stream
  // gives the elements it holds, not its announced count). The kind is told by its low byte;
  // any other value is skipped: no payload is read and no element made, though its position is
  // used up. An unknown kind that did carry a payload therefore leaves that payload to be read
  // as the next kinds — the rest of that message is garbled, but still read to its end without
  // failing. A picture's file is `imageDir` + its transfer name reduced to a plain file name
  // ("" without an image folder).
  void Load(TzpEnhanceStream& in, const std::string& imageDir);

  // The element stored at a stream position; null when none is.
  TzpMsgItem* ItemAt(int32_t position) const;

  // After a picture's file arrived: true when the element at `position` is a picture whose file
  // exists, which is then handed to its owner to be shown again; false otherwise, and nothing
  // changes.
  bool ReloadPicture(int32_t position);
};
