// The image maker over blobs with stored runs: run images judged by the
// union of the blobs' pixels, reuse of the spare, shape rectangles judged
// by the pixels they cover, none without the contour services,
// cut bitmaps, the run data's size, and the reset that frees it all.
#include "recognizer/image/imagemaker.h"

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "recognizer/testks/recenv.h"

namespace {

struct InkRun {
  int16_t row, x0, x1;
};

class ImageMakerTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    PoolGlobals().bboPool = PoolGlobals().bbPool;
    PoolGlobals().ksPool = PoolGlobals().bbPool;
    PoolGlobals().lastPool = PoolGlobals().bbPool;
  }
  // A blob over the runs' box (or the box given) holding the runs.
  static kwBlob* Blob(std::vector<InkRun> runs, const kwRect* box = nullptr) {
    std::sort(runs.begin(), runs.end(), [](const InkRun& a, const InkRun& b) { return a.row != b.row ? a.row < b.row : a.x0 < b.x0; });
    kwRect r = runs.empty() ? kwRect() : kwRect(runs[0].row, runs[0].row + 1, runs[0].x0, runs[0].x1);
    for (const InkRun& run : runs) r.Include(kwRect(run.row, static_cast<int16_t>(run.row + 1), run.x0, run.x1));
    if (box) r = *box;
    std::vector<kwRunRecord> records;
    for (const InkRun& run : runs) records.push_back(kwRunRecord{{run.row, run.x0, nullptr}, run.x1});
    for (size_t i = 0; i + 1 < records.size(); ++i) records[i].next = &records[i + 1];
    kwBlob* blob = new kwBlob(BBO_BLOB, r);
    EXPECT_EQ(blob->SetRunsFromRunList(records.empty() ? nullptr : &records[0]), kStatusOk);
    return blob;
  }
  // A word over the blobs' boxes with them as its children.
  static kwBBO* Parent(const std::vector<kwBlob*>& blobs) {
    kwRect box = blobs[0]->Position();
    for (kwBlob* b : blobs) box.Include(b->Position());
    kwBBO* parent = new kwBBO(BBO_WORD, box);
    for (kwBlob* b : blobs) EXPECT_TRUE(parent->GetChildren().Add(*b));
    return parent;
  }
  static kwBBOList* List(const std::vector<kwBlob*>& blobs) {
    auto* list = new kwBBOList(4);
    for (kwBlob* b : blobs) EXPECT_TRUE(list->Add(*b));
    return list;
  }
  // Every page row of the image with its edges.
  static std::vector<std::vector<int16_t>> Rows(const kwCharImage& image) {
    std::vector<std::vector<int16_t>> rows;
    for (int32_t r = 0; r < image.runs.RowCount(); ++r) {
      std::vector<int16_t> edges;
      for (int32_t i = 0; i < image.runs.EdgeCount(r); ++i) edges.push_back(image.runs.EdgeAt(r, i));
      rows.push_back(edges);
    }
    return rows;
  }
  // The maximal runs of a pixel set, row by row from top over rows rows.
  static std::vector<std::vector<int16_t>> RunsOf(const std::set<std::pair<int32_t, int32_t>>& pixels, int32_t top,
                                                  int32_t rows) {
    std::vector<std::vector<int16_t>> out(static_cast<size_t>(rows));
    for (int32_t r = 0; r < rows; ++r) {
      std::vector<int16_t>& edges = out[static_cast<size_t>(r)];
      for (auto it = pixels.lower_bound({top + r, INT32_MIN}); it != pixels.end() && it->first == top + r; ++it) {
        if (edges.empty() || edges.back() != it->second) {
          edges.push_back(static_cast<int16_t>(it->second));
          edges.push_back(static_cast<int16_t>(it->second + 1));
        } else {
          edges.back() = static_cast<int16_t>(it->second + 1);
        }
      }
    }
    return out;
  }
  static std::set<std::pair<int32_t, int32_t>> PixelsOfRuns(const std::vector<InkRun>& runs) {
    std::set<std::pair<int32_t, int32_t>> pixels;
    for (const InkRun& r : runs)
      for (int32_t x = r.x0; x < r.x1; ++x) pixels.insert({r.row, x});
    return pixels;
  }
  static std::set<std::pair<int32_t, int32_t>> PixelsOfSet(const kwRectSet& set) {
    std::set<std::pair<int32_t, int32_t>> pixels;
    for (const kwSkipList::Node* n = set.FirstNode(); n != set.EndNode(); n = n->forward[0]) {
      const kwRect& r = *static_cast<const kwRect*>(n->object);
      for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x) pixels.insert({y, x});
    }
    return pixels;
  }
  static int32_t Blocks() { return PoolBlockCount(PoolGlobals().bbPool); }
};

TEST_F(ImageMakerTest, RunsEndingAndStartingAtTenJoin) {
  kwImageMaker& maker = TheImageMaker();
  // Left blob ends at 10 in rows 5 to 7, right one starts there; a third stands apart in row 6.
  kwBlob* left = Blob({{5, 2, 10}, {6, 4, 10}, {7, 2, 10}});
  kwBlob* right = Blob({{5, 10, 20}, {6, 10, 14}, {7, 10, 12}, {8, 10, 12}});
  kwBlob* apart = Blob({{6, 16, 18}});
  kwBBO* word = Parent({left, right, apart});
  kwMakerImage* image = maker.MakeBBOImage(*word, false);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetFirstRow(), 5);
  EXPECT_EQ(Rows(*image), (std::vector<std::vector<int16_t>>{{2, 20}, {4, 14, 16, 18}, {2, 12}, {10, 12}}));
  EXPECT_EQ(maker.Images().Count(), 0);  // not listed
  maker.ReleaseImage(image);
  // The same from a collection, in either order of the members.
  for (bool reversed : {false, true}) {
    kwBBOList* group = reversed ? List({apart, right, left}) : List({left, right, apart});
    kwMakerImage* g = maker.MakeGroupImage(*group, true);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->GetFirstRow(), 5);
    EXPECT_EQ(Rows(*g), (std::vector<std::vector<int16_t>>{{2, 20}, {4, 14, 16, 18}, {2, 12}, {10, 12}}));
    EXPECT_TRUE(maker.Images().Contains(g));
    maker.ReleaseImage(g);
    EXPECT_EQ(maker.Images().Count(), 0);
  }
}

// Random blobs side by side, touching at their borders, narrow and wide:
// the run image holds the maximal runs of their union.
TEST_F(ImageMakerTest, RunImagesAreTheUnionOfTheBlobs) {
  std::mt19937 random(144);
  kwImageMaker& maker = TheImageMaker();
  for (int32_t trial = 0; trial < 40; ++trial) {
    std::vector<kwBlob*> blobs;
    std::vector<InkRun> all;
    // Columns: six slots of 12 pixels, then a wide blob of 320.
    const int32_t bounds[] = {0, 12, 24, 36, 48, 60, 72, 392};
    for (int32_t slot = 0; slot < 7; ++slot) {
      std::vector<InkRun> runs;
      const int32_t lo = bounds[slot], hi = bounds[slot + 1];
      for (int16_t row = 0; row < 30; ++row) {
        if (random() % 3 == 0) continue;
        int32_t x = lo + static_cast<int32_t>(random() % 3);
        while (x < hi) {
          int32_t end = std::min(hi, x + 1 + static_cast<int32_t>(random() % (slot == 6 ? 90 : 6)));
          if (random() % 4 == 0) end = hi;  // reaches the next blob's border
          runs.push_back({static_cast<int16_t>(row + 100), static_cast<int16_t>(x), static_cast<int16_t>(end)});
          x = end + 1 + static_cast<int32_t>(random() % 4);
        }
      }
      if (runs.empty()) continue;
      blobs.push_back(Blob(runs));
      all.insert(all.end(), runs.begin(), runs.end());
    }
    if (blobs.empty()) continue;
    kwBBO* parent = Parent(blobs);
    kwMakerImage* image = maker.MakeBBOImage(*parent, true);
    ASSERT_NE(image, nullptr);
    const int32_t rows = parent->Position().bottom - parent->Position().top;
    EXPECT_EQ(Rows(*image), RunsOf(PixelsOfRuns(all), parent->Position().top, rows)) << trial;
    maker.ReleaseImage(image);
  }
}

TEST_F(ImageMakerTest, TheSameObjectTwiceReusesTheSpare) {
  kwImageMaker& maker = TheImageMaker();
  kwBlob* blob = Blob({{0, 0, 5}, {1, 1, 6}});
  kwMakerImage* first = maker.MakeBBOImage(*blob, true);
  ASSERT_NE(first, nullptr);
  maker.ReleaseImage(first);
  EXPECT_EQ(maker.SpareImage(), first);
  // The blob's runs change behind the maker's back: the spare still holds the blob, so nothing is rebuilt.
  std::vector<kwRunRecord> other = {kwRunRecord{{0, 2, nullptr}, 3}};
  ASSERT_EQ(blob->SetRunsFromRunList(&other[0]), kStatusOk);
  const int32_t blocks = Blocks();
  kwMakerImage* again = maker.MakeBBOImage(*blob, false);
  EXPECT_EQ(again, first);
  EXPECT_EQ(Rows(*again), (std::vector<std::vector<int16_t>>{{0, 5}, {1, 6}}));
  EXPECT_EQ(Blocks(), blocks);
  maker.ReleaseImage(again);
  // Another object rebuilds it in place; so does the first again.
  kwBlob* second = Blob({{0, 7, 9}});
  kwMakerImage* built = maker.MakeBBOImage(*second, false);
  EXPECT_EQ(built, first);
  EXPECT_EQ(Rows(*built), (std::vector<std::vector<int16_t>>{{7, 9}}));
  maker.ReleaseImage(built);
  kwMakerImage* held = maker.MakeBBOImage(*blob, false);
  EXPECT_EQ(held, first);
  EXPECT_EQ(Rows(*held), (std::vector<std::vector<int16_t>>{{2, 3}, {}}));
  // A copy made in the spare that holds the blob no longer counts as the blob's image.
  kwMakerImage* kept = maker.MakeBBOImage(*second, true);
  maker.ReleaseImage(held);
  kwMakerImage* copy = maker.MakeImageCopy(*kept);
  ASSERT_EQ(copy, first);
  EXPECT_EQ(Rows(*copy), (std::vector<std::vector<int16_t>>{{7, 9}}));
  EXPECT_EQ(maker.Images().Count(), 2);
  maker.ReleaseImage(copy);
  maker.ReleaseImage(kept);  // the spare is taken: this one is deleted
  EXPECT_EQ(maker.SpareImage(), first);
  EXPECT_EQ(Rows(*maker.MakeBBOImage(*blob, false)), (std::vector<std::vector<int16_t>>{{2, 3}, {}}));
}

TEST_F(ImageMakerTest, AFailedBuildHoldsNoObject) {
  kwImageMaker& maker = TheImageMaker();
  kwBlob* blob = Blob({{0, 0, 5}, {1, 1, 6}});
  kwBBO* empty = new kwBBO(BBO_WORD, kwRect(3, 3, 0, 10));
  EXPECT_EQ(maker.MakeBBOImage(*empty, true), nullptr);  // no rows: 9020
  EXPECT_EQ(maker.Images().Count(), 0);
  empty->Position().bottom = 5;
  ASSERT_TRUE(empty->GetChildren().Add(*blob));
  blob->Position() = kwRect(3, 5, 0, 6);
  kwMakerImage* image = maker.MakeBBOImage(*empty, false);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(Rows(*image), (std::vector<std::vector<int16_t>>{{0, 5}, {1, 6}}));
  // Out of memory anywhere in a build: none, nothing listed, nothing left after the reset.
  maker.Reset();
  const int32_t blocks = Blocks();
  kwBBO* word = Parent({Blob({{10, 0, 4}}), Blob({{11, 8, 12}})});
  const int32_t made = Blocks();
  bool succeeded = false;
  for (int32_t n = 1; n < 20 && !succeeded; ++n) {
    PoolFailNthAllocation(PoolGlobals().bbPool, n);
    kwMakerImage* got = maker.MakeBBOImage(*word, true);
    PoolFailNthAllocation(PoolGlobals().bbPool, 0);
    succeeded = got != nullptr;
    EXPECT_EQ(maker.Images().Count(), succeeded ? 1 : 0) << n;
    maker.Reset();
    EXPECT_EQ(Blocks(), made) << n;
  }
  EXPECT_TRUE(succeeded);
  EXPECT_GT(made, blocks);
}

TEST_F(ImageMakerTest, ShapeRectanglesOfSmallObjectsAndNegativeTolerances) {
  kwImageMaker& maker = TheImageMaker();
  kwBlob* narrow = Blob({{0, 0, 1}, {1, 2, 3}, {2, 0, 3}, {3, 1, 2}, {4, 0, 1}});  // 3 wide, 5 high
  kwRectSet* set = maker.MakeShapeRects(*narrow, 2, 0);
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->GetCount(), 1);
  EXPECT_TRUE(set->GetAt(0)->SameEdges(narrow->Position()));
  FreeShapeRects(set);
  // Low objects give their box too: 5 high with a band of 4.
  set = maker.MakeShapeRects(*narrow, 0, 4);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->GetCount(), 1);
  FreeShapeRects(set);
  EXPECT_EQ(maker.MakeShapeRects(*narrow, -1, 0), nullptr);
  EXPECT_EQ(maker.MakeShapeRects(*narrow, 2, -3), nullptr);
  EXPECT_EQ(maker.MakeShapeRects(*narrow, static_cast<int16_t>(0x8000), 0), nullptr);
}

// Two bars joined at the foot, cut into bands of 4 rows: each band's boxes
// close at the band's end; bars apart by more than the tolerance stay apart.
TEST_F(ImageMakerTest, ShapeRectanglesByBands) {
  kwImageMaker& maker = TheImageMaker();
  std::vector<InkRun> runs;
  for (int16_t row = 20; row < 29; ++row) {
    runs.push_back({row, 50, 52});
    runs.push_back({row, 60, 62});
  }
  runs.push_back({29, 50, 62});
  kwBlob* u = Blob(runs);
  struct Row {
    const char* name;
    int16_t xTolerance, yBand;
    std::vector<kwRect> covers;
  };
  const Row rows[] = {
      {"bars apart",
       2,
       3,
       {kwRect(20, 28, 50, 52), kwRect(20, 28, 60, 62), kwRect(28, 30, 50, 62)}},
      {"bars joined", 8, 3, {kwRect(20, 30, 50, 62)}},
      {"one band", 2, 10, {kwRect(20, 30, 50, 62)}},
  };
  for (const Row& r : rows) {
    kwRectSet* set = maker.MakeShapeRects(*u, r.xTolerance, r.yBand);
    ASSERT_NE(set, nullptr) << r.name;
    kwRectSet expected;
    for (const kwRect& c : r.covers) ASSERT_EQ(expected.UniteRect(c), kStatusOk);
    EXPECT_EQ(PixelsOfSet(*set), PixelsOfSet(expected)) << r.name;
    FreeShapeRects(set);
  }
  // A word of a narrow blob and the bars: the narrow one by its box, the bars by bands.
  kwBlob* dot = Blob({{22, 70, 72}, {23, 70, 72}});
  kwBBO* word = Parent({u, dot});
  kwRectSet* set = maker.MakeShapeRects(*word, 2, 3);
  ASSERT_NE(set, nullptr);
  kwRectSet expected;
  for (const kwRect& c : rows[0].covers) ASSERT_EQ(expected.UniteRect(c), kStatusOk);
  ASSERT_EQ(expected.UniteRect(dot->Position()), kStatusOk);
  EXPECT_EQ(PixelsOfSet(*set), PixelsOfSet(expected));
  FreeShapeRects(set);
}

// Whatever the tolerances, the rectangles cover every ink pixel and stay in the blob's box.
TEST_F(ImageMakerTest, ShapeRectanglesCoverTheInk) {
  std::mt19937 random(7);
  kwImageMaker& maker = TheImageMaker();
  for (int32_t trial = 0; trial < 30; ++trial) {
    std::vector<InkRun> runs;
    for (int16_t row = 0; row < 40; ++row) {
      int32_t x = static_cast<int32_t>(random() % 10);
      while (x < 80) {
        int32_t end = x + 1 + static_cast<int32_t>(random() % 8);
        if (random() % 2) runs.push_back({row, static_cast<int16_t>(x), static_cast<int16_t>(std::min(end, 80))});
        x = end + 1 + static_cast<int32_t>(random() % 12);
      }
    }
    kwBlob* blob = Blob(runs);
    const int16_t xTol = static_cast<int16_t>(random() % 6), yBand = static_cast<int16_t>(random() % 6);
    kwRectSet* set = maker.MakeShapeRects(*blob, xTol, yBand);
    ASSERT_NE(set, nullptr);
    const auto covered = PixelsOfSet(*set);
    for (const auto& p : PixelsOfRuns(runs)) ASSERT_TRUE(covered.count(p)) << trial << ": " << p.first << "," << p.second;
    const kwRect& box = blob->Position();
    for (const auto& p : covered)
      ASSERT_TRUE(p.first >= box.top && p.first < box.bottom && p.second >= box.left && p.second < box.right) << trial;
    FreeShapeRects(set);
  }
}

// Without the contour library's services the maker makes no contour lists.
TEST_F(ImageMakerTest, NoContourListsWithoutTheContourServices) {
  kwImageMaker& maker = TheImageMaker();
  const kwContourServices* saved = GetContourServices();
  RegisterContourServices(nullptr);
  kwBlob* a = Blob({{10, 0, 4}, {11, 0, 4}});
  kwBBO* word = Parent({a});
  kwBBOList* group = List({a});
  const int32_t blocks = Blocks();
  EXPECT_EQ(maker.MakeBBOContours(*word, 0), nullptr);
  EXPECT_EQ(maker.MakeGroupContours(*group, 0), nullptr);
  EXPECT_EQ(maker.ContourLists().Count(), 0);
  EXPECT_EQ(Blocks(), blocks);
  RegisterContourServices(saved);
}

TEST_F(ImageMakerTest, CutImagesOverTheObjectsBox) {
  kwImageMaker& maker = TheImageMaker();
  kwBlob* a = Blob({{4, 10, 12}, {5, 11, 14}});
  kwBlob* b = Blob({{6, 14, 16}});
  kwBBO* word = Parent({a, b});
  MonoBitmap* cut = maker.MakeCutImage(*word, 2);
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(maker.CutImages().Count(), 1);
  EXPECT_EQ(cut->width, 6 + 2);
  EXPECT_EQ(cut->height, 3);
  EXPECT_EQ(cut->rowBytes, 4);
  // Column 0 is page column 8: the ink starts two blank columns in.
  EXPECT_EQ(cut->buffer[0], 0x30);
  EXPECT_EQ(cut->buffer[4], 0x1C);
  EXPECT_EQ(cut->buffer[8], 0x03);
  EXPECT_EQ(maker.SpareImage() != nullptr, true);  // the run image went back
  maker.ReleaseCutImage(cut);
  EXPECT_EQ(maker.CutImages().Count(), 0);
  EXPECT_EQ(maker.SpareCutImage(), cut);
  // From a run image over its own run box: the spare bitmap again.
  kwMakerImage* image = maker.MakeBBOImage(*a, true);
  MonoBitmap* again = maker.MakeCutImageFrom(*image, 0);
  EXPECT_EQ(again, cut);
  EXPECT_EQ(again->width, 4);
  EXPECT_EQ(again->buffer[0], 0xC0);
  EXPECT_EQ(again->buffer[4], 0x70);
  EXPECT_EQ(maker.SpareCutImage(), nullptr);
}

TEST_F(ImageMakerTest, RunDataSizeIsTheStoredSize) {
  std::mt19937 random(13);
  for (int32_t trial = 0; trial < 60; ++trial) {
    const int32_t width = trial % 2 ? 256 + static_cast<int32_t>(random() % 600) : 1 + static_cast<int32_t>(random() % 255);
    const int32_t height = 1 + static_cast<int32_t>(random() % (trial % 3 ? 40 : 700));
    std::vector<InkRun> runs;
    for (int16_t row = 0; row < height; ++row) {
      if (random() % 4 == 0) continue;
      int32_t x = static_cast<int32_t>(random() % 5);
      const int32_t pieces = 1 + static_cast<int32_t>(random() % 4);
      for (int32_t p = 0; p < pieces && x < width; ++p) {
        int32_t end = std::min(width, x + 1 + static_cast<int32_t>(random() % 20));
        runs.push_back({row, static_cast<int16_t>(x), static_cast<int16_t>(end)});
        x = end + 2;
      }
    }
    const kwRect box(0, static_cast<int16_t>(height), 0, static_cast<int16_t>(width));
    kwBlob* blob = Blob(runs, &box);
    ASSERT_EQ(blob->IsSmallTrans(), width < 256);
    EXPECT_EQ(BlobRunDataSize(*blob), blob->RunDataBytes()) << width << " x " << height;
  }
  kwBlob bare(BBO_BLOB, kwRect(0, 5, 0, 5));
  EXPECT_EQ(BlobRunDataSize(bare), 0);
}

// After the reset every block the maker took is back in its pool.
TEST_F(ImageMakerTest, ResetGivesEveryBlockBack) {
  kwImageMaker& maker = TheImageMaker();
  std::vector<kwBlob*> blobs = {Blob({{0, 0, 40}, {1, 0, 3}, {2, 0, 40}}), Blob({{0, 50, 60}, {5, 50, 90}})};
  kwBBO* word = Parent(blobs);
  kwBBOList* group = List(blobs);
  const int32_t blocks = Blocks();
  EXPECT_NE(maker.MakeBBOImage(*word, true), nullptr);
  EXPECT_NE(maker.MakeGroupImage(*group, true), nullptr);
  kwMakerImage* loose = maker.MakeBBOImage(*blobs[0], false);
  maker.ReleaseImage(loose);
  EXPECT_NE(maker.MakeImageCopy(*loose), nullptr);
  EXPECT_NE(maker.MakeCutImage(*word, 3), nullptr);
  maker.ReleaseCutImage(maker.MakeCutImage(*blobs[1], 0));
  FreeShapeRects(maker.MakeShapeRects(*word, 1, 1));
  EXPECT_GT(Blocks(), blocks);
  EXPECT_GT(maker.RowFillCapacity(), 0);
  maker.Reset();
  EXPECT_EQ(Blocks(), blocks);
  EXPECT_EQ(maker.Images().Count(), 0);
  EXPECT_EQ(maker.ContourLists().Count(), 0);
  EXPECT_EQ(maker.CutImages().Count(), 0);
  EXPECT_EQ(maker.SpareImage(), nullptr);
  EXPECT_EQ(maker.SpareCutImage(), nullptr);
  EXPECT_EQ(maker.RowFillCapacity(), -1);
}

}  // namespace
