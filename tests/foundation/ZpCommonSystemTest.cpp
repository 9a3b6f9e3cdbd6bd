/*
 * Checks system helpers: GUID text, error texts for socket codes and errno values, unique
 * temporary files, and reading and writing INI profile values.
 */
#include "foundation/ZpCommon.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "platform/ZpSystem.h"

namespace {

namespace fs = std::filesystem;

TEST(ZpSystem, GuidTextsAreLowerCase36AndUnique) {
  std::set<std::string> seen;
  // Lower-case hex in 8-4-4-4-12 groups, with version digit 4 and variant digit 8, 9, a or b.
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  for (int i = 0; i < 200; ++i) {
    std::string g = NewGuidText();
    ASSERT_EQ(g.size(), 36u);
    ASSERT_TRUE(std::regex_match(g, form)) << g;
    seen.insert(g);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(ZpSystem, ErrorTextsForSocketCodesAndErrno) {
  EXPECT_NE(SystemErrorText(10054).find("forcibly closed"), std::string::npos);
  EXPECT_EQ(zp::SocketErrorFromErrno(ECONNRESET), 10054);
  EXPECT_EQ(zp::SocketErrorFromErrno(ECONNREFUSED), 10061);
  EXPECT_FALSE(SystemErrorText(ENOENT).empty());
}

TEST(ZpSystem, TempFileNameCreatesUniqueFilesWithPrefix) {
  // Each call creates the file it names, so two calls give different names.
  std::string a = TempFileName("QDSxyz"), b = TempFileName("QDS");
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
  EXPECT_TRUE(fs::exists(a));
  EXPECT_EQ(fs::path(a).filename().string().substr(0, 3), "QDS");
  fs::remove(a);
  fs::remove(b);
}

TEST(ZpIniFile, ProfileRules) {
  std::string file = TempFileName("ini");
  {
    std::ofstream f(file);
    // Section and key names match regardless of case, spaces around key and value are trimmed,
    // quotes are removed, and a key under another section is not seen.
    f << "; comment\r\n[Other]\r\nServer=wrong\r\n[PARAMS]\r\n  server =  10.0.0.1  \r\nQuoted=\"a b\"\r\n";
  }
  EXPECT_EQ(ReadIniText("Params", "Server", file), "10.0.0.1");
  EXPECT_EQ(ReadIniText("params", "quoted", file), "a b");
  EXPECT_EQ(ReadIniText("Params", "Missing", file), "");
  // A missing file reads as empty text.
  EXPECT_EQ(ReadIniText("Params", "Server", file + ".none"), "");
  EXPECT_TRUE(WriteIniText("Params", "Port", "8686", file));
  // Writing SERVER updates the existing server key rather than adding a second one.
  EXPECT_TRUE(WriteIniText("Params", "SERVER", "10.0.0.2", file));
  EXPECT_TRUE(WriteIniText("New", "Key", std::string(300, 'x'), file));
  EXPECT_EQ(ReadIniText("Params", "Port", file), "8686");
  EXPECT_EQ(ReadIniText("Params", "Server", file), "10.0.0.2");
  EXPECT_EQ(ReadIniText("Other", "Server", file), "wrong");
  // A value of 300 characters reads back as 255.
  EXPECT_EQ(ReadIniText("New", "Key", file).size(), 255u);
  fs::remove(file);
}

}  // namespace
