/*
 * Tests the speller on small dictionaries written into the fixture's home folder, with the real
 * hunspell library underneath. Some tests put a recording library in between to check which calls
 * are made, in what order and with which request word; others judge the answers themselves. Each
 * test starts from a reset recognizer with pools and a set-up blackboard, writes any further files
 * it needs, and then opens the speller through OpenFor. One test goes past the speller to the
 * library directly, and the last uses an installed American dictionary when there is one.
 */
#include "recognizer/recog/core/speller.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/xdg.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/testks/recenv.h"

namespace {

// Records every call (name and word) and answers as hunspell does.
class RecordingLibrary : public SpellLibrary {
 public:
  // In the order of the calls; lookups carry their word after the name and access switches their
  // value, so a test can compare whole sequences.
  std::vector<std::string> calls;
  uint32_t lastRequestWord = 0;
  // Any value but 0 makes OpenUserDictionary return it without reaching hunspell, so no user
  // dictionary is opened.
  int32_t userOpenAnswer = 0;
  int32_t OpenMainDictionary(SpellMainHandle* m, const char* p, uint32_t f) override {
    calls.push_back("OpenMainDictionary");
    return HunspellLibrary().OpenMainDictionary(m, p, f);
  }
  int32_t SetOCRTable(SpellMainHandle* m, const char* t) override {
    calls.push_back("SetOCRTable");
    return HunspellLibrary().SetOCRTable(m, t);
  }
  int32_t SetLeadingPunctuation(SpellMainHandle* m, const char* s) override {
    calls.push_back("SetLeadingPunctuation");
    return HunspellLibrary().SetLeadingPunctuation(m, s);
  }
  int32_t SetTrailingPunctuation(SpellMainHandle* m, const char* s) override {
    calls.push_back("SetTrailingPunctuation");
    return HunspellLibrary().SetTrailingPunctuation(m, s);
  }
  int32_t OpenUserDictionary(SpellUserHandle* u, const char* p, uint32_t f) override {
    calls.push_back("OpenUserDictionary");
    if (userOpenAnswer != 0) return userOpenAnswer;
    return HunspellLibrary().OpenUserDictionary(u, p, f);
  }
  int32_t SetSpellerAccess(SpellMainHandle* m, int32_t a) override {
    calls.push_back("SetSpellerAccess " + std::to_string(a));
    return HunspellLibrary().SetSpellerAccess(m, a);
  }
  int32_t SetSpellerCharMap(SpellMainHandle* m, const uint8_t* map) override {
    calls.push_back("SetSpellerCharMap");
    return HunspellLibrary().SetSpellerCharMap(m, map);
  }
  int32_t SpellWord(SpellMainHandle* m, const char* w, SpellUserHandle* u) override {
    calls.push_back(std::string("SpellWord ") + w);
    return HunspellLibrary().SpellWord(m, w, u);
  }
  int32_t GetFirstAlternate(SpellMainHandle* m, const char* w, SpellRequest* r, SpellUserHandle* u) override {
    calls.push_back(std::string("GetFirstAlternate ") + w);
    // Taken before the request is passed on, so it is the word the speller sent and not one
    // changed during the call.
    lastRequestWord = r->requestWord;
    return HunspellLibrary().GetFirstAlternate(m, w, r, u);
  }
  int32_t GetNextAlternate(SpellMainHandle* m, const char* w, SpellRequest* r, SpellUserHandle* u) override {
    calls.push_back(std::string("GetNextAlternate ") + w);
    return HunspellLibrary().GetNextAlternate(m, w, r, u);
  }
  void CloseUserDictionary(SpellUserHandle* u) override {
    calls.push_back("CloseUserDictionary");
    HunspellLibrary().CloseUserDictionary(u);
  }
  void CloseMainDictionary(SpellMainHandle* m) override {
    calls.push_back("CloseMainDictionary");
    HunspellLibrary().CloseMainDictionary(m);
  }
};

class SpellerTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    data_ = home_.At("data");
    // The speller looks for its .ndx file in the module folder, which this variable moves to
    // data_.
    setenv("QUORINTH_DATA", data_.c_str(), 1);
    ResetRecognizerState();
    CreatePools();
    ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
    // A small UTF-8 dictionary: its words, its TRY letters, one compound.
    Write(data_ + "/fixture.aff", "SET UTF-8\nTRY ehatsnior\n");
    // The first line of a .dic file is its word count, nine here. "hoat" gives the wildcard test a
    // second hit beside "heat".
    Write(data_ + "/fixture.dic",
          "9\nthe\nmodern\ncat\ncafé\nrecognition\nheat\nhoat\nhear\nthat\n");
    // Language 1 reaches the fixture pair through this index. The one for language 0, written
    // next, names a pair that does not exist, so that opening it fails.
    Write(data_ + "/useng.ndx", "# the fixture pair beside this file\nfixture\n");
    Write(data_ + "/ukeng.ndx", "no_such_dictionary\n");
  }
  void TearDown() override {
    // Closed while the recording library may still be set, so the dictionaries go back through the
    // library that opened them; only then does the setting return to hunspell.
    TheBlackboard().CloseSpeller();
    SetSpellLibrary(nullptr);
    unsetenv("QUORINTH_DATA");
    RecTest::TearDown();
  }
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  // Gives back the speller even when the open failed, because the blackboard keeps it; the caller
  // has to judge *status.
  kwSpeller* OpenFor(int32_t language, Status* status) {
    SetSpellerLanguage(language);
    *status = TheBlackboard().OpenSpeller();
    return TheBlackboard().GetSpeller();
  }
  // Serves as module folder and as data home: the .ndx files lie directly in it, the custom
  // dictionary in a subfolder.
  std::string data_;
  // Outlives the speller, which TearDown closes.
  RecordingLibrary lib_;
};

TEST_F(SpellerTest, OpensInOrderAndALanguageWithoutDictionaryWordCallsNothing) {
  RecordingLibrary& lib = lib_;
  SetSpellLibrary(&lib);
  Status st = kStatusOk;
  // Language ids run from 0 to 7, so 8 is refused before any library call.
  OpenFor(8, &st);
  EXPECT_EQ(st, kStatusWrongObject);
  EXPECT_TRUE(lib.calls.empty());
  kwSpeller* s = TheBlackboard().GetSpeller();
  ASSERT_NE(s, nullptr);
  // Without a main handle the speller answers 8, which the blackboard turns into false; CheckWord
  // stops at its open flag with 1.
  EXPECT_FALSE(TheBlackboard().IsWordSpelled("the"));
  EXPECT_EQ(s->CheckWord("the"), 1);
  EXPECT_TRUE(lib.calls.empty());

  // Replacing the failed speller adds no close calls, since it had nothing open, so the recorded
  // list begins with the first step of this open.
  s = OpenFor(1, &st);
  ASSERT_EQ(st, kStatusOk);
  std::vector<std::string> want = {"OpenMainDictionary", "SetOCRTable", "SetLeadingPunctuation",
                                   "SetTrailingPunctuation", "OpenUserDictionary", "SetSpellerAccess 768",
                                   "SetSpellerCharMap"};
  EXPECT_EQ(lib.calls, want);
  // A pair that is not installed fails the open.
  OpenFor(0, &st);
  EXPECT_EQ(st, kStatusWrongObject);
}

TEST_F(SpellerTest, CommaWordsAnsweredAtOnceAndTheRequestWordKeepsItsMiddleByte) {
  RecordingLibrary& lib = lib_;
  SetSpellLibrary(&lib);
  Status st = kStatusOk;
  kwSpeller* s = OpenFor(1, &st);
  ASSERT_EQ(st, kStatusOk);
  // Drops the calls made while opening, so that the checks below see lookups only.
  lib.calls.clear();
  EXPECT_EQ(s->SpellWord(",-a"), 8);
  EXPECT_TRUE(lib.calls.empty());
  s->SpellWord(",a1");
  ASSERT_EQ(lib.calls.size(), 1u);
  EXPECT_EQ(lib.calls[0], "SpellWord ,a1");
  const char* alt = nullptr;
  // Only the request word is judged, not the alternate. Mode 2 goes into the low byte under 0x300;
  // the mode 0 request after it must replace that 2 with 0x94, where merely adding the bits would
  // give 0x396.
  s->GetFirstAlternate(2, "recognitoin", &alt);
  EXPECT_EQ(lib.lastRequestWord, 0x302u);
  s->GetFirstAlternate(0, "rnodern", &alt);
  EXPECT_EQ(lib.lastRequestWord, 0x394u);
  // The number lookup switches the access there and back.
  lib.calls.clear();
  EXPECT_EQ(s->CheckWord("1,234"), 0);
  // 512 is the access for numbers and 768 the one for words, which must be back in force after the
  // lookup.
  std::vector<std::string> want = {"SetSpellerAccess 512", "SpellWord 1,234", "SetSpellerAccess 768"};
  EXPECT_EQ(lib.calls, want);
}

TEST_F(SpellerTest, UnopenedUserDictionaryMakesCheckWordNotAccept) {
  RecordingLibrary& lib = lib_;
  // The 5 has no meaning of its own; anything but 0 counts as a failed open.
  lib.userOpenAnswer = 5;
  SetSpellLibrary(&lib);
  Status st = kStatusOk;
  kwSpeller* s = OpenFor(1, &st);
  EXPECT_EQ(st, kStatusWrongObject);
  ASSERT_NE(s, nullptr);
  lib.calls.clear();
  EXPECT_EQ(s->CheckWord("the"), 1);
  // Not even the access is switched, because the open flag is tested before the library is used.
  EXPECT_TRUE(lib.calls.empty());
  // The main dictionary still answers.
  EXPECT_TRUE(TheBlackboard().IsWordSpelled("the"));
}

TEST_F(SpellerTest, LooksUpThroughHunspellAfterPunctuationAndInTheUserDictionary) {
  // The custom dictionary must exist before OpenFor, since it is opened together with the speller.
  MakeFolders(data_ + "/quorinth");
  Write(data_ + "/quorinth/custdict.spl", "Quorinth\n");
  Status st = kStatusOk;
  OpenFor(1, &st);
  ASSERT_EQ(st, kStatusOk);
  kwBlackboard& bb = TheBlackboard();
  struct Row {
    const char* word;
    int spelled;  // -1: the library's own number rules decide
    bool checked;
  } rows[] = {
      {"the", true, true},       {"(the).", true, true},   {"The", true, true},    {"teh", false, false},
      {"caf\xE9", true, true},   {"Quorinth", true, true}, {"1,234", -1, true},    {"21st", -1, true},
      {"12:30", -1, true},       {"2x", false, false},
      // Marks alone: nothing is left to misspell once the punctuation is set
      // aside (a leader's periods, a dash); marks outside the sets are looked up;
      // the comma rule holds for word lookups only.
      {"...", true, true},       {".", true, true},        {"--", true, true},     {"~", false, false},
      {"", false, false},        {",..", false, true},     {".~.", false, false},
  };
  // The row ",.." tells the two lookups apart: the comma rule refuses it in IsWordSpelled, while
  // CheckWord passes it on and nothing but marks is found in it.
  for (const Row& r : rows) {
    if (r.spelled >= 0) {
      EXPECT_EQ(bb.IsWordSpelled(r.word), r.spelled == 1) << r.word;
    }
    EXPECT_EQ(bb.CheckWord(r.word), r.checked) << r.word;
  }
}

TEST_F(SpellerTest, AlternatesByModeInOrder) {
  Status st = kStatusOk;
  OpenFor(1, &st);
  ASSERT_EQ(st, kStatusOk);
  kwBlackboard& bb = TheBlackboard();
  const char* alt = nullptr;
  // The OCR table's substitutions, one at a time.
  ASSERT_TRUE(bb.GetFirstAlternate(0, "rnodern", &alt));
  // "rnodern" holds "rn" twice. Replacing the first gives "modern"; replacing the second gives
  // "rnodem", which is not in the fixture, so there is no next alternate.
  EXPECT_STREQ(alt, "modern");
  EXPECT_FALSE(bb.GetNextAlternate("rnodern", &alt));
  // Wildcards from the TRY letters, at most three, punctuation kept.
  std::vector<std::string> got;
  // The pattern wants four letters from h to t: "hear" fails at its end and "that" at its start,
  // which leaves two words, each with the comma put back.
  ASSERT_TRUE(bb.GetFirstAlternate(1, "h^^t,", &alt));
  got.push_back(alt);
  while (bb.GetNextAlternate("h^^t,", &alt)) got.push_back(alt);
  EXPECT_EQ(got, (std::vector<std::string>{"heat,", "hoat,"}));
  got.clear();
  ASSERT_TRUE(bb.GetFirstAlternate(1, "^^^", &alt));
  got.push_back(alt);
  while (bb.GetNextAlternate("^^^", &alt)) got.push_back(alt);
  EXPECT_EQ(got, (std::vector<std::string>{"the"}));  // "cat" has a letter outside them
  // Suggestions come back in cp1252.
  ASSERT_TRUE(bb.GetFirstAlternate(2, "cafe", &alt));
  // The dictionary file is UTF-8, where the accented letter takes two bytes, yet the alternate
  // holds the single byte 0xE9.
  EXPECT_STREQ(alt, "caf\xE9");
  // No speller: no answers.
  bb.CloseSpeller();
  EXPECT_FALSE(bb.IsWordSpelled("the"));
  EXPECT_FALSE(bb.GetFirstAlternate(2, "cafe", &alt));
}

// One question to the speller and its answer, as text: the same question
// asked again, or after others, must get the answer a freshly opened speller
// gives.
std::string Ask(kwSpeller* s, int kind, const char* word) {
  const char* alt = nullptr;
  switch (kind) {
    case 0:
      return std::to_string(s->SpellWord(word));
    case -1:
      return std::to_string(s->CheckWord(word));
    default: {
      std::string all;
      // Kind 0 already stands for SpellWord, so a request for mode 0 is written as 148 in the
      // tables and turned back here.
      if (s->GetFirstAlternate(kind == 148 ? 0 : kind, word, &alt) != 0) return "none";
      // Copied at once, because the pointer is valid only until the next request. The alternates
      // end up in one string, such as "heat|hoat".
      all = alt;
      while (s->GetNextAlternate(word, &alt) == 0) all += std::string("|") + alt;
      return all;
    }
  }
}

TEST_F(SpellerTest, RepeatedQuestionsGetTheAnswersOfAFreshSpeller) {
  MakeFolders(data_ + "/quorinth");
  // "hxat" fits the pattern "h^^t", but x is not among the TRY letters, so the expected answer
  // stays "heat|hoat".
  Write(data_ + "/quorinth/custdict.spl", "Quorinth\nhxat\n");
  struct Question {
    int kind;  // 0 SpellWord, -1 CheckWord, else the alternate mode (148 for mode 0)
    const char* word;
  };
  // Access, mode, punctuation and the user dictionary each change the answer
  // for the same core word.
  const std::vector<Question> questions = {
      {0, "21st"},      {-1, "21st"},     {0, "21st"},     {0, "the"},        {0, "(the)."},     {0, "teh"},
      {148, "rnodern"}, {2, "rnodern"},   {1, "rnodern"},  {148, "(rnodern)"}, {148, "rnodern"},
      {1, "h^^t"},      {1, "h^^t,"},     {2, "cafe"},     {0, "caf\xE9"},    {0, "cafe"},       {2, "cafe."},
      {0, "Quorinth"},  {-1, "Quorinth"}, {1, "h^at"},     {2, "recognitoin"}, {2, "recognitoin"},
      {0, ",-a"},       {-1, "1,234"},    {0, "1,234"},    {-1, "1,234"},     {2, "teh"},        {148, "teh"},
  };
  Status st = kStatusOk;
  std::vector<std::string> fresh;
  for (const Question& q : questions) {
    // OpenFor discards the former speller, so each question meets one that has answered nothing
    // yet.
    kwSpeller* s = OpenFor(1, &st);
    ASSERT_EQ(st, kStatusOk);
    fresh.push_back(Ask(s, q.kind, q.word));
  }
  // The fixture's answers that show the questions differ at all.
  EXPECT_EQ(fresh[0], "1");
  // "21st" gets 1 as a plain word and 0 with numbers allowed, so an answer carried over from one
  // access to the other would show up.
  EXPECT_EQ(fresh[1], "0");
  EXPECT_EQ(fresh[6], "modern");
  EXPECT_EQ(fresh[9], "(modern)");
  EXPECT_EQ(fresh[11], "heat|hoat");
  EXPECT_EQ(fresh[12], "heat,|hoat,");
  // Only the custom dictionary holds this word, so 0 proves that it was read.
  EXPECT_EQ(fresh[17], "0");
  // A single speller now takes all 28 questions three times over. From the second round on, the
  // first question also follows the last one, so whatever that leaves behind is tested too.
  kwSpeller* s = OpenFor(1, &st);
  ASSERT_EQ(st, kStatusOk);
  for (int round = 0; round < 3; ++round)
    for (size_t i = 0; i < questions.size(); ++i)
      EXPECT_EQ(Ask(s, questions[i].kind, questions[i].word), fresh[i])
          << "round " << round << ": " << questions[i].kind << " " << questions[i].word;
}

// The library remembers answers per main dictionary handle: a new user
// dictionary (even in the same handle block) or a new OCR table must not get
// the old answers.
TEST_F(SpellerTest, LibraryAnswersFollowTheUserDictionaryAndTheOCRTable) {
  SpellLibrary& lib = HunspellLibrary();
  // A handle of the test's own, with no speller involved, so the user dictionary and the table can
  // be changed while the main dictionary stays open.
  SpellMainHandle main;
  ASSERT_EQ(lib.OpenMainDictionary(&main, (data_ + "/useng.ndx").c_str(), kSpellOpenFlags), 0);
  // The first NUL ends the pair and the second makes the empty pair that ends the table.
  ASSERT_EQ(lib.SetOCRTable(&main, "rn=m\0\0"), 0);
  Write(data_ + "/with.spl", "zork\nmodem\n");
  Write(data_ + "/without.spl", "");
  SpellUserHandle user;
  SpellRequest request;
  char buffer[kSpellBufferChars] = {};
  request.buffer = buffer;
  auto first = [&](uint32_t mode, const char* word) -> std::string {
    // With mode 148 this is 0x394, the same request word the speller sends for mode 0.
    request.requestWord = 0x300u | mode;
    request.alternate = nullptr;
    if (lib.GetFirstAlternate(&main, word, &request, &user) != kSpellFound || !request.alternate) return "none";
    return request.alternate;
  };
  ASSERT_EQ(lib.OpenUserDictionary(&user, (data_ + "/with.spl").c_str(), 0), 0);
  EXPECT_EQ(lib.SpellWord(&main, "zork", &user), 0);
  EXPECT_EQ(first(148, "rnodern"), "modern");
  // "modem" is in the user dictionary only, so this answer has to vanish together with it.
  EXPECT_EQ(first(148, "rnodem"), "modem");
  lib.CloseUserDictionary(&user);
  // The handle block is the same as before, so answers remembered by its address alone would still
  // accept "zork".
  ASSERT_EQ(lib.OpenUserDictionary(&user, (data_ + "/without.spl").c_str(), 0), 0);
  EXPECT_NE(lib.SpellWord(&main, "zork", &user), 0);
  EXPECT_EQ(first(148, "rnodem"), "none");
  ASSERT_EQ(lib.SetOCRTable(&main, "d=al\0\0"), 0);
  // The new table only turns "d" into "al", and "rnoalern" is no word; "modern" here could only
  // come from the old table.
  EXPECT_EQ(first(148, "rnodern"), "none");
  lib.CloseUserDictionary(&user);
  lib.CloseMainDictionary(&main);
}

// Debian's en_US through the data folder's useng.ndx as the build writes it.
TEST_F(SpellerTest, DebianAmericanDictionary) {
  if (access("/usr/share/hunspell/en_US.dic", R_OK) != 0) GTEST_SKIP() << "hunspell-en-us is not installed";
  // Replaces the index that SetUp wrote, so it has to come before the open.
  Write(data_ + "/useng.ndx", "en_US\n");
  Status st = kStatusOk;
  OpenFor(1, &st);
  ASSERT_EQ(st, kStatusOk);
  kwBlackboard& bb = TheBlackboard();
  const char* alt = nullptr;
  ASSERT_TRUE(bb.GetFirstAlternate(2, "recognitoin", &alt));
  EXPECT_STREQ(alt, "recognition");
  // Passing 148 makes the same request as mode 0, since both put 0x94 into the low byte.
  ASSERT_TRUE(bb.GetFirstAlternate(148, "rnodern", &alt));
  EXPECT_STREQ(alt, "modern");
  EXPECT_TRUE(bb.IsWordSpelled("recognition"));
  EXPECT_FALSE(bb.IsWordSpelled("recognitoin"));
}

}  // namespace
