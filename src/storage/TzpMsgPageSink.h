#pragma once
// Receives one page of stored messages, newest first: the history window's message list
// implements it. BeginPage clears the list and starts an update; EndPage ends it, also after a
// failed load.
#include <cstdint>
#include <string>

#include "foundation/TzpEnhanceStream.h"

struct TzpMsgPageRow {
  int32_t kind;  // msgType: 0 sent by the owner, 1 received, any other value a notice of that style
  TzpEnhanceStream& content;  // the stored content stream, positioned at its start
  double time;
  std::string senderName;
  std::string senderID;
  std::string msgID;
  std::string noticeText;  // notices only: the text at the start of the content
};

class TzpMsgPageSink {
 public:
  virtual ~TzpMsgPageSink() = default;
  virtual void BeginPage() = 0;
  virtual void AddMessage(const TzpMsgPageRow& row) = 0;
  virtual void EndPage() = 0;
};
