/*
 * Checks the recognizer's utility layer from outside: settings, file classes, file copies, version
 * words, message pumping, help topics, temporary names, cursors, font probing and starting the
 * reviewer. The tests share one fixture, which registers a recording view; message boxes and
 * busy-cursor changes are read back from it, while files and settings are looked up under home_.
 * Several helpers keep process-wide state (the tick source, the drawing context, the cursor lock),
 * so a test that changes such state puts it back before it ends. Expected values are literal
 * wherever rounding, truncation or fallback is the point.
 */
#include "recognizer/app/w3util.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/eventloop.h"
#include "platform/recordingcontext.h"
#include "recognizer/app/appservices.h"
#include "recognizer/app/appstatus.h"
#include "recognizer/app/drawing.h"
#include "recognizer/app/testview.h"
#include "recognizer/framework/filetables.h"
#include "recognizer/framework/messages.h"
#include "recognizer/framework/resstring.h"
#include "recognizer/framework/userstop.h"
#include "recognizer/testks/recenv.h"

namespace {

class W3UtilTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    // The registered pointer refers to a member, so it is valid only while this fixture object
    // lives.
    SetRecognizerView(&view_);
  }
  BoxRecordingView view_;
};

// The clock is a plain function without captures, so its time sits in a global that the test moves
// by hand.
uint64_t g_tick = 0;
uint64_t FakeTick() { return g_tick; }

TEST_F(W3UtilTest, TheServersSettings) {
  // Reading takes the leading number and keeps 16 bits: "-7x" gives -7, text without digits gives
  // 0, and 70000 gives 70000 - 65536 = 4464. A missing key reports failure but still stores 2989,
  // so only the status tells it from a stored 2989.
  struct Case {
    const char* stored;  // none: the key is missing
    Status status;
    int16_t value;
  } cases[] = {{"12", kStatusOk, 12},           {"2989", kStatusOk, 2989},  // a stored 2989 is a number
               {nullptr, kStatusProfileFailed, 2989}, {"-7x", kStatusOk, -7},
               {"70000", kStatusOk, 4464},      {"", kStatusOk, 0},       {"abc", kStatusOk, 0}};
  int i = 0;
  for (const Case& c : cases) {
    // Each case gets its own key, so the missing one cannot pick up a value written by an earlier
    // case.
    std::string key = "key" + std::to_string(i++);
    if (c.stored) {
      ASSERT_EQ(WriteIniString("Misc", key.c_str(), c.stored), kStatusOk);
    }
    // No case expects 1, so a read that leaves the value untouched is noticed.
    int16_t value = 1;
    EXPECT_EQ(ReadIniInt("Misc", key.c_str(), &value), c.status) << key;
    EXPECT_EQ(value, c.value) << key;
  }
  // Writing narrows to 16 bits as well, before the text is made: 70000 is stored as "4464" and
  // 65535 as "-1".
  ASSERT_EQ(WriteIniInt("Misc", "big", 70000), kStatusOk);
  char text[16];
  ASSERT_EQ(ReadIniString("Misc", "big", text, sizeof text), kStatusOk);
  EXPECT_STREQ(text, "4464");
  ASSERT_EQ(WriteIniInt("Misc", "neg", 65535), kStatusOk);
  ASSERT_EQ(ReadIniString("Misc", "neg", text, sizeof text), kStatusOk);
  EXPECT_STREQ(text, "-1");
  // An empty value, a missing one; a buffer too small for the text.
  ASSERT_EQ(WriteIniString("Misc", "empty", ""), kStatusOk);
  // The string reader treats an empty value as a failure, although the integer reader above
  // accepts one as 0.
  EXPECT_EQ(ReadIniString("Misc", "empty", text, sizeof text), kStatusProfileFailed);
  EXPECT_EQ(ReadIniString("Misc", "absent", text, sizeof text), kStatusProfileFailed);
  // The buffer held "-1" before; a failed read empties it instead of leaving the old text.
  EXPECT_STREQ(text, "");
  ASSERT_EQ(WriteIniString("Misc", "long", "abcdefghij"), kStatusOk);
  // Five bytes hold four characters and the terminator; the cut is not reported as an error.
  ASSERT_EQ(ReadIniString("Misc", "long", text, 5), kStatusOk);
  EXPECT_STREQ(text, "abcd");
  // The file is the server's settings, the section "Scrivserve" its group ScrivServe.
  ASSERT_EQ(WriteIniInt("Scrivserve", "PaperWidth", 12240), kStatusOk);
  std::string file = home_.Read("config/quorinth/scrivserve.conf");
  EXPECT_NE(file.find("[ScrivServe]\nPaperWidth=12240"), std::string::npos) << file;
  EXPECT_NE(file.find("[Misc]"), std::string::npos);
  EXPECT_EQ(GetProfileIntValue("Scrivserve", "PaperWidth", 0), 12240);
  // PaperHeight was not written, so the caller's default comes back.
  EXPECT_EQ(GetProfileIntValue("Scrivserve", "PaperHeight", 7), 7);
  // A failure names the file.
  EXPECT_EQ(WriteIniString("Bad]Group", "k", "v"), kStatusProfileFailed);
}

TEST_F(W3UtilTest, FileClassesGoToClassesConf) {
  EXPECT_FALSE(RegKeyExists("QuorScrivan.Server"));
  EXPECT_TRUE(SetRegKeyValue("QuorScrivan.Server", "Scrivan Server"));
  EXPECT_TRUE(RegKeyExists("QuorScrivan.Server"));
  // Names must match whole: a longer name that starts with an existing key is not found.
  EXPECT_FALSE(RegKeyExists("QuorScrivan.Server.1"));
  EXPECT_FALSE(RegKeyExists(""));
  EXPECT_NE(home_.Read("config/quorinth/classes.conf").find("[QuorScrivan.Server]\nDefault=Scrivan Server"),
            std::string::npos);
  // With no class for the extension the desktop's opener is the fallback.
  EXPECT_EQ(FindExecutable("/x/doc.qsd"), "xdg-open");
  ASSERT_TRUE(SetRegKeyValue(".qsd", "Scrivan.Document"));
  EXPECT_EQ(FindExecutable("/x/doc.qsd"), "xdg-open");  // a class without a command
  // The lookup takes two steps, from extension to class and from class to its open command; the
  // fallback stays until both entries exist.
  ASSERT_TRUE(SetRegKeyValue("Scrivan.Document\\shell\\open\\command", "/opt/reviewer"));
  EXPECT_EQ(FindExecutable("/x/doc.qsd"), "/opt/reviewer");
  // A dot in a folder name is not an extension: the file here is "doc".
  EXPECT_EQ(FindExecutable("/x.qsd/doc"), "xdg-open");
}

TEST_F(W3UtilTest, FileTestsCopiesMovesAndPrograms) {
  home_.Write("a.txt", "contents");
  struct Case {
    const char* name;
    bool exists, readable, writable;
  } cases[] = {{"a.txt", true, true, true}, {"absent", false, false, false}};
  for (const Case& c : cases) {
    std::string p = home_.At(c.name);
    EXPECT_EQ(TestFileExists(p.c_str()), c.exists) << c.name;
    EXPECT_EQ(TestFileReadable(p.c_str()), c.readable) << c.name;
    EXPECT_EQ(TestFileWritable(p.c_str()), c.writable) << c.name;
  }
  // The target comes first and the source second, for copying and moving alike.
  EXPECT_EQ(CopyOneFile(home_.At("b.txt").c_str(), home_.At("a.txt").c_str()), kStatusOk);
  EXPECT_EQ(home_.Read("b.txt"), "contents");
  // The second copy goes onto an existing b.txt, which must be overwritten.
  home_.Write("a.txt", "newer");
  EXPECT_EQ(CopyOneFile(home_.At("b.txt").c_str(), home_.At("a.txt").c_str()), kStatusOk);
  EXPECT_EQ(home_.Read("b.txt"), "newer");
  // Names are compared as they are: another case is another file here.
  EXPECT_EQ(CopyOneFile(home_.At("A.TXT").c_str(), home_.At("a.txt").c_str()), kStatusOk);
  EXPECT_EQ(home_.Read("A.TXT"), "newer");
  // Copying a file onto itself must succeed and keep the contents; emptying the target before
  // reading would lose them.
  EXPECT_EQ(CopyOneFile(home_.At("a.txt").c_str(), home_.At("a.txt").c_str()), kStatusOk);
  EXPECT_EQ(home_.Read("a.txt"), "newer");
  EXPECT_EQ(CopyOneFile(home_.At("c.txt").c_str(), home_.At("absent").c_str()), kStatusFileFailed);
  EXPECT_EQ(CopyOneFile(home_.At("nofolder/c.txt").c_str(), home_.At("a.txt").c_str()), kStatusFileFailed);
  // The source is a folder here. Neither this failure nor the absent source may leave an empty
  // target behind.
  EXPECT_EQ(CopyOneFile(home_.At("d.txt").c_str(), home_.path.c_str()), kStatusFileFailed);
  EXPECT_FALSE(home_.Exists("c.txt"));
  EXPECT_FALSE(home_.Exists("d.txt"));

  EXPECT_EQ(MoveOneFile(home_.At("moved.txt").c_str(), home_.At("b.txt").c_str()), kStatusOk);
  EXPECT_FALSE(home_.Exists("b.txt"));
  EXPECT_EQ(home_.Read("moved.txt"), "newer");
  EXPECT_EQ(MoveOneFile(home_.At("x.txt").c_str(), home_.At("b.txt").c_str()), kStatusFileFailed);

  // The literal is split because "\x7fE" would read the E as part of the hex escape. The length 7
  // is explicit, and 57 zeros fill the header up to 64 bytes.
  home_.Write("prog", std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(57, '\0'));
  std::string pe(64, '\0');
  pe[0] = 'M';
  pe[1] = 'Z';
  // Offset 60 of an MZ header holds the position of the PE signature, here 64, right behind these
  // 64 bytes.
  pe[60] = 64;
  home_.Write("prog.exe", pe + std::string("PE\0\0", 4));
  home_.Write("short", "\x7f" "EL");
  // Despite the name, the native ELF file is the one accepted; a PE file, a file of three bytes
  // and an absent one are refused.
  EXPECT_TRUE(IsWin32Executable(home_.At("prog").c_str()));
  EXPECT_FALSE(IsWin32Executable(home_.At("prog.exe").c_str()));
  EXPECT_FALSE(IsWin32Executable(home_.At("short").c_str()));
  EXPECT_FALSE(IsWin32Executable(home_.At("absent").c_str()));
}

TEST_F(W3UtilTest, VersionTests) {
  struct Case {
    // The low byte is the major version, the next byte the minor one, and a clear top bit means
    // NT. 0x80005F03 is therefore 3 with minor 0x5F = 95, the first value counted as Windows 95,
    // while 0x5E = 94 is still Win32s.
    uint32_t version;
    bool nt, win32s, win95;
  } cases[] = {
      {0x00000004, true, false, false},   // NT 4.0
      {0x80000A03, false, true, false},   // Win32s on 3.10
      {0x80005E03, false, true, false},   // 3.94
      {0x80005F03, false, false, true},   // 3.95
      {0x80000004, false, false, true},   // 4.0 with the top bit: Windows 95
      {0x80000002, false, false, false},  // neither
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VersionIsWindowsNT(c.version), c.nt) << std::hex << c.version;
    EXPECT_EQ(VersionIsWin32s(c.version), c.win32s) << std::hex << c.version;
    EXPECT_EQ(VersionIsWindows95(c.version), c.win95) << std::hex << c.version;
  }
  EXPECT_TRUE(IsWindowsNT());
  EXPECT_FALSE(IsWin32s());
  EXPECT_FALSE(IsWindows95());
}

TEST_F(W3UtilTest, PumpingTwiceWithin500msDispatchesOnce) {
  g_tick = 1000;
  EventLoopSetTick(FakeTick);
  int32_t ran = 0;
  EventLoopPost([&] { ++ran; });
  PumpMessages(false);
  EXPECT_EQ(ran, 1);
  EventLoopPost([&] { ++ran; });
  // The time is now 1499, 499 ms after the last dispatch, so both pumps do nothing, whatever their
  // argument.
  g_tick += 499;
  PumpMessages(false);
  PumpMessages(true);
  EXPECT_EQ(ran, 1);
  // At 1500 the interval is full. A refused pump does not restart it, or this one would be refused
  // too.
  g_tick += 1;
  PumpMessages(false);
  EXPECT_EQ(ran, 2);
  // The user-stop check pumps the same way.
  EventLoopPost([&] { ++ran; });
  EXPECT_FALSE(CheckUserStop(true));
  EXPECT_EQ(ran, 2);
  // The check above came at the tick of the last dispatch and ran nothing; at 2000 it pumps again.
  g_tick += 500;
  EXPECT_FALSE(CheckUserStop(true));
  EXPECT_EQ(ran, 3);
  // The loop holds a pointer to the fake clock, so it is removed before other tests run.
  EventLoopSetTick(nullptr);
}

TEST_F(W3UtilTest, HelpTopicsAndFolders) {
  struct Case {
    int32_t topic;
    const char* keyword;
  } cases[] = {{0, "Scrivan - Preferences"}, {2, "Setup Scanning Device"}, {7, "Edit Custom Dictionary"},
               {17, "Edit Custom Dictionary"}, {22, "Setup Suspect-Word Options"}, {23, "Select Object Type"},
               {8, nullptr}, {10, nullptr}, {21, nullptr}, {24, nullptr}, {-1, nullptr}};
  for (const Case& c : cases) {
    if (c.keyword)
      EXPECT_STREQ(HelpTopicKeyword(c.topic), c.keyword) << c.topic;
    else
      EXPECT_EQ(HelpTopicKeyword(c.topic), nullptr) << c.topic;
  }
  EXPECT_EQ(HelpFilePath(), std::string(GetModuleFolderText()) + "/help/help_rvw.hlp");
  ShowHelpTopic(8);  // nothing at all
  EXPECT_TRUE(view_.boxes.empty());
  ShowHelpTopic(0);  // no help file: message 9090
  // This one is an ASSERT because boxes[0] is read below.
  ASSERT_EQ(view_.boxes.size(), 1u);
  kwString text;
  FormatMessageText(kStatusHelpFailed, nullptr, nullptr, nullptr, &text);
  EXPECT_EQ(view_.boxes[0], text.GetText());

  const char* plugins = GetPluginsFolder(true);
  EXPECT_EQ(std::string(plugins), std::string(GetModuleFolderText()) + "/plugins/");
  const char* log = GetLogFolder(false);
  // EXPECT_EQ on two char pointers compares addresses. The second call reuses the buffer of the
  // first, so a caller must copy a folder before asking for another.
  EXPECT_EQ(plugins, log);  // one buffer
  EXPECT_EQ(std::string(log), home_.At("state") + "/quorinth/log");
  // The argument decides whether the path ends in a slash.
  EXPECT_EQ(std::string(GetLogFolder(true)), home_.At("state") + "/quorinth/log/");
}

TEST_F(W3UtilTest, TemporaryFileNames) {
  ASSERT_EQ(BuildFileTables(), kStatusOk);
  ASSERT_EQ(FillFileKindTable(), kStatusOk);
  home_.MakeFolder("out");
  kwFileSpec fileName;
  ASSERT_EQ(MakeTempFileName(&fileName, home_.At("out/").c_str(), "acetic"), kStatusOk);
  std::string path = fileName.GetPath();
  EXPECT_EQ(path.substr(0, home_.At("out/ace").size()), home_.At("out/ace")) << path;
  // The prefix is cut to three letters, "acetic" to "ace"; six more characters and the four of
  // ".tmp" follow.
  EXPECT_EQ(path.size(), home_.At("out/ace").size() + 6 + 4) << path;
  EXPECT_EQ(path.substr(path.size() - 4), ".tmp");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);  // made, empty, private
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Without a folder: the work folder; without a prefix: three letters.
  kwFileSpec other;
  ASSERT_EQ(MakeTempFileName(&other, nullptr, nullptr), kStatusOk);
  std::string name = other.GetNameExt();
  EXPECT_EQ(std::string(other.GetFolder()), GetWorkTempFolder());
  ASSERT_EQ(name.size(), 3u + 6 + 4);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(name[i] >= 'a' && name[i] <= 'z') << name;
  // A folder that does not exist is an error; the work folder is not used in its place.
  EXPECT_EQ(MakeTempFileName(&other, home_.At("missing").c_str(), "x"), kStatusResourceFailed);
}

TEST_F(W3UtilTest, CursorsLockAndAnimate) {
  EXPECT_EQ(LoadAppCursors(), kStatusWrongObject);  // no program instance
  SetAppInstance("scrivserve");
  ASSERT_EQ(LoadAppCursors(), kStatusOk);
  SetAppCursor(3);
  EXPECT_EQ(GetCursorState().current, 3);
  StartBusyCursor(0);
  EXPECT_TRUE(GetCursorState().locked);
  EXPECT_EQ(GetCursorState().current, kCursorWait);
  SetAppCursor(2);  // ignored while locked
  EXPECT_EQ(GetCursorState().current, kCursorWait);
  SetAppCursor(17);
  EndBusyCursor();
  EXPECT_FALSE(GetCursorState().locked);
  // Ending the busy state goes back to the arrow, not to cursor 3, which was set before it.
  EXPECT_EQ(GetCursorState().current, kCursorArrow);
  StartBusyCursor(1);
  EXPECT_TRUE(GetCursorState().animating);
  EXPECT_EQ(GetCursorState().current, kCursorFirstFrame);
  // Eight frames run in a circle: step 7 shows frame 7, and step 8 gives 8 % 8 = 0, the first
  // frame again.
  for (int32_t i = 1; i <= 8; ++i) {
    AnimateBusyCursor();
    EXPECT_EQ(GetCursorState().current, kCursorFirstFrame + i % 8);
  }
  EndBusyCursor();
  EXPECT_FALSE(GetCursorState().animating);
  EXPECT_EQ(view_.busyChanges.front(), false);  // the arrow of SetAppCursor(3)
  EXPECT_EQ(view_.busyChanges.back(), false);
  // Empty entries change nothing, not even the lock.
  DestroyAppCursors();
  LockAppCursor(12);
  EXPECT_FALSE(GetCursorState().locked);
  EndBusyCursor();
}

TEST_F(W3UtilTest, NumbersInTextsAndFaces) {
  // Each line holds a text number, a tab and the text.
  home_.Write("texts.lng", "7777\t1234567\n7778\t-42\n");
  ASSERT_EQ(LoadLanguageLibrary(home_.At("texts.lng").c_str()), kStatusOk);
  int16_t n = 0;
  EXPECT_EQ(ReadStringNumber(7777, &n), kStatusOk);
  EXPECT_EQ(n, 1234);  // four characters
  EXPECT_EQ(ReadStringNumber(7778, &n), kStatusOk);
  EXPECT_EQ(n, -42);
  EXPECT_EQ(ReadStringNumber(7779, &n), kStatusResourceFailed);

  dc::RecordingContext context;
  EXPECT_FALSE(IsFontAvailable("Times New Roman"));  // no context
  EXPECT_TRUE(IsFontAvailable("Times New Roman", &context));
  EXPECT_EQ(context.LinesOf("CreateFontIndirect"), std::vector<std::string>{"CreateFontIndirect -72 0 400 0 Times New Roman"});
  // The probe deletes the font it made, once.
  EXPECT_EQ(context.LinesOf("DeleteFont").size(), 1u);
  // A creation that yields 0 means the face is not available.
  context.Script("CreateFontIndirect", 0);
  EXPECT_FALSE(IsFontAvailable("Times New Roman", &context));
  SetDrawingDC(&context);
  EXPECT_TRUE(IsFontAvailable("Courier"));
  // The context is a local, so the global pointer to it must be cleared before it goes out of
  // scope.
  SetDrawingDC(nullptr);
}

TEST_F(W3UtilTest, TheReviewerOpensADocument) {
  ASSERT_EQ(BuildFileTables(), kStatusOk);
  ASSERT_EQ(FillFileKindTable(), kStatusOk);
  kwFileSpec missing(home_.At("gone.qsd").c_str());
  // A document that is missing is refused before any program starts, and the user is told in one
  // box.
  EXPECT_EQ(StartReviewerProgram(missing), kStatusBadArgument);
  ASSERT_EQ(view_.boxes.size(), 1u);
  home_.Write("doc.qsd", "x");
  kwFileSpec document(home_.At("doc.qsd").c_str());
  ASSERT_TRUE(SetRegKeyValue(".qsd", "Scrivan.Document"));
  ASSERT_TRUE(SetRegKeyValue("Scrivan.Document\\shell\\open\\command", "true"));
  EXPECT_EQ(StartReviewerProgram(document), kStatusOk);
  // Setting the key again replaces the command, so the same document now fails at the start of the
  // program.
  ASSERT_TRUE(SetRegKeyValue("Scrivan.Document\\shell\\open\\command", home_.At("no-such-program").c_str()));
  EXPECT_EQ(StartReviewerProgram(document), kStatusStartFailed);
}

}  // namespace
