// The hand-over socket: frames keep their bounds, answers are int32s, peers are checked.
#include "platform/handover.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/tempdir.h"

namespace {

TEST(HandoverSocket, FramesAndAnswersCrossWhole) {
  TempFolder t;
  std::string path = t.At("s.sock");
  int listenFd = HandoverListen(path);
  ASSERT_GE(listenFd, 0);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  int client = HandoverConnect(path);
  ASSERT_GE(client, 0);
  int server = HandoverAccept(listenFd);
  ASSERT_GE(server, 0);
  EXPECT_TRUE(HandoverPeerIsOwnUser(server));
  std::vector<uint8_t> block(8196, 7);
  ASSERT_TRUE(HandoverSendFrame(client, 0x44696E73, block));
  ASSERT_TRUE(HandoverSendFrame(client, 0x6B636974, {}));
  ASSERT_TRUE(HandoverWaitReadable(server, 1000));
  bool closed = true;
  std::vector<uint8_t> m = HandoverReceive(server, &closed);
  EXPECT_FALSE(closed);
  ASSERT_EQ(m.size(), 8200u);
  EXPECT_EQ(GetU32(m.data()), 0x44696E73u);
  m = HandoverReceive(server, &closed);
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(GetU32(m.data()), 0x6B636974u);
  // Nothing there: no message, the connection stays.
  m = HandoverReceive(server, &closed);
  EXPECT_TRUE(m.empty());
  EXPECT_FALSE(closed);
  ASSERT_TRUE(HandoverSendAnswer(server, -1));
  m = HandoverReceive(client, &closed);
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(static_cast<int32_t>(GetU32(m.data())), -1);
  EXPECT_FALSE(HandoverWaitReadable(client, 50));
  // A client that never reads cannot stall the receiver.
  int sent = 0;
  while (sent < 100000 && HandoverSendAnswer(server, sent)) ++sent;
  EXPECT_LT(sent, 100000);
  ::close(client);
  m = HandoverReceive(server, &closed);
  EXPECT_TRUE(closed);
  ::close(server);
  ::close(listenFd);
  // A stale socket file is replaced by the next listener.
  int again = HandoverListen(path);
  EXPECT_GE(again, 0);
  ::close(again);
  EXPECT_EQ(HandoverConnect(t.At("none.sock")), -1);
}

}  // namespace
