/*
 * Checks the services against real folders in a private home, with real child processes supplying
 * pids that have ended. The fixture installs a view that records message boxes, so a test can
 * assert both what was reported and that nothing was. Several tests call ResetRecognizerState
 * midway, because folders are worked out once and kept until then. The last test takes the
 * automation texts through both conversion buffers up to their limits.
 */
#include "recognizer/app/appservices.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "recognizer/app/appstatus.h"
#include "recognizer/app/testview.h"
#include "recognizer/framework/filetables.h"
#include "recognizer/framework/messages.h"
#include "recognizer/framework/messageargs.h"
#include "recognizer/testks/recenv.h"

namespace {

// Builds the expected text with the program's own formatter, so the tests do not repeat the
// wording of a message.
std::string TextOf(Status code, const char* arg) {
  kwString out;
  FormatMessageText(code, arg, nullptr, nullptr, &out);
  return out.GetText();
}

class AppServicesTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    // The base set-up runs first; the view then receives the boxes this test causes.
    SetRecognizerView(&view_);
  }
  BoxRecordingView view_;
  // A reference into view_, so it must be declared after it: members are constructed in the order
  // of their declaration.
  std::vector<std::string>& g_messages = view_.boxes;
};

TEST_F(AppServicesTest, TheWorkFolderIsPrivateUnderTmpdirAndGoneAtReset) {
  std::string work = GetWorkTempFolder();
  std::string prefix = home_.At("tmp") + "/scrivserve-" + std::to_string(getpid()) + "-";
  ASSERT_EQ(work.substr(0, prefix.size()), prefix);
  // The six characters are the part mkdtemp fills in.
  EXPECT_EQ(work.size(), prefix.size() + 6);
  struct stat st;
  ASSERT_EQ(stat(work.c_str(), &st), 0);
  // mkdtemp gives rights to the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(std::string(GetWorkTempFolder()), work);  // worked out once
  // A file inside makes sure the reset removes a folder that is not empty, which a plain rmdir
  // could not do.
  home_.Write("tmp/" + work.substr(work.rfind('/') + 1) + "/page.qsi", "x");
  ResetRecognizerState();
  EXPECT_NE(stat(work.c_str(), &st), 0);
  EXPECT_STREQ(GetTempFolder(), home_.At("tmp").c_str());
}

TEST_F(AppServicesTest, OnlyTheWorkFoldersOfEndedProcessesAreSwept) {
  pid_t child = fork();
  // _exit skips the exit handlers the child inherited, among them possibly the one that removes a
  // work folder.
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  // Until it is waited for, an ended child still holds its pid and would pass for a running
  // process.
  waitpid(child, nullptr, 0);
  std::string dead = "tmp/scrivserve-" + std::to_string(child) + "-abcdef";
  // The parent of this test is running, so its pid stands for another live process.
  std::string alive = "tmp/scrivserve-" + std::to_string(getppid()) + "-abcdef";
  home_.Write(dead + "/leftover.qsd", "x");
  home_.Write(dead + "/deeper/AKW1.tmp", "x");
  home_.Write(alive + "/keep.qsd", "x");
  // No digits follow the prefix here, so the pid reads as 0 and the name is refused. The next
  // folder has a dead pid but another program's prefix.
  home_.Write("tmp/scrivserve-notapid-abcdef/keep", "x");
  home_.Write("tmp/other-" + std::to_string(child) + "-abcdef/keep", "x");
  // A link by the name of a dead process's folder is not followed.
  home_.MakeFolder("outside");
  home_.Write("outside/precious", "x");
  // "link00" has six characters, so the name passes as a dead work folder and only the check of
  // the entry's type can spare it.
  std::string link = home_.At("tmp/scrivserve-" + std::to_string(child) + "-link00");
  ASSERT_EQ(symlink(home_.At("outside").c_str(), link.c_str()), 0);
  // The first request for the work folder is what sets off the sweep.
  GetWorkTempFolder();
  EXPECT_FALSE(home_.Exists(dead));
  EXPECT_TRUE(home_.Exists(alive + "/keep.qsd"));
  EXPECT_TRUE(home_.Exists("tmp/scrivserve-notapid-abcdef/keep"));
  EXPECT_TRUE(home_.Exists("tmp/other-" + std::to_string(child) + "-abcdef/keep"));
  EXPECT_TRUE(home_.Exists("outside/precious"));
}

TEST_F(AppServicesTest, CleaningAWorkFolderTakesOnlyTheLeftovers) {
  std::string work = GetWorkTempFolder();
  // Write and Exists take paths relative to the home folder, so the home path and its slash are
  // cut off.
  std::string w = work.substr(home_.path.size() + 1);
  // Two names check that case does not matter. "xAKW.tmp" fails because the pattern must match
  // from the start, and "sub/x.qsd" lies in a subfolder, which is not entered.
  for (const char* name : {"a.qsd", "B.QSI", "AKW1.tmp", "akw2.TMP", "keep.txt", "xAKW.tmp", "sub/x.qsd"})
    home_.Write(w + "/" + name, "x");
  home_.MakeFolder(w + "/AKWdir.tmp");
  // Naming the current work folder again is what cleans it.
  EXPECT_EQ(SetWorkTempFolder(work.c_str()), kStatusOk);
  for (const char* gone : {"a.qsd", "B.QSI", "AKW1.tmp", "akw2.TMP"}) EXPECT_FALSE(home_.Exists(w + "/" + gone)) << gone;
  for (const char* kept : {"keep.txt", "xAKW.tmp", "sub/x.qsd", "AKWdir.tmp"})
    EXPECT_TRUE(home_.Exists(w + "/" + kept)) << kept;
  // Finding nothing gives a status but no box, unlike a refused folder.
  EXPECT_EQ(DeleteMatchingFiles(work.c_str(), "*.qsd"), kStatusWrongObject);  // nothing matches
  EXPECT_TRUE(g_messages.empty());

  // Another existing folder becomes the work folder, its files left alone.
  home_.Write("mine/report.qsd", "x");
  EXPECT_EQ(SetWorkTempFolder(home_.At("mine/").c_str()), kStatusOk);
  EXPECT_STREQ(GetWorkTempFolder(), home_.At("mine").c_str());
  EXPECT_TRUE(home_.Exists("mine/report.qsd"));
  // Its files are not touched, and that is not reported (a client naming
  // its own folder would get a box per pattern with every job).
  EXPECT_TRUE(g_messages.empty());
  // Now it is the work folder, it is cleaned.
  EXPECT_EQ(SetWorkTempFolder(home_.At("mine").c_str()), kStatusOk);
  EXPECT_FALSE(home_.Exists("mine/report.qsd"));
  // A folder that is missing is made; one that cannot be leaves the work folder as it was.
  EXPECT_EQ(SetWorkTempFolder(home_.At("new/a/b").c_str()), kStatusOk);
  EXPECT_STREQ(GetWorkTempFolder(), home_.At("new/a/b").c_str());
  home_.Write("plainfile", "x");
  EXPECT_EQ(SetWorkTempFolder(home_.At("plainfile/sub").c_str()), kStatusWrongObject);
  EXPECT_STREQ(GetWorkTempFolder(), home_.At("new/a/b").c_str());
  // 5,000 bytes are over the path limit, so the path is refused before a folder is looked at.
  EXPECT_EQ(SetWorkTempFolder(std::string(5000, 'a').c_str()), kStatusWrongObject);
  // A folder set from outside is not removed at reset.
  ResetRecognizerState();
  // The reset removes the folder made at the top of this test, not the ones named later.
  EXPECT_TRUE(home_.Exists("new/a/b"));
}

TEST_F(AppServicesTest, DeleteMatchingFilesRefusesTheRootAndOtherFolders) {
  home_.Write("docs/keep.qsd", "x");
  // "//" shrinks to "/", and "docs" is refused for being relative. The pattern "*" would match
  // every file if one of these folders got through.
  struct Case {
    std::string folder;
  } cases[] = {{"/"}, {"//"}, {""}, {home_.At("docs")}, {home_.At("docs/")}, {"docs"}, {home_.path}};
  for (const Case& c : cases) {
    g_messages.clear();
    EXPECT_EQ(DeleteMatchingFiles(c.folder.c_str(), "*"), kStatusRootFolder) << c.folder;
    // One box for each refused call, no more.
    EXPECT_EQ(g_messages.size(), 1u) << c.folder;
  }
  EXPECT_TRUE(home_.Exists("docs/keep.qsd"));
  g_messages.clear();
  DeleteMatchingFiles(home_.At("docs").c_str(), "*");
  ASSERT_EQ(g_messages.size(), 1u);
  // The path was given without a final slash and appears in the message as it is.
  EXPECT_EQ(g_messages[0], TextOf(9098, home_.At("docs").c_str()));
  EXPECT_NE(g_messages[0].find("may not be deleted"), std::string::npos) << g_messages[0];
  // The job's output folder may be cleaned.
  SetJobOutputFolder(home_.At("docs/").c_str());
  // The job folder was set with a final slash and is asked for without one; both forms are the
  // same folder. The pattern's capitals still match "keep.qsd".
  EXPECT_EQ(DeleteMatchingFiles(home_.At("docs").c_str(), "*.QSD"), kStatusOk);
  EXPECT_FALSE(home_.Exists("docs/keep.qsd"));
  // So may a work folder a process left behind.
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  std::string dead = "tmp/scrivserve-" + std::to_string(child) + "-qwerty";
  home_.Write(dead + "/old.qsi", "x");
  EXPECT_EQ(DeleteMatchingFiles(home_.At(dead).c_str(), "*.qsi"), kStatusOk);
  EXPECT_FALSE(home_.Exists(dead + "/old.qsi"));
}

TEST_F(AppServicesTest, CreateFolderPathMakesWhatIsMissing) {
  home_.MakeFolder("one");
  EXPECT_EQ(CreateFolderPath(home_.At("one/two/three").c_str()), kStatusOk);
  struct stat st;
  EXPECT_EQ(stat(home_.At("one/two/three").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(CreateFolderPath(home_.At("one/two/three/").c_str()), kStatusOk);  // there already
  EXPECT_EQ(CreateFolderPath("/"), kStatusOk);
  // A component there under another case only.
  EXPECT_EQ(CreateFolderPath(home_.At("One/two").c_str()), kStatusWrongObject);
  // Refusing is not enough: no second folder differing only in case may be left behind.
  EXPECT_FALSE(home_.Exists("One"));
  // A file in the way, a relative path with nothing existing, an overlong one.
  home_.Write("file", "x");
  EXPECT_EQ(CreateFolderPath(home_.At("file/sub").c_str()), kStatusWrongObject);
  EXPECT_EQ(CreateFolderPath("no-such-relative-folder/sub"), kStatusWrongObject);
  // The path has 4,201 bytes, more than the limit allows.
  EXPECT_EQ(CreateFolderPath(("/" + std::string(4200, 'x')).c_str()), kStatusWrongObject);
}

// More than 32 bits can hold (4,294,967,295), so a value narrowed on the way would show.
uint64_t FakeFree(const char*) { return 5000000000ull; }

TEST_F(AppServicesTest, FreeSpaceLastStatusAndHandles) {
  EXPECT_GT(GetDiskFreeBytes(home_.path.c_str()), 0u);
  EXPECT_NE(GetDiskFreeBytes(home_.path.c_str()), UINT64_MAX);
  // The first three do not begin with a slash and are never looked up; the last does, but the file
  // system query fails.
  for (const char* unknown : {"relative/path", "C:", "", "/no/such/folder"})
    EXPECT_EQ(GetDiskFreeBytes(unknown), UINT64_MAX) << unknown;
  SetDiskFreeQuery(FakeFree);
  // Once a query is set it answers in place of the file system.
  EXPECT_EQ(GetDiskFreeBytes("/"), 5000000000ull);  // 64 bits wide
  EXPECT_GT(GetAvailableVirtualMemory(), 0u);

  EXPECT_EQ(SetLastStatus(kStatusOk), kStatusOk);
  EXPECT_EQ(GetLastStatus(), kStatusOk);
  EXPECT_EQ(SetLastStatus(9016), 9016);
  EXPECT_EQ(SetLastStatus(kStatusOk), kStatusOk);  // leaves it
  // Reading without a reset leaves the status for the next line, which returns it and clears it.
  EXPECT_EQ(GetLastStatus(false), 9016);
  EXPECT_EQ(GetLastStatus(true), 9016);
  EXPECT_EQ(GetLastStatus(), kStatusOk);
  SetLastStatus(9016);
  SetLastStatus(9019);
  EXPECT_EQ(GetLastStatus(), 9019);  // the later one

  EXPECT_EQ(GetAppInstance(), nullptr);
  SetAppInstance("/usr/bin/scrivserve");
  EXPECT_STREQ(GetAppInstance(), "/usr/bin/scrivserve");
  EXPECT_EQ(GetMainWindowHandle(), &view_);
  EXPECT_EQ(GetMainWindow(), nullptr);
  SetCommandLine("scrivserve -Embedding");
  EXPECT_STREQ(GetCommandLine(), "scrivserve -Embedding");
  ResetRecognizerState();
  EXPECT_EQ(GetAppInstance(), nullptr);
  EXPECT_EQ(GetMainWindowHandle(), nullptr);
  EXPECT_STREQ(GetCommandLine(), "");
}

TEST_F(AppServicesTest, FoldersOfTheProgram) {
  std::string module = GetModuleFolderText();
  EXPECT_TRUE(TestFileReadable((module + "/scrivserve.lng").c_str())) << module;
  EXPECT_EQ(std::string(GetModuleFolder().GetText()), module);
  EXPECT_EQ(std::string(GetHelpFolder()), module + "/help");
  EXPECT_EQ(std::string(GetPluginsFolder(true)), module + "/plugins/");
  // The module folder is kept once found, so the variable takes effect only after the reset. The
  // second reset drops the overridden folder again.
  setenv("QUORINTH_DATA", home_.At("data").c_str(), 1);
  ResetRecognizerState();
  EXPECT_EQ(std::string(GetModuleFolderText()), home_.At("data"));
  unsetenv("QUORINTH_DATA");
  ResetRecognizerState();
  ASSERT_EQ(BuildFileTables(), kStatusOk);
  ASSERT_EQ(FillFileKindTable(), kStatusOk);
  kwFileSpec dictionary = GetCustomDictionaryName();
  EXPECT_EQ(std::string(dictionary.GetPath()), home_.At("data") + "/quorinth/custdict.spl");
}

TEST_F(AppServicesTest, AutomationTextsGoThroughTheirBuffers) {
  // The literals are split before the digit 5 because a hex escape would otherwise take it in as
  // one more digit.
  struct Case {
    const char* utf8;
    const char* cp1252;  // none: refused
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9 \xE2\x82\xAC" "5 \xE2\x80\x9Cq\xE2\x80\x9D", "caf\xE9 \x80" "5 \x93q\x94"},
      {"\xC5\x92uvre \xC5\xA0", "\x8Cuvre \x8A"},
      {"\xE4\xB8\xAD", "?"},          // not in cp1252
      {"\xF0\x9F\x98\x80!", "?!"},    // outside the basic plane
      {"\xC3", nullptr},              // cut sequence
      {"\xC0\xAF", nullptr},          // overlong form
      {"\xED\xA0\x80", nullptr},      // a surrogate
      {"", ""},
  };
  for (const Case& c : cases) {
    const char* got = AutomationTextToCp1252(c.utf8);
    // Refused texts are settled first, so the comparison below has a pointer to read.
    if (!c.cp1252) {
      EXPECT_EQ(got, nullptr) << c.utf8;
      continue;
    }
    ASSERT_NE(got, nullptr) << c.utf8;
    EXPECT_STREQ(got, c.cp1252);
  }
  EXPECT_STREQ(Cp1252ToAutomationText("caf\xE9 \x80" "5 \x93q\x94"),
               "caf\xC3\xA9 \xE2\x82\xAC" "5 \xE2\x80\x9Cq\xE2\x80\x9D");
  EXPECT_STREQ(Cp1252ToAutomationText("\x81"), "\xEF\xBF\xBD");  // unassigned
  // 1,999 characters pass, 2,000 are refused, both ways.
  std::string longest(kAutomationTextChars, '\xE9'), utf8;
  // Each character takes two bytes, so 1,999 characters make 3,998 bytes: the limit counts
  // characters, not bytes of UTF-8.
  for (size_t i = 0; i < longest.size(); ++i) utf8 += "\xC3\xA9";
  ASSERT_NE(Cp1252ToAutomationText(longest.c_str()), nullptr);
  EXPECT_EQ(std::string(Cp1252ToAutomationText(longest.c_str())), utf8);
  ASSERT_NE(AutomationTextToCp1252(utf8.c_str()), nullptr);
  EXPECT_EQ(std::string(AutomationTextToCp1252(utf8.c_str())), longest);
  // One more character is enough for a refusal, which shows that the limit itself is still
  // allowed.
  EXPECT_EQ(Cp1252ToAutomationText((longest + "x").c_str()), nullptr);
  EXPECT_EQ(AutomationTextToCp1252((utf8 + "x").c_str()), nullptr);
}

}  // namespace
