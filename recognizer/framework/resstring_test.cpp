/*
 * Tests how a number or a resource name turns into text. Most tests write a small language library
 * into the test's home folder and load it, either by path with LoadLanguageLibrary or through the
 * data folder. They then read it back with kwResString::Load, FindText and FindLanguageResource.
 * What was loaded is shared state, so each later load call changes what those three give.
 */
#include "recognizer/framework/resstring.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "recognizer/testks/recenv.h"

namespace {
namespace QUOR_UNITY_ID {

using ResStringTest = RecTest;

TEST_F(ResStringTest, TheBuildsLanguageLibraryGivesTheProgramsTexts) {
  kwResString s;
  ASSERT_EQ(s.Load(kTextProgramName), kStatusOk);
  EXPECT_STREQ(s.GetText(), "scrivserve");
  // The text comes back with its %d still in it: a load fills in no values.
  EXPECT_EQ(s.Load(9009), kStatusOk);
  EXPECT_STREQ(s.GetText(), "Error %d.");
  EXPECT_EQ(s.Load(31999), kStatusNoText);
  EXPECT_STREQ(s.GetText(), "Error %d.");  // unchanged
  // build/scrivserve.lng holds the same texts as the program itself.
  std::string build = std::getenv("QUOR_BUILD_DIR") ? std::getenv("QUOR_BUILD_DIR") : "build";
  std::ifstream lng(build + "/scrivserve.lng");
  ASSERT_TRUE(lng.good());
  std::string line;
  int32_t lines = 0;
  std::string resource;
  std::vector<std::string> resources;
  // `resource` holds the opening line while the loop is inside a block and is empty outside, so it
  // decides how each line is read.
  while (std::getline(lng, line)) {
    // The resources are the library's alone: their lines are not texts.
    if (!resource.empty()) {
      if (line == "END") resource.clear();
      continue;
    }
    // A text line starts with its number, so a capital letter in front can only open a resource.
    if (!line.empty() && line[0] >= 'A' && line[0] <= 'Z') {
      resource = line;
      resources.push_back(line);
      continue;
    }
    // For "2520<TAB>scrivserve" the tab is at 4: the number is 2520 and the text starts at 5.
    size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    int32_t id = std::stoi(line.substr(0, tab));
    // Must stop the test here: the next line compares a std::string with this pointer, which may
    // not be null.
    ASSERT_NE(FindBuiltinText(id), nullptr) << id;
    EXPECT_EQ(line.substr(tab + 1), FindBuiltinText(id)) << id;
    ++lines;
  }
  // Without a least number of lines, a nearly empty library would pass the loop unnoticed.
  EXPECT_GT(lines, 50);
  EXPECT_TRUE(resource.empty()) << "a resource without END";
  EXPECT_EQ(resources, (std::vector<std::string>{"MENU\tKWMenu", "ACCELERATORS\tscrivserve", "DIALOG\tAbortDlg",
                                                "DIALOG\tProcErrDlg"}));
  EXPECT_NE(FindLanguageResource("MENU", "kwmenu"), nullptr);
  EXPECT_EQ(FindBuiltinText(3001), nullptr);
  for (int32_t id : {2318, 2319, 2520, 2602, 2607, 2615, 2617, 9005, 9011, 9012, 9013, 9014, 9015, 9016, 9019, 9020,
                     9022, 9026, 9030, 9040, 9065, 9002, 9098})
    EXPECT_NE(FindBuiltinText(id), nullptr) << id;
}

TEST_F(ResStringTest, ALanguageLibraryInTheDataFolderOverridesTheProgram) {
  home_.Write("lang/scrivserve.lng",
              "2602\tScrivan d'essai\n"
              "no tab here\n"
              "x12\tnot a number\n"
              "2607\tImage ouverte \xc3\xa9t\xc3\xa9 \xe2\x82\xac \xe2\x98\x83\\n\\t\\\\\n"
              "2608\tbad \xc3 utf-8\n"
              "\n"
              "# a comment\n"
              "2602\tScrivan\n");
  // The folder has to be set before the reset, so that the loads below find this library; none is
  // loaded by path here.
  setenv("QUORINTH_DATA", home_.At("lang").c_str(), 1);
  ResetRecognizerState();
  kwResString s;
  ASSERT_EQ(s.Load(kTextCaption), kStatusOk);
  EXPECT_STREQ(s.GetText(), "Scrivan");  // the later line of a number wins
  ASSERT_EQ(s.Load(2607), kStatusOk);
  // The bytes c3 a9 become e9 and e2 82 ac becomes 80; e2 98 83 has no place in cp1252 and turns
  // into "?".
  EXPECT_STREQ(s.GetText(), "Image ouverte \xe9t\xe9 \x80 ?\n\t\\");  // cp1252 inside
  // The c3 is followed by a space, which is not valid UTF-8, so the whole line is dropped rather
  // than patched.
  EXPECT_EQ(s.Load(2608), kStatusNoText);
  ASSERT_EQ(s.Load(kTextProgramName), kStatusOk);  // the program's own text
  EXPECT_STREQ(s.GetText(), "scrivserve");
  std::string log = State("kwlog.txt");
  // Line numbers in the log count from 1 and include the skipped lines.
  EXPECT_NE(log.find(", 2) language library line 2 skipped"), std::string::npos) << log;
  EXPECT_NE(log.find(", 3) language library line 3 skipped"), std::string::npos) << log;
  EXPECT_NE(log.find(", 5) language library line 5 skipped"), std::string::npos) << log;
  // The empty line is passed over without a log entry.
  EXPECT_EQ(log.find("line 6"), std::string::npos) << log;
  unsetenv("QUORINTH_DATA");
}

TEST_F(ResStringTest, ResourcesAreKeptByKindAndNameBesideTheTexts) {
  home_.Write("res.lng",
              "2602\tBefore\n"
              "MENU\tMain\n"
              "POPUP\t&File \xc3\xa9\n"
              "\n"
              "2602\tnot a text inside a resource\n"
              "END\n"
              "DIALOG\tEmpty\n"
              "END\n"
              "2603\tAfter\n"
              "DIALOG\tOpen\n"
              "CAPTION\tnever ended\n");
  ASSERT_EQ(LoadLanguageLibrary(home_.At("res.lng").c_str()), kStatusOk);
  const char* menu = FindLanguageResource("MENU", "main");
  ASSERT_NE(menu, nullptr);
  // The empty line stays as two "\n" in a row, and no "\n" follows the last line.
  EXPECT_STREQ(menu, "POPUP\t&File \xe9\n\n2602\tnot a text inside a resource");
  EXPECT_EQ(FindLanguageResource("DIALOG", "Main"), nullptr);  // the kind must match
  ASSERT_NE(FindLanguageResource("DIALOG", "Empty"), nullptr);
  // A resource without lines gives an empty string, so null is left to mean that there is no such
  // resource.
  EXPECT_STREQ(FindLanguageResource("DIALOG", "Empty"), "");
  EXPECT_EQ(FindLanguageResource("DIALOG", "Open"), nullptr);  // without END: dropped
  // The 2602 line inside the menu comes later but belongs to its body, so it does not replace this
  // text.
  EXPECT_STREQ(FindText(2602), "Before");
  EXPECT_STREQ(FindText(2603), "After");
  // The log names the line that opened the block, not the end of the file.
  EXPECT_NE(State("kwlog.txt").find("line 10 skipped: resource without END"), std::string::npos);
  // Loaded again, the resources are the new library's and stale ones can tell.
  const uint32_t generation = LanguageGlobals().generation;
  home_.Write("other.lng", "2602\tOther\n");
  ASSERT_EQ(LoadLanguageLibrary(home_.At("other.lng").c_str()), kStatusOk);
  // A load replaces the resources as a whole; it does not merge them with the earlier library's.
  EXPECT_EQ(FindLanguageResource("MENU", "Main"), nullptr);
  EXPECT_NE(LanguageGlobals().generation, generation);
}

TEST_F(ResStringTest, LoadsAreCutTo398AndMissingLibrariesAre9015) {
  home_.Write("long.lng", "2602\t" + std::string(398, 'c') + "\n2603\t" + std::string(399, 'd') + "\n");
  ASSERT_EQ(LoadLanguageLibrary(home_.At("long.lng").c_str()), kStatusOk);
  kwResString s;
  ASSERT_EQ(s.Load(2602), kStatusOk);
  EXPECT_EQ(s.GetLength(), 398);
  // With one character more, the load gives kStatusNoText instead of a shortened text.
  EXPECT_EQ(s.Load(2603), kStatusNoText);
  EXPECT_EQ(LoadLanguageLibrary(home_.At("absent.lng").c_str()), kStatusMissing);
  ASSERT_EQ(s.Load(2602), kStatusOk);  // the library already loaded stays
  EXPECT_EQ(s.GetLength(), 398);
}

}  // namespace QUOR_UNITY_ID
}  // namespace
