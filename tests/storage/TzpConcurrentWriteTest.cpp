// Two programs of one account share ClientData.db: concurrent writers wait for each other
// (write-ahead log, busy time-out) and lose nothing.
#include <sys/wait.h>
#include <unistd.h>

#include "ZpClientDataFixture.h"

namespace {

constexpr int kWriters = 2;
constexpr int kMessagesPerWriter = 300;

// Child process body: its own connection, many short write transactions. Exit code 0 on success.
int WriteMany(const TzpClientConfig& config, int writer) {
  try {
    TzpMemorySecretStore secrets;
    TzpGlobalVars globals;
    globals.SetUserID("me");
    TzpClientData data(config, secrets);
    data.AttachGlobals(&globals);
    TzpEnhanceStream content;
    content.WriteText("from writer " + std::to_string(writer));
    for (int i = 0; i < kMessagesPerWriter; ++i) {
      data.SaveReceivedMsg(std::to_string(writer) + "-" + std::to_string(i), "peer", content);
      data.IncFaceUse("shared");
      data.SetParam("last" + std::to_string(writer), std::to_string(i));
    }
    return 0;
  } catch (const std::exception& e) {
    fprintf(stderr, "writer %d: %s\n", writer, e.what());
    return 1;
  }
}

using TzpConcurrentWriteTest = ZpClientDataTest;

TEST_F(TzpConcurrentWriteTest, TwoProcessesLoseNothing) {
  data.reset();  // the children open their own connections
  // The children start writing together: each waits until the parent closes the pipe.
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(gate[1]);
      char c;
      while (read(gate[0], &c, 1) > 0) {
      }
      _exit(WriteMany(config, w));
    }
    children.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer failed, status " << status;
  }
  EXPECT_EQ(QueryInt(DataFile(), "SELECT count(*) FROM tbMsg"), kWriters * kMessagesPerWriter);
  EXPECT_EQ(QueryInt(DataFile(), "SELECT count(DISTINCT msgID) FROM tbMsg"), kWriters * kMessagesPerWriter);
  EXPECT_EQ(QueryInt(DataFile(), "SELECT count(*) FROM tbUserFace"), 1);
  EXPECT_EQ(QueryInt(DataFile(), "SELECT useTimes FROM tbUserFace"), kWriters * kMessagesPerWriter);
  EXPECT_EQ(QueryInt(DataFile(), "SELECT count(*) FROM tbParam"), kWriters);
}

}  // namespace
