#pragma once
// One client's model managers, wired as the client manager wires them, over a database of their
// own and with every outside part recorded: the session values of a logged-in user, a packet
// sender, UI ports with a main window and chat handler registered. Nothing is process-wide, so
// several sets live side by side.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "ZpModelRecorders.h"
#include "foundation/TzpCompress.h"
#include "foundation/TzpDataSet.h"
#include "model/TzpContactMgr.h"
#include "model/TzpDepartMgr.h"
#include "model/TzpTeamMgr.h"
#include "model/TzpUserMgr.h"
#include "model/ZpModels.h"
#include "ports/TzpGlobalVars.h"
#include "ports/TzpUiPorts.h"
#include "storage/TzpClientConfig.h"
#include "storage/TzpClientData.h"
#include "storage/TzpMemorySecretStore.h"

struct ZpModelSet {
  // `programDir` holds the build's templates; `documentsDir` is this client's own. The user logs
  // in with `userID` as ID, name and login code.
  ZpModelSet(const std::string& programDir, const std::string& documentsDir, const std::string& userID)
      : config(programDir, documentsDir), data(std::make_unique<TzpClientData>(config, secrets)) {
    globals.SetUserID(userID);
    globals.SetUserName(userID);
    globals.SetLoginCode(userID);
    config.AttachGlobals(&globals);
    data->AttachGlobals(&globals);
    registration.emplace(ui, &mainUi, &chatHandler);
  }
  ZpModelSet(const ZpModelSet&) = delete;
  ZpModelSet& operator=(const ZpModelSet&) = delete;

  // Log entries and requests since the last call.
  ZpCallLog Take() { return std::exchange(log, {}); }
  std::vector<ZpRecordingSender::Request> TakeSent() { return sender.Take(); }

  ZpCallLog log;
  TzpGlobalVars globals;
  TzpClientConfig config;
  TzpMemorySecretStore secrets;
  std::unique_ptr<TzpClientData> data;
  ZpRecordingSender sender;
  ZpRecordingMainUi mainUi{log};
  ZpRecordingChatHandler chatHandler{log};
  TzpUiPorts ui;
  std::optional<ZpUiRegistration> registration;  // reset: no main window, no chat handler
  TzpDepartMgr departs{*data};
  TzpUserMgr users{departs, globals, sender, ui};
  TzpContactMgr contacts{*data, sender};
  TzpTeamMgr teams{*data, sender, ui};
  ZpModels models{departs, users, contacts, teams};
  TzpDataSet scratch;
  TzpCompress reader;
};
