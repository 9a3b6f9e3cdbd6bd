#pragma once
// One-to-one offers made through the messaging port, in the server's database: an accepted one
// lets the sender's chunks through the file port to the receiver. Times are seconds since 1970.
// Logic thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

class TzpServerDb;

struct TzpDirectOfferRow {
  std::string fileID, senderID, receiverID;
  int64_t fileSize = 0;
  bool accepted = false;
  int64_t lastAt = 0;
};

class TzpDirectOfferRepository {
 public:
  explicit TzpDirectOfferRepository(TzpServerDb& db) : db_(db) {}

  void SaveDirectOffer(const TzpDirectOfferRow& row);
  std::optional<TzpDirectOfferRow> FindDirectOffer(const std::string& fileID);
  void SetDirectOfferAccepted(const std::string& fileID, int64_t lastAt);
  void TouchDirectOffer(const std::string& fileID, int64_t lastAt);
  void DeleteDirectOffer(const std::string& fileID);
  size_t DirectOfferCount(const std::string& senderID);
  void DeleteOldestDirectOffer(const std::string& senderID);
  void DeleteDirectOffersBefore(int64_t lastBefore);

 private:
  TzpServerDb& db_;
};
