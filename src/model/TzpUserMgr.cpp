/*
 * Owns the organisation's users in a map keyed by userID, keeps the same pointers in arrival order
 * in a vector, and lists each user under its department. A full load replaces them all. Status and
 * info packets update one known user and tell every frame through UpdateUser, and may raise the
 * came-online notice. The own user's status and info are mirrored into the session globals and
 * sent to the server.
 */
#include "model/TzpUserMgr.h"

#include <algorithm>

#include "foundation/TzpNetPacket.h"
#include "model/TBaseClientFrame.h"
#include "model/TzpDepartMgr.h"
#include "model/TzpTableReader.h"
#include "ports/TzpGlobalVars.h"
#include "ports/TzpPacketSender.h"
#include "ports/TzpUiPorts.h"

namespace {

enum Column : size_t { kUserID, kUserName, kDepartID, kSign, kHeadIndex, kSortIndex, kStatus, kAdmin };

// A status a user comes online with: neither offline, invisible nor removed.
bool ComesOnline(uint8_t status) {
  return status != usOffline && status != usInvisible && status != usRemoved;
}

// Gives 2 for a removed user, the same value SetMyStatus always passes, and 1 for any other
// status.
int KindOf(uint8_t status) { return status == usRemoved ? 2 : 1; }

}  // namespace

void TzpUserMgr::LoadFromDataSet(const TzpDataSet& dataset) {
  ZP_ASSERT_ON_THREAD(thread_);
  // The reader is built before Clear, so a missing column throws while the current users are still
  // in place.
  const TzpTableReader table(
      dataset, "users",
      {"userID", "userName", "departID", "sign", "headIndex", "sortIndex", "status", "admin"});
  Clear();
  users_.reserve(table.RowCount());
  for (size_t row = 0; row < table.RowCount(); ++row) {
    auto u = std::make_unique<TzpUser>();
    u->userID = table.Text(row, kUserID);
    u->userName = table.Text(row, kUserName);
    u->departID = table.Text(row, kDepartID);
    u->sign = table.Text(row, kSign);
    u->headIndex = table.Int32(row, kHeadIndex);
    u->sortIndex = table.Int32(row, kSortIndex);
    u->status = static_cast<uint8_t>(table.Int64(row, kStatus));
    u->admin = table.Int64(row, kAdmin) != 0;
    Store(std::move(u));
  }
  loaded_ = true;
  frames_.ForEach([](TBaseClientFrame* f) { f->RefreshUsers(true); });
}

// A repeated userID replaces the earlier user at its place in the vector and in its department.
void TzpUserMgr::Store(std::unique_ptr<TzpUser> user) {
  // A new ID gets an empty slot that the last line fills; a known ID keeps its slot.
  auto [it, inserted] = map_.try_emplace(user->userID);
  if (inserted) {
    users_.push_back(user.get());
  } else {
    TzpUser* old = it->second.get();
    *std::find(users_.begin(), users_.end(), old) = user.get();
    if (old->departID != user->departID) {
      // Only a change of department removes the old listing; an unchanged department relies on
      // AddUserToDepart listing a user once.
      if (TzpDepart* d = departs_.FindDepart(old->departID)) std::erase(d->userIDs, old->userID);
    }
  }
  departs_.AddUserToDepart(user.get());
  // The move comes last because the lines above still use user and old, and this assignment
  // destroys the old record.
  it->second = std::move(user);
}

void TzpUserMgr::Clear() {
  ZP_ASSERT_ON_THREAD(thread_);
  users_.clear();
  map_.clear();
}

TzpUser* TzpUserMgr::FindUser(const std::string& userID) const {
  ZP_ASSERT_ON_THREAD(thread_);
  auto it = map_.find(userID);
  return it == map_.end() ? nullptr : it->second.get();
}

TzpUser* TzpUserMgr::GetMyself() const { return FindUser(globals_.GetUserID()); }

std::string TzpUserMgr::GetUserName(const std::string& userID) const {
  ZP_ASSERT_ON_THREAD(thread_);
  const TzpUser* u = FindUser(userID);
  return u ? u->userName : std::string();
}

std::string TzpUserMgr::GetUserTitle(const std::string& userID) const {
  ZP_ASSERT_ON_THREAD(thread_);
  const TzpUser* u = FindUser(userID);
  return u ? u->userName + "  " + u->sign : std::string();
}

void TzpUserMgr::ApplyUserInfo(TzpNetPacket& packet) {
  ZP_ASSERT_ON_THREAD(thread_);
  // All fields are read before the lookup, so an unknown user still consumes the whole packet.
  const std::string userID = packet.ReadText();
  std::string userName = packet.ReadText();
  const int32_t headIndex = packet.ReadInt32();
  std::string sign = packet.ReadText();
  const auto status = static_cast<uint8_t>(packet.ReadInt32());
  TzpUser* u = FindUser(userID);
  if (!u) return;
  const uint8_t old = u->status;
  u->userName = std::move(userName);
  u->headIndex = headIndex;
  u->sign = std::move(sign);
  u->status = status;
  UserChanged(u, old == usOffline && ComesOnline(status));
}

void TzpUserMgr::ApplyUserStatus(const std::string& userID, uint8_t status) {
  ZP_ASSERT_ON_THREAD(thread_);
  TzpUser* u = FindUser(userID);
  if (!u) return;
  const uint8_t old = u->status;
  u->status = status;
  // Example: a change from 6 to 1 raises the notice here, but not through ApplyUserInfo, which
  // only counts 0 as the old offline status.
  UserChanged(u, (old == usOffline || old == usInvisible) && ComesOnline(status));
}

void TzpUserMgr::UserChanged(TzpUser* user, bool cameOnline) {
  const int kind = KindOf(user->status);
  frames_.ForEach([&](TBaseClientFrame* f) { f->UpdateUser(user, kind); });
  if (!cameOnline) return;
  if (TzpMainUi* mainUi = ui_.MainUi()) mainUi->NotifyUserOnline(user);
}

void TzpUserMgr::RefreshMyPanel() {
  if (TzpMainUi* mainUi = ui_.MainUi()) mainUi->RefreshMyPanel();
}

void TzpUserMgr::SetMyStatus(uint8_t status) {
  ZP_ASSERT_ON_THREAD(thread_);
  TzpUser* me = GetMyself();
  if (!me) return;
  me->status = status;
  RefreshMyPanel();
  // Always passes 2, the value KindOf gives for a removed user, whatever the new status is.
  frames_.ForEach([&](TBaseClientFrame* f) { f->UpdateUser(me, 2); });
}

void TzpUserMgr::ChangeMyStatus(uint8_t status) {
  ZP_ASSERT_ON_THREAD(thread_);
  if (TzpUser* me = GetMyself()) {
    me->status = status;
    globals_.SetUserStatus(status);
    RefreshMyPanel();
  }
  // The request is sent even when the own record is not loaded yet.
  TzpRef<TzpNetPacket> p = sender_.NewRequest(ZpCommand::cmdUserStatus);
  p->WriteInt32(status);
  sender_.Send(std::move(p));
}

void TzpUserMgr::SendMyInfo() {
  ZP_ASSERT_ON_THREAD(thread_);
  TzpUser* me = GetMyself();
  if (!me) return;
  TzpRef<TzpNetPacket> p = sender_.NewRequest(ZpCommand::cmdUserInfo);
  p->WriteText(me->userName).WriteInt32(me->headIndex).WriteText(me->sign).WriteInt32(me->status);
  sender_.Send(std::move(p));
  // The globals are updated after sending, from the same record fields that were written into the
  // packet.
  globals_.SetUserName(me->userName);
  globals_.SetHeadIndex(me->headIndex);
  globals_.SetUserSign(me->sign);
  globals_.SetUserStatus(me->status);
  RefreshMyPanel();
}

void TzpUserMgr::AddFrame(TBaseClientFrame* frame) {
  ZP_ASSERT_ON_THREAD(thread_);
  frames_.Add(frame);
  frame->RefreshUsers(true);
}
