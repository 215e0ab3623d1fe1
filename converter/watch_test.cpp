// quorvapr --watch as its clients see it: the hand-over socket, replies, a second start, and events during a slow job.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "converter/handover.h"
#include "converter/proctest.h"
#include "platform/handover.h"
#include "tests/tempdir.h"
#include "tests/testsupport.h"

namespace {
namespace QUOR_UNITY_ID {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A job that keeps the interpreter busy for about `ms` milliseconds, then prints a page.
std::string SlowJob(int ms) {
  return "%!\nrealtime " + std::to_string(ms) + " add { realtime 1 index ge { exit } if } loop pop showpage\n";
}

struct Client {
  int fd = -1;
  explicit Client(const std::string& socket) { fd = HandoverConnect(socket); }
  ~Client() {
    if (fd >= 0) ::close(fd);
  }
  bool Send(uint32_t tag, const std::vector<uint8_t>& block) { return HandoverSendFrame(fd, tag, block); }
  bool Request(const std::string& input, const std::string& output, int32_t flag = 0) {
    return Send(kRequestTag, EncodeHandoffRecord({flag, input, output}));
  }
  // The next message, or empty after timeoutMs.
  std::vector<uint8_t> Next(int timeoutMs) {
    if (!HandoverWaitReadable(fd, timeoutMs)) return {};
    bool closed = false;
    return HandoverReceive(fd, &closed);
  }
  int32_t Answer(int timeoutMs = 60000) {
    std::vector<uint8_t> m = Next(timeoutMs);
    return m.size() == 4 ? static_cast<int32_t>(GetU32(m.data())) : -99;
  }
  // A reply frame: its record.
  bool Reply(JobHandoffRecord* r, int timeoutMs = 60000) {
    std::vector<uint8_t> m = Next(timeoutMs);
    if (m.size() != 4 + kHandoffRecordBytes || GetU32(m.data()) != kReplyTag) return false;
    return DecodeHandoffRecord(std::vector<uint8_t>(m.begin() + 4, m.end()), r);
  }
};

// A resident copy in its own home, ended at the end of the test.
struct Resident {
  QuorvaprHome& home;
  pid_t pid = -1;
  explicit Resident(QuorvaprHome& h, const std::vector<std::string>& extra = {}) : home(h) {
    std::vector<std::string> args = {"--watch"};
    args.insert(args.end(), extra.begin(), extra.end());
    pid = home.Start(args, home.root);
  }
  bool Ready() {
    for (int i = 0; i < 6000; ++i) {  // a minute while the socket is not there
      Client c(home.Socket());
      if (c.fd >= 0 && c.Request("", "") && c.Answer(1000) == 1) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  QuorvaprRun Stop(int sig = SIGTERM) { return home.Stop(&pid, sig); }
  ~Resident() {
    if (pid > 0) Stop();
  }
};

TEST(QuorvaprWatch, ClientsGetAnswersAndReplies) {
  TempFolder t;
  QuorvaprHome home(t.path + "/home");
  t.Write("a.ps", "showpage\n");
  t.Write("b.ps", "showpage showpage\n");
  Resident q(home);
  ASSERT_TRUE(q.Ready());
  Client c(home.Socket());
  ASSERT_GE(c.fd, 0);
  // The probe: 1 and nothing more.
  ASSERT_TRUE(c.Request("", ""));
  EXPECT_EQ(c.Answer(), 1);
  EXPECT_TRUE(c.Next(1500).empty());
  // One file: 1, then the reply with the paths as sent.
  ASSERT_TRUE(c.Request(t.At("a.ps"), t.At("a.pdf")));
  EXPECT_EQ(c.Answer(), 1);
  ASSERT_TRUE(c.Send(kNudgeTag, {}));
  JobHandoffRecord r;
  ASSERT_TRUE(c.Reply(&r));
  EXPECT_EQ(r.flag, 0);
  EXPECT_EQ(r.input, t.At("a.ps"));
  EXPECT_EQ(r.output, t.At("a.pdf"));
  EXPECT_EQ(PdfPages(t.At("a.pdf")), 1);
  // Two names: two replies.
  ASSERT_TRUE(c.Request(t.At("a.ps") + " " + t.At("b.ps"), ""));
  EXPECT_EQ(c.Answer(), 1);
  JobHandoffRecord r1, r2;
  ASSERT_TRUE(c.Reply(&r1));
  ASSERT_TRUE(c.Reply(&r2));
  EXPECT_EQ(r1.input, t.At("a.ps"));
  EXPECT_EQ(r2.input, t.At("b.ps"));
  EXPECT_EQ(r2.output, t.At("b.pdf"));
  EXPECT_EQ(r2.flag, 0);
  EXPECT_EQ(PdfPages(t.At("b.pdf")), 2);
  // A missing file: 1 and no reply.
  ASSERT_TRUE(c.Request(t.At("nothere.ps"), ""));
  EXPECT_EQ(c.Answer(), 1);
  EXPECT_TRUE(c.Next(1500).empty());
  // A failed job: the reply says -1.
  t.Write("bad.ps", "foo\n");
  ASSERT_TRUE(c.Request(t.At("bad.ps"), ""));
  EXPECT_EQ(c.Answer(), 1);
  ASSERT_TRUE(c.Reply(&r));
  EXPECT_EQ(r.flag, -1);
  // The reply tag, a short block and an unterminated path: 0.
  ASSERT_TRUE(c.Send(kReplyTag, EncodeHandoffRecord({0, t.At("a.ps"), ""})));
  EXPECT_EQ(c.Answer(), 0);
  std::vector<uint8_t> shortBlock = EncodeHandoffRecord({0, t.At("a.ps"), ""});
  shortBlock.resize(524);
  ASSERT_TRUE(c.Send(kRequestTag, shortBlock));
  EXPECT_EQ(c.Answer(), 0);
  std::vector<uint8_t> unterminated = EncodeHandoffRecord({0, t.At("a.ps"), ""});
  std::fill(unterminated.begin() + 4 + 4096, unterminated.end(), 'x');
  ASSERT_TRUE(c.Send(kRequestTag, unterminated));
  EXPECT_EQ(c.Answer(), 0);
  EXPECT_TRUE(c.Next(1500).empty());
  QuorvaprRun end = q.Stop();
  EXPECT_EQ(end.status, 143) << end.err;
}

TEST(QuorvaprWatch, ASecondStartHandsItsFileOver) {
  TempFolder t;
  QuorvaprHome home(t.path + "/home");
  t.Write("second.ps", "showpage\n");
  Resident q(home);
  ASSERT_TRUE(q.Ready());
  QuorvaprRun second = home.Run({"--watch", "second.ps"}, t.path);
  EXPECT_EQ(second.status, 0) << second.err;
  for (int i = 0; i < 600 && PdfPages(t.At("second.pdf")) != 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(PdfPages(t.At("second.pdf")), 1);
  // Without names a second start only ends.
  EXPECT_EQ(home.Run({"--watch"}, t.path).status, 0);
}

// pdfinfo's page count of a PDF whose name no shell quoting need carry: it is read through a plain second name.
int PagesOfOddName(const TempFolder& t, const std::string& pdf) {
  std::string plain = t.At("plain-name.pdf");
  ::unlink(plain.c_str());
  if (::link(pdf.c_str(), plain.c_str()) != 0) return -1;
  int pages = PdfPages(plain);
  ::unlink(plain.c_str());
  return pages;
}

// Names with blanks, commas, quotes and line feeds cross whole: in a names
// request (each answered by its own reply) and from a second start.
TEST(QuorvaprWatch, NamesCrossWhole) {
  TempFolder t;
  QuorvaprHome home(t.path + "/home");
  const std::vector<std::string> stems = {"a,b", "say \"hi\", it's", "new\nline", "two  blanks"};
  std::vector<std::string> names;
  for (const auto& s : stems) {
    t.Write(s + ".ps", "showpage\n");
    names.push_back(t.At(s + ".ps"));
  }
  Resident q(home);
  ASSERT_TRUE(q.Ready());
  Client c(home.Socket());
  std::vector<uint8_t> block;
  ASSERT_TRUE(EncodeNamesRequest({0, names, ""}, &block));
  ASSERT_TRUE(c.Send(kNamesRequestTag, block));
  EXPECT_EQ(c.Answer(), 1);
  ASSERT_TRUE(c.Send(kNudgeTag, {}));
  for (size_t i = 0; i < stems.size(); ++i) {
    JobHandoffRecord r;
    ASSERT_TRUE(c.Reply(&r)) << stems[i];
    EXPECT_EQ(r.flag, 0) << stems[i];
    EXPECT_EQ(r.input, names[i]);
    EXPECT_EQ(r.output, t.At(stems[i] + ".pdf"));
    EXPECT_EQ(PagesOfOddName(t, r.output), 1) << stems[i];
  }
  // A names request that is no record: 0, nothing queued.
  block.pop_back();
  ASSERT_TRUE(c.Send(kNamesRequestTag, block));
  EXPECT_EQ(c.Answer(), 0);

  // A second start hands its names over as a name list.
  for (const auto& s : stems) ::unlink(t.At(s + ".pdf").c_str());
  std::vector<std::string> args = {"--watch"};
  args.insert(args.end(), names.begin(), names.end());
  QuorvaprRun second = home.Run(args, t.path);
  EXPECT_EQ(second.status, 0) << second.err;
  // Each is done once the running copy tells the end of its second job.
  auto doneTwice = [&](const std::string& name) {
    const std::string err = home.Err(q.pid), line = "quorvapr: done: " + name + " -> ";
    int n = 0;
    for (size_t at = err.find(line); at != std::string::npos; at = err.find(line, at + 1)) ++n;
    return n >= 2;
  };
  for (size_t k = 0; k < stems.size(); ++k) {
    for (int i = 0; i < 600 && !doneTwice(names[k]); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(doneTwice(names[k])) << stems[k] << "\n" << home.Err(q.pid);
    EXPECT_EQ(PagesOfOddName(t, t.At(stems[k] + ".pdf")), 1) << stems[k];
  }
}

// A submitter that went away gets no reply; the job still runs and the receiver goes on.
TEST(QuorvaprWatch, ASubmitterThatLeftIsNoTrouble) {
  TempFolder t;
  QuorvaprHome home(t.path + "/home");
  t.Write("a.ps", "showpage\n");
  Resident q(home);
  ASSERT_TRUE(q.Ready());
  {
    Client gone(home.Socket());
    ASSERT_TRUE(gone.Request(t.At("a.ps"), ""));
    ASSERT_EQ(gone.Answer(), 1);
    ASSERT_TRUE(gone.Send(kNudgeTag, {}));
    // A frame too short for a tag.
    ASSERT_TRUE(gone.Send(0, {}));
  }
  for (int i = 0; i < 600 && PdfPages(t.At("a.pdf")) != 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(PdfPages(t.At("a.pdf")), 1);
  Client c(home.Socket());
  ASSERT_TRUE(c.Request("", ""));
  EXPECT_EQ(c.Answer(), 1);
  // A message of two bytes is no frame: 0.
  ASSERT_EQ(::send(c.fd, "ab", 2, 0), 2);
  EXPECT_EQ(c.Answer(), 0);
}

// A resident copy that was killed leaves its lock and socket file behind; the next one takes over.
TEST(QuorvaprWatch, AKilledCopyIsReplaced) {
  TempFolder t;
  QuorvaprHome home(t.path + "/home");
  t.Write("a.ps", "showpage\n");
  {
    Resident first(home);
    ASSERT_TRUE(first.Ready());
    EXPECT_EQ(first.Stop(SIGKILL).status, 128 + SIGKILL);
  }
  Resident second(home);
  ASSERT_TRUE(second.Ready());
  Client c(home.Socket());
  ASSERT_TRUE(c.Request(t.At("a.ps"), ""));
  EXPECT_EQ(c.Answer(), 1);
  ASSERT_TRUE(c.Send(kNudgeTag, {}));
  JobHandoffRecord r;
  ASSERT_TRUE(c.Reply(&r));
  EXPECT_EQ(r.flag, 0);
  EXPECT_EQ(PdfPages(t.At("a.pdf")), 1);
}

// -q alone: nothing queued, the program ends at its first idle tick.
TEST(QuorvaprWatch, QuitWhenIdleEndsAtTheFirstIdleTick) {
  TempFolder t;
  QuorvaprHome home(t.path + "/home");
  t.Write("a.ps", "showpage\n");
  QuorvaprRun r = home.Run({"--watch", "-q", "a.ps"}, t.path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(PdfPages(t.At("a.pdf")), 1);
  EXPECT_FALSE(t.Exists("home/run/quorinth/quorvapr.sock"));
}

// Events that arrive while a slow job runs are served inside its poll, and none of them starts a second job.
TEST(QuorvaprWatch, EventsDuringASlowJobNeverStartASecondJob) {
  TempFolder t;
  QuorvaprHome home(t.path + "/home");
  t.Write("slow.ps", SlowJob(3000));
  t.Write("quick.ps", "showpage\n");
  Resident q(home);
  ASSERT_TRUE(q.Ready());
  Client c(home.Socket());
  ASSERT_TRUE(c.Request(t.At("slow.ps"), ""));
  ASSERT_EQ(c.Answer(), 1);
  ASSERT_TRUE(c.Send(kNudgeTag, {}));
  // Running, however long its start took.
  for (int i = 0; i < 1200 && !Has(ReadHostFile(home.MessagesLog()), "Vaprilling: slow.ps"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(Has(ReadHostFile(home.MessagesLog()), "Vaprilling: slow.ps"));
  // A hand-over during the job is answered at once, though it queues.
  auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(c.Request(t.At("quick.ps"), ""));
  EXPECT_EQ(c.Answer(), 1);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count(), 0.5);
  // A nudge and the second's timer ticks during the job.
  ASSERT_TRUE(c.Send(kNudgeTag, {}));
  JobHandoffRecord first, second;
  ASSERT_TRUE(c.Reply(&first));
  ASSERT_TRUE(c.Reply(&second));
  EXPECT_EQ(first.input, t.At("slow.ps"));
  EXPECT_EQ(first.flag, 0);
  EXPECT_EQ(second.input, t.At("quick.ps"));
  EXPECT_EQ(second.flag, 0);
  q.Stop();
  // The log shows the quick job only after the slow one ended.
  std::string log = ReadHostFile(home.MessagesLog());
  size_t slowEnd = log.find("**** End of Job ****", log.find("Vaprilling: slow.ps"));
  size_t quickStart = log.find("Vaprilling: quick.ps");
  ASSERT_NE(slowEnd, std::string::npos);
  ASSERT_NE(quickStart, std::string::npos);
  EXPECT_LT(slowEnd, quickStart);
}

// The resident copy's queue holds 250 handed-over files while a job runs; the
// 251st is refused with the full-queue message, and the 250 all convert.
TEST(QuorvaprWatch, TheQueueHolds250HandedOverFiles) {
  TempFolder t;
  QuorvaprHome home(t.path + "/home");
  // Runs until the file "go" beside it is there (a minute at most).
  t.Write("hold.ps", "%!\nrealtime 60000 add { (" + t.At("go") +
                         ") status { pop pop pop pop exit } if realtime 1 index ge { exit } if } loop pop showpage\n");
  std::vector<std::string> names = {"--watch"};
  for (int i = 1; i <= 251; ++i) {
    t.Write("f" + std::to_string(i) + ".ps", "showpage\n");
    if (i <= 250) names.push_back("f" + std::to_string(i) + ".ps");
  }
  Resident q(home);
  ASSERT_TRUE(q.Ready());
  Client c(home.Socket());
  ASSERT_TRUE(c.Request(t.At("hold.ps"), ""));
  ASSERT_EQ(c.Answer(), 1);
  ASSERT_TRUE(c.Send(kNudgeTag, {}));
  // Off the queue and running.
  for (int i = 0; i < 1200 && !Has(ReadHostFile(home.MessagesLog()), "Vaprilling: hold.ps"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(Has(ReadHostFile(home.MessagesLog()), "Vaprilling: hold.ps"));
  EXPECT_EQ(home.Run(names, t.path).status, 0);
  // The 251st is refused, and the second start says so.
  QuorvaprRun refused = home.Run({"--watch", "f251.ps"}, t.path);
  EXPECT_NE(refused.status, 0);
  EXPECT_TRUE(Has(refused.err, "the running copy did not take the files")) << refused.err;
  t.Write("go", "");
  for (int i = 0; i < 1200 && PdfPages(t.At("f250.pdf")) != 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  QuorvaprRun r = q.Stop();
  EXPECT_TRUE(Has(r.err, "There are already 250 files in the queue.  Please try again later.")) << r.err;
  EXPECT_EQ(PdfPages(t.At("hold.pdf")), 1);
  for (int i = 1; i <= 250; ++i) EXPECT_EQ(PdfPages(t.At("f" + std::to_string(i) + ".pdf")), 1) << i;
  EXPECT_FALSE(t.Exists("f251.pdf"));
}

// A signal or a close (SIGTERM) during a slow job stops it; the queued job never starts.
TEST(QuorvaprWatch, ASignalOrACloseDuringASlowJobEndsTheProgram) {
  for (int sig : {SIGINT, SIGTERM}) {
    TempFolder t;
    QuorvaprHome home(t.path + "/home");
    t.Write("slow.ps", SlowJob(20000));
    t.Write("quick.ps", "showpage\n");
    Resident q(home);
    ASSERT_TRUE(q.Ready());
    Client c(home.Socket());
    ASSERT_TRUE(c.Request(t.At("slow.ps") + " " + t.At("quick.ps"), ""));
    ASSERT_EQ(c.Answer(), 1);
    ASSERT_TRUE(c.Send(kNudgeTag, {}));
    // Running, however long its start took.
    for (int i = 0; i < 1200 && !Has(ReadHostFile(home.MessagesLog()), "Vaprilling: slow.ps"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(Has(ReadHostFile(home.MessagesLog()), "Vaprilling: slow.ps"));
    auto sent = std::chrono::steady_clock::now();
    QuorvaprRun r = q.Stop(sig);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count(), 2.0);
    EXPECT_EQ(r.status, sig == SIGINT ? 130 : 143);
    JobHandoffRecord reply;
    ASSERT_TRUE(c.Reply(&reply, 1000));
    EXPECT_EQ(reply.flag, -1);
    EXPECT_FALSE(t.Exists("slow.pdf"));
    EXPECT_FALSE(t.Exists("quick.pdf"));
    std::string log = ReadHostFile(home.MessagesLog());
    EXPECT_TRUE(Has(log, "User requested job termination..."));
    EXPECT_FALSE(Has(log, "Vaprilling: quick.ps"));
  }
}

// A peer of another user is answered 0 and its request never queued.
TEST(QuorvaprWatch, PeersOfAnotherUserGetZero) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  TempFolder t;
  QuorvaprHome home(t.path + "/home");
  t.Write("a.ps", "showpage\n");
  ::chmod(t.path.c_str(), 0755);
  ::chmod(t.At("a.ps").c_str(), 0644);
  Resident q(home);
  ASSERT_TRUE(q.Ready());
  // Open the way to the socket for the other user.
  for (const auto& d : {home.root, home.runtime, home.runtime + "/quorinth"}) ::chmod(d.c_str(), 0755);
  ::chmod(home.Socket().c_str(), 0666);
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    int32_t answer = -98;
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
      Client c(home.Socket());
      if (c.fd < 0)
        answer = -97;
      else if (c.Request(t.At("a.ps"), t.At("a.pdf")))
        answer = c.Answer(60000);
    }
    ssize_t ignored = ::write(pipeFds[1], &answer, sizeof answer);
    (void)ignored;
    _exit(0);
  }
  ::close(pipeFds[1]);
  int32_t answer = -1;
  ASSERT_EQ(::read(pipeFds[0], &answer, sizeof answer), static_cast<ssize_t>(sizeof answer));
  ::close(pipeFds[0]);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(answer, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_FALSE(t.Exists("a.pdf"));
}

}  // namespace QUOR_UNITY_ID
}  // namespace
