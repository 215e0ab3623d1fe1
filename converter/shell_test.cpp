// The shell's tables: destination modes, output paths, the queue, path display, queries, texts, settings and logs.
#include "converter/shell.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <filesystem>

#include "converter/app.h"
#include "converter/dialogs.h"
#include "converter/handover.h"
#include "converter/host.h"
#include "converter/log.h"
#include "converter/queue.h"
#include "converter/watchtimer.h"
#include "tests/tempdir.h"
#include "tests/testsupport.h"

namespace {
namespace QUOR_UNITY_ID {

// Tests the shell together with the queue, host query, log, hand-over and panel code, mostly on
// files in a temporary folder. CaptureView stands in for the window: it collects information texts
// for the checks and answers a question with its default, so no test waits for a user.
// ShellFixture points the global paths into the folder and resets queue, shell state and
// preferences before each of its tests. Within a test the order of steps matters, because later
// checks build on the files and globals left by earlier ones.
struct CaptureView : ShellView {
  std::vector<std::string> infos;
  void ShowInfo(const std::string& text) override { infos.push_back(text); }
  bool Ask(const std::string&, bool d) override { return d; }
};

// Every path below a test folder, the queue fresh.
struct ShellFixture : ::testing::Test {
  TempFolder t;
  CaptureView view;
  void SetUp() override {
    ProgramPaths& p = Paths();
    p.tempFolder = t.path;
    // The path differs from that of an earlier test's folder, which makes ShellSettings() open a
    // new file object rather than reuse old values.
    p.settingsFile = t.At("config/quorvapr.conf");
    p.messagesLog = t.At("messages.log");
    SetView(&view);
    // The queue is global, so entries left by an earlier test are dropped before a new one is
    // allocated.
    FreeQueue();
    AllocateQueue();
    // The fresh state has the activity kActivityStarting, in which timer ticks do nothing. A test
    // that needs ticks must set kActivityIdle itself.
    Shell() = ShellState{};
    Prefs() = Preferences{};
  }
  void TearDown() override {
    // The global view pointer would otherwise still point at this fixture's view after its
    // destruction.
    SetView(nullptr);
    FreeQueue();
  }
  // Takes the entries in the order they would run and leaves the queue empty.
  std::vector<JobQueueEntry> Drain() {
    std::vector<JobQueueEntry> all;
    JobQueueEntry e;
    while (DequeueJob(&e)) all.push_back(e);
    return all;
  }
};

TEST(ShellTables, DestinationModeShiftWinsOverCtrl) {
  const struct {
    int32_t shift, ctrl, kind, mode;
  } cases[] = {
      {0, 0, 0, 0},  {-1, 0, 0, 1}, {0, -1, 0, 2},  {-1, -1, 0, 1}, {0, 0, 1, 1},
      {-1, 0, 1, 0}, {0, -1, 1, 2}, {-1, -1, 1, 0}, {1, 1, 0, 0},  // a positive state is a key not held
  };
  for (const auto& c : cases)
    EXPECT_EQ(DestinationMode(c.shift, c.ctrl, c.kind), c.mode) << c.shift << " " << c.ctrl << " " << c.kind;
}

TEST(ShellTables, AbbreviatePathShowsThirtyCharactersWhole) {
  // Exactly at the limit; the next path has one character more and is the shortest length that
  // gets abbreviated.
  std::string thirty = "/home/user/docs2/report2026.ps";
  ASSERT_EQ(thirty.size(), 30u);
  EXPECT_EQ(AbbreviatePath(thirty), thirty);
  std::string thirtyOne = "/home/user/docs22/report2026.ps";
  ASSERT_EQ(thirtyOne.size(), 31u);
  // 27 - length("report2026.ps") = 14: the folder cut after the last "/" up to there.
  EXPECT_EQ(AbbreviatePath(thirtyOne), "/home/user/../report2026.ps");
  // A "/" right at that position is kept.
  EXPECT_EQ(AbbreviatePath("/home/user/doc/xy/report2026.ps"), "/home/user/doc/../report2026.ps");
  EXPECT_EQ(AbbreviatePath("/very/long/folder/names/here/and/there/x.ps"), "/very/long/folder/names/../x.ps");
  // A name longer than the room keeps only the name.
  EXPECT_EQ(AbbreviatePath("/f/" + std::string(40, 'n') + ".ps"), "../" + std::string(40, 'n') + ".ps");
}

TEST(ShellTables, InterpreterStatusTexts) {
  const char* texts[] = {"RIDIV OK.",          "PostScript error.",     "Invalid number.",
                         "Invalid pointer.",   "Interpreter has quit.", "File not found.",
                         "Not initialized.",   "Already initialized.",  "Out of memory.",
                         "Out of disk space.", "Fatal error."};
  // Both the number and the text are checked, so moving an entry of the string table fails here
  // even if 88 + code still holds.
  for (int32_t code = 0; code <= 10; ++code) {
    EXPECT_EQ(InterpreterStatusText(code), 88 + code);
    EXPECT_STREQ(ShellString(InterpreterStatusText(code)), texts[code]) << code;
  }
}

TEST(ShellTables, SizeTexts) {
  // 1100000 / 1024 is 1074.2, shown as 1074 with the thousands split off: 1 and 074. Below 1024
  // the bytes are shown as they are.
  EXPECT_EQ(SizeText(1100000), "1,074k Bytes");
  EXPECT_EQ(SizeText(1023), "1023 Bytes");
  EXPECT_EQ(SizeText(2048), "2k Bytes");
}

// CaptureView has no Save chooser to offer, so the rows with modes 1 and 2 come out by the rule of
// mode 0: a given output stays, an empty one is derived from the input.
TEST_F(ShellFixture, ChooseOutputPathTable) {
  t.Write("in/a.ps", "x");
  t.Write("in/old.pdf", "old");
  t.Write("in/keep.pdf", "keep");
  std::string in = t.At("in/");
  const struct {
    const char* what;
    std::string input, output;
    int32_t mode;
    std::string result;
  } cases[] = {
      {"empty output goes beside the input", in + "a.ps", "", 0, in + "a.pdf"},
      {"a given output stays", in + "a.ps", t.At("elsewhere/b.pdf"), 0, t.At("elsewhere/b.pdf")},
      {"mode 1 acts as mode 0", in + "a.ps", "", 1, in + "a.pdf"},
      {"mode 2 acts as mode 0", in + "a.ps", t.At("o/c.pdf"), 2, t.At("o/c.pdf")},
      {"an existing output stays for its successor", in + "a.ps", in + "old.pdf", 0, in + "old.pdf"},
      {"an output equal to the input stays", in + "keep.pdf", "", 0, in + "keep.pdf"},
  };
  for (const auto& c : cases) {
    // Zeroing the entry leaves submitter at 0, so nobody is waiting for a reply. The strcpy calls
    // need paths shorter than the fixed fields.
    JobQueueEntry e{};
    std::strcpy(e.input, c.input.c_str());
    std::strcpy(e.output, c.output.c_str());
    EXPECT_EQ(ChooseOutputPath(&e, c.mode), 0) << c.what;
    EXPECT_EQ(std::string(e.output), c.result) << c.what;
  }
  // Nothing is deleted when a job is queued: only its finished PDF replaces the old one.
  EXPECT_EQ(t.Read("in/old.pdf"), "old");
  EXPECT_EQ(t.Read("in/keep.pdf"), "keep");
}

TEST_F(ShellFixture, QueueFileListTakesQuotesCommasAndBlanks) {
  t.Write("a.ps", "");
  t.Write("b.ps", "");
  t.Write("c.ps", "");
  t.Write("with blank.ps", "");
  // One list mixes a comma and a blank as separators, and the submitter 7 has to reach the entries
  // made from it.
  QueueFileList(t.At("a.ps") + "," + t.At("b.ps") + " " + t.At("c.ps"), "", 0, 7);
  // The quotes keep the blank inside the name. The second name does not exist, so it brings up a
  // box instead of an entry, which is why five names give four entries.
  QueueFileList("\"" + t.At("with blank.ps") + "\"  " + t.At("nothere.ps"), t.At("out/"), 0, 0);
  auto all = Drain();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(std::string(all[0].input), t.At("a.ps"));
  EXPECT_EQ(std::string(all[1].input), t.At("b.ps"));
  EXPECT_EQ(std::string(all[2].input), t.At("c.ps"));
  EXPECT_EQ(std::string(all[2].output), t.At("c.pdf"));
  EXPECT_EQ(all[0].submitter, 7u);
  EXPECT_EQ(std::string(all[3].input), t.At("with blank.ps"));
  // A folder output gets the input's name and ".pdf".
  EXPECT_EQ(std::string(all[3].output), t.At("out/with blank.pdf"));
  ASSERT_EQ(view.infos.size(), 1u);
  EXPECT_NE(view.infos[0].find("Can not find this file."), std::string::npos);
}

TEST_F(ShellFixture, The251stEntryIsRefused) {
  t.Write("a.ps", "");
  // The same file may be queued again and again; duplicates count towards the 250.
  for (int i = 0; i < 250; ++i) QueueOneFile(t.At("a.ps"), "", 0, 0);
  EXPECT_EQ(QueueCount(), 250);
  EXPECT_TRUE(view.infos.empty());
  QueueFileList(t.At("a.ps") + " " + t.At("a.ps"), "", 0, 0);
  EXPECT_EQ(QueueCount(), 250);
  ASSERT_EQ(view.infos.size(), 1u);  // once for the list
  EXPECT_EQ(view.infos[0], "There are already 250 files in the queue.  Please try again later.");
  JobQueueEntry e;
  // Taking one entry out makes room for exactly one more, which the next call fills.
  ASSERT_EQ(DequeueJob(&e), 1);
  QueueOneFile(t.At("a.ps"), "", 0, 0);
  EXPECT_EQ(QueueCount(), 250);
}

TEST_F(ShellFixture, HostQueryKeys) {
  // The job's own PDF already exists, while other.pdf and logged.log belong to others. Redirects
  // may take the first name but neither of the others.
  t.Write("dest/job.pdf", "");
  t.Write("dest/other.pdf", "another job's PDF");
  t.Write("dest/logged.log", "another job's log");
  // The link's target does not exist, so a test that follows links would call the name free. The
  // name is taken all the same and must be refused.
  ASSERT_EQ(::symlink(t.At("dest/gone").c_str(), t.At("dest/dangling.pdf").c_str()), 0);
  SetJobDestinations(t.At("dest/job.pdf"), t.At("dest/job.log"));
  // The rows run in order against the same job, and the last accepted redirect decides the
  // destination checked after the loop. The first row's key is one zero byte, the second's has no
  // bytes at all.
  const struct {
    const char* what;
    std::string key;
    std::string answer;  // "<same>": the buffer is left as it was
  } cases[] = {
      {"empty key", std::string(1, '\0'), "3000"},
      {"no key", "", "3000"},
      {"byte 1", "\x01", ""},
      {"byte 3", "\x03xyz", ""},
      {"other key", "Q", "<same>"},
      {"L", "L", "<same>"},
      {"R outside the folder", "R" + t.At("other.pdf"), "false"},
      {"R through ..", "R" + t.At("dest/../other.pdf"), "false"},
      {"R into a missing folder", "R/nonexistent/folder/x.pdf", "false"},
      {"R over another file", "R" + t.At("dest/other.pdf"), "false"},
      {"R whose log would replace another", "R" + t.At("dest/logged.pdf"), "false"},
      {"R over a dangling link", "R" + t.At("dest/dangling.pdf"), "false"},
      {"R onto its own destination", "R" + t.At("dest/job.pdf"), "true"},
      {"R inside the folder", "R" + t.At("dest/moved.pdf"), "true"},
  };
  for (const auto& c : cases) {
    // The buffer starts with a known word, so an answer left alone can be told from one that was
    // emptied.
    char answer[64] = "same";
    // Goes in as the size of the buffer and comes back as the length of the text in it, also for
    // an untouched buffer: 4 for "same".
    int32_t length = sizeof answer;
    EXPECT_TRUE(HostQuery(c.key.data(), static_cast<int32_t>(c.key.size()), answer, &length, nullptr)) << c.what;
    std::string expect = c.answer == "<same>" ? "same" : c.answer;
    EXPECT_EQ(std::string(answer), expect) << c.what;
    EXPECT_EQ(length, static_cast<int32_t>(expect.size())) << c.what;
  }
  // SetUp left this at 1 and no settings were read since, so the queries themselves have cleared
  // it.
  EXPECT_EQ(Prefs().truncateLog, 0);
  EXPECT_EQ(JobDestinationPDF(), t.At("dest/moved.pdf"));
  EXPECT_EQ(JobDestinationLog(), t.At("dest/moved.log"));
  // The names the job chose stay its own once they exist; the others' files were never touched.
  t.Write("dest/moved.pdf", "this job's");
  // Both files exist by now, yet both names are accepted, because this job claimed them before. A
  // plain check for an existing file would refuse them.
  for (const char* name : {"dest/job.pdf", "dest/moved.pdf"}) {
    std::string key = "R" + t.At(name);
    char answer[16] = "";
    int32_t length = sizeof answer;
    HostQuery(key.data(), static_cast<int32_t>(key.size()), answer, &length, nullptr);
    EXPECT_EQ(std::string(answer), "true") << name;
  }
  EXPECT_EQ(t.Read("dest/other.pdf"), "another job's PDF");
  EXPECT_EQ(t.Read("dest/logged.log"), "another job's log");
  // A new job starts from its own destinations alone.
  SetJobDestinations(t.At("dest/job.pdf"), t.At("dest/job.log"));
  // The file is the same as before, but the claim on it ended with the new SetJobDestinations, so
  // it now counts as another job's.
  std::string key = "R" + t.At("dest/moved.pdf");
  char answer[16] = "";
  int32_t length = sizeof answer;
  HostQuery(key.data(), static_cast<int32_t>(key.size()), answer, &length, nullptr);
  EXPECT_EQ(std::string(answer), "false");
}

TEST_F(ShellFixture, SettingsRoundTripWithoutTheLocale) {
  // German writes a decimal comma, which must not get into the file. Where that locale is not
  // installed setlocale returns null and changes nothing, and the rest of the test still runs.
  const char* old = std::setlocale(LC_ALL, "de_DE.UTF-8");
  WriteRegInt("Preferences", "RestartAfterError", -5);
  WriteRegFloat("JobOptions", "Resolution", 1200.25);
  WriteRegString("", "OutPath", "/some/folder with blanks/");
  int32_t i = 0;
  double f = 0;
  std::string s;
  ReadRegInt("Preferences", "RestartAfterError", &i);
  ReadRegFloat("JobOptions", "Resolution", &f);
  ReadRegString("", "OutPath", "default", &s);
  EXPECT_EQ(i, -5);
  EXPECT_DOUBLE_EQ(f, 1200.2);  // "%1.1f"
  EXPECT_EQ(s, "/some/folder with blanks/");
  std::string text = t.Read("config/quorvapr.conf");
  EXPECT_NE(text.find("Resolution=1200.2"), std::string::npos) << text;
  // The empty group name stands for the "QuorVapr" section, which is why the path is found under
  // that heading.
  EXPECT_NE(text.find("[QuorVapr]\nOutPath=/some/folder with blanks/\n"), std::string::npos) << text;
  // Absent values leave the current value; absent strings take the default.
  int32_t untouched = 42;
  ReadRegInt("Preferences", "Missing", &untouched);
  EXPECT_EQ(untouched, 42);
  ReadRegString("Preferences", "Missing", "fallback", &s);
  EXPECT_EQ(s, "fallback");
  // Another writer's change is read again.
  SettingsFile other(Paths().settingsFile);
  other.Set("Preferences", "TruncateLog", "0");
  ASSERT_TRUE(other.Save());
  // Set to 1 first, so the 0 below can come only from the file written by the other object.
  Prefs().truncateLog = 1;
  ReadPreferences();
  EXPECT_EQ(Prefs().truncateLog, 0);
  // The value written at the start has survived the other object's save of the same file.
  EXPECT_EQ(Prefs().restartAfterError, -5);
  if (old) std::setlocale(LC_ALL, "C");
}

TEST_F(ShellFixture, ListLinesJoinAcrossTexts) {
  ASSERT_TRUE(OpenMessagesLog());
  ClearMessages();
  // A text without a line end leaves its line open, so "abc" and the "def" of the next call become
  // one entry.
  LogText("abc", 3);
  LogText("def\nghi\n");
  // There is no terminating zero, and the "!" after the given length would show up in the list if
  // LogText read past it.
  const char notTerminated[4] = {'x', 'y', 'z', '!'};
  LogText(notTerminated, 3);
  ASSERT_EQ(Panel().list.size(), 3u);
  EXPECT_EQ(Panel().list[0], "abcdef");
  EXPECT_EQ(Panel().list[1], "ghi");
  EXPECT_EQ(Panel().list[2], "xyz");
  EXPECT_EQ(notTerminated[3], '!');
  WriteClosingLines();
  std::string log = t.Read("messages.log");
  // 15 bytes are the three lines with their ends, 7 + 4 + 4. The open "xyz" had to be ended before
  // the closing lines were added.
  EXPECT_EQ(log.substr(0, 15), "abcdef\nghi\nxyz\n");
  EXPECT_EQ(log.find('\r'), std::string::npos);
}

TEST_F(ShellFixture, MessagesLogStaysAt30720AndIsCutAt30721) {
  // The limit is 30 * 1024 bytes. One byte more leaves the last 10240 behind a 17-byte notice,
  // 10257 in all.
  for (size_t size : {30720u, 30721u}) {
    std::string old;
    // Numbered lines make each stretch of the file different, so a tail taken from the wrong place
    // is noticed. The resize then cuts to the exact byte count.
    for (size_t i = 0; old.size() < size; ++i) old += "line " + std::to_string(i) + "\n";
    old.resize(size);
    t.Write("messages.log", old);
    ASSERT_TRUE(OpenMessagesLog());
    TrimMessagesLog();
    std::string log = t.Read("messages.log");
    std::string head = size == 30720 ? old : "... (truncated)\n\n" + old.substr(old.size() - 10240);
    // Compared as a bool, so a failure prints two sizes instead of thousands of lines.
    EXPECT_TRUE(log == head) << size << " " << log.size();
    // Logging goes on in the shortened file.
    LogText("new\n");
    // The text has to land at the end of the trimmed file, which shows that the open log follows
    // the trimming.
    EXPECT_EQ(t.Read("messages.log").substr(log.size()), "new\n");
  }
}

TEST_F(ShellFixture, WritableCheckNeverCutsAnExistingFile) {
  t.Write("out.pdf", "precious");
  t.Write("out.log", "old log");
  std::string log = t.At("out.log");
  EXPECT_EQ(CheckOutputWritable(t.At("out.pdf"), &log, false), 0);
  EXPECT_EQ(t.Read("out.pdf"), "precious");
  EXPECT_EQ(t.Read("out.log"), "old log");
  // The probe leaves nothing behind.
  for (const auto& e : std::filesystem::directory_iterator(t.path))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
  EXPECT_EQ(CheckOutputWritable(t.At("missing/out.pdf"), nullptr, false), 1);
  // A folder that already has the output's name also makes the output impossible, although its
  // parent can be written.
  t.MakeFolder("adir.pdf");
  EXPECT_EQ(CheckOutputWritable(t.At("adir.pdf"), nullptr, false), 1);
}

TEST_F(ShellFixture, MoveFileByCopyReplacesTheDestination) {
  t.Write("src.pdf", "new bytes");
  t.Write("dest/out.pdf", "old");
  EXPECT_EQ(MoveFileByCopy(t.At("src.pdf"), t.At("dest/out.pdf")), 0);
  EXPECT_EQ(t.Read("dest/out.pdf"), "new bytes");
  EXPECT_FALSE(t.Exists("src.pdf"));
  // The first move has deleted the source, so this one fails, and the PDF already in place must
  // come through unchanged.
  EXPECT_NE(MoveFileByCopy(t.At("src.pdf"), t.At("dest/out.pdf")), 0);
  EXPECT_EQ(t.Read("dest/out.pdf"), "new bytes");
  // Here the destination's folder is missing. The source may be deleted only after the copy is in
  // place, so it must still be there.
  EXPECT_NE(MoveFileByCopy(t.At("dest/out.pdf"), t.At("nofolder/out.pdf")), 0);
  EXPECT_EQ(t.Read("dest/out.pdf"), "new bytes");
}

TEST_F(ShellFixture, OnlyLowerCasePdfInputIsRefused) {
  t.Write("x.pdf", "%PDF");
  t.Write("y.pdf", "%PDF");
  // The file X.PDF was never created, so the 0 here rests on the name alone.
  EXPECT_EQ(RefusePDFInput(t.At("X.PDF"), t.At("X.pdf")), 0);
  // Input and output are the same file, so the job is refused and the file stays where it is.
  EXPECT_EQ(RefusePDFInput(t.At("x.pdf"), t.At("x.pdf")), 1);
  EXPECT_EQ(t.Read("x.pdf"), "%PDF");
  // A different output: the file is moved there.
  EXPECT_EQ(RefusePDFInput(t.At("y.pdf"), t.At("moved.pdf")), 1);
  EXPECT_EQ(t.Read("moved.pdf"), "%PDF");
  EXPECT_FALSE(t.Exists("y.pdf"));
}

// Builds a file of 'J' filler with a 12-byte header: a four-byte mark, then the offset and the
// length of the PostScript section. The section itself is copied in as far as the file reaches, so
// any 'J' in a result shows that bytes outside it were delivered.
std::string DosEps(uint32_t offset, uint32_t length, const std::string& section, size_t fileSize) {
  std::string f(fileSize, 'J');
  const uint8_t head[4] = {0xC5, 0xD0, 0xD3, 0xC6};
  std::memcpy(&f[0], head, 4);
  // Both numbers are stored with the low byte first: offset 5000, hex 1388, becomes 88 13 00 00.
  for (int i = 0; i < 4; ++i) {
    f[4 + i] = static_cast<char>(offset >> (8 * i));
    f[8 + i] = static_cast<char>(length >> (8 * i));
  }
  // An offset past the end is kept in the header but nothing is written there;
  // std::string::replace would throw for it.
  if (offset < fileSize)
    f.replace(offset, std::min(section.size(), fileSize - offset), section.substr(0, fileSize - offset));
  return f;
}

TEST_F(ShellFixture, DosEpsSectionsAreDeliveredAndNothingElse) {
  // 24 + 6000 + 7 = 6031 bytes, so in the first file the section covers bytes 5000 to 11030 and
  // 3000 bytes of filler follow.
  std::string section = "%!PS-Adobe-3.0 EPSF-3.0\n" + std::string(6000, 's') + "\n%%EOF\n";
  // Beyond the first block; a preview after it.
  t.Write("far.eps", DosEps(5000, static_cast<uint32_t>(section.size()), section, 5000 + section.size() + 3000));
  EXPECT_TRUE(ReadJobFileForTest(t.At("far.eps")) == section);
  // Inside the first block.
  std::string small = "%!PS\nshowpage\n";
  // The section takes bytes 30 to 43, with filler on both sides that must not be delivered.
  t.Write("near.eps", DosEps(30, static_cast<uint32_t>(small.size()), small, 30 + small.size() + 100));
  EXPECT_EQ(ReadJobFileForTest(t.At("near.eps")), small);
  // A section that runs past the end of the file: only what exists.
  t.Write("short.eps", DosEps(40, 100000, small, 40 + small.size()));
  EXPECT_EQ(ReadJobFileForTest(t.At("short.eps")), small);
  // A section past the end: nothing.
  t.Write("past.eps", DosEps(90000, 10, small, 200));
  EXPECT_EQ(ReadJobFileForTest(t.At("past.eps")), "");
  // Twelve bytes with the header go in unchanged.
  std::string twelve = DosEps(30, 5, "", 12);
  t.Write("twelve.eps", twelve);
  EXPECT_EQ(ReadJobFileForTest(t.At("twelve.eps")), twelve);
}

TEST(HandoverBlocks, RecordsAreCheckedBeforeTheyAreRead) {
  JobHandoffRecord r{2, "/in/a.ps", "/out/"};
  std::vector<uint8_t> block = EncodeHandoffRecord(r);
  ASSERT_EQ(block.size(), kHandoffRecordBytes);
  JobHandoffRecord back;
  ASSERT_TRUE(DecodeHandoffRecord(block, &back));
  EXPECT_EQ(back.flag, 2);
  EXPECT_EQ(back.input, "/in/a.ps");
  EXPECT_EQ(back.output, "/out/");
  // A single missing byte is enough for refusal; the size has to match exactly.
  std::vector<uint8_t> shortBlock(block.begin(), block.end() - 1);
  EXPECT_FALSE(DecodeHandoffRecord(shortBlock, &back));
  std::vector<uint8_t> unterminated = block;
  // Fills the whole 4096-byte input field, which starts after the four bytes of the flag, leaving
  // no zero in it. Decoding must refuse it and not read on into the output field.
  std::fill(unterminated.begin() + 4, unterminated.begin() + 4 + 4096, 'a');
  EXPECT_FALSE(DecodeHandoffRecord(unterminated, &back));
  unterminated = block;
  // The same for the output field, from byte 4100 to the end, where reading on would leave the
  // block.
  std::fill(unterminated.begin() + 4 + 4096, unterminated.end(), 'b');
  EXPECT_FALSE(DecodeHandoffRecord(unterminated, &back));

  SecondInstanceBlock s{0, "/out/", "\"/a b.ps\" \"/c.ps\""};
  std::vector<uint8_t> sb = EncodeSecondInstance(s);
  // The text has 17 bytes, so the block has 17 + 4105 = 4122.
  EXPECT_EQ(sb.size(), s.text.size() + 4105);
  SecondInstanceBlock sback;
  ASSERT_TRUE(DecodeSecondInstance(sb, &sback));
  EXPECT_EQ(sback.text, s.text);
  EXPECT_EQ(sback.output, "/out/");
  sb.pop_back();
  EXPECT_FALSE(DecodeSecondInstance(sb, &sback));
  // A length word that does not match the block.
  std::vector<uint8_t> lying = EncodeSecondInstance(s);
  // The block keeps its right size and only the length word at byte 4 is changed, so the two no
  // longer agree.
  lying[4] = static_cast<uint8_t>(lying[4] + 1);
  EXPECT_FALSE(DecodeSecondInstance(lying, &sback));
  // Frames with the reply tag or an unknown tag get 0; a short request too.
  EXPECT_EQ(ReceiveHandoverFrame(kReplyTag, block, 1), 0);
  EXPECT_EQ(ReceiveHandoverFrame(0x12345678, block, 1), 0);
  EXPECT_EQ(ReceiveHandoverFrame(kRequestTag, shortBlock, 1), 0);
}

}  // namespace QUOR_UNITY_ID
}  // namespace

namespace {
namespace QUOR_UNITY_ID {

TEST_F(ShellFixture, ListValuesRoundTrip) {
  // Three slots of 260 zero bytes, 780 in all; the first two get a text and the third stays empty.
  std::string slots(3 * 260, '\0');
  slots.replace(0, 7, "/fonts1");
  slots.replace(260, 12, "/fonts two/x");
  WriteRegList("FontFolderOptions", "FontFolders", "FontFolderCount", &slots, -1, 260);
  std::string back;
  // Two filled slots and the empty one after them.
  EXPECT_EQ(ReadRegList("FontFolderOptions", "FontFolders", "FontFolderCount", &back, 260), 3);
  // Compares the whole block, so the zero padding has to come back as well as the texts.
  EXPECT_TRUE(back == slots);
  // The count of 5 is ignored when there are no slots.
  WriteRegList("FontFolderOptions", "FontFolders", "FontFolderCount", nullptr, 5, 260);
  EXPECT_EQ(ReadRegList("FontFolderOptions", "FontFolders", "FontFolderCount", &back, 260), 0);
  EXPECT_TRUE(back.empty());
  // A count edited far past the stored list gives the slots the list fills.
  WriteRegList("FontFolderOptions", "FontFolders", "FontFolderCount", &slots, -1, 260);
  ShellSettings().Set("FontFolderOptions", "FontFolderCount", "99999999");
  EXPECT_EQ(ReadRegList("FontFolderOptions", "FontFolders", "FontFolderCount", &back, 260), 3);
  EXPECT_TRUE(back == slots);
}

TEST_F(ShellFixture, PreferencesWriteOnlyAfterAClick) {
  // The models work on the global preferences, so the test starts from the defaults.
  Prefs() = Preferences{};
  {
    PreferencesModel untouched;
    untouched.Ok();
  }
  // "<missing>" is what Read gives for a file that does not exist: OK without a click must not
  // even create it.
  EXPECT_EQ(t.Read("config/quorvapr.conf"), "<missing>");
  PreferencesModel dialog;
  EXPECT_FALSE(dialog.Checked(800));
  EXPECT_TRUE(dialog.Checked(801));
  // As the checks below show, 800 stands for restartAfterError, 801 for alertForWatchedFolders and
  // 802 for alertForVolumeFull. A click turns the default round.
  dialog.Click(800);
  dialog.Click(802);
  // A second dialog is changed and cancelled while the first still holds its clicks; neither its
  // own change nor those clicks may reach the preferences yet.
  PreferencesModel cancelled;
  cancelled.Click(801);
  cancelled.Cancel();
  EXPECT_EQ(Prefs().alertForWatchedFolders, 1);
  dialog.Ok();
  EXPECT_EQ(Prefs().restartAfterError, 1);
  EXPECT_EQ(Prefs().alertForVolumeFull, 0);
  // Back to the defaults, so the values read next can come only from the file.
  Prefs() = Preferences{};
  ReadPreferences();
  EXPECT_EQ(Prefs().restartAfterError, 1);
  EXPECT_EQ(Prefs().alertForWatchedFolders, 1);
  EXPECT_EQ(Prefs().alertForVolumeFull, 0);
  EXPECT_EQ(AboutLines()[1], "Quorinth Vapriller 3.0 for Linux");
}

TEST_F(ShellFixture, PauseWaitsForTheRunningJob) {
  Shell().activity = kActivityIdle;
  SetIdleStatus();
  Shell().jobRunning = true;
  // During a job the request is only noted; the first tick after the job turns it into a pause.
  RequestPause();
  EXPECT_EQ(Panel().status, "Ready");
  OnTimerTick();  // a job runs: nothing changes
  EXPECT_FALSE(Shell().paused);
  Shell().jobRunning = false;
  OnTimerTick();
  EXPECT_TRUE(Shell().paused);
  EXPECT_EQ(Panel().status, "Paused");
  // Paused: queued files stay queued.
  t.Write("a.ps", "");
  QueueOneFile(t.At("a.ps"), "", 0, 0);
  OnTimerTick();
  EXPECT_EQ(QueueCount(), 1);
  Resume();
  EXPECT_EQ(Panel().status, "Ready");
  // Resumed before the job ended: the pause is never shown.
  Shell().jobRunning = true;
  RequestPause();
  Resume();
  Shell().jobRunning = false;
  // Takes out the file queued above, as the next tick is no longer paused and would otherwise find
  // a job to run.
  Drain();
  OnTimerTick();
  EXPECT_FALSE(Shell().paused);
  EXPECT_EQ(Panel().status, "Ready");
}

TEST_F(ShellFixture, ProgressAndPageTexts) {
  SetProgress(50, 100);
  EXPECT_EQ(Panel().percentText, "50%");
  SetProgress(0, 100);
  EXPECT_EQ(Panel().percentText, "");
  // 0 of 0 counts as finished and shows 100%, whereas 0 of 100 above shows nothing.
  SetProgress(0, 0);
  EXPECT_EQ(Panel().percentText, "100%");
  ShowPageNumber(3);
  EXPECT_EQ(Panel().pageText, "Page: 3");
  ShowPageNumber(0);
  EXPECT_EQ(Panel().pageText, "");
  // Once frozen, the panel ignores later page numbers, so page 4 does not appear.
  FreezePanel();
  ShowPageNumber(4);
  EXPECT_EQ(Panel().pageText, "");
  EXPECT_EQ(Panel().status, "Stopped");
  // The panel is global and SetUp does not reset it, so a frozen one would carry over into later
  // tests.
  Panel() = PanelModel{};
}

// A fatal interpreter error in a batch run: the two lines, then status 2.
TEST_F(ShellFixture, AFatalErrorEndsABatchRunWithStatus2) {
  ASSERT_TRUE(OpenMessagesLog());
  int err[2];
  ASSERT_EQ(::pipe(err), 0);
  // HostFatalError ends the process, so it runs in a child whose stderr is the pipe and the test
  // itself goes on.
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(err[1], 2);
    SetFatalExitProc(nullptr);
    HostFatalError(7, nullptr);
  }
  ::close(err[1]);
  std::string text;
  char b[512];
  // read returns 0 only when no write end is open any more, which is why the parent closes its own
  // before this loop. The text is read before waiting, so the child cannot block on a full pipe.
  ssize_t n;
  while ((n = ::read(err[0], b, sizeof b)) > 0) text.append(b, static_cast<size_t>(n));
  ::close(err[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // The exit status means something only if the child exited by itself and was not ended by a
  // signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(text,
            "%%[ PostScript fatal error ]%%\n"
            "Job failed to vaprill due to a fatal PostScript interpreter error.\n");
  // The child wrote to the log opened before the fork, so the parent finds the lines in the same
  // file.
  std::string log = t.Read("messages.log");
  EXPECT_NE(log.find("%%[ PostScript fatal error ]%%\nJob failed to vaprill"), std::string::npos);
  EXPECT_NE(log.find("Ended: "), std::string::npos);
}

}  // namespace QUOR_UNITY_ID
}  // namespace
