#pragma once
// The payload of the organisation reply (157): the departments and the users with everyone's
// status as others see it. It is the same for every asker, so it is built once and kept until
// the organisation changes (seen by its version) or someone's presence or profile does (told by
// Invalidate). Logic thread.
#include <cstdint>
#include <string>

class TzpOrganisationRepository;
class TzpReplySender;
class TzpSessionRegistry;

class TzpOrganisationCache {
 public:
  TzpOrganisationCache(TzpOrganisationRepository& org, TzpSessionRegistry& sessions, TzpReplySender& sender)
      : org_(org), sessions_(sessions), sender_(sender) {}

  // Both tables as they go on the wire, rebuilt first when something changed.
  const std::string& Payload();
  // Someone's visible status or profile changed: the users table is built again when next asked.
  void Invalidate() { usersValid_ = false; }
  // How many times the users table was built (for tests).
  uint64_t Builds() const { return builds_; }

 private:
  TzpOrganisationRepository& org_;
  TzpSessionRegistry& sessions_;
  TzpReplySender& sender_;
  bool built_ = false;
  bool usersValid_ = false;
  uint64_t version_ = 0;
  uint64_t builds_ = 0;
  std::string departs_;
  std::string payload_;
};
