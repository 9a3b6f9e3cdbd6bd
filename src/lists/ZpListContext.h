#pragma once
// What the list frames and their dialogs work on: the model managers, the client database, the
// session globals, and the windows they open. An action that is not set (its window is not part of
// the program) leaves its menu entries disabled. Owned by the main window, which outlives every
// frame and dialog. UI thread.
#include <functional>
#include <string>

#include "model/ZpModels.h"

class QWidget;
class TzpClientData;
class TzpGlobalVars;

struct ZpListContext {
  using IdAction = std::function<void(const std::string& id)>;

  ZpListContext(ZpModels m, TzpClientData& d, TzpGlobalVars& g, QWidget* parent = nullptr)
      : models(m), data(d), globals(g), dialogParent(parent) {}

  ZpModels models;
  TzpClientData& data;
  TzpGlobalVars& globals;
  QWidget* dialogParent = nullptr;  // parent of the dialogs the frames open

  IdAction openUserChat;
  IdAction openTeamChat;
  IdAction sendFileToUser;
  IdAction sendFileToTeam;
  IdAction showUserHistory;
  IdAction showTeamHistory;
  IdAction closeChat;
  std::function<void()> openSettings;
};
