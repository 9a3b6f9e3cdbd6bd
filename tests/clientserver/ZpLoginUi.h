#pragma once
// The main-window port of a client core under test: it keeps the last login result only.
#include <string>

#include "ports/TzpMainUi.h"

class ZpLoginUi : public TzpMainUi {
 public:
  void LoginResult(bool success, const std::string&) override { result = success ? 1 : 0; }
  void CompanyLoaded(const std::string&) override {}
  void RefreshMyPanel() override {}
  void LoggedInElsewhere() override {}
  void PasswordChangeResult(bool, const std::string&) override {}
  bool ConfirmQuitTeam(const std::string&) override { return false; }
  void NotifyUserOnline(TzpUser*) override {}
  int result = -1;  // -1 before any login result, then 1 or 0
};
