#pragma once
// The company's departments as a tree, loaded once per process from the departments table of
// command 157. Owned by the client manager; UI thread only.
#include <map>
#include <memory>
#include <string>

#include "model/TzpDepart.h"
#include "model/TzpFrameList.h"
#include "platform/ZpThreadChecker.h"

class TzpClientData;
class TzpDataSet;
class TzpUser;
class TBaseClientFrame;

using TzpDepartMap = std::map<std::string, std::unique_ptr<TzpDepart>>;  // owning, by departID

class TzpDepartMgr {
 public:
  // `data` keeps the show-offline option; it must outlive this.
  explicit TzpDepartMgr(TzpClientData& data) : data_(data) {}
  TzpDepartMgr(const TzpDepartMgr&) = delete;
  TzpDepartMgr& operator=(const TzpDepartMgr&) = delete;

  // True once a departments table was loaded; never cleared.
  bool Loaded() const { return loaded_; }

  // Replaces the tree from a departments table (departID, departName, parentID, remark,
  // sortIndex), then refreshes every frame. A parent must come before its children; a department
  // whose parent is unknown is kept but belongs to no tree. A repeated departID replaces the
  // earlier department, which leaves its parent's children. Throws TzpDataSetError, changing
  // nothing, when a column is missing.
  void LoadFromDataSet(const TzpDataSet& dataset);
  // Deletes every department (Loaded stays).
  void Clear();

  TzpDepart* FindDepart(const std::string& departID) const;
  std::string GetDepartName(const std::string& departID) const;
  // Appends every department without a parent, in departID order.
  void GetRootDeparts(TzpDepartVector& out) const;
  const TzpDepartMap& Departs() const { return departs_; }
  // Lists the user under its department, once.
  void AddUserToDepart(const TzpUser* user);

  // The organisation list's option to show offline users (parameter companyShowOffline).
  bool GetShowOffline() const;
  // Stores a changed value and refreshes every frame; an unchanged value does nothing.
  void SetShowOffline(bool show);

  // Registers the frame and calls its RefreshDeparts at once.
  void AddFrame(TBaseClientFrame* frame);
  void RemoveFrame(TBaseClientFrame* frame) { frames_.Remove(frame); }

 private:
  void Replace(std::unique_ptr<TzpDepart> depart);

  TzpClientData& data_;
  TzpDepartMap departs_;
  TzpFrameList frames_;
  bool loaded_ = false;
  zp::ZpThreadChecker thread_{"TzpDepartMgr"};  // the UI thread
};
