#pragma once
// The observer interface of the list frames: the model managers call these when departments,
// users, contact groups, recent contacts or teams change. UI thread. A Qt frame derives from
// its widget class and from this.
class TzpUser;

class TBaseClientFrame {
 public:
  TBaseClientFrame(bool watchUsers, bool watchDeparts, bool watchContacts, bool watchTeams)
      : watchUsers_(watchUsers), watchDeparts_(watchDeparts), watchContacts_(watchContacts), watchTeams_(watchTeams) {}
  // Unsubscribes from every watched manager.
  virtual ~TBaseClientFrame();

  virtual void RefreshDeparts() {}
  virtual void RefreshUsers(bool /*resort*/) {}
  // kind 1: update or insert the user's item; kind 2: remove it.
  virtual void UpdateUser(TzpUser* /*user*/, int /*kind*/) {}
  virtual void RefreshContactGroups() {}
  virtual void RefreshLastContacts() {}
  virtual void RefreshTeams() {}

  // Registers with each watched manager (which calls the matching refresh at once).
  void Subscribe();
  void Unsubscribe();

 private:
  bool watchUsers_, watchDeparts_, watchContacts_, watchTeams_;
  bool subscribed_ = false;
};
