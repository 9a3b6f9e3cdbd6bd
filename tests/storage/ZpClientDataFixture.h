#pragma once
// A client database over the build's templates, with the logged-in user "me" (named "我") and an
// in-memory secret store.
#include <memory>

#include "ZpStorageFixture.h"
#include "ports/TzpGlobalVars.h"
#include "storage/TzpClientConfig.h"
#include "storage/TzpClientData.h"
#include "storage/TzpMemorySecretStore.h"

class ZpClientDataTest : public ZpStorageTest {
 protected:
  ZpClientDataTest() : config(programDir, documentsDir) {
    globals.SetUserID("me");
    globals.SetUserName("我");
    Reopen();
  }

  // A fresh object on the same file, as after a restart of the program.
  void Reopen() {
    data.reset();
    data = std::make_unique<TzpClientData>(config, secrets);
    data->AttachGlobals(&globals);
  }

  std::string DataFile() const { return config.GetDataFile(); }

  TzpClientConfig config;
  TzpGlobalVars globals;
  TzpMemorySecretStore secrets;
  std::unique_ptr<TzpClientData> data;
};
