/*
 * Builds the department tree from one dataset. Each row becomes a department, stored by ID and
 * linked under its parent, and then the watching frames redraw. Users are attached separately
 * through AddUserToDepart, and the show-offline option is kept in the client data.
 */
#include "model/TzpDepartMgr.h"

#include <algorithm>

#include "model/TBaseClientFrame.h"
#include "model/TzpTableReader.h"
#include "model/TzpUser.h"
#include "storage/TzpClientData.h"

namespace {
enum Column : size_t { kDepartID, kDepartName, kParentID, kRemark, kSortIndex };
}

void TzpDepartMgr::LoadFromDataSet(const TzpDataSet& dataset) {
  ZP_ASSERT_ON_THREAD(thread_);
  // The reader is built before Clear, so if it throws, the old departments remain.
  const TzpTableReader table(dataset, "departments",
                             {"departID", "departName", "parentID", "remark", "sortIndex"});
  Clear();
  for (size_t row = 0; row < table.RowCount(); ++row) {
    auto d = std::make_unique<TzpDepart>();
    d->departID = table.Text(row, kDepartID);
    d->departName = table.Text(row, kDepartName);
    d->parentID = table.Text(row, kParentID);
    d->remark = table.Text(row, kRemark);
    d->sortIndex = table.Int32(row, kSortIndex);
    // A parent is found only if its row came earlier. A child listed before its parent stays
    // unlinked, so it appears neither among the parent's children nor among the roots.
    Replace(std::move(d));
  }
  loaded_ = true;
  // Clear also dropped every department's user list, so users must be added again through
  // AddUserToDepart after a reload.
  frames_.ForEach([](TBaseClientFrame* f) { f->RefreshDeparts(); });
}

// Links the department under its parent as the map stands, then stores it. An earlier department
// of the same ID is deleted and leaves its parent's children first, so no vector keeps a pointer to
// it; departments that hung under it keep their place in the map only.
void TzpDepartMgr::Replace(std::unique_ptr<TzpDepart> depart) {
  if (!depart->parentID.empty()) {
    if (TzpDepart* parent = FindDepart(depart->parentID)) parent->children.push_back(depart.get());
  }
  // For a second row with ID "A", the old A is taken out of its parent's children here and
  // destroyed when it->second is overwritten.
  auto [it, inserted] = departs_.try_emplace(depart->departID);
  if (!inserted) {
    TzpDepart* old = it->second.get();
    if (TzpDepart* oldParent = FindDepart(old->parentID)) {
      auto& kids = oldParent->children;
      kids.erase(std::remove(kids.begin(), kids.end(), old), kids.end());
    }
  }
  it->second = std::move(depart);
}

void TzpDepartMgr::Clear() { departs_.clear(); }

TzpDepart* TzpDepartMgr::FindDepart(const std::string& departID) const {
  ZP_ASSERT_ON_THREAD(thread_);
  auto it = departs_.find(departID);
  return it == departs_.end() ? nullptr : it->second.get();
}

std::string TzpDepartMgr::GetDepartName(const std::string& departID) const {
  ZP_ASSERT_ON_THREAD(thread_);
  const TzpDepart* d = FindDepart(departID);
  return d ? d->departName : std::string();
}

void TzpDepartMgr::GetRootDeparts(TzpDepartVector& out) const {
  ZP_ASSERT_ON_THREAD(thread_);
  // Map order, so roots come sorted by departID, not by sortIndex.
  for (const auto& [id, d] : departs_)
    if (d->parentID.empty()) out.push_back(d.get());
}

void TzpDepartMgr::AddUserToDepart(const TzpUser* user) {
  ZP_ASSERT_ON_THREAD(thread_);
  TzpDepart* d = FindDepart(user->departID);
  // A user whose department is unknown is attached nowhere.
  if (!d) return;
  // The search keeps userIDs free of duplicates when a user is added again.
  if (std::find(d->userIDs.begin(), d->userIDs.end(), user->userID) == d->userIDs.end())
    d->userIDs.push_back(user->userID);
}

bool TzpDepartMgr::GetShowOffline() const { return data_.Get(zpParam::kCompanyShowOffline); }

void TzpDepartMgr::SetShowOffline(bool show) {
  ZP_ASSERT_ON_THREAD(thread_);
  if (show == GetShowOffline()) return;
  data_.Set(zpParam::kCompanyShowOffline, show);
  frames_.ForEach([](TBaseClientFrame* f) { f->RefreshDeparts(); });
}

void TzpDepartMgr::AddFrame(TBaseClientFrame* frame) {
  ZP_ASSERT_ON_THREAD(thread_);
  frames_.Add(frame);
  // A new frame draws the current tree at once.
  frame->RefreshDeparts();
}
