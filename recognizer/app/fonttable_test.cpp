/*
 * Tests the font table through the process-wide document table and through records and character
 * entries built on their own. The fixture prepares the file tables, because the default font takes
 * its face from them. From there the tests add fonts, feed or merge them, and ask the table again
 * by index, so that the alias array is exercised along with the records. Stored forms go through a
 * memory stream: a saved table is read back, and hand-written headers are refused. The record
 * pointers a test keeps belong to the table and end with its Clear or a load that reads.
 */
#include "recognizer/app/fonttable.h"

#include <cstring>
#include <string>
#include <vector>

#include "recognizer/framework/filetables.h"
#include "recognizer/testks/memstream.h"
#include "recognizer/testks/recenv.h"

namespace {

class FontTableTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    // The file kinds name the font database's file, whose default face the default font takes.
    ASSERT_EQ(BuildFileTables(), kStatusOk);
    // A fatal failure in SetUp keeps the test body from running, so no test meets a half-filled
    // table.
    ASSERT_EQ(FillFileKindTable(), kStatusOk);
  }
  // Fonts 0 .. n-1 with faces "F0", "F1" ...
  std::vector<kwFontRecord*> Fonts(kwFontTable& table, int n) {
    // The position in the vector equals the font's index only when the table is empty at the call.
    // The table keeps ownership of the records.
    std::vector<kwFontRecord*> out;
    for (int i = 0; i < n; ++i) {
      kwFontRecord* f = nullptr;
      // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot stand in a
      // function that returns a vector.
      EXPECT_EQ(table.AddFont(&f), kStatusOk);
      std::snprintf(f->faceName, sizeof f->faceName, "F%d", i);
      out.push_back(f);
    }
    return out;
  }
  static int16_t Int16At(const std::string& bytes, size_t at) {
    // Low byte first. The uint8_t casts stop a byte above 127 from spreading its sign into the
    // high byte: FF FF gives -1, and 2C 01 gives 300.
    return static_cast<int16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
  }
};

TEST_F(FontTableTest, TheDefaultFontIsTenPointsOfTheDatabasesDefaultFace) {
  kwFontTable& table = DocumentFontTable();
  kwFontRecord* f = table.GetFont(-1);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->pointSize, 10);
  EXPECT_STREQ(f->faceName, "Nimbus Roman");
  EXPECT_EQ(f->style, 0);
  // The second request returns the same record, so the default font is made once and then kept.
  EXPECT_EQ(table.GetFont(-1), f);
  // The default font has no index of its own: a table without added fonts still finds nothing at
  // 0.
  EXPECT_EQ(table.GetFont(0), nullptr);
  EXPECT_EQ(table.TestFontFlag(-1), 1);
  kwFontFacts facts;
  EXPECT_TRUE(FontTableFacts(false, -1, &facts));
  EXPECT_STREQ(facts.faceName, "Nimbus Roman");
  EXPECT_FALSE(FontTableFacts(false, 3, &facts));
}

TEST_F(FontTableTest, NewFontsTakeTheNextIndexAtTheFrontAndTheAliasesGrow) {
  kwFontTable& table = DocumentFontTable();
  table.SetResolutionTag(300);
  std::vector<kwFontRecord*> fonts = Fonts(table, 150);
  EXPECT_EQ(table.IndexCount(), 150);
  EXPECT_EQ(table.FirstUnmergedFont(), fonts.back());
  EXPECT_EQ(fonts[149]->index, 149);
  EXPECT_EQ(fonts[149]->resolutionTag, 300);
  EXPECT_EQ(fonts[149]->pointSize, 5);
  EXPECT_EQ(fonts[149]->flagB, 1);
  // GetFont goes through the aliases, so this checks that an entry well inside the grown array
  // still leads to its own font.
  EXPECT_EQ(table.GetFont(120), fonts[120]);
  // Numbers follow the chain from its front. The newest font, 149, stands first and gets 0; font 0
  // stands last and gets 149.
  EXPECT_EQ(table.NumberFonts(), 150);
  EXPECT_EQ(fonts[149]->number, 0);
  EXPECT_EQ(fonts[0]->number, 149);
  // 128 is the first code past the table of character entries. Looking up and making must both
  // refuse it.
  EXPECT_EQ(fonts[0]->GetCharEntry(128), nullptr);
  EXPECT_EQ(fonts[0]->MakeCharEntry(128), nullptr);
  EXPECT_EQ(table.Clear(), kStatusOk);
  // Clear has freed the records, so the pointers in fonts are dead here and only the table may be
  // asked.
  EXPECT_EQ(table.IndexCount(), 0);
  EXPECT_EQ(table.GetFont(3), nullptr);
}

TEST_F(FontTableTest, MergedFontsResolveAndOnlyUnmergedOnesAreStoredButEveryAlias) {
  kwFontTable& table = DocumentFontTable();
  std::vector<kwFontRecord*> fonts = Fonts(table, 6);
  fonts[1]->pointSize = 12;
  fonts[1]->style = 3;
  // The order is count, total, mean, maximum, minimum, so the mean is 60 / 3 = 20.
  fonts[1]->s[2] = {3, 60, 20.0f, 22, 18};
  ASSERT_EQ(fonts[1]->AddCharSample('e', 4, 5, 6, 77), kStatusOk);
  ASSERT_EQ(fonts[1]->MergeFrom(*fonts[2]), kStatusOk);
  ASSERT_EQ(fonts[1]->MergeFrom(*fonts[5]), kStatusOk);
  EXPECT_EQ(table.GetFont(5), fonts[1]);
  EXPECT_EQ(table.GetFont(2), fonts[1]);
  // A merged font stays in the chain under its own index; only the alias leads away from it. Hence
  // CountFonts gives 6 - 2 = 4 while the record is still found.
  EXPECT_EQ(table.FindFontNoAlias(5), fonts[5]);
  EXPECT_EQ(table.CountFonts(), 4);

  MemoryStream out;
  out.path = "/doc/a.qsd";
  ASSERT_EQ(table.Save(out), kStatusOk);
  EXPECT_STREQ(table.DocumentPath(), "/doc/a.qsd");
  // The header is three 16-bit values: version at byte 0, fonts at 2, indices at 4. The aliases
  // follow from byte 6, two bytes each, so the one for index 5 lies at byte 16.
  EXPECT_EQ(Int16At(out.bytes, 0), 4);
  EXPECT_EQ(Int16At(out.bytes, 2), 4);  // fonts
  EXPECT_EQ(Int16At(out.bytes, 4), 6);  // indices
  const std::vector<int16_t> aliases = {-1, -1, 1, -1, -1, 1};
  for (size_t i = 0; i < aliases.size(); ++i) EXPECT_EQ(Int16At(out.bytes, 6 + 2 * i), aliases[i]) << i;

  // Right after the save, the same file reads nothing; another one is read.
  out.writing = false;
  // The 99 is a marker: it survives only if the load leaves the records alone.
  fonts[1]->pointSize = 99;
  ASSERT_EQ(table.Load(out), kStatusOk);
  EXPECT_EQ(table.GetFont(1)->pointSize, 99);
  out.path = "/doc/b.qsd";
  // Loading starts where the stream stands, so it has to be put back to the beginning.
  out.at = 0;
  ASSERT_EQ(table.Load(out), kStatusOk);
  EXPECT_EQ(table.CountFonts(), 4);
  // Index 5 has no stored record. It reaches font 1 through the stored alias, which shows that
  // references to merged fonts survive a reload.
  kwFontRecord* back = table.GetFont(5);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->index, 1);
  EXPECT_EQ(back->pointSize, 12);
  EXPECT_EQ(back->style, 3);
  EXPECT_STREQ(back->faceName, "F1");
  EXPECT_EQ(back->s[2].count, 3);
  EXPECT_EQ(back->s[2].maximum, 22);
  ASSERT_NE(back->GetCharEntry('e'), nullptr);
  EXPECT_FLOAT_EQ(back->GetCharEntry('e')->c1.Mean(), 5.0f);
  EXPECT_EQ(back->GetCharEntry('e')->pairCount, 0);  // pairs are not stored
  // The reader used up exactly the bytes the writer made, so both agree on the length of every
  // record.
  EXPECT_EQ(out.at, out.bytes.size());
  // The chain keeps the file's order.
  EXPECT_EQ(table.FirstUnmergedFont()->index, 4);
  // Loaded twice without a save: read twice.
  table.GetFont(1)->pointSize = 50;
  out.at = 0;
  ASSERT_EQ(table.Load(out), kStatusOk);
  EXPECT_EQ(table.GetFont(1)->pointSize, 12);
}

TEST_F(FontTableTest, ABadStoredTableIsRefused) {
  struct Case {
    std::vector<int16_t> header;
    Status expected;
  };
  const std::vector<Case> cases = {
      {{3, 0, 0}, kStatusBadFormat},       // another version
      {{4, 0}, kStatusFileFailed},         // short header
      {{4, -1, 0}, kStatusBadFormat},      // negative count
      {{4, 2, 1, -1}, kStatusBadFormat},   // more fonts than indices
      {{4, 0, 2, -1}, kStatusFileFailed},  // aliases cut short
      {{4, 0, 2, -1, 7}, kStatusBadFormat},  // an alias outside the indices
      {{4, 1, 1, -1}, kStatusFileFailed},  // a record missing
      {{4, 0, 2, -1, 0}, kStatusOk},
  };
  for (const Case& c : cases) {
    MemoryStream s;
    // Only the listed values are written, so the length of the list decides where reading runs out
    // of data.
    for (int16_t v : c.header) WriteInt16(s, v);
    s.writing = false;
    EXPECT_EQ(DocumentFontTable().Load(s), c.expected) << c.header.size();
    // A refused load leaves no indices behind, even when the header had announced 2 of them.
    if (c.expected != kStatusOk) EXPECT_EQ(DocumentFontTable().IndexCount(), 0);
  }
}

TEST_F(FontTableTest, TheRequestOfAFontAndCourierAtSmallSizes) {
  kwFontTable& table = DocumentFontTable();
  std::vector<kwFontRecord*> fonts = Fonts(table, 1);
  struct Case {
    const char* face;
    int32_t style;
    bool small;
    int32_t weight, italic, precision, quality, pitch;
  };
  // The special request needs the small-size flag and the face spelled exactly "Courier"; the
  // lower-case spelling gets the plain one. Style 1 gives weight 700, 2 gives italic, 3 gives
  // both.
  const Case cases[] = {
      {"Courier", 0, true, 400, 0, 7, 2, 48},   {"courier", 0, true, 400, 0, 0, 0, 0},
      {"Courier", 1, false, 700, 0, 0, 0, 0},   {"Nimbus Sans", 2, true, 400, 1, 0, 0, 0},
      {"Nimbus Sans", 3, false, 700, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::snprintf(fonts[0]->faceName, sizeof fonts[0]->faceName, "%s", c.face);
    fonts[0]->style = c.style;
    dc::LogFont lf;
    // A value other than 0 beforehand, so that the check below proves the request is overwritten.
    lf.height = 33;
    EXPECT_EQ(table.GetLogFont(0, &lf, c.small), kStatusOk);
    EXPECT_EQ(lf.face, c.face);
    EXPECT_EQ(lf.height, 0);
    EXPECT_EQ(lf.weight, c.weight) << c.face << c.style;
    EXPECT_EQ(lf.italic, c.italic);
    EXPECT_EQ(lf.outPrecision, c.precision) << c.face;
    EXPECT_EQ(lf.quality, c.quality);
    EXPECT_EQ(lf.pitchAndFamily, c.pitch);
  }
  // A face the server names otherwise is asked for as the face that stands for it.
  std::snprintf(fonts[0]->faceName, sizeof fonts[0]->faceName, "%s", "Wingdings");
  dc::LogFont symbol;
  EXPECT_EQ(table.GetLogFont(0, &symbol, true), kStatusOk);
  EXPECT_EQ(symbol.face, "D050000L");
  dc::LogFont none;
  // Index 7 does not exist. The request is then filled from the default font and the status is
  // still good.
  EXPECT_EQ(table.GetLogFont(7, &none, false), kStatusOk);
  EXPECT_EQ(none.face, "Nimbus Roman");
  EXPECT_EQ(none.weight, 400);
}

TEST_F(FontTableTest, PairsAreCappedSortedAndTheLowestMakesRoom) {
  kwFontChar c;
  // 31990 + 20 would be 32010, so the count stops at 32000.
  c.AddToPair(1, 31990);
  c.AddToPair(1, 20);
  c.AddToPair(2, 5);
  c.AddToPair(3, 9);
  c.AddToPair(4, 1);
  c.AddToPair(5, 7);
  c.AddToPair(6, 3);  // a sixth key: takes the place of key 4
  std::vector<std::pair<int16_t, int16_t>> got;
  for (int32_t i = 0;; ++i) {
    int16_t key = 0, count = 0;
    // The loop ends at the first refused index, so comparing the lists also checks the number of
    // pairs.
    if (c.GetSortedPair(i, &key, &count) != kStatusOk) break;
    got.emplace_back(key, count);
  }
  const std::vector<std::pair<int16_t, int16_t>> want = {{1, 32000}, {3, 9}, {5, 7}, {2, 5}, {6, 3}};
  EXPECT_EQ(got, want);
  int16_t key, count;
  EXPECT_EQ(c.GetSortedPair(5, &key, &count), kStatusBadArgument);
  kwCharPrototype* sample = nullptr;
  int16_t weight = 1;
  EXPECT_EQ(c.GetSample(0, &sample, &weight), kStatusBadArgument);
  EXPECT_EQ(sample, nullptr);

  kwFontChar other;
  other.AddToPair(5, 1);
  other.AddToPair(1, 2);
  other.AddToPair(8, 2);
  // Keys 5 and 1 are held by both and leave c; key 8 is not in c and changes nothing. The rest
  // close up in their order, which is why the array is read directly below.
  c.MergePairs(other);
  got.clear();
  for (int16_t i = 0; i < c.pairCount; ++i) got.emplace_back(c.pairs[i].key, c.pairs[i].count);
  EXPECT_EQ(got, (std::vector<std::pair<int16_t, int16_t>>{{3, 9}, {2, 5}, {6, 3}}));
}

TEST_F(FontTableTest, AFontIsCompleteWith250SamplesAndPairsForEveryTestLetter) {
  struct Case {
    int32_t samples;
    int16_t s2Count;
    const char* letters;
    bool complete;
  };
  // 30 values in S2 ask for small letters, 10 (fewer than 25) for capitals. 249 samples are one
  // too few, and "etoianshrdl" lacks the u.
  const Case cases[] = {
      {300, 30, "etoianshrdlu", true},  {249, 30, "etoianshrdlu", false}, {250, 30, "etoianshrdlu", true},
      {300, 30, "etoianshrdl", false},  {300, 10, "ETOIANSHRDLU", true},  {300, 10, "etoianshrdlu", false},
  };
  for (const Case& c : cases) {
    kwFontRecord font;
    font.s[2].count = c.s2Count;
    for (const char* p = c.letters; *p; ++p) ASSERT_EQ(font.AddCharSample(*p, 1, 1, 1, 9), kStatusOk);
    ASSERT_EQ(font.AddCharSample(200, 1, 1, 1, 9), kStatusOk);  // counted, not kept
    // Set after the letters are added, because AddCharSample counts its samples here too.
    font.sampleCount = c.samples;
    font.flags = 4;
    MarkFontComplete(font);
    EXPECT_EQ((font.flags & 2) != 0, c.complete) << c.samples << " " << c.letters;
    // Marking changes its own bit only; the 4 set before must remain.
    EXPECT_EQ(font.flags & 4, 4);
  }
}

TEST_F(FontTableTest, TheFontOfAnXHeightIsOneWithinFour) {
  kwFontTable& table = DocumentFontTable();
  struct Case {
    int16_t height;
    int16_t index;  // 0 the font of mean 20, 1 a new one
  };
  // Against a mean of 20, heights 16 and 24 are 4 away and still match, while 15 and 25 are 5 away
  // and get a new font.
  for (const Case& c : {Case{16, 0}, Case{15, 1}, Case{24, 0}, Case{25, 1}, Case{20, 0}}) {
    table.Clear();
    int16_t first = -1;
    // kwRect takes top, bottom, left, right, so this box is 20 high and 10 wide.
    ASSERT_EQ(table.FindFontForHeight(kwRect(0, 20, 0, 10), &first), kStatusOk);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(table.GetFont(0)->flags, 1);
    int16_t index = -1;
    ASSERT_EQ(table.FindFontForHeight(kwRect(100, static_cast<int16_t>(100 + c.height), 0, 10), &index), kStatusOk);
    EXPECT_EQ(index, c.index) << c.height;
    // The height goes to the entry's second histogram: a matched font then holds 2 values, a new
    // one just its own.
    EXPECT_EQ(table.GetFont(index)->GetCharEntry('a')->c1.NumberOfValues(), c.index == 0 ? 2 : 1);
  }
  // A font without bit 0 is not taken.
  table.Clear();
  int16_t index = -1;
  ASSERT_EQ(table.FindFontForHeight(kwRect(0, 20, 0, 10), &index), kStatusOk);
  table.GetFont(0)->flags = 2;
  ASSERT_EQ(table.FindFontForHeight(kwRect(0, 20, 0, 10), &index), kStatusOk);
  EXPECT_EQ(index, 1);
}

TEST_F(FontTableTest, MergingFollowsEarlierMergesAndAddsStatistics) {
  kwFontTable& table = DocumentFontTable();
  std::vector<kwFontRecord*> fonts = Fonts(table, 10);
  fonts[9]->s[1] = {2, 40, 20.0f, 25, 15};
  fonts[7]->s[1] = {2, 20, 10.0f, 12, 8};
  fonts[7]->flagA = 1;
  fonts[3]->flagA = 1;
  fonts[9]->sampleCount = 5;
  ASSERT_EQ(fonts[9]->AddCharSample('x', 1, 2, 3, 44), kStatusOk);
  // 9 goes into 7 first and 7 into 3 afterwards. The second merge must also redirect 9, so that
  // its alias names 3 and not the merged 7.
  ASSERT_EQ(fonts[7]->MergeFrom(*fonts[9]), kStatusOk);
  ASSERT_EQ(fonts[3]->MergeFrom(*fonts[7]), kStatusOk);
  EXPECT_EQ(table.AliasAt(7), 3);
  EXPECT_EQ(table.AliasAt(9), 3);
  EXPECT_EQ(table.GetFont(9), fonts[3]);
  EXPECT_EQ(table.CountFonts(), 8);
  // Font 9 brought 5 samples plus the one AddCharSample counted.
  EXPECT_EQ(fonts[3]->sampleCount, 6);
  EXPECT_EQ(fonts[3]->flagA, 0);
  // 2 + 2 values with a total of 40 + 20 give a mean of 60 / 4 = 15; the range spans both fonts, 8
  // to 25.
  EXPECT_EQ(fonts[3]->s[1].count, 4);
  EXPECT_EQ(fonts[3]->s[1].total, 60);
  EXPECT_FLOAT_EQ(fonts[3]->s[1].mean, 15.0f);
  EXPECT_EQ(fonts[3]->s[1].maximum, 25);
  EXPECT_EQ(fonts[3]->s[1].minimum, 8);
  // Merged into itself, a font stays as it is.
  ASSERT_EQ(fonts[3]->MergeFrom(*fonts[3]), kStatusOk);
  EXPECT_EQ(table.AliasAt(3), -1);
  EXPECT_EQ(table.CountFonts(), 8);
  EXPECT_EQ(fonts[3]->sampleCount, 6);
  // Counts past 32767 keep counting (and the mean stays the values' mean).
  fonts[4]->s[0] = {30000, 30000, 1.0f, 1, 1};
  fonts[5]->s[0] = {30000, 90000, 3.0f, 3, 3};
  ASSERT_EQ(fonts[4]->MergeFrom(*fonts[5]), kStatusOk);
  // 60000 would not fit 16 bits. The mean is (30000 + 90000) / 60000 = 2.
  EXPECT_EQ(fonts[4]->s[0].count, 60000);
  EXPECT_FLOAT_EQ(fonts[4]->s[0].mean, 2.0f);
  EXPECT_TRUE(fonts[4]->s[0].HasValues());
  ASSERT_NE(fonts[3]->GetCharEntry('x'), nullptr);
  int16_t key = 0, count = 0;
  // The pair has travelled with its entry from font 9 through 7 to 3.
  ASSERT_EQ(fonts[3]->GetCharEntry('x')->GetSortedPair(0, &key, &count), kStatusOk);
  EXPECT_EQ(key, 44);
  EXPECT_EQ(count, 1);
}

TEST_F(FontTableTest, FontsAreScoredOnlyWhenNeitherWasFoundByItsXHeight) {
  auto Similar = [](kwFontRecord& f, float s2) {
    f.s[2] = {12, static_cast<int32_t>(s2 * 12), s2, 0, 0};
    f.s[4] = {12, 120, 10.0f, 0, 0};
  };
  struct Case {
    int16_t flagsOne, flagsOther;
    float s2Other;
    int32_t score;
  };
  const Case cases[] = {
      {0, 0, 30.0f, 2},    // S2 and S4 agree: q = 2
      {1, 0, 30.0f, -1},   // one found by its x-height
      {0, 1, 30.0f, -1},
      {0, 0, 60.0f, -1},   // S2 disagrees: q = 0
  };
  for (const Case& c : cases) {
    kwFontRecord one, other;
    Similar(one, 30.0f);
    Similar(other, c.s2Other);
    one.flags = c.flagsOne;
    other.flags = c.flagsOther;
    // 7 is no expected result, so a match proves that Compare wrote the score. The status is good
    // even when the fonts cannot be compared.
    int32_t score = 7;
    EXPECT_EQ(one.Compare(other, &score), kStatusOk);
    EXPECT_EQ(score, c.score) << c.flagsOne << c.flagsOther << c.s2Other;
  }
}

}  // namespace
