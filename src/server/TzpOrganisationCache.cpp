/*
 * Builds the organisation payload from two parts: department bytes, rebuilt when the repository
 * version changes, and the users table, rebuilt after Invalidate or after a department rebuild.
 */
#include "server/TzpOrganisationCache.h"

#include "foundation/TzpNetPacket.h"
#include "server/TzpOrganisationRepository.h"
#include "server/TzpReplySender.h"
#include "server/TzpServerDataSets.h"
#include "server/TzpSessionRegistry.h"

namespace {

// A table's bytes as WriteTable puts them into a packet's payload.
std::string TableBytes(TzpReplySender& sender, const TzpDataSet& table) {
  TzpNetPacket scratch(nullptr, kDefaultChunkSize);
  scratch.BeginWrite(1);
  sender.WriteTable(scratch, table);
  // The kPacketHeaderLen header bytes are skipped, leaving only the payload.
  return std::string(reinterpret_cast<const char*>(scratch.Memory()) + kPacketHeaderLen,
                     scratch.Size() - kPacketHeaderLen);
}

}  // namespace

const std::string& TzpOrganisationCache::Payload() {
  const uint64_t version = org_.Version();
  // A new departments table always forces the users table to be rebuilt after it.
  if (!built_ || version != version_) {
    departs_ = TableBytes(sender_, zpserver::DepartsTable(org_.Departs()));
    version_ = version;
    built_ = true;
    usersValid_ = false;
  }
  if (!usersValid_) {
    payload_ = departs_;
    payload_ += TableBytes(sender_, zpserver::UsersTable(org_.Users(), [this](const std::string& id) {
                             return sessions_.VisibleStatusOf(id);
                           }));
    usersValid_ = true;
    ++builds_;
  }
  return payload_;
}
