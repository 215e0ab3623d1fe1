// Contour tests: pools for contours, nodes and ring points, pictures drawn
// as text ('#' ink) turned into character images, and readers of rings and
// node chains.
#pragma once
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "recognizer/framework/pools.h"
#include "recognizer/layout/lines/contour.h"
#include "recognizer/recog/core/charimage.h"
#include "recognizer/testks/recenv.h"

class ContourTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    PoolState& g = PoolGlobals();
    g.bboPool = g.bbPool;
    g.ksPool = g.bbPool;
    ASSERT_EQ(CreateFixedPool(&g.pointPool, kPointPoolBlockBytes, 200000), kStatusOk);
  }
  static int32_t Blocks() { return PoolBlockCount(PoolGlobals().bbPool) + PoolBlockCount(PoolGlobals().pointPool); }

  // The picture traced into the list.
  static void Trace(kwContourList& list, const std::vector<std::string>& picture) {
    kwCharImage* image = Image(picture);
    ASSERT_EQ(list.TraceCharImage(*image), kStatusOk);
    delete image;
  }
  // The ring point at (y, x), making one on the edge through it when there is none.
  static kwRingPoint* PointAt(kwContour& c, int16_t y, int16_t x) {
    kwRingPoint* p = c.ring;
    do {
      if (p->y == y && p->x == x) return p;
      p = p->next;
    } while (p != c.ring);
    do {
      kwRingPoint* n = p->next;
      const bool onRow = p->y == y && n->y == y && std::min(p->x, n->x) < x && x < std::max(p->x, n->x);
      const bool onColumn = p->x == x && n->x == x && std::min(p->y, n->y) < y && y < std::max(p->y, n->y);
      if (onRow || onColumn) return p->InsertAfter(y, x);
      p = n;
    } while (p != c.ring);
    ADD_FAILURE() << "no edge through " << y << "," << x;
    return nullptr;
  }

  // The picture's ink as a character image whose first row is top, columns from left.
  static kwCharImage* Image(const std::vector<std::string>& picture, int16_t top = 0, int16_t left = 0) {
    auto* image = new kwCharImage();
    image->firstRow = top;
    if (picture.empty()) return image;
    EXPECT_EQ(image->runs.AllocRows(static_cast<int32_t>(picture.size())), 0);
    for (size_t y = 0; y < picture.size(); ++y) {
      std::vector<int16_t> edges;
      const std::string& row = picture[y];
      for (size_t x = 0; x < row.size(); ++x) {
        bool ink = row[x] == '#';
        bool before = x > 0 && row[x - 1] == '#';
        if (ink != before) edges.push_back(static_cast<int16_t>(left + x));
      }
      if (!row.empty() && row.back() == '#') edges.push_back(static_cast<int16_t>(left + row.size()));
      EXPECT_EQ(image->runs.ResizeRow(static_cast<int32_t>(y), static_cast<int32_t>(edges.size())), 0);
      for (size_t i = 0; i < edges.size(); ++i) image->runs.SetEdge(static_cast<int32_t>(y), static_cast<int32_t>(i), edges[i]);
    }
    return image;
  }

  using Corner = std::pair<int, int>;  // (y, x)
  static std::vector<Corner> Ring(const kwContour& c) {
    std::vector<Corner> out;
    const kwRingPoint* p = c.ring;
    if (!p) return out;
    do {
      out.push_back({p->y, p->x});
      p = p->next;
    } while (p && p != c.ring && out.size() < 100000);
    return out;
  }
  // Kind and point of each node from the start node.
  static std::vector<std::pair<int, Corner>> Chain(const kwContourNode* start) {
    std::vector<std::pair<int, Corner>> out;
    const kwContourNode* n = start;
    if (!n) return out;
    do {
      out.push_back({n->GetKind(), {n->GetPoint()->y, n->GetPoint()->x}});
      n = n->next;
    } while (n && n != start && out.size() < 100000);
    return out;
  }
  // A contour whose ring runs through the corners (y, x) in order, its box around them.
  static kwContour* AddRing(kwContourList& list, const std::vector<Corner>& corners) {
    EXPECT_EQ(list.AppendNew(), kStatusOk);
    kwContour* c = list.Last()->contour;
    kwRingPoint* last = nullptr;
    int16_t top = 32767, bottom = -32768, left = 32767, right = -32768;
    for (const Corner& k : corners) {
      const auto y = static_cast<int16_t>(k.first), x = static_cast<int16_t>(k.second);
      kwRingPoint* p = last ? last->InsertAfter(y, x) : kwRingPoint::Make(y, x);
      if (!last) {
        p->next = p->previous = p;
        c->ring = p;
      }
      last = p;
      top = std::min(top, y);
      bottom = std::max(bottom, y);
      left = std::min(left, x);
      right = std::max(right, x);
    }
    c->box = kwRect(top, bottom, left, right);
    c->kind = kContourOuter;
    return c;
  }
  static std::vector<const kwContour*> Contours(const kwContourList& list) {
    std::vector<const kwContour*> out;
    for (const kwContourList::Node* n = list.First(); n; n = n->next) out.push_back(n->contour);
    return out;
  }
};
