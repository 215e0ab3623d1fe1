// Candidate lists: merging the answers of recognizers, their reading order,
// and the shapes a request derives from what it was given.
#include "recognizer/recog/candidatelist.h"

#include <vector>

#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/blob.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/framework/word.h"
#include "recognizer/image/monobitmap.h"
#include "recognizer/layout/lines/contour.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/recog/core/charimage.h"
#include "recognizer/recog/core/confidence.h"
#include "recognizer/testks/recenv.h"

namespace {

int32_t C(char c) { return CharToClassIndex(static_cast<uint8_t>(c)); }

class CandidateListTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
  }
  // The entries in reading order: KS, confidence and codes.
  struct Read {
    int32_t ks, conf;
    std::vector<int32_t> codes;
    bool operator==(const Read& o) const { return ks == o.ks && conf == o.conf && codes == o.codes; }
  };
  static std::vector<Read> ReadAll(kwCandidateList& list) {
    std::vector<Read> out;
    // Sort is not called here: FirstResult must itself deliver the entries in order, best first.
    for (kwCharResult* r = list.FirstResult(); r; r = list.NextResult())
      out.push_back({r->GetKSId(), r->GetConfidence(), std::vector<int32_t>(r->GetShapes(), r->GetShapes() + r->GetCount())});
    return out;
  }
};

void PrintTo(const std::vector<int32_t>& v, std::ostream* out) {
  for (int32_t c : v) *out << c << " ";
}

// Each row feeds its answers to a fresh list in order and compares what is read back. A merged
// entry keeps the KS of its first answer: 60 from KS 3 and 70 from KS 4 for the same code read as
// one entry of KS 3 with the combined confidence.
TEST_F(CandidateListTest, AnswersMergeOrAppend) {
  const int32_t e = C('e'), o = C('o');
  const int32_t ff[2] = {C('f'), C('f')};
  const int32_t f = C('f');
  struct Answer {
    int32_t ks;
    int16_t conf;
    std::vector<int32_t> codes;
  };
  struct Row {
    const char* what;
    // A confidence of -1 ignores the codes given with it, so {3, -1, {e}} reads back as KS 3,
    // confidence 0 and no codes. A later answer without codes has the same count of 0, and only
    // the entry's confidence of 0 keeps the two from merging.
    std::vector<Answer> answers;
    std::vector<Read> read;
  } rows[] = {
      {"two recognizers combine", {{3, 60, {e}}, {4, 70, {e}}}, {{3, CombineConfidences(60, 70), {e}}}},
      {"one recognizer keeps the higher", {{3, 60, {e}}, {3, 70, {e}}}, {{3, 70, {e}}}},
      {"the higher stays", {{3, 70, {e}}, {3, 60, {e}}}, {{3, 70, {e}}}},
      {"other characters append", {{3, 60, {e}}, {4, 70, {o}}}, {{4, 70, {o}}, {3, 60, {e}}}},
      {"confidence 0 adds nothing", {{3, 0, {e}}, {3, -5, {e}}}, {}},
      {"-1 an empty entry", {{3, -1, {e}}}, {{3, 0, {}}}},
      {"an empty entry absorbs nothing", {{3, -1, {e}}, {4, 50, {}}}, {{4, 50, {}}, {3, 0, {}}}},
      {"a ligature never merges with one code", {{3, 60, {f}}, {4, 70, {ff[0], ff[1]}}},
       {{4, 70, {ff[0], ff[1]}}, {3, 60, {f}}}},
      {"ligatures merge with ligatures", {{3, 60, {ff[0], ff[1]}}, {4, 70, {ff[0], ff[1]}}},
       {{3, CombineConfidences(60, 70), {ff[0], ff[1]}}}},
      {"confidences clamp", {{3, 120, {e}}}, {{3, 99, {e}}}},
  };
  for (const Row& row : rows) {
    kwCandidateList list;
    for (const Answer& a : row.answers)
      ASSERT_EQ(list.AddCandidate(a.ks, a.conf, static_cast<int16_t>(a.codes.size()), a.codes.data(), nullptr, 1),
                kStatusOk)
          << row.what;
    EXPECT_EQ(ReadAll(list), row.read) << row.what;
  }
}

TEST_F(CandidateListTest, TwentyEntriesAtMostAndTheirOrder) {
  kwCandidateList list;
  // Twenty different characters with rising confidences, then a twenty-first.
  const char letters[] = "abcdefghijklmnopqrstu";
  // The confidences run 10, 14 and so on up to 86 for the twentieth letter, t; the twenty-first,
  // u, would bring 90 and read first if it were taken.
  for (int i = 0; i < 21; ++i) {
    const int32_t code = C(letters[i]);
    ASSERT_EQ(list.AddCandidate(5, static_cast<int16_t>(10 + i * 4), 1, &code, nullptr, 0), kStatusOk);
  }
  EXPECT_EQ(list.GetResultCount(), kRequestResults);
  const auto read = ReadAll(list);
  ASSERT_EQ(read.size(), 20u);
  EXPECT_EQ(read.front().conf, 86);
  EXPECT_EQ(read.back().conf, 10);
  for (const Read& r : read) EXPECT_NE(r.codes[0], C('u'));
  for (size_t i = 1; i < read.size(); ++i) EXPECT_GT(read[i - 1].conf, read[i].conf);
  EXPECT_FALSE(list.IsUnsorted());
  // A full list takes nothing more, not even an answer it could merge.
  const int32_t a = C('a');
  // The KS differs from the 5 that stored this letter, so with room left the two confidences would
  // be combined and the 10 below would change.
  ASSERT_EQ(list.AddCandidate(6, 90, 1, &a, nullptr, 0), kStatusOk);
  // Entry goes by storage position, so 0 is still the letter a, although it reads last.
  EXPECT_EQ(list.Entry(0).GetConfidence(), 10);
  EXPECT_FALSE(list.IsUnsorted());
  // Codes outside the table are refused and take no entry.
  kwCandidateList other;
  const int32_t bad = 500;
  EXPECT_EQ(other.AddCandidate(5, 50, 1, &bad, nullptr, 0), kStatusWrongObject);
  EXPECT_EQ(other.GetResultCount(), 0);
}

TEST_F(CandidateListTest, EmptyListAndRelease) {
  kwCandidateList list;
  EXPECT_EQ(list.FirstResult(), nullptr);
  EXPECT_EQ(list.NextResult(), nullptr);
  EXPECT_FALSE(list.IsUnsorted());
  EXPECT_EQ(list.matchRef, -1);
  EXPECT_EQ(list.matchState, 2);
  EXPECT_EQ(list.caseFlag, 12);
  EXPECT_EQ(list.xHeight, -1);

  // Two codes are needed to make the entry allocate; a single code points into shared storage, as
  // the end of this test shows.
  const int32_t two[2] = {C('f'), C('i')};
  const kwRect boxes[2] = {kwRect(0, 9, 0, 4), kwRect(0, 9, 4, 8)};
  ASSERT_EQ(list.AddCandidate(5, 50, 2, two, boxes, 1), kStatusOk);
  EXPECT_TRUE(list.IsUnsorted());
  list.matchRef = 7;
  // Counted with the answer stored, so the drop of two is what Release alone gives back.
  const int32_t held = PoolBlockCount(PoolGlobals().bbPool);
  list.Release();
  EXPECT_EQ(PoolBlockCount(PoolGlobals().bbPool), held - 2);  // the codes and the boxes
  EXPECT_EQ(list.GetResultCount(), 0);
  EXPECT_EQ(list.matchRef, -1);
  EXPECT_EQ(list.FirstResult(), nullptr);
  // Reused: a one-code answer allocates nothing.
  const int32_t x = C('x');
  ASSERT_EQ(list.AddCandidate(5, 50, 1, &x, nullptr, 1), kStatusOk);
  EXPECT_EQ(PoolBlockCount(PoolGlobals().bbPool), held - 2);
  // The pointers are compared, not the codes: the entry refers to the shared code itself and holds
  // no copy.
  EXPECT_EQ(list.FirstResult()->GetShapes(), SharedCode(x));
}

// A small "L" with a dot: 3 rows of packed bits.
constexpr uint8_t kGlyph[3][2] = {{0x80, 0x00}, {0x80, 0x40}, {0xF0, 0x00}};

TEST_F(CandidateListTest, ShapesFromABitmapAlone) {
  MonoBitmap bitmap;
  ASSERT_EQ(bitmap.AttachBuffer(const_cast<uint8_t*>(&kGlyph[0][0]), 12, 3, 2, false), kStatusOk);
  kwCandidateList list;
  list.SetOutline(&bitmap, false);
  // The box comes from the bitmap's size, not from its ink, which ends at column 10.
  EXPECT_TRUE(list.GetBox().SameEdges(kwRect(0, 3, 0, 12)));
  kwCharImage* image = list.GetImage();
  ASSERT_NE(image, nullptr);
  // Each row's runs as pairs of edges, the second one past the ink. The leftmost pixel is a byte's
  // highest bit, so 0x40 in the second byte is column 8 + 1 = 9 and gives the pair 9, 10, while
  // 0xF0 is columns 0 to 3 and gives 0, 4.
  const std::vector<std::vector<int16_t>> want = {{0, 1}, {0, 1, 9, 10}, {0, 4}};
  ASSERT_EQ(image->runs.RowCount(), 3);
  for (int32_t r = 0; r < 3; ++r) {
    std::vector<int16_t> got;
    for (int32_t i = 0; i < image->runs.EdgeCount(r); ++i) got.push_back(image->runs.EdgeAt(r, i));
    EXPECT_EQ(got, want[static_cast<size_t>(r)]) << r;
  }
  EXPECT_EQ(list.GetImage(), image);  // made once
  kwContourList* contours = list.GetContours();
  ASSERT_NE(contours, nullptr);
  // The L and the dot: the dot at column 9 touches no other ink, so it has a contour of its own.
  EXPECT_EQ(contours->Count(), 2);
  EXPECT_EQ(list.GetBitmap(), &bitmap);
  EXPECT_EQ(list.GetShapeFlags() & (kShapeImage | kShapeBitmap | kShapeContours),
            kShapeImage | kShapeBitmap | kShapeContours);
  // Filled back from the contours alone, the image has the same runs.
  kwCandidateList fromContours;
  // The contours are only lent and still belong to list, so list must not be released until
  // fromContours has made its image and bitmap.
  fromContours.SetContours(contours, false);
  fromContours.SetBox(list.GetBox());
  kwCharImage* back = fromContours.GetImage();
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->firstRow, 0);
  ASSERT_EQ(back->runs.RowCount(), 3);
  for (int32_t r = 0; r < 3; ++r)
    for (int32_t i = 0; i < image->runs.EdgeCount(r); ++i)
      EXPECT_EQ(back->runs.EdgeAt(r, i), image->runs.EdgeAt(r, i)) << r << " " << i;
  // And a bitmap made from that image holds the glyph's bits.
  MonoBitmap* made = fromContours.GetBitmap();
  ASSERT_NE(made, nullptr);
  ASSERT_EQ(made->height, 3);
  for (int32_t r = 0; r < 3; ++r)
    for (int32_t x = 0; x < 12; ++x)
      EXPECT_EQ((made->buffer[r * made->rowBytes + x / 8] >> (7 - x % 8)) & 1, (kGlyph[r][x / 8] >> (7 - x % 8)) & 1)
          << r << "," << x;
  list.Release();
  EXPECT_EQ(list.GetShapeFlags(), 0u);
}

TEST_F(CandidateListTest, NothingGivenGivesNothing) {
  kwCandidateList list;
  // With no shape set there is nothing to derive another from, so each getter has to answer null
  // instead of making an empty one, and Release has to accept that state too.
  EXPECT_EQ(list.GetImage(), nullptr);
  EXPECT_EQ(list.GetBitmap(), nullptr);
  EXPECT_EQ(list.GetContours(), nullptr);
  list.Release();
}

TEST_F(CandidateListTest, OnlyOwnedShapesGoWithTheRequest) {
  Pool* pool = GetDefaultPool();
  const int32_t before = PoolBlockCount(pool);
  kwCharImage* given = new kwCharImage();
  ASSERT_EQ(given->SetFromRuns(&kGlyph[0][0], 3, 2), kStatusOk);
  const int32_t withImage = PoolBlockCount(pool);
  {
    kwCandidateList list;
    const kwRect box(0, 3, 0, 12);
    list.SetImage(given, &box, false);
    EXPECT_EQ(list.GetImage(), given);
    list.Release();
    EXPECT_EQ(PoolBlockCount(pool), withImage);  // not the request's to delete
    // Set again so that the destructor is tried as well: the lent image must outlive the list at
    // the end of this block.
    list.SetImage(given, &box, false);
  }
  EXPECT_EQ(PoolBlockCount(pool), withImage);
  {
    kwCandidateList list;
    // From here the list owns the image, so given must not be used once it is replaced.
    list.SetImage(given, nullptr, true);
    kwCharImage* other = new kwCharImage();
    list.SetImage(other, nullptr, true);  // the owned image it replaces goes
    EXPECT_EQ(list.GetImage(), other);
  }
  EXPECT_EQ(PoolBlockCount(pool), before);
}

TEST_F(CandidateListTest, RequestsOfACharacterAndOfAWord) {
  kwBlackboard& bb = TheBlackboard();
  kwTextLine* line = new kwTextLine(BBO_TEXT_LINE, kwRect(0, 40, 0, 100));
  line->projHeight = 33;
  KW_WORD* word = new KW_WORD(BBO_WORD, kwRect(0, 40, 0, 60));
  ASSERT_TRUE(bb.AddChild(word, line));
  word->SetXHeight(14);
  word->SetCapHeight(20);
  word->SetDescender(6);
  word->SetBaseline(30);
  word->scannedFontID = 4;
  word->caseFlag = 3;
  KW_CHAR* c = new KW_CHAR(kwRect(2, 5, 0, 12), 0);
  ASSERT_TRUE(bb.AddChild(c, word));
  // One less than the word's 30, so the checks below can tell which baseline was taken.
  c->SetBaseLine(29);
  c->SetMatchRef(8);
  kwBlob* blob = new kwBlob(BBO_BLOB, kwRect(2, 5, 0, 12));
  kwCharImage* ink = new kwCharImage();
  ASSERT_EQ(ink->SetFromRuns(&kGlyph[0][0], 3, 2), kStatusOk);
  // Moves the glyph down to row 2, the top of the character's box.
  ink->firstRow = 2;
  ASSERT_EQ(blob->SetRunsFromImage(ink), kStatusOk);
  ASSERT_TRUE(bb.AddChild(blob, c));

  kwCandidateList list;
  ASSERT_EQ(list.SetFromChar(*c), kStatusOk);
  EXPECT_EQ(list.baseLine, 29);
  EXPECT_EQ(list.matchRef, 8);
  EXPECT_EQ(list.xHeight, 14);
  EXPECT_EQ(list.capHeight, 20);
  EXPECT_EQ(list.descender, 6);
  EXPECT_EQ(list.fontIndex, 4);
  EXPECT_EQ(list.caseFlag, 3);
  EXPECT_EQ(list.lineHeight, 33);
  EXPECT_TRUE(list.GetBox().SameEdges(c->Position()));
  EXPECT_TRUE(list.GetShapeFlags() & kShapeOwnsImage);
  kwRect box;
  list.GetImage()->GetInkBox(&box);
  // The ink stops at the dot in column 9, so the right edge is 10, while the character's box
  // reaches 12.
  EXPECT_TRUE(box.SameEdges(kwRect(2, 5, 0, 10)));

  kwCandidateList copy;
  copy.CopyMetrics(list);
  EXPECT_EQ(copy.baseLine, 29);
  EXPECT_EQ(copy.lineHeight, 33);
  // CopyMetrics leaves the match reference alone, so the copy keeps its reset value and not the 8
  // of the source.
  EXPECT_EQ(copy.matchRef, -1);
  ASSERT_EQ(copy.SetFromWord(*word), kStatusOk);
  EXPECT_EQ(copy.baseLine, 30);
  EXPECT_TRUE(copy.GetBox().SameEdges(word->Position()));
  // The word, character and blob hang below the line, so only the line is deleted.
  delete line;
}

}  // namespace
