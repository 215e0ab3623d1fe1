// Character images of text that netpbm's pbmtext sets: the runs against the
// PBM's own bits, the contours traced and filled back, and transposition.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "recognizer/layout/lines/contour.h"
#include "recognizer/recog/core/charimage.h"
#include "recognizer/testks/recenv.h"

namespace {

// Pixels are packed eight to a byte and each row starts on a new byte. A height of 0 stands for no
// picture, which is how TextPbm reports its failures.
struct Pbm {
  int32_t width = 0, height = 0, bytesPerRow = 0;
  std::vector<uint8_t> bits;
  // The leftmost pixel is the byte's high bit: x = 10 reads byte 1 shifted right by 5. The range
  // is not checked, so x must stay below 8 * bytesPerRow.
  bool Ink(int32_t y, int32_t x) const { return (bits[y * bytesPerRow + x / 8] >> (7 - x % 8)) & 1; }
};

// The raw PBM pbmtext writes for the text; empty when netpbm is missing.
Pbm TextPbm(const std::string& text) {
  Pbm pbm;
  std::string out;
  // The single quotes keep characters such as & and ; from the shell, so the text must not hold a
  // single quote itself. Without the program the output is empty and the header check below fails.
  FILE* f = popen(("pbmtext '" + text + "' 2>/dev/null").c_str(), "r");
  if (!f) return pbm;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  pclose(f);
  int w = 0, h = 0, used = 0;
  // The %n is not counted among the conversions, so a good header gives 2; it leaves in used the
  // offset just past the height's digits.
  if (std::sscanf(out.c_str(), "P4 %d %d%n", &w, &h, &used) != 2 || w <= 0 || h <= 0) return pbm;
  pbm.width = w;
  pbm.height = h;
  pbm.bytesPerRow = (w + 7) / 8;
  // One whitespace byte ends the header, and the + 1 steps over it to the first pixel byte.
  pbm.bits.assign(out.begin() + used + 1, out.end());
  if (pbm.bits.size() != static_cast<size_t>(pbm.bytesPerRow) * h) pbm.height = 0;
  return pbm;
}

std::vector<std::vector<int16_t>> Rows(const kwCharImage& image) {
  std::vector<std::vector<int16_t>> rows;
  for (int32_t r = 0; r < image.runs.RowCount(); ++r) {
    std::vector<int16_t> edges;
    for (int32_t i = 0; i < image.runs.EdgeCount(r); ++i) edges.push_back(image.runs.EdgeAt(r, i));
    rows.push_back(edges);
  }
  return rows;
}

// The rows of the ink box only, so that images of different first rows compare.
std::vector<std::vector<int16_t>> InkRows(const kwCharImage& image) {
  kwRect box;
  image.GetInkBox(&box);
  auto all = Rows(image);
  return {all.begin() + (box.top - image.firstRow), all.begin() + (box.bottom - image.firstRow)};
}

class CharImageContourTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
  }
};

TEST_F(CharImageContourTest, TextRunsTracedAndFilledBack) {
  for (const char* text : {"Hamburgefonstiv", "B8%@&0oe", "ijl;:!?"}) {
    const Pbm pbm = TextPbm(text);
    // A skip returns from the test, so the texts after this one are not tried either.
    if (pbm.height == 0) GTEST_SKIP() << "pbmtext is not there";
    kwCharImage image;
    ASSERT_EQ(image.SetFromRuns(pbm.bits.data(), pbm.height, pbm.bytesPerRow), kStatusOk);
    ASSERT_EQ(image.runs.RowCount(), pbm.height);
    // Every pixel inside a run is ink and every ink pixel inside one.
    int64_t inkPixels = 0;
    for (int32_t y = 0; y < pbm.height; ++y) {
      // SetFromRuns gets bytes per row and no pixel width, so the row has room for the padding
      // bits of the last byte too.
      std::vector<bool> row(pbm.bytesPerRow * 8, false);
      const int32_t n = image.runs.EdgeCount(y);
      ASSERT_EQ(n % 2, 0);
      for (int32_t i = 0; i < n; i += 2)
        for (int32_t x = image.runs.EdgeAt(y, i); x < image.runs.EdgeAt(y, i + 1); ++x) row[x] = true;
      for (int32_t x = 0; x < pbm.width; ++x) {
        ASSERT_EQ(row[x], pbm.Ink(y, x)) << text << " at " << y << "," << x;
        inkPixels += row[x];
      }
    }
    ASSERT_GT(inkPixels, 0);

    kwContourList contours;
    ASSERT_EQ(contours.TraceCharImage(image), kStatusOk);
    ASSERT_GT(contours.Count(), 1);
    kwCharImage back;
    ASSERT_EQ(back.SetFromContourList(contours), kStatusOk);
    // The filled image starts at the top of the highest contour's box, not at picture row 0, so
    // whole images would differ in their blank rows.
    EXPECT_EQ(InkRows(back), InkRows(image)) << text;

    // One contour alone fills exactly its own runs: its rows hold ink inside its box only.
    const kwContour& first = *contours.First()->contour;
    kwCharImage one;
    ASSERT_EQ(one.SetFromContour(first), kStatusOk);
    EXPECT_EQ(one.firstRow, first.box.top);
    kwRect box;
    one.GetInkBox(&box);
    EXPECT_TRUE(box.SameEdges(first.box)) << text;

    // Transposed twice: the image back.
    kwCharImage columns, again;
    ASSERT_EQ(columns.SetTransposed(image), kStatusOk);
    kwRect ink;
    image.GetInkBox(&ink);
    EXPECT_EQ(columns.firstRow, ink.left);
    for (int32_t k = 0; k < columns.runs.RowCount(); ++k)
      for (int32_t y = 0; y < pbm.height; ++y) {
        bool in = false;
        // Each edge at or before row y flips the state. With edges 3 and 7, row 3 passes one edge
        // and is in, row 7 passes both and is out.
        for (int32_t i = 0; i < columns.runs.EdgeCount(k) && columns.runs.EdgeAt(k, i) <= y; ++i) in = !in;
        ASSERT_EQ(in, pbm.Ink(y, ink.left + k)) << text << " column " << ink.left + k << " row " << y;
      }
    ASSERT_EQ(again.SetTransposed(columns), kStatusOk);
    EXPECT_EQ(InkRows(again), InkRows(image)) << text;
  }
}

TEST_F(CharImageContourTest, EmptyAndFlatContours) {
  kwContourList none;
  kwCharImage image;
  EXPECT_EQ(image.SetFromContourList(none), kStatusOk);
  EXPECT_EQ(image.runs.RowCount(), 0);
  kwContour flat;
  // Top and bottom are both 5, so Fill asks for zero rows and the refusal comes back as
  // kStatusLimit before the missing ring matters. The empty list above returns before Fill is
  // reached.
  flat.box = kwRect(5, 5, 2, 9);
  EXPECT_EQ(image.SetFromContour(flat), kStatusLimit);
  EXPECT_EQ(image.runs.RowCount(), 0);
}

}  // namespace

#include "recognizer/framework/itemgroup.h"
#include "recognizer/layout/lines/contourcut.h"
#include "recognizer/layout/lines/contourfixture.h"

namespace {

class SlopedFillTest : public ContourTest {};

// A block cut along sloped lines from corner to corner: the two parts,
// filled back, hold every pixel of the block once.
TEST_F(SlopedFillTest, PartsOfASlopedCutShareTheRowsPixels) {
  struct Case {
    kwPoint from, to;
  };
  // Points are (y, x). The first two cases are one line in both directions, for which DrawEdge
  // must give the same columns. From (0, 8) to (3, 0) the line crosses the middles of rows 0, 1
  // and 2 at 6.67, 4 and 1.33, so the edges are 7, 4 and 1.
  const std::vector<Case> cases = {{kwPoint(0, 8), kwPoint(3, 0)}, {kwPoint(3, 0), kwPoint(0, 8)},
                                   {kwPoint(0, 0), kwPoint(5, 7)}, {kwPoint(5, 2), kwPoint(0, 9)},
                                   {kwPoint(0, 3), kwPoint(5, 4)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from.y) + "," + std::to_string(c.from.x) + " to " + std::to_string(c.to.y) + "," +
                 std::to_string(c.to.x));
    kwContourList list;
    Trace(list, std::vector<std::string>(5, std::string(10, '#')));
    kwItemGroup group;
    ASSERT_EQ(CutContoursAlong(group, list, c.from, c.to), kStatusOk);
    for (kwItemNode* n = group.GetFirstNode(); n; n = n->GetNext()) ASSERT_EQ(group.ApplyShared(n->GetItem()), kStatusOk);
    ASSERT_EQ(list.Count(), 2);
    // Adding firstRow below turns a part's row into a row of the block. A count of 0 is a lost
    // pixel, a count of 2 one that both parts hold.
    std::vector<int> count(50, 0);
    for (const kwContourList::Node* n = list.First(); n; n = n->next) {
      kwCharImage image;
      ASSERT_EQ(image.SetFromContour(*n->contour), kStatusOk);
      for (int32_t r = 0; r < image.runs.RowCount(); ++r)
        for (int32_t k = 0; k + 1 < image.runs.EdgeCount(r); k += 2)
          for (int32_t x = image.runs.EdgeAt(r, k); x < image.runs.EdgeAt(r, k + 1); ++x)
            ++count[(image.firstRow + r) * 10 + x];
    }
    for (int i = 0; i < 50; ++i) EXPECT_EQ(count[i], 1) << "pixel " << i / 10 << "," << i % 10;
  }
}

}  // namespace
