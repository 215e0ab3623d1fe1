// Line finder tests: blobs drawn as unions of rectangles under a parent,
// the graphic lines the finder hangs under it, and the ink of every blob to
// check that the cut pieces together hold exactly the pixels they had.
#pragma once
#include <algorithm>
#include <cstdint>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/blob.h"
#include "recognizer/framework/graphics.h"
#include "recognizer/image/imagemaker.h"
#include "recognizer/layout/lines/contourfixture.h"
#include "recognizer/layout/lines/makercontours.h"

// A rectangle of ink: [left, right) x [top, bottom).
struct InkBox {
  int16_t left, top, right, bottom;
};

// The numbers of one kwGrLine, copied out so that a test can compare them without the object;
// blobs counts its direct BLOB children.
struct FoundLine {
  int32_t sy, sx, ey, ex, width;
  int32_t blobs;
  // blobs takes no part in the key, so lines that differ only there have no fixed order after
  // sorting.
  auto Key() const { return std::make_tuple(sy, sx, ey, ex, width); }
};

class LineFinderFixture : public ContourTest {
 protected:
  void SetUp() override {
    ContourTest::SetUp();
    PoolGlobals().lastPool = PoolGlobals().bbPool;
    RegisterContourTracing();
    // A fatal failure in SetUp keeps the test body from running, so the tests can use the
    // blackboard without checking it.
    ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
  }
  void TearDown() override {
    // Comes before the base class's tear-down, while what that class set up still exists.
    TheImageMaker().Reset();
    ContourTest::TearDown();
  }

  using Pixels = std::set<std::pair<int32_t, int32_t>>;  // (y, x)

  // Being a set, the result holds a pixel shared by overlapping boxes once, and lists pixels by
  // row and then by x, the order Blob needs to build its runs.
  static Pixels PixelsOf(const std::vector<InkBox>& boxes) {
    Pixels out;
    for (const InkBox& b : boxes)
      for (int32_t y = b.top; y < b.bottom; ++y)
        for (int32_t x = b.left; x < b.right; ++x) out.insert({y, x});
    return out;
  }

  // One blob holding the union of the boxes.
  static kwBlob* Blob(const std::vector<InkBox>& boxes) {
    // The boxes must hold at least one pixel: the first pixel and the first run are read below
    // without a check.
    const Pixels pixels = PixelsOf(boxes);
    std::vector<kwRunRecord> runs;
    kwRect box(pixels.begin()->first, pixels.begin()->first + 1, pixels.begin()->second, pixels.begin()->second + 1);
    for (auto it = pixels.begin(); it != pixels.end();) {
      const int32_t y = it->first, x0 = it->second;
      // x1 ends one past the last adjoining pixel of the row: pixels at x 3, 4, 5 and 8 become the
      // runs [3, 6) and [8, 9).
      int32_t x1 = x0 + 1;
      ++it;
      while (it != pixels.end() && it->first == y && it->second == x1) ++x1, ++it;
      runs.push_back(kwRunRecord{{static_cast<int16_t>(y), static_cast<int16_t>(x0), nullptr}, static_cast<int16_t>(x1)});
      box.Include(kwRect(static_cast<int16_t>(y), static_cast<int16_t>(y + 1), static_cast<int16_t>(x0), static_cast<int16_t>(x1)));
    }
    // Linked only once the vector has its final size, since a growing vector moves its elements
    // and would leave earlier pointers dangling. The last run keeps its null next.
    for (size_t i = 0; i + 1 < runs.size(); ++i) runs[i].next = &runs[i + 1];
    kwBlob* blob = new kwBlob(BBO_BLOB, box);
    EXPECT_EQ(blob->SetRunsFromRunList(&runs[0]), kStatusOk);
    return blob;
  }

  // The ink of a blob from its stored runs.
  static Pixels InkOf(const kwBlob& blob) {
    Pixels out;
    kwCharImage* image = TheImageMaker().MakeBBOImage(blob, false);
    // Without an image the empty set shows up as missing pixels when a test compares ink.
    if (!image) return out;
    // Edges come in pairs, a run's start and one past its end, so edges 3, 6, 8, 9 give x 3, 4, 5
    // and 8. Rows count from firstRow.
    for (int32_t r = 0; r < image->runs.RowCount(); ++r)
      for (int32_t k = 0; k + 1 < image->runs.EdgeCount(r); k += 2)
        for (int32_t x = image->runs.EdgeAt(r, k); x < image->runs.EdgeAt(r, k + 1); ++x)
          out.insert({image->firstRow + r, x});
    TheImageMaker().ReleaseImage(static_cast<kwMakerImage*>(image));
    return out;
  }

  // The 8-connected components of the boxes' ink, each as its pixels.
  static std::vector<std::vector<InkBox>> ComponentsOf(const std::vector<InkBox>& boxes) {
    // Holds the pixels not yet reached; each round floods one component from the first of them.
    Pixels left = PixelsOf(boxes);
    std::vector<std::vector<InkBox>> out;
    while (!left.empty()) {
      std::vector<std::pair<int32_t, int32_t>> stack{*left.begin()};
      left.erase(left.begin());
      std::vector<InkBox> part;
      while (!stack.empty()) {
        auto [y, x] = stack.back();
        stack.pop_back();
        // One box per pixel, so that a component can be passed straight to Blob or PixelsOf.
        part.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + 1),
                        static_cast<int16_t>(y + 1)});
        for (int32_t dy = -1; dy <= 1; ++dy)
          for (int32_t dx = -1; dx <= 1; ++dx)
            if (auto it = left.find({y + dy, x + dx}); it != left.end()) {
              // A pixel leaves the set as it is pushed, so no neighbour can push it again. It is
              // copied first because erasing invalidates the iterator.
              stack.push_back(*it);
              left.erase(it);
            }
      }
      out.push_back(part);
    }
    return out;
  }

  // A parent of the type over the page with one blob per entry.
  static kwBBO* Parent(int32_t type, const std::vector<std::vector<InkBox>>& blobs, kwRect area = kwRect(0, 400, 0, 800)) {
    // The caller deletes the parent.
    kwBBO* parent = new kwBBO(type, area);
    for (const auto& b : blobs) EXPECT_TRUE(TheBlackboard().AddChild(Blob(b), parent));
    return parent;
  }

  static std::vector<kwBBO*> ChildrenOf(const kwBBO& parent, int32_t type) {
    std::vector<kwBBO*> out;
    if (!parent.HasChildList()) return out;
    for (const kwBBOList::Node* n = parent.GetChildren().FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0])
      if (n->object && n->object->GetType() == type) out.push_back(n->object);
    return out;
  }

  static std::vector<FoundLine> Lines(const kwBBO& parent) {
    std::vector<FoundLine> out;
    for (kwBBO* o : ChildrenOf(parent, BBO_GRAPHIC_LINE)) {
      // The cast relies on ChildrenOf having selected by type.
      auto* l = static_cast<kwGrLine*>(o);
      out.push_back({l->GetStart().y, l->GetStart().x, l->GetEnd().y, l->GetEnd().x, l->GetWidth(),
                     static_cast<int32_t>(ChildrenOf(*l, BBO_BLOB).size())});
    }
    // Sorted so that expectations do not depend on the order of the children.
    std::sort(out.begin(), out.end(), [](const FoundLine& a, const FoundLine& b) { return a.Key() < b.Key(); });
    return out;
  }

  // Every blob's ink below the object, recursively.
  static Pixels AllInk(const kwBBO& parent) {
    Pixels out;
    if (!parent.HasChildList()) return out;
    for (const kwBBOList::Node* n = parent.GetChildren().FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
      if (!n->object) continue;
      if (auto* b = dynamic_cast<kwBlob*>(n->object)) {
        // insert reports a pixel that is already there, which exposes two sibling blobs holding
        // the same ink.
        for (const auto& p : InkOf(*b)) EXPECT_TRUE(out.insert(p).second) << "pixel twice " << p.first << "," << p.second;
      } else {
        for (const auto& p : AllInk(*n->object)) out.insert(p);
      }
    }
    return out;
  }
};
