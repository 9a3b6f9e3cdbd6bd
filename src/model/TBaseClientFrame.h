#pragma once
// The observer interface of the list frames: the model managers call these when departments,
// users, contact groups, recent contacts or teams change. UI thread. A Qt frame derives from
// its widget class and from this.
#include "model/ZpModels.h"

class TzpUser;

class TBaseClientFrame {
 public:
  // Watches the chosen managers of `models`, which must outlive this frame.
  TBaseClientFrame(ZpModels& models, bool watchUsers, bool watchDeparts, bool watchContacts, bool watchTeams)
      : models_(models),
        watchUsers_(watchUsers),
        watchDeparts_(watchDeparts),
        watchContacts_(watchContacts),
        watchTeams_(watchTeams) {}
  // Unsubscribes from every watched manager.
  virtual ~TBaseClientFrame();
  TBaseClientFrame(const TBaseClientFrame&) = delete;
  TBaseClientFrame& operator=(const TBaseClientFrame&) = delete;

  virtual void RefreshDeparts() {}
  virtual void RefreshUsers(bool /*resort*/) {}
  // kind 1: update or insert the user's item; kind 2: remove it.
  virtual void UpdateUser(TzpUser* /*user*/, int /*kind*/) {}
  virtual void RefreshContactGroups() {}
  virtual void RefreshLastContacts() {}
  virtual void RefreshTeams() {}

  // Registers with each watched manager (which calls the matching refresh at once); a second
  // call does nothing.
  void Subscribe();
  void Unsubscribe();

 private:
  ZpModels models_;
  bool watchUsers_, watchDeparts_, watchContacts_, watchTeams_;
  bool subscribed_ = false;
};
