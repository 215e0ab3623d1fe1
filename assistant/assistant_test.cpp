// vaprwatch against a real quorvapr: ticks driven by the test, private XDG folders.
#include "assistant/assistant.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "assistant/printfile.h"
#include "platform/eventloop.h"
#include "platform/handover.h"
#include "quorinth/version.h"
#include "tests/envscope.h"
#include "tests/tempdir.h"
#include "tests/testsupport.h"

namespace {

const char* const kBudget = "%!PS-Adobe-3.0\n%%Title: Report - Budget 1997.doc\n%%EndComments\nshowpage\n%%EOF\n";

// pdfinfo's page count, or -1; the path goes as its argument, whatever it holds.
int PdfPages(const std::string& pdf) {
  int out[2];
  if (::pipe(out) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::close(out[0]);
    ::execlp("pdfinfo", "pdfinfo", pdf.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(out[1]);
  std::string text;
  char b[4096];
  for (ssize_t n; (n = ::read(out[0], b, sizeof b)) > 0;) text.append(b, static_cast<size_t>(n));
  ::close(out[0]);
  int st = 0;
  ::waitpid(pid, &st, 0);
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return -1;
  size_t at = text.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 6);
}

// Private folders for vaprwatch and the quorvapr it starts; ends that quorvapr afterwards.
class AssistantRun : public ::testing::Test {
 protected:
  void SetUp() override {
    static bool loop = (EventLoopInit(), true);
    (void)loop;
    for (const char* d : {"config/quorinth", "state", "cache", "run", "data", "tmp"}) t_.MakeFolder(d);
    ::chmod(t_.At("run").c_str(), 0700);
    env_.Set("XDG_CONFIG_HOME", t_.At("config"));
    env_.Set("XDG_STATE_HOME", t_.At("state"));
    env_.Set("XDG_CACHE_HOME", t_.At("cache"));
    env_.Set("XDG_RUNTIME_DIR", t_.At("run"));
    env_.Set("XDG_DATA_HOME", t_.At("data"));
    env_.Set("TMPDIR", t_.At("tmp"));
    Assistant() = AssistantState{};
    Assistant().converterPath = BuildDir() + "/bin/quorvapr";
    ResetAssistantSettings();
  }
  void TearDown() override {
    AssistantState& a = Assistant();
    if (a.connection >= 0) {
      ucred c{};
      socklen_t n = sizeof c;
      if (::getsockopt(a.connection, SOL_SOCKET, SO_PEERCRED, &c, &n) == 0 && c.pid > 0 && c.pid != ::getpid()) {
        ::kill(c.pid, SIGTERM);
        for (int i = 0; i < 500 && ::kill(c.pid, 0) == 0; ++i) ::usleep(20000);
      }
    }
    ForgetConverter();
    Assistant() = AssistantState{};
  }
  void Settings(const std::string& text) { t_.Write("config/quorinth/vaprwatch.conf", "[vaprwatch]\n" + text); }
  bool SetUpHere() {
    std::string why;
    bool ok = SetUpAssistant(t_.At("run/quorinth"), &why);
    EXPECT_TRUE(ok) << why;
    return ok;
  }
  std::string Spool(const std::string& name = "") const {
    return t_.At("data/quorinth/spool") + (name.empty() ? "" : "/" + name);
  }
  // Serves the loop until the condition holds (at most 60 s).
  bool PumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 3000; ++i) {
      EventLoopPumpPending();
      if (done()) return true;
      ::usleep(20000);
    }
    return false;
  }
  void WriteAged(const std::string& path, const std::string& bytes, time_t secondsAgo) {
    t_.Write(path.substr(t_.path.size() + 1), bytes);
    timespec times[2] = {{time(nullptr) - secondsAgo, 0}, {time(nullptr) - secondsAgo, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  }
  // The folders' environment is put back when the case ends: the next case's
  // folder is made where TMPDIR pointed before, not in this case's removed one.
  EnvScope env_;
  TempFolder t_;
};

// Not running at first: the tick starts quorvapr, hands the file over, and the reply removes it.
TEST_F(AssistantRun, PrintFileBecomesItsTitlesPDFAndGoes) {
  ASSERT_TRUE(SetUpHere());
  struct stat st;
  ASSERT_EQ(::stat(Spool().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  WriteAged(Spool("report.ps"), kBudget, 10);
  EXPECT_FALSE(::access(t_.At("run/quorinth/quorvapr.sock").c_str(), F_OK) == 0);
  AssistantTimerTick();
  AssistantState& a = Assistant();
  ASSERT_GE(a.connection, 0) << "quorvapr was not started";
  EXPECT_TRUE(a.awaitingReply);
  EXPECT_EQ(a.awaited, Spool("report.ps"));
  ASSERT_TRUE(PumpUntil([&] { return !a.awaitingReply; }));
  EXPECT_EQ(PdfPages(Spool("Budget.pdf")), 1);
  EXPECT_FALSE(t_.Exists("data/quorinth/spool/report.ps"));
  EXPECT_FALSE(a.ended);
}

// Without "%%EOF" a file goes at the second tick that finds it the same size.
TEST_F(AssistantRun, UnendedFileGoesAtTheSecondTickOfEqualSize) {
  ASSERT_TRUE(SetUpHere());
  WriteAged(Spool("open.ps"), "%!PS\nshowpage\n% and no end mark\n", 10);
  AssistantState& a = Assistant();
  AssistantTimerTick();
  EXPECT_FALSE(a.awaitingReply);
  EXPECT_LT(a.connection, 0);  // nothing to hand over yet: not started
  WriteAged(Spool("open.ps"), "%!PS\nshowpage\n% and no end mark, longer\n", 10);
  AssistantTimerTick();
  EXPECT_FALSE(a.awaitingReply);
  AssistantTimerTick();
  ASSERT_TRUE(a.awaitingReply);
  ASSERT_TRUE(PumpUntil([&] { return !a.awaitingReply; }));
  EXPECT_EQ(PdfPages(Spool("open.pdf")), 1);
  EXPECT_FALSE(t_.Exists("data/quorinth/spool/open.ps"));
}

// Of two print files the newer waits for the older one's reply; a failing one is kept as NAME.failed.
TEST_F(AssistantRun, OneAtATimeAndFailuresKept) {
  ASSERT_TRUE(SetUpHere());
  WriteAged(Spool("first.ps"), "%!PS\n%%Title: bad\nnosuchoperator\n%%EOF\n", 30);
  WriteAged(Spool("second.ps"), kBudget, 20);
  AssistantState& a = Assistant();
  AssistantTimerTick();
  ASSERT_TRUE(a.awaitingReply);
  EXPECT_EQ(a.awaited, Spool("first.ps"));
  AssistantTimerTick();  // still waiting: the second is not looked at
  EXPECT_EQ(a.awaited, Spool("first.ps"));
  ASSERT_TRUE(PumpUntil([&] { return !a.awaitingReply; }));
  EXPECT_TRUE(t_.Exists("data/quorinth/spool/first.ps.failed"));
  EXPECT_FALSE(t_.Exists("data/quorinth/spool/first.ps"));
  EXPECT_TRUE(t_.Exists("data/quorinth/spool/second.ps"));
  EXPECT_FALSE(t_.Exists("data/quorinth/spool/Budget.pdf"));
  AssistantTimerTick();
  ASSERT_TRUE(a.awaitingReply);
  EXPECT_EQ(a.awaited, Spool("second.ps"));
  ASSERT_TRUE(PumpUntil([&] { return !a.awaitingReply; }));
  EXPECT_EQ(PdfPages(Spool("Budget.pdf")), 1);
  EXPECT_FALSE(t_.Exists("data/quorinth/spool/second.ps"));
  // A later failure of the same name keeps the first one's.
  WriteAged(Spool("first.ps"), "%!PS\nnosuchoperator\n%%EOF\n", 10);
  AssistantTimerTick();
  ASSERT_TRUE(PumpUntil([&] { return !a.awaitingReply; }));
  EXPECT_TRUE(t_.Exists("data/quorinth/spool/first.ps.failed"));
  EXPECT_TRUE(t_.Exists("data/quorinth/spool/first.ps.2.failed"));
}

// A failing print file whose name leaves no room for ".failed" is kept under
// a shortened name, once, instead of being reported again at every tick.
TEST_F(AssistantRun, AFailingPrintFileOfTheLongestNameIsKept) {
  ASSERT_TRUE(SetUpHere());
  const std::string name = std::string(247, 'n') + "\xC3\xA9.ps";  // 252 bytes, an "é" where the cut falls
  WriteAged(Spool(name), "%!PS\nnosuchoperator\n%%EOF\n", 30);
  AssistantState& a = Assistant();
  AssistantTimerTick();
  ASSERT_TRUE(a.awaitingReply);
  ASSERT_TRUE(PumpUntil([&] { return !a.awaitingReply; }));
  EXPECT_FALSE(t_.Exists("data/quorinth/spool/" + name));
  // At most 248 bytes and the suffix: the cut does not split the two bytes of "é".
  EXPECT_TRUE(t_.Exists("data/quorinth/spool/" + std::string(247, 'n') + ".failed"));
  AssistantTimerTick();
  EXPECT_FALSE(a.awaitingReply);
}

// The viewer gets one argument, the PDF path, with its blank and quotes as they are.
TEST_F(AssistantRun, ViewerGetsThePDFPathAsItsOneArgument) {
  std::string script = t_.At("viewer.sh");
  t_.Write("viewer.sh", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"" + t_.At("viewed.tmp") + "\"\nmv \"" +
                            t_.At("viewed.tmp") + "\" \"" + t_.At("viewed") + "\"\n");
  ::chmod(script.c_str(), 0700);
  std::string spool = t_.At("my spool");
  Settings("ViewPDF=1\nViewer=" + script + "\nSpoolFolders=" + spool + "\n");
  ASSERT_TRUE(SetUpHere());
  WriteAged(spool + "/job.ps", "%!PS\n%%Title: Bob's \"x\" - it's\"q.doc\nshowpage\n%%EOF\n", 10);
  AssistantState& a = Assistant();
  AssistantTimerTick();
  ASSERT_TRUE(a.awaitingReply);
  ASSERT_TRUE(PumpUntil([&] { return !a.awaitingReply && t_.Exists("viewed"); }));
  std::string pdf = spool + "/it's\"q.pdf";
  EXPECT_EQ(ReadHostFile(pdf).substr(0, 5), "%PDF-");
  EXPECT_EQ(t_.Read("viewed"), "1\n" + pdf + "\n");
}

// ExitVapriller starts quorvapr with -q: it takes the file and ends when idle.
TEST_F(AssistantRun, ExitVaprillerStartsAConverterThatEndsWhenIdle) {
  Settings("ExitVapriller=1\n");
  ASSERT_TRUE(SetUpHere());
  WriteAged(Spool("report.ps"), kBudget, 10);
  AssistantState& a = Assistant();
  AssistantTimerTick();
  ASSERT_TRUE(a.awaitingReply);
  ASSERT_TRUE(PumpUntil([&] { return !a.awaitingReply; }));
  EXPECT_EQ(PdfPages(Spool("Budget.pdf")), 1);
  EXPECT_FALSE(t_.Exists("data/quorinth/spool/report.ps"));
  // It ends: the connection closes and its socket goes.
  EXPECT_TRUE(PumpUntil([&] { return a.connection < 0 && !t_.Exists("run/quorinth/quorvapr.sock"); }));
}

// A stand-in receiver on the socket: answers probes as told, takes requests, notes every frame.
class FakeReceiver {
 public:
  explicit FakeReceiver(const std::string& path) : listen_(HandoverListen(path)) {
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeReceiver() {
    stop_ = true;
    thread_.join();
    ::close(listen_);
  }
  std::atomic<int32_t> probeAnswer{0};
  std::vector<std::string> Frames() {
    std::lock_guard<std::mutex> g(mutex_);
    return frames_;
  }

 private:
  void Serve() {
    int fd = -1;
    while (!stop_) {
      if (fd < 0) {
        if (HandoverWaitReadable(listen_, 20)) fd = HandoverAccept(listen_);
        continue;
      }
      if (!HandoverWaitReadable(fd, 20)) continue;
      bool closed = false;
      std::vector<uint8_t> m = HandoverReceive(fd, &closed);
      if (closed) {
        ::close(fd);
        fd = -1;
        continue;
      }
      if (m.size() < 4) continue;
      uint32_t tag = GetU32(m.data());
      std::string note;
      int32_t answer = -2;
      JobHandoffRecord r;
      NamesRequest names;
      if (tag == kNudgeTag) {
        note = "nudge";
      } else if (tag == kNamesRequestTag && DecodeNamesRequest(std::vector<uint8_t>(m.begin() + 4, m.end()), &names)) {
        note = std::to_string(names.flag) + " names";
        for (const auto& n : names.names) note += " [" + n + "]";
        note += " " + names.output;
        answer = 1;
      } else if (tag == kRequestTag && DecodeHandoffRecord(std::vector<uint8_t>(m.begin() + 4, m.end()), &r)) {
        note = r.input.empty() ? "probe" : std::to_string(r.flag) + " " + r.input + " " + r.output;
        answer = r.input.empty() ? probeAnswer.load() : 1;
      }
      {
        std::lock_guard<std::mutex> g(mutex_);
        frames_.push_back(note);
      }
      if (answer != -2) HandoverSendAnswer(fd, answer);
    }
    if (fd >= 0) ::close(fd);
  }
  int listen_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> frames_;
};

// Named files wait while the probe is refused, then go with their PDF paths, each whole in a names request and nudged.
TEST_F(AssistantRun, NamedFilesWaitForTheReceiver) {
  Settings("AskForDest=1\n");
  ASSERT_TRUE(SetUpHere());
  t_.MakeFolder("run/quorinth");
  ::chmod(t_.At("run/quorinth").c_str(), 0700);
  FakeReceiver fake(t_.At("run/quorinth/quorvapr.sock"));
  t_.Write("in here/a.ps", "%!PS\n");
  OnDropFiles({t_.At("in here/a.ps"), t_.At("bad\"name.ps")}, 2);
  AssistantState& a = Assistant();
  ASSERT_EQ(a.queuedDrops.size(), 1u);
  EXPECT_EQ(a.queuedDrops[0].names.size(), 2u);
  AssistantTimerTick();
  EXPECT_EQ(a.queuedDrops.size(), 1u);
  fake.probeAnswer = 1;
  AssistantTimerTick();
  EXPECT_TRUE(a.queuedDrops.empty());
  ASSERT_TRUE(PumpUntil([&] { return fake.Frames().size() >= 7; }));
  std::vector<std::string> want = {"probe",
                                   "probe",
                                   "probe",
                                   "2 names [" + t_.At("in here/a.ps") + "] " + t_.At("in here/a.pdf"),
                                   "nudge",
                                   "2 names [" + t_.At("bad\"name.ps") + "] " + t_.At("bad\"name.pdf"),
                                   "nudge"};
  EXPECT_EQ(fake.Frames(), want);
  EXPECT_FALSE(a.awaitingReply);
}

// A file in a watched folder's "in" (any case) starts quorvapr; an empty one does not.
TEST_F(AssistantRun, WatchedFolderInputStartsTheConverter) {
  t_.MakeFolder("w1/in");
  t_.MakeFolder("w2/In");
  const struct {
    const char* form;
    std::string list;
  } forms[] = {
      // As quorvapr writes it: the folders joined by "|".
      {"joined", t_.At("w1") + "|" + t_.At("w2")},
      // As earlier versions wrote it: 4096-byte slots, every NUL but the last a "|".
      {"padded", t_.At("w1") + std::string(4096 - t_.At("w1").size(), '|') + t_.At("w2") +
                     std::string(4096 - t_.At("w2").size() - 1, '|')},
  };
  for (const auto& f : forms) {
    t_.Write("config/quorinth/quorvapr.conf",
             "[WatchedFolderOptions]\nWatchedFoldersList=" + f.list + "\nWatchedFoldersListLength=2\n");
    ResetAssistantSettings();
    AssistantOptions o;
    ReadAssistantSettings(&o);
    EXPECT_EQ(o.watchedFolders, (std::vector<std::string>{t_.At("w1"), t_.At("w2")})) << f.form;
  }
  ASSERT_TRUE(SetUpHere());
  AssistantState& a = Assistant();
  EXPECT_EQ(a.options.watchedFolders, (std::vector<std::string>{t_.At("w1"), t_.At("w2")}));
  AssistantTimerTick();
  EXPECT_LT(a.connection, 0);
  t_.Write("w2/In/job.ps", "%!PS\n");
  AssistantTimerTick();
  EXPECT_GE(a.connection, 0);
  EXPECT_FALSE(a.awaitingReply);
}

// A reply that is not to the awaited print file deletes nothing; a closed connection ends the wait.
TEST_F(AssistantRun, OnlyTheAwaitedReplyDeletes) {
  ASSERT_TRUE(SetUpHere());
  WriteAged(Spool("keep.ps"), "x", 10);
  AssistantState& a = Assistant();
  a.awaitingReply = true;
  a.awaited = Spool("other.ps");
  OnJobReply({0, Spool("keep.ps"), Spool("keep.pdf")});
  EXPECT_TRUE(t_.Exists("data/quorinth/spool/keep.ps"));
  EXPECT_TRUE(a.awaitingReply);
  // The awaited file outside the spool folders stays too.
  t_.Write("elsewhere/keep.ps", "x");
  a.awaited = t_.At("elsewhere/keep.ps");
  OnJobReply({0, t_.At("elsewhere/keep.ps"), ""});
  EXPECT_TRUE(t_.Exists("elsewhere/keep.ps"));
  EXPECT_FALSE(a.awaitingReply);
  // A success whose PDF is not there (or is empty) keeps the print file.
  for (const char* pdf : {"missing.pdf", "empty.pdf"}) {
    t_.Write("data/quorinth/spool/empty.pdf", "");
    WriteAged(Spool("claimed.ps"), "x", 10);
    a.awaitingReply = true;
    a.awaited = Spool("claimed.ps");
    OnJobReply({0, Spool("claimed.ps"), Spool(pdf)});
    EXPECT_FALSE(a.awaitingReply);
    EXPECT_FALSE(t_.Exists("data/quorinth/spool/claimed.ps")) << pdf;
    EXPECT_EQ(t_.Read("data/quorinth/spool/claimed.ps.failed"), "x") << pdf;
    ::unlink(Spool("claimed.ps.failed").c_str());
  }
  a.awaitingReply = true;
  ForgetConverter();
  EXPECT_FALSE(a.awaitingReply);
  // A print file that went away while awaited gets no reply: the next tick stops waiting.
  a.awaitingReply = true;
  a.awaited = Spool("gone.ps");
  AssistantTimerTick();
  EXPECT_FALSE(a.awaitingReply);
}

pid_t StartVaprwatch(const std::vector<std::string>& args, const std::string& err) {
  std::vector<std::string> argv = {BuildDir() + "/bin/vaprwatch"};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_t pid = ::fork();
  if (pid == 0) {
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(e, 2);
    std::vector<char*> a;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    ::execv(a[0], a.data());
    _exit(98);
  }
  return pid;
}

int ExitOf(pid_t pid, int timeoutMs = 20000) {
  int st = 0;
  for (int waited = 0; ::waitpid(pid, &st, WNOHANG) != pid; waited += 10) {
    if (waited >= timeoutMs) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &st, 0);
      return -1;
    }
    ::usleep(10000);
  }
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// --help and --version on stdout with 0; an unknown option gives the usage on stderr with 2.
TEST_F(AssistantRun, HelpVersionAndUnknownOptions) {
  const std::string usage = "usage: vaprwatch [FILE...]\n";
  const struct {
    const char* args;
    int status;
    std::string out;  // its start
    std::vector<std::string> err;
  } rows[] = {
      {"--help", 0, usage, {}},
      {"--version", 0, "vaprwatch (Quorinth) " QUORINTH_VERSION "\n", {}},
      {"--bogus a.ps", 2, "", {"vaprwatch: unknown option --bogus\n", usage}},
  };
  for (const auto& row : rows) {
    std::string command = BuildDir() + "/bin/vaprwatch " + row.args + " 2>'" + t_.At("err") + "' </dev/null";
    FILE* p = ::popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char block[4096];
    for (size_t n; (n = std::fread(block, 1, sizeof block, p)) > 0;) out.append(block, n);
    int st = ::pclose(p);
    std::string err = t_.Read("err");
    EXPECT_EQ(WIFEXITED(st) ? WEXITSTATUS(st) : -1, row.status) << row.args << "\n" << err;
    EXPECT_EQ(out.substr(0, row.out.size()), row.out) << row.args;
    if (row.out.empty()) EXPECT_EQ(out, "") << row.args;
    if (row.err.empty()) EXPECT_EQ(err, "") << row.args;
    for (const auto& part : row.err) EXPECT_NE(err.find(part), std::string::npos) << row.args << "\n" << err;
  }
}

// The program: named files are handed over beside themselves and kept, print
// files are taken at its ticks, a second copy refuses files, SIGTERM ends it.
TEST_F(AssistantRun, ProgramRunsOnceAndServesItsSpool) {
  t_.Write("config/quorinth/quorvapr.conf", "[WatchedFolderOptions]\nWatchedFoldersInterval=1\n");
  t_.Write("named dir/letter.ps", "%!PS\nshowpage\n");
  pid_t first = StartVaprwatch({t_.At("named dir/letter.ps")}, t_.At("err1"));
  ASSERT_TRUE(PumpUntil([&] { return t_.Exists("named dir/letter.pdf"); })) << t_.Read("err1");
  EXPECT_TRUE(t_.Exists("named dir/letter.ps"));
  WriteAged(Spool("report.ps"), kBudget, 10);
  ASSERT_TRUE(PumpUntil([&] { return !t_.Exists("data/quorinth/spool/report.ps"); })) << t_.Read("err1");
  EXPECT_EQ(PdfPages(Spool("Budget.pdf")), 1);

  EXPECT_EQ(ExitOf(StartVaprwatch({t_.At("named dir/letter.ps")}, t_.At("err2"))), 1);
  EXPECT_NE(t_.Read("err2").find("another vaprwatch is running"), std::string::npos) << t_.Read("err2");
  EXPECT_EQ(ExitOf(StartVaprwatch({}, t_.At("err3"))), 0);
  ::kill(first, SIGTERM);
  EXPECT_EQ(ExitOf(first), 143);

  // The quorvapr it started stays; the test ends it.
  int fd = HandoverConnect(t_.At("run/quorinth/quorvapr.sock"));
  ASSERT_GE(fd, 0);
  ucred c{};
  socklen_t n = sizeof c;
  ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &c, &n), 0);
  ::close(fd);
  ASSERT_GT(c.pid, 0);
  ::kill(c.pid, SIGTERM);
  for (int i = 0; i < 500 && ::kill(c.pid, 0) == 0; ++i) ::usleep(20000);
}

// Ends the quorvapr that answers on the socket (one that a vaprwatch started).
void EndConverterOn(const std::string& socket) {
  int fd = HandoverConnect(socket);
  ASSERT_GE(fd, 0);
  ucred c{};
  socklen_t n = sizeof c;
  ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &c, &n), 0);
  ::close(fd);
  ASSERT_GT(c.pid, 0);
  ::kill(c.pid, SIGTERM);
  for (int i = 0; i < 500 && ::kill(c.pid, 0) == 0; ++i) ::usleep(20000);
}

// vaprwatch on its spool folder: three print files of one title give three
// PDFs, each with its own pages; a later failing job of that title keeps its
// print file and leaves the earlier PDFs as they were.
TEST_F(AssistantRun, PrintFilesOfOneTitleKeepTheirOwnPDFs) {
  t_.Write("config/quorinth/quorvapr.conf", "[WatchedFolderOptions]\nWatchedFoldersInterval=1\n");
  t_.MakeFolder("data/quorinth/spool");
  ::chmod(Spool().c_str(), 0700);
  const std::string head = "%!PS-Adobe-3.0\n%%Title: Microsoft Word - report.doc\n%%EndComments\n";
  for (int i = 1; i <= 3; ++i) {
    std::string pages;
    for (int p = 0; p < i; ++p) pages += "showpage\n";
    WriteAged(Spool("job" + std::to_string(i) + ".ps"), head + pages + "%%EOF\n", 40 - 10 * i);
  }
  pid_t watch = StartVaprwatch({}, t_.At("err"));
  ASSERT_TRUE(PumpUntil([&] {
    return !t_.Exists("data/quorinth/spool/job1.ps") && !t_.Exists("data/quorinth/spool/job2.ps") &&
           !t_.Exists("data/quorinth/spool/job3.ps");
  })) << t_.Read("err");
  const std::string pdfs[] = {"report.pdf", "report (2).pdf", "report (3).pdf"};
  std::string bytes[3];
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(PdfPages(Spool(pdfs[i])), i + 1) << pdfs[i];
    bytes[i] = ReadHostFile(Spool(pdfs[i]));
  }

  const std::string bad = head + "showpage\nnosuchoperator\n%%EOF\n";
  WriteAged(Spool("job4.ps"), bad, 0);
  ASSERT_TRUE(PumpUntil([&] { return t_.Exists("data/quorinth/spool/job4.ps.failed"); })) << t_.Read("err");
  EXPECT_EQ(t_.Read("data/quorinth/spool/job4.ps.failed"), bad);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadHostFile(Spool(pdfs[i])), bytes[i]) << pdfs[i];
  EXPECT_FALSE(t_.Exists("data/quorinth/spool/report (4).pdf"));
  ::kill(watch, SIGTERM);
  EXPECT_EQ(ExitOf(watch), 143);
  EndConverterOn(t_.At("run/quorinth/quorvapr.sock"));
}

// vaprwatch.conf is read again at each tick: a spool folder named later is
// served, and one that others may write to is passed over.
TEST_F(AssistantRun, SettingsChangesReachTheNextTick) {
  ASSERT_TRUE(SetUpHere());
  AssistantState& a = Assistant();
  EXPECT_EQ(a.options.viewPDF, 0);
  t_.MakeFolder("open");
  ::chmod(t_.At("open").c_str(), 0733);
  WriteAged(t_.At("open/x.ps"), kBudget, 10);
  Settings("ViewPDF=1\nSpoolFolders=" + t_.At("open") + "|" + t_.At("later") + "\n");
  AssistantTimerTick();
  EXPECT_EQ(a.options.viewPDF, 1);
  std::vector<std::string> want = {t_.At("later")};
  EXPECT_EQ(a.options.spoolFolders, want);
  EXPECT_FALSE(a.awaitingReply);
  EXPECT_TRUE(t_.Exists("open/x.ps"));
  struct stat st;
  ASSERT_EQ(::stat(t_.At("later").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Print files and titles with commas, quotes, blanks, tabs and line feeds
// cross whole: each gives its PDF under its own name and then goes.
TEST_F(AssistantRun, AnyNameCrossesWhole) {
  ASSERT_TRUE(SetUpHere());
  const struct {
    std::string file, title, pdf;
  } rows[] = {
      {"a,b.ps", "", "a,b.pdf"},
      {"say \"hi\", it's.ps", "", "say \"hi\", it's.pdf"},
      {"new\nline.ps", "", "new\nline.pdf"},
      {"tab\there.ps", "Word - it's,\"new\"\tx.doc", "it's,\"new\"\tx.pdf"},
  };
  time_t age = 60;
  for (const auto& row : rows) {
    std::string title = row.title.empty() ? "" : "%%Title: " + row.title + "\n";
    WriteAged(Spool(row.file), "%!PS-Adobe-3.0\n" + title + "%%EndComments\nshowpage\n%%EOF\n", age--);
  }
  AssistantState& a = Assistant();
  for (const auto& row : rows) {
    AssistantTimerTick();
    ASSERT_TRUE(a.awaitingReply) << row.file;
    EXPECT_EQ(a.awaited, Spool(row.file));
    ASSERT_TRUE(PumpUntil([&] { return !a.awaitingReply; })) << row.file;
    EXPECT_EQ(PdfPages(Spool(row.pdf)), 1) << row.pdf;
    EXPECT_FALSE(t_.Exists("data/quorinth/spool/" + row.file)) << row.file;
  }
}

// quorvapr cannot be started: the assistant ends with status 1 and keeps the print file.
TEST_F(AssistantRun, FailedLaunchEndsTheAssistant) {
  ASSERT_TRUE(SetUpHere());
  Assistant().converterPath = t_.At("no-quorvapr");
  WriteAged(Spool("report.ps"), kBudget, 10);
  AssistantTimerTick();
  EXPECT_TRUE(Assistant().ended);
  EXPECT_EQ(Assistant().exitStatus, 1);
  EXPECT_TRUE(Assistant().launchInProgress);
  EXPECT_TRUE(t_.Exists("data/quorinth/spool/report.ps"));
}

// A spool folder that others may write to is refused.
TEST_F(AssistantRun, SharedSpoolFolderIsRefused) {
  t_.MakeFolder("shared");
  ::chmod(t_.At("shared").c_str(), 0777);
  Settings("SpoolFolders=" + t_.At("shared") + "\n");
  std::string why;
  EXPECT_FALSE(SetUpAssistant(t_.At("run/quorinth"), &why));
  EXPECT_NE(why.find("not private"), std::string::npos) << why;
}

}  // namespace
