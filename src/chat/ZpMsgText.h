#pragma once
// Plain text and message elements: what the headless client sends and prints.
#include <string>
#include <string_view>

#include "chat/TzpMsgItem.h"

class TzpEnhanceStream;

// A UTF-8 text as elements: a printable ASCII character is a character element, every other
// character one text element (its wire bytes are its GB18030 bytes), a line break ("\r\n",
// "\r" or "\n") a line-break element. Other control characters are dropped; bytes that are not
// UTF-8 become '?'.
TzpMsgItemVector MsgItemsFromText(std::string_view utf8);

// Elements as UTF-8 text: line breaks as "\n", a face as "[face:NAME]", a picture as
// "[picture:FILE]" with FILE its transfer name (or its file's name).
std::string MsgItemsToText(const TzpMsgItemVector& items);

// The text of the content stream at the position of `content`.
std::string MsgContentText(TzpEnhanceStream& content);
