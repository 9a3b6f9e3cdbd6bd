// zprov-dataset-dump run as a process: JSON for recordset files and compressed datasets, a
// non-zero exit with a message for anything else.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/TzpCompress.h"

namespace fs = std::filesystem;

namespace {

struct DumpResult {
  int exitCode;
  std::string out;
};

DumpResult Dump(const fs::path& file) {
  // Single quotes keep a path with spaces as one shell argument, and 2>&1 merges stderr into out
  // so the failure tests can search the tool's error messages.
  const std::string cmd = std::string(ZPROV_BIN_DIR) + "/zprov-dataset-dump '" + file.string() + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  DumpResult r{-1, {}};
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int status = pclose(p);
  // A child killed by a signal reports -1, the same as a failed launch.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

fs::path TempFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  // The process id in the name keeps concurrent test runs from clobbering each other's files.
  const fs::path p = fs::temp_directory_path() / ("zprov-dump-" + std::to_string(getpid()) + "-" + name);
  // The temporary stream closes at the end of this statement, so the bytes are on disk before Dump
  // runs.
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  return p;
}

}  // namespace

TEST(ZprovDatasetDump, PrintsRecordsetsAndCompressedDatasetsAsJson) {
  const fs::path fixture = fs::path(ZPROV_FIXTURE_DIR) / "ado-recordsets/generated/types_basic.adtg";
  const DumpResult adtg = Dump(fixture);
  EXPECT_EQ(adtg.exitCode, 0) << adtg.out;
  EXPECT_NE(adtg.out.find("{\"name\": \"AMOUNT\", \"type\": \"Currency\""), std::string::npos) << adtg.out;
  EXPECT_NE(adtg.out.find("[1, 1, 1234.56, 3.14159, \"2001-02-03T04:05:06\"]"), std::string::npos)
      << adtg.out;

  TzpDataSet ds;
  TzpDataColumn c;
  c.name = "部门";
  c.size = 10;
  ds.AddColumn(c);
  ds.AppendRow({TzpFieldValue::Text("研发\t\"部\"")});
  const fs::path packed = TempFile("packed.bin", TzpCompress::Compress(ds, TzpRecordsetFormat::Xml));
  const DumpResult compressed = Dump(packed);
  EXPECT_EQ(compressed.exitCode, 0) << compressed.out;
  EXPECT_NE(compressed.out.find("\"source\": \"compressed\""), std::string::npos) << compressed.out;
  EXPECT_NE(compressed.out.find("[\"研发\\u0009\\\"部\\\"\"]"), std::string::npos) << compressed.out;
  fs::remove(packed);
}

TEST(ZprovDatasetDump, FailsWithAMessage) {
  const fs::path junk = TempFile("junk.bin", {0x10, 0x00, 0x00, 0x00, 0x78, 0x9C, 0x01, 0x02});
  const DumpResult bad = Dump(junk);
  // Only a non-zero exit is required; the message check pins down the truncated-stream report.
  EXPECT_NE(bad.exitCode, 0);
  EXPECT_NE(bad.out.find("zlib data ends after 0 of 16 announced bytes"), std::string::npos) << bad.out;
  fs::remove(junk);
  // This path is never created, so the tool's open failure is exercised.
  const DumpResult missing = Dump("/nonexistent/file.adtg");
  EXPECT_NE(missing.exitCode, 0);
  EXPECT_NE(missing.out.find("cannot open"), std::string::npos) << missing.out;
}
