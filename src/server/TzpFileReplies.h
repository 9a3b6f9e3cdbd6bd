#pragma once
// What the file port tells a client about stored files: refusals (281 / 291 with success byte 0
// and the reason) and offers of complete files (287 / 297), pushed on the user's file connection
// or else on the messaging one. Logic thread.
//
//   281 / 291 refused  header text = reason, str file id
//   287 / 297          str receiver id / team id, str sender id, str file id, str name, i64 size
#include <cstddef>
#include <string>

class TzpFileConnections;
class TzpNetPacket;
class TzpReplySender;
class TzpSessionRegistry;
struct TzpFileSession;
struct TzpStoredFileRow;

// Which kind of stored file a command is about.
enum class TzpStoredKind { kOffline, kTeam };
// Whether a refusal is told every time or only the first time on a connection (a stream of
// chunks gets one answer).
enum class TzpRefusalRepeat { kEveryTime, kOnce };

class TzpFileReplies {
 public:
  static constexpr size_t kMaxRefusalsRemembered = 256;

  // Texts of refusals.
  static constexpr char kNoSuchUploadText[] = "服务器上没有这个上传";
  static constexpr char kNoSuchFileText[] = "服务器上没有这个文件";
  static constexpr char kBadSizeText[] = "文件大小错误";
  static constexpr char kTooLargeText[] = "文件超过服务器允许的大小";
  static constexpr char kQuotaText[] = "您在服务器上存放的文件已达上限";
  static constexpr char kDiskFullText[] = "服务器磁盘空间不足";
  static constexpr char kDiskErrorText[] = "服务器写文件错误";
  static constexpr char kNoSuchReceiverText[] = "接收者不存在";
  static constexpr char kNotMemberText[] = "您不是该讨论组的成员";
  static constexpr char kFileIdTakenText[] = "文件标识重复";

  TzpFileReplies(TzpFileConnections& connections, TzpSessionRegistry& sessions, TzpReplySender& sender)
      : connections_(connections), sessions_(sessions), sender_(sender) {}

  void Refuse(TzpFileSession& s, TzpStoredKind kind, const std::string& fileID, const std::string& text,
              TzpRefusalRepeat repeat = TzpRefusalRepeat::kEveryTime);
  // Offers the complete file to the user; false when the user has no connection.
  bool Offer(const std::string& userID, const TzpStoredFileRow& row);
  // One offer record: the lead text (receiver or team), sender, file id, name, size.
  static void WriteOffer(TzpNetPacket& p, const std::string& lead, const TzpStoredFileRow& row);

 private:
  TzpFileConnections& connections_;
  TzpSessionRegistry& sessions_;
  TzpReplySender& sender_;
};
