#pragma once
// The headless client's file transfers: the file panel's logic with its notices printed as JSON
// lines, offers answered by a fixed policy (accept into a folder, refuse, or later), progress at
// most a few times a second. UI thread.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "filetransfer/TzpFileTransferMgr.h"
#include "ports/TzpFileNoticeSink.h"

class TzpClientMgr;

class ZpCliFiles : public TzpFileNoticeSink {
 public:
  enum class Policy { kIgnore, kAccept, kAcceptHere, kRefuse, kLater };
  static constexpr int kProgressIntervalMs = 300;

  // The session's manager must outlive this.
  ZpCliFiles(zp::TzpMessageLoop* loop, TzpClientMgr& session);
  ~ZpCliFiles() override;

  void SetPolicy(Policy p, const std::string& folder = "") {
    policy_ = p;
    folder_ = folder;
  }
  TzpFileTransferMgr& Mgr() { return *mgr_; }

  // How a transfer we started ended: nullopt while it runs; true when done.
  std::optional<bool> Outcome(const std::string& fileID) const;
  int ReceivedFiles() const { return received_; }

  void ItemAdded(const TzpFileItem& item) override;
  void ItemChanged(const TzpFileItem& item) override;
  void OfferArrived(const TzpFileItem& item, const std::string& senderID) override;
  void OfferAnswered(const std::string& fileID, bool accepted) override;
  void Notice(const TzpFileNotice& notice) override;
  std::string DisplayName(const std::string& userID) override;

 private:
  TzpClientMgr& session_;
  std::unique_ptr<TzpFileTransferMgr> mgr_;
  Policy policy_ = Policy::kIgnore;
  std::string folder_;
  std::map<std::string, bool> outcomes_;
  std::map<std::string, std::chrono::steady_clock::time_point> lastProgress_;
  int received_ = 0;
};
