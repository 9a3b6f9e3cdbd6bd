#pragma once
// Temporary folders for storage tests: a program folder holding the build's templates and an
// empty documents folder, removed with the fixture.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "ZpTempDir.h"
#include "foundation/TzpSqliteDb.h"
#include "platform/ZpSystem.h"

namespace fs = std::filesystem;

class ZpStorageTest : public ::testing::Test {
 protected:
  ZpStorageTest() : programDir(tmp.Path() + "program/"), documentsDir(tmp.Path() + "docs") {
    fs::create_directories(programDir + "sound");
    const std::string bin = std::string(ZPROV_BIN_DIR) + "/";
    for (const char* f : {"ClientConfig.ini", "ClientData.db", "ClientLog.db", "sound/online.wav",
                          "sound/system.wav", "sound/msg.wav"})
      fs::copy_file(bin + f, programDir + f);
  }

  std::string AllUsers() const { return documentsDir + "/Marten Files/All Users/"; }

  // One integer from a query of a database file, through a connection of its own.
  static int64_t QueryInt(const std::string& file, const std::string& sql) {
    TzpSqliteDb db(file);
    TzpSqlStatement st = db.Prepare(sql);
    return st.Step() ? st.ColumnInt64(0) : -1;
  }
  static void Exec(const std::string& file, const std::string& sql) {
    TzpSqliteDb db(file);
    db.Exec(sql);
  }

  ZpTempDir tmp;
  std::string programDir;
  std::string documentsDir;
};
