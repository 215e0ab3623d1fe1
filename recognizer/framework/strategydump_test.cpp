/*
 * Loads strategies from literals and from the source tree and compares their dumps as whole
 * strings. Since DumpStrategy prints neither file nor procedure names, the word form, the numeric
 * form and a copy with carriage returns must all give the same text. Other tests take
 * CheckStrategyClasses and SplitStrategyPath through their failures and limits. The last one loads
 * damaged copies of a shipped strategy and accepts any of the known statuses.
 */
#include "recognizer/framework/strategydump.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "recognizer/framework/ks.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/strategy.h"
#include "recognizer/framework/strategyscanner.h"
#include "recognizer/testks/strategyenv.h"

namespace {


// The shipped strategies, read from the source tree (the tests run in it).
std::string SourceFile(const std::string& path) {
  // Opened as binary so that carriage returns reach the test unchanged, which the comparison with
  // the "\r\n" copy relies on.
  std::ifstream in(path, std::ios::binary);
  // ASSERT_TRUE cannot be used in a function that returns a value. An unreadable file therefore
  // marks the test as failed but still returns an empty string to the caller.
  EXPECT_TRUE(in.good()) << path;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class StrategyDumpTest : public StrategyFileTest {
 protected:
  // Static because DumpStrategy reads the global tables: the result is whatever the last load left
  // there.
  static std::string Dump() {
    std::ostringstream out;
    DumpStrategy(out);
    return out.str();
  }
};

// Several words are second spellings that the dump must bring back to one: "paint" prints as
// "mark", KW_TEXT_LINE_FINDER as TEXT_LINE_FINDER, CHAR_RECOGNIZER_1 as CHAR_REC_NN and "WORDs" as
// WORD.
const char kText[] =
    "procedure main {\n"
    "  run PREPARE_PAGE on this PAGE;\n"
    "  do lines component TEXT_REGION\n"
    "  if solved paint component TEXT_REGION ltgray\n"
    "}\n"
    "procedure lines {\n"
    "  if not solved run KW_TEXT_LINE_FINDER this TEXT_REGION\n"
    "  if has result run CHAR_RECOGNIZER_1 unsolved level-2 WORDs\n"
    "  run WORD_MAKER parent PAGE\n"
    "}\n"
    "global parameters { SHOW_FOCUS = 1 LOG_TIMING = 1 }\n"
    "WORD_MAKER parameters { WORD_MAKER_MODE = 2 SPEED = 5 RELIABILITY = 80 }\n"
    "confidence thresholds { WORD = 80 CHAR = 0x46 }\n"
    "generic GENERIC_CHAR_RECOGNIZER { CHAR_REC_NN CHAR_REC_RR }\n";

// The same strategy as kText in numbers: parameters 4 and 41 are the two global switches, 8 and 9
// are SPEED and RELIABILITY of KS 20, and 0x46 is written as 70. The generic section has no line
// here, yet the dumps must still agree.
const char kNumeric[] =
    "###\n"
    "#P 0 [0 1 1 0 2 1] [0 2 1 0 3 3] [2 3 7 0 3 3]\n"
    "#P 1 [1 1 7 0 2 3] [4 1 27 1 4 7] [0 1 20 0 1 1]\n"
    "#K 0 [ 4 ] = 1 #K 0 [ 41 ] = 1\n"
    "#K 20 [ 49 ] = 2 #K 20 [ 8 ] = 5 #K 20 [ 9 ] = 80\n"
    "#T 7 = 80 #T 8 = 70\n";

TEST_F(StrategyDumpTest, TextNumericAndCarriageReturnFormsDumpAlike) {
  ASSERT_EQ(Load(kText), kStatusOk);
  std::string dump = Dump();
  // The parameter list goes from 7 straight to 11, because 8 to 10 are shown per KS.
  std::string head =
      "procedure 0\n"
      "  [0 1 1 0 2 1] run PREPARE_PAGE this PAGE\n"
      "  [0 2 1 0 3 3] do 1 component TEXT_REGION\n"
      "  [2 3 7 0 3 3] if solved mark component TEXT_REGION ltgray\n"
      "procedure 1\n"
      "  [1 1 7 0 2 3] if not solved run TEXT_LINE_FINDER this TEXT_REGION\n"
      "  [4 1 27 1 4 7] if has result run CHAR_REC_NN unsolved level-2 WORD\n"
      "  [0 1 20 0 1 1] run WORD_MAKER parent PAGE\n"
      "parameters\n"
      "  0 - = 0 global\n"
      "  1 CONFIDENCE_THRESHOLD = 90 global\n"
      "  2 - = 10 global\n"
      "  3 - = 90 global\n"
      "  4 SHOW_FOCUS = 1 global\n"
      "  5 LOG_LEAKS = 0 global\n"
      "  6 MONOSPACE = 0 global\n"
      "  7 LANGUAGE = 0 global\n"
      "  11 ROTATE = 0 global\n";
  EXPECT_EQ(dump.substr(0, head.size()), head);
  // The middle of the parameter list is only sampled, and the head and the tail are compared in
  // full.
  for (const char* line : {"  41 LOG_TIMING = 1 global\n", "  43 FULL_HEAP_CHECK_FREQ = 100 global\n",
                           "  49 WORD_MAKER_MODE = 2 WORD_MAKER\n"})
    EXPECT_NE(dump.find(line), std::string::npos) << line;
  // WORD_MAKER is listed for its speed and reliability, the other four for their generic word
  // alone; 1/1/1 means that each of the three low bytes is 1.
  std::string tail =
      "  60 DO_SNAP_TEXT_LINES = 0 global\n"
      "knowledge sources\n"
      "  20 WORD_MAKER speed 5 reliability 80 parameter-10 0 generic 0/0/0\n"
      "  27 CHAR_REC_NN speed 0 reliability 100 parameter-10 0 generic 1/0/3\n"
      "  28 CHAR_REC_RR speed 0 reliability 100 parameter-10 0 generic 1/0/2\n"
      "  32 CHAR_MATCHER speed 0 reliability 100 parameter-10 0 generic 1/1/1\n"
      "  45 SUPER_CHAR_REC speed 0 reliability 100 parameter-10 0 generic 1/0/0\n"
      "switches SHOW_FOCUS 1 LOG_LEAKS 0 MONOSPACE 0 LOG_MEMORY 0 LOG_TIMING 1\n"
      "confidence thresholds\n"
      "  0 - = 90\n"
      "  1 PAGE = 90\n"
      "  2 UNKNOWN_REGION = 90\n"
      "  3 TEXT_REGION = 90\n"
      "  4 IMAGE_REGION = 90\n"
      "  5 GRAPHIC_REGION = 90\n"
      "  6 TEXT_LINE = 90\n"
      "  7 WORD = 80\n"
      "  8 CHAR = 70\n"
      "  9 BLOB = 90\n"
      "  10 GRAPHIC_LINE = 90\n"
      "  11 GRAPHIC_BLOCK = 90\n"
      "  12 NOISE = 90\n"
      "  13 COLOR_ZONE = 90\n";
  // The sizes are unsigned, so with a dump shorter than the tail the subtraction below would wrap
  // round.
  ASSERT_GE(dump.size(), tail.size());
  EXPECT_EQ(dump.substr(dump.size() - tail.size()), tail);
  // Ids 8 to 10 go to the per-KS tables, not the store.
  EXPECT_EQ(dump.find("  8 SPEED"), std::string::npos);

  // The numeric and the carriage return forms get stems of their own, and the dump must not show
  // any of it.
  ASSERT_EQ(Load(kNumeric, "n"), kStatusOk);
  EXPECT_EQ(Dump(), dump);
  std::string crlf;
  // Each "\n" becomes "\r\n" and every other character is copied as it is.
  for (char c : std::string(kText)) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  ASSERT_EQ(Load(crlf, "c"), kStatusOk);
  EXPECT_EQ(Dump(), dump);
  EXPECT_EQ(StrategyDiagnostics(), "");
}

TEST_F(StrategyDumpTest, TargetsOutsideTheirTablesAreShownAsNumbers) {
  // Condition 7, action 5 and scope 9 have no words, but the load takes them. KS 63 and colour 9
  // are the last of their tables and still print by name.
  ASSERT_EQ(Load("###\n#P 0 [7 1 63 2 2 1] [0 5 3 0 9 1] [0 3 9 0 2 13]\n"), kStatusOk);
  std::string dump = Dump();
  EXPECT_EQ(dump.substr(0, dump.find("parameters")),
            "procedure 0\n"
            "  [7 1 63 2 2 1] ?7 run SUPER_CHAR_REC_PASS2 without result this PAGE\n"
            "  [0 5 3 0 9 1] ?5 3 ?9 PAGE\n"
            "  [0 3 9 0 2 13] mark this COLOR_ZONE dkgray\n");
  // No strategy: the tables' defaults.
  FreeStrategy();
  ResetStrategyTables();
  dump = Dump();
  // "parameters\n" is 11 characters long. Finding it at the very start shows that no procedure
  // heading came before it.
  EXPECT_EQ(dump.substr(0, 11), "parameters\n");
}

TEST_F(StrategyDumpTest, RunNodesWithoutAClassAreFound) {
  // Both start at -1 so that a successful check can be seen to leave them unwritten.
  int32_t procedure = -1, ks = -1;
  // "red" is colour 0 and "do b" has target 1; a check that ignored the action would take these
  // numbers for KS ids.
  ASSERT_EQ(Load("procedure main { run PREPARE_PAGE this PAGE do b this PAGE }\n"
                 "procedure b { if solved mark this PAGE red run CHAR_MATCHER_PASS1 this PAGE }\n"),
            kStatusOk);
  EXPECT_EQ(CheckStrategyClasses(&procedure, &ks), kStatusOk);
  EXPECT_EQ(procedure, -1);
  // Each of these loads without error although it names no KS with a class, so the check has to
  // find it.
  for (const char* bad : {"NULL_KS", "PAGE_LANDSCAPE", "WORD_FINDER", "global"}) {
    ASSERT_EQ(Load(std::string("procedure main { run WORD_MAKER this PAGE do b this PAGE }\n"
                               "procedure b { run ") + bad + " this PAGE }\n"),
              kStatusOk);
    EXPECT_EQ(CheckStrategyClasses(&procedure, &ks), kStatusNoMemory) << bad;
    // The nodes of "main" pass, a run of WORD_MAKER and a "do", so the search goes on to procedure
    // 1 and reports that.
    EXPECT_EQ(procedure, 1);
    // A name that is not in the table is stored as KS id 0, so 0 is expected wherever the lookup
    // gives a negative number.
    EXPECT_EQ(ks, FindIdByName(kKSNames, bad) < 0 ? 0 : FindIdByName(kKSNames, bad)) << bad;
  }
  // A numeric node's KS id outside the table.
  ASSERT_EQ(Load("###\n#P 0 [0 2 3 0 2 1]\n#P 3 [0 1 64 0 2 1]\n"), kStatusWrongObject);
  EXPECT_EQ(CheckStrategyClasses(nullptr, nullptr), kStatusOk);  // the node was refused
}

TEST_F(StrategyDumpTest, PathsSplitIntoFolderAndStem) {
  struct Case {
    const char* path;
    Status status;
    const char* folder;
    const char* stem;
  };
  // The suffix is removed once, at the end and in lower case only. "a/.kwx" and "a/" both leave an
  // empty stem and are refused.
  const Case cases[] = {
      {"forms.kwx", kStatusOk, "", "forms"},
      {"forms", kStatusOk, "", "forms"},
      {"/a/b/forms.kwx", kStatusOk, "/a/b/", "forms"},
      {"a/forms.txt", kStatusOk, "a/", "forms.txt"},
      {"a/forms.kwx.kwx", kStatusOk, "a/", "forms.kwx"},
      {"a/forms.KWX", kStatusOk, "a/", "forms.KWX"},
      {"a/.kwx", kStatusWrongObject, "", ""},
      {"a/", kStatusWrongObject, "", ""},
      {"", kStatusWrongObject, "", ""},
  };
  for (const Case& c : cases) {
    // Filled beforehand, so that a folder the function forgot to write could not pass for the
    // expected empty one.
    char folder[16] = "unchanged", stem[16] = "unchanged";
    EXPECT_EQ(SplitStrategyPath(c.path, folder, sizeof folder, stem, sizeof stem), c.status) << c.path;
    if (c.status != kStatusOk) continue;
    EXPECT_STREQ(folder, c.folder) << c.path;
    EXPECT_STREQ(stem, c.stem) << c.path;
  }
  // Four bytes hold three characters and the closing zero: "ab/" just fits, "abc/" is one too
  // long.
  char small[4], stem[16];
  EXPECT_EQ(SplitStrategyPath("abc/x", small, sizeof small, stem, sizeof stem), kStatusWrongObject);
  EXPECT_EQ(SplitStrategyPath("ab/x", small, sizeof small, stem, sizeof stem), kStatusOk);
  // The same limit for the stem, counted after the suffix is gone: "abcd" needs five bytes, "abc"
  // four.
  EXPECT_EQ(SplitStrategyPath("abcd.kwx", stem, sizeof stem, small, sizeof small), kStatusWrongObject);
  EXPECT_EQ(SplitStrategyPath("abc.kwx", stem, sizeof stem, small, sizeof small), kStatusOk);
  EXPECT_EQ(SplitStrategyPath(nullptr, stem, sizeof stem, small, sizeof small), kStatusWrongObject);
}

TEST_F(StrategyDumpTest, ShippedStrategiesLoadCleanAndFormsHasItsTwins) {
  for (const char* name : {"forms", "default", "pd_only"}) {
    // Cleared for each file, so that a message is reported under the name of the strategy that
    // caused it.
    StrategyDiagnostics().clear();
    ASSERT_EQ(Load(SourceFile(std::string("recognizer/strategies/") + name + ".kwx"), name), kStatusOk) << name;
    EXPECT_EQ(StrategyDiagnostics(), "") << name;
    EXPECT_EQ(CheckStrategyClasses(nullptr, nullptr), kStatusOk) << name;
  }
  std::string forms = SourceFile("recognizer/strategies/forms.kwx");
  ASSERT_EQ(Load(forms, "forms"), kStatusOk);
  std::string dump = Dump();
  ASSERT_EQ(Load(SourceFile("recognizer/strategies/test/forms-numeric.kwx"), "numeric"), kStatusOk);
  // The numeric twin is held to forms.kwx only through the dump, so a change of any dumped value
  // in one has to be made in the other.
  EXPECT_EQ(Dump(), dump);
  std::string crlf = SourceFile("recognizer/strategies/test/forms-crlf.kwx");
  std::string expected;
  for (char c : forms) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // This copy is compared byte for byte, so even a changed comment in forms.kwx has to be carried
  // over to it.
  EXPECT_EQ(crlf, expected);  // the copy follows forms.kwx
  ASSERT_EQ(Load(crlf, "crlf"), kStatusOk);
  EXPECT_EQ(Dump(), dump);
  EXPECT_EQ(StrategyDiagnostics(), "");
}

TEST_F(StrategyDumpTest, NoEngineIsDefaultWithoutTheOutsideEngine) {
  StrategyDiagnostics().clear();
  ASSERT_EQ(Load(SourceFile("recognizer/strategies/default.kwx"), "default"), kStatusOk);
  std::string withEngine = Dump();
  ASSERT_EQ(Load(SourceFile("recognizer/strategies/noengine.kwx"), "noengine"), kStatusOk);
  std::string without = Dump();
  EXPECT_EQ(StrategyDiagnostics(), "");
  EXPECT_EQ(CheckStrategyClasses(nullptr, nullptr), kStatusOk);
  // Whole lines, with id, value and owner, so that the search cannot hit another parameter that
  // happens to have the same value.
  const std::string on = "  50 WORD_REC_ENGINES = 1 SUPER_WORD_RECOGNIZER\n";
  const std::string off = "  50 WORD_REC_ENGINES = 0 SUPER_WORD_RECOGNIZER\n";
  const size_t at = withEngine.find(on);
  ASSERT_NE(at, std::string::npos) << withEngine;
  // Sets the one expected difference to the other file's value. Any further difference between the
  // two strategies then fails the comparison of the full dumps.
  withEngine.replace(at, on.size(), off);
  // The two differ in that parameter alone (the dump names no strategy file).
  EXPECT_EQ(withEngine, without);
}

// forms.kwx cut anywhere or changed in any one byte: a status, never a crash
// (the sanitizer build watches the reads).
TEST_F(StrategyDumpTest, EveryTruncationAndByteChangeOfFormsGivesAStatus) {
  const std::string forms = SourceFile("recognizer/strategies/forms.kwx");
  // With an empty string neither loop below would run once, and nothing would be tested.
  ASSERT_FALSE(forms.empty());
  // The statuses a damaged file may give; the bare 1 is what the parser returns when syntax
  // recovery fails.
  auto expected = [](Status s) {
    return s == kStatusOk || s == 1 || s == kStatusMissing || s == kStatusWrongObject || s == kStatusBadFormat ||
           s == kStatusNoMemory;
  };
  for (size_t n = 0; n < forms.size(); ++n) {
    Status s = Load(forms.substr(0, n));
    EXPECT_TRUE(expected(s)) << n << ": " << s;
    std::ostringstream sink;
    // Dumped after failed loads too, so DumpStrategy must cope with whatever a broken file leaves
    // in the tables. The text itself is not looked at.
    DumpStrategy(sink);
  }
  for (size_t i = 0; i < forms.size(); ++i)
    for (char c : {'\0', '{', '}', '#', '\n', '9', 'x'}) {
      // Starts again from the intact text, so the changes do not pile up.
      std::string changed = forms;
      changed[i] = c;
      Status s = Load(changed);
      EXPECT_TRUE(expected(s)) << i << " " << static_cast<int>(c) << ": " << s;
    }
}

}  // namespace
