/*
 * Builds small font databases byte by byte, writes them as ".fdb" files into the test's data
 * folder and checks what the loader makes of them. Database() lays out the header and entries, and
 * the tests then load the file directly or through a lookup and compare the list with the faces it
 * came from. The loaded list and the database's name are state of the process, so a test that
 * changes the file or the setting must first reset that state or free the list. After a reset the
 * file kinds have to be built again before the next load. The check for installed faces runs
 * against a recording context whose answers are scripted.
 */
#include "recognizer/app/fontdb.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/recordingcontext.h"
#include "recognizer/app/appstatus.h"
#include "recognizer/app/drawing.h"
#include "recognizer/app/w3util.h"
#include "recognizer/framework/filetables.h"
#include "recognizer/framework/messageargs.h"
#include "recognizer/testks/recenv.h"

namespace {

struct Face {
  const char* name;
  int16_t style;
  uint32_t flags;
  int16_t sizes[5];  // reference size, first and second measure, values 4 and 5
};

// Low byte first, and only the low 16 bits are kept: -3 is written as FD FF, and a count of 0xFFFF
// reads back as -1.
void Put16(std::string& out, int32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

// A database of the faces; character code c of entry i has height i * 1000 + c, width c.
std::string Database(const std::vector<Face>& faces, int32_t version = 2, int32_t count = -1, int32_t defaultId = 0) {
  std::string out;
  Put16(out, version);
  // A count of -1 means the true number of faces; any other value lets the header disagree with
  // the entries that follow.
  Put16(out, count < 0 ? static_cast<int32_t>(faces.size()) : count);
  Put16(out, defaultId);
  Put16(out, 0x5A5A);
  for (size_t i = 0; i < faces.size(); ++i) {
    std::string name = faces[i].name;
    // The zeros fill the name to its fixed 60 bytes. With style, flags and five sizes the head is
    // 60 + 2 + 4 + 10 = 76 bytes, and 94 pairs of 4 bytes bring the entry to 452.
    name.resize(kFontDBFaceSize, '\0');
    out += name;
    Put16(out, faces[i].style);
    // The flags go out as two halves, low half first; 0x10001 has a bit in both, so a loader that
    // lost either half would show.
    Put16(out, static_cast<int32_t>(faces[i].flags & 0xFFFF));
    Put16(out, static_cast<int32_t>(faces[i].flags >> 16));
    for (int16_t s : faces[i].sizes) Put16(out, s);
    for (int32_t c = kFontDBFirstCode; c < kFontDBFirstCode + kFontDBCodes; ++c) {
      // The height tells both entry and character, so a misplaced read is visible: character 33 of
      // entry 2 has height 2033.
      Put16(out, static_cast<int32_t>(i) * 1000 + c);
      Put16(out, c);
    }
  }
  return out;
}

// The order matters, since an entry's id is its position here. The last two rows hold the odd
// cases: a zero second measure, a negative last value, a flag above bit 15, and a face with no
// bold style.
const std::vector<Face> kFaces = {
    {"Nimbus Roman", 0, 0x2, {90, 662, 450, 683, 0}},
    {"Nimbus Roman", 1, 0x2, {147, 676, 461, 683, 0}},
    {"Nimbus Roman", 2, 0x42, {90, 653, 432, 683, 0}},
    {"Nimbus Roman", 3, 0x42, {133, 669, 449, 683, 0}},
    {"Nimbus Sans", 0, 0x10001, {87, 729, 0, 712, -3}},
    {"Nimbus Sans", 2, 0x40, {87, 729, 524, 712, 0}},
};

class FontDatabaseTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    setenv("QUORINTH_DATA", home_.At("data").c_str(), 1);
    ResetRecognizerState();
    Tables();
  }
  // The file kinds, which name the ".fdb" file, as the program's start builds them.
  static void Tables() {
    // A failed ASSERT leaves only this function, not the test that called it; the caller goes on
    // with its next line.
    ASSERT_EQ(BuildFileTables(), kStatusOk);
    ASSERT_EQ(FillFileKindTable(), kStatusOk);
  }
  void TearDown() override {
    // The contexts are locals of the test body and are gone by now, so the drawing DC must not
    // keep pointing at one.
    SetDrawingDC(nullptr);
    unsetenv("QUORINTH_DATA");
    RecTest::TearDown();
  }
  int16_t Count() const { return FontDatabaseGlobals().count; }
  bool Empty() const { return FontDatabaseGlobals().first == nullptr && Count() == 0; }
};

TEST_F(FontDatabaseTest, EntriesKeepFileOrderWithTheirHeadsRatiosAndCharacters) {
  home_.Write("data/font_tt.fdb", Database(kFaces, 2, -1, 2));
  ASSERT_EQ(LoadFontDatabase(), kStatusOk);
  EXPECT_EQ(Count(), 6);
  // The file does not supply this 10: the header's last word was written as 0x5A5A.
  EXPECT_EQ(FontDatabaseGlobals().defaultPointSize, 10);
  EXPECT_STREQ(GetDefaultFontFace(), "Nimbus Roman");
  int16_t id = 0;
  for (const FontDBEntry* e = FontDatabaseGlobals().first; e; e = e->next, ++id) {
    const Face& f = kFaces[static_cast<size_t>(id)];
    EXPECT_EQ(e->id, id);
    EXPECT_EQ(e->loaded, 1);
    EXPECT_STREQ(e->GetName(), f.name);
    EXPECT_EQ(e->head.style, f.style);
    EXPECT_EQ(e->head.flags, f.flags) << id;
    EXPECT_EQ(e->GetFlag0(), (f.flags & 1) != 0);
    EXPECT_EQ(e->head.value4, f.sizes[3]);
    EXPECT_EQ(e->head.value5, f.sizes[4]);
    // Ratios are floats of reference size over each measure; a zero measure gives 0.
    EXPECT_EQ(e->firstRatio, static_cast<float>(f.sizes[0]) / static_cast<float>(f.sizes[1]));
    EXPECT_EQ(e->secondRatio, f.sizes[2] ? static_cast<float>(f.sizes[0]) / static_cast<float>(f.sizes[2]) : 0.0f);
    EXPECT_EQ(e->chars[0].height, id * 1000 + 33);
    EXPECT_EQ(e->chars[kFontDBCodes - 1].height, id * 1000 + 126);
    EXPECT_EQ(e->chars[kFontDBCodes - 1].width, 126);
    // The lookup must give the list's own entry, not a copy.
    EXPECT_EQ(FindFontDatabaseEntry(id), e);
  }
  EXPECT_EQ(FindFontDatabaseEntry(6), nullptr);
  EXPECT_EQ(FindFontDatabaseEntry(-1), nullptr);
}

TEST_F(FontDatabaseTest, TheBoldVariantIsTheNextEntryOfTheSameFaceInBoldStyle) {
  home_.Write("data/font_tt.fdb", Database(kFaces));
  struct Case {
    int16_t id;
    // Entry 1 is followed by style 2, entry 3 by another face, entry 4 by an italic of its own
    // face, and entry 5 by nothing, so none of them has a variant. Entry 2 is italic and finds
    // bold italic.
    int16_t variant;  // -1 none
  } cases[] = {{0, 1}, {1, -1}, {2, 3}, {3, -1}, {4, -1}, {5, -1}};
  for (const Case& c : cases) {
    // Nothing has called LoadFontDatabase in this test, so the lookup has to load the database
    // itself.
    const FontDBEntry* e = FindFontDatabaseEntry(c.id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->NextBoldVariant(), c.variant < 0 ? nullptr : FindFontDatabaseEntry(c.variant)) << c.id;
  }
}

TEST_F(FontDatabaseTest, EveryCountIsCheckedAgainstTheFile) {
  std::string good = Database(kFaces);
  struct Case {
    const char* name;
    std::string bytes;
    // The whole file is 8 + 6 * 452 = 2720 bytes. One byte less is a format error, as the count no
    // longer fits, while 5 bytes do not even fill the header and count as a failed read.
    Status status;
  } cases[] = {
      {"version 1", Database(kFaces, 1), kStatusBadFormat},
      {"version 3", Database(kFaces, 3), kStatusBadFormat},
      {"more entries than the file holds", Database(kFaces, 2, 7), kStatusBadFormat},
      {"a negative count", Database(kFaces, 2, 0xFFFF), kStatusBadFormat},
      {"the last entry cut short", good.substr(0, good.size() - 1), kStatusBadFormat},
      {"a header cut short", good.substr(0, 5), kStatusFileFailed},
  };
  for (const Case& c : cases) {
    ResetRecognizerState();
    Tables();
    home_.Write("data/font_tt.fdb", c.bytes);
    EXPECT_EQ(LoadFontDatabase(), c.status) << c.name;
    EXPECT_TRUE(Empty()) << c.name;
    EXPECT_STREQ(GetDefaultFontFace(), "") << c.name;
  }
  // No database at all: the open's status, an empty list.
  ResetRecognizerState();
  Tables();
  std::remove(home_.At("data/font_tt.fdb").c_str());
  EXPECT_NE(LoadFontDatabase(), kStatusOk);
  EXPECT_TRUE(Empty());
}

TEST_F(FontDatabaseTest, ItIsLoadedOnceUntilFreed) {
  home_.Write("data/font_tt.fdb", Database(kFaces, 2, 2));
  ASSERT_EQ(LoadFontDatabase(), kStatusOk);
  EXPECT_EQ(Count(), 2);  // entries past the count are not read
  // The replacement has a version the loader refuses, so a second load that read the file again
  // would fail instead of returning kStatusOk.
  home_.Write("data/font_tt.fdb", Database(kFaces, 1));
  EXPECT_EQ(LoadFontDatabase(), kStatusOk);
  EXPECT_EQ(Count(), 2);
  EXPECT_EQ(FreeFontDatabase(), kStatusOk);
  EXPECT_TRUE(Empty());
  EXPECT_EQ(LoadFontDatabase(), kStatusBadFormat);
  EXPECT_EQ(FindFontDatabaseEntry(0), nullptr);
}

TEST_F(FontDatabaseTest, TheNameComesFromTheSettingsOrIsFontTTWrittenBack) {
  home_.Write("data/font_tt.fdb", Database(kFaces));
  home_.Write("data/other.fdb", Database({kFaces[4]}));
  ASSERT_EQ(LoadFontDatabase(), kStatusOk);
  char name[64] = {};
  ASSERT_EQ(ReadIniString("FontTable", "FontDBName", name, sizeof name), kStatusOk);
  EXPECT_STREQ(name, "font_tt");
  // The name stays in the state once read; without this reset the new setting would not be looked
  // at.
  ResetRecognizerState();
  Tables();
  ASSERT_EQ(WriteIniString("FontTable", "FontDBName", "other"), kStatusOk);
  ASSERT_EQ(LoadFontDatabase(), kStatusOk);
  EXPECT_EQ(Count(), 1);
  EXPECT_STREQ(GetDefaultFontFace(), "Nimbus Sans");
}

TEST_F(FontDatabaseTest, EachFaceIsTestedOnceThenWingdings) {
  home_.Write("data/font_tt.fdb", Database(kFaces));
  dc::RecordingContext context;
  SetDrawingDC(&context);
  EXPECT_EQ(CheckFontDatabaseFaces(), kStatusOk);
  std::vector<std::string> made = context.LinesOf("CreateFontIndirect");
  // Six entries hold two different faces, and Wingdings makes the third font.
  ASSERT_EQ(made.size(), 3u);
  EXPECT_NE(made[0].find("Nimbus Roman"), std::string::npos);
  EXPECT_NE(made[1].find("Nimbus Sans"), std::string::npos);
  // Wingdings is tested as the face that stands for it.
  EXPECT_NE(made[2].find(" D050000L"), std::string::npos) << made[2];
  EXPECT_STREQ(InstalledFaceOf("wingdings"), "D050000L");
  EXPECT_STREQ(InstalledFaceOf("Nimbus Roman"), "Nimbus Roman");

  // The second face missing: 9023 naming it.
  dc::RecordingContext missing;
  // Scripted results are used up in order: the first face is found and the second is not. The
  // check stops there, so only two fonts are asked for.
  missing.Script("CreateFontIndirect", 1);
  missing.Script("CreateFontIndirect", 0);
  SetDrawingDC(&missing);
  EXPECT_EQ(CheckFontDatabaseFaces(), kStatusFaceMissing);
  EXPECT_STREQ(GetErrorMessageArg(0), "Nimbus Sans");
  EXPECT_EQ(missing.LinesOf("CreateFontIndirect").size(), 2u);

  // Wingdings missing.
  dc::RecordingContext noSymbols;
  for (int i = 0; i < 2; ++i) noSymbols.Script("CreateFontIndirect", 1);
  noSymbols.Script("CreateFontIndirect", 0);
  SetDrawingDC(&noSymbols);
  EXPECT_EQ(CheckFontDatabaseFaces(), kStatusFaceMissing);
  EXPECT_EQ(noSymbols.LinesOf("CreateFontIndirect").size(), 3u);
  // The message names the face as the server knows it, not the D050000L that was asked for.
  EXPECT_STREQ(GetErrorMessageArg(0), "Wingdings");
}

TEST_F(FontDatabaseTest, TheBuildsDatabaseDefaultsToNimbusRoman) {
  // Without the variable the database of the build itself is read, not one written by this test.
  unsetenv("QUORINTH_DATA");
  ResetRecognizerState();
  Tables();
  ASSERT_EQ(LoadFontDatabase(), kStatusOk);
  EXPECT_STREQ(GetDefaultFontFace(), "Nimbus Roman");
  EXPECT_EQ(Count(), 35);
  const FontDBEntry* roman = FindFontDatabaseEntry(FontDatabaseGlobals().defaultId);
  ASSERT_NE(roman, nullptr);
  EXPECT_EQ(roman->head.style, 0);
  EXPECT_TRUE(roman->head.flags & kFaceSerif);
  ASSERT_NE(roman->NextBoldVariant(), nullptr);
  EXPECT_EQ(roman->NextBoldVariant()->head.style, 1);
}

}  // namespace
