// BLOB_RETRIEVER's last step before committing: every pending image region
// grows over the blobs, short lines and stray rules lying on it, takes
// in pending regions near it and comes back as one IMAGE_REGION.
#include <algorithm>

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/graphics.h"
#include "recognizer/framework/rectset.h"
#include "recognizer/framework/wrap16.h"
#include "recognizer/image/imagemaker.h"
#include "recognizer/layout/lines/blobretriever.h"
#include "recognizer/layout/lines/linepools.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/layout/structure/objects/region.h"

namespace {

// The comparisons are strict, so rectangles that merely share an edge do not meet: one ending at
// column 10 and one starting at column 10 give false.
bool InteriorsMeet(const kwRect& a, const kwRect& b) {
  return a.right > b.left && a.left < b.right && a.bottom > b.top && a.top < b.bottom;
}

// Grows the box by another; true when it grew.
bool Grow(kwRect& box, const kwRect& by) {
  const kwRect old = box;
  box.top = std::min(box.top, by.top), box.left = std::min(box.left, by.left);
  box.bottom = std::max(box.bottom, by.bottom), box.right = std::max(box.right, by.right);
  return box.top != old.top || box.left != old.left || box.bottom != old.bottom || box.right != old.right;
}

// Inverted limits, in the order top, bottom, left, right, so that the first Grow replaces all four
// sides with those of the rectangle it is given.
kwRect EmptyBox() { return kwRect(32767, -32768, 32767, -32768); }

bool IsAreaRegion(const kwBBO* b) {
  const int32_t t = b->GetType();
  return t == BBO_TEXT_REGION || t == BBO_GRAPHIC_REGION;
}

struct SetHolder {
  kwRectSet* set = nullptr;
  ~SetHolder() {
    if (set) PoolDelete(set);
  }
};

// The image area of a group with its snap count.
struct GroupArea {
  kwRectSet* area;
  int32_t lastSnap;
  int16_t xStep, yStep;
  // Snapping waits until the area holds at least 25 rectangles more than after the last snap: with
  // lastSnap 40 the next one runs at a count of 65. The count is read again afterwards because
  // snapping can change it.
  Status Snap() {
    if (area->GetCount() - lastSnap < 25) return kStatusOk;
    Status s = area->SnapToGrid(xStep, yStep);
    lastSnap = area->GetCount();
    return s;
  }
};

// Unites the shape rectangles of the object into the set.
Status UniteShape(kwRectSet& into, const kwBBO& object, int16_t xEighth, int16_t yEighth) {
  kwRectSet* shape = TheImageMaker().MakeShapeRects(object, xEighth, yEighth);
  if (!shape) return kStatusNoMemory;
  Status s = into.UniteSet(*shape);
  // The shape is freed before the status of the union is returned, so a failed union does not leak
  // it.
  FreeShapeRects(shape);
  return s;
}

// Moves every child of the object onto the list, emptying its child list.
Status AbsorbChildren(kwBBO* object, kwBBOList& absorbed) {
  if (!object->HasChildList()) return kStatusOk;
  // Every child is listed before any is detached, so a failure half way can be undone while the
  // object still holds them all.
  for (const kwBBOList::Node* n = object->GetChildren().FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0])
    if (!absorbed.Add(*n->object)) {
      // Nothing moves: what was listed comes off again.
      for (const kwBBOList::Node* m = object->GetChildren().FirstNode(); m != n; m = m->forward[0])
        absorbed.Detach(*m->object);
      return kStatusNoMemory;
    }
  object->DetachAllChildren();
  return kStatusOk;
}

}  // namespace

// Looks at the area rectangles that share rows with the line. Those beside it only narrow the free
// space to its left and right; one that shares columns as well is checked against the line's ink,
// and contact there decides at once. Otherwise the line's shape and its distance from the image
// decide. overlapMark stays set on a line that overlaps the area but is turned down, and
// ConsolidateImageRegions reads it when it cuts the line out of the region.
bool kwBlobRetrieverKS::LineJoinsImage(const kwRectSet& area, LineWorkNode& l) const {
  const kwRect& line = l.line->Position();
  l.overlapMark = 0;
  int32_t leftEdge = -32768, rightEdge = 32767;
  kwMakerImage* image = nullptr;
  bool made = false;
  const int32_t count = const_cast<kwRectSet&>(area).GetCount();
  for (int32_t i = 0; i < count; ++i) {
    const kwRect& r = *area.GetAt(i);
    if (!(r.top < line.bottom && r.bottom > line.top)) continue;
    if (r.left >= line.right) {
      rightEdge = std::min<int32_t>(rightEdge, r.left);
    } else if (r.right <= line.left) {
      leftEdge = std::max<int32_t>(leftEdge, r.right);
    } else {
      l.overlapMark = 1;
      if (!made) {
        made = true;
        image = TheImageMaker().MakeBBOImage(*l.line, true);
        if (!image) return true;
      }
      // Rows count from the top of the line: for a line at rows 100 to 140 and a rectangle at 120
      // to 200, rows 20 to 39 are read.
      const int32_t from = std::max(r.top, line.top) - line.top, to = std::min(line.bottom, r.bottom) - line.top;
      for (int32_t row = from; row < to; ++row) {
        const int32_t edges = image->runs.EdgeCount(row);
        if (edges < 2) continue;
        const int16_t* e = image->runs.Row(row);
        // Only the outermost edges of the row are compared, so a rectangle lying in a gap between
        // two runs counts as touched.
        if (e[0] <= r.right && e[edges - 1] >= r.left) {
          TheImageMaker().ReleaseImage(image);
          return true;
        }
      }
    }
  }
  if (image) TheImageMaker().ReleaseImage(image);
  int32_t gap = 0;
  // An overlapping line has gap 0. With image on one side the gap is half the distance, with image
  // on both it is a quarter of the smaller one: 80 and 120 give 20. With none on either side it is
  // reckoned from column 32767 and comes out large.
  if (!l.overlapMark) {
    if (leftEdge == -32768)
      gap = Wrap16(rightEdge - line.right) / 2;
    else if (rightEdge == 32767)
      gap = Wrap16(line.left - leftEdge) / 2;
    else
      gap = (std::min(Wrap16(line.left - leftEdge), Wrap16(rightEdge - line.right)) / 2) / 2;
  }
  // Short lines close to the image join and long ones stay text. At a height of 40 and a gap of
  // 60, a width of 200 gives 260 / 8 = 32 and joins, while a width of 400 gives 57 and does not.
  // The floor of yres_ / 16 helps very flat lines.
  return std::max<int32_t>(l.bottom - l.top, yres_ / 16) > (gap + l.right - l.left) / 8;
}

bool kwBlobRetrieverKS::GraphicLineJoinsImage(const kwBBO& graphicLine) const {
  const kwRect& g = graphicLine.Position();
  // An upright rule stays out of the image if an active text line lies wholly within its rows and
  // at most xres_ away sideways.
  if (g.right - g.left < g.bottom - g.top) {
    for (const LineWorkNode* l = lines_; l; l = l->next)
      if (l->active && l->right + xres_ >= g.left && g.right + xres_ >= l->left && l->top >= g.top &&
          l->bottom <= g.bottom)
        return false;
    return true;
  }
  // A level rule is held back by an active line that shares columns with it and lies within one
  // line height above or below, provided the rule is thinner than a quarter of that height: at a
  // height of 40, a width of 10 or more is not held back. An object that is not a kwGrLine counts
  // as width 0.
  const auto* rule = dynamic_cast<const kwGrLine*>(&graphicLine);
  const int32_t width = rule ? rule->GetWidth() : 0;
  for (const LineWorkNode* l = lines_; l; l = l->next)
    if (l->active && l->right >= g.left && l->left <= g.right && l->bottom + l->height >= g.top &&
        l->top - l->height <= g.bottom && width < l->height / 4)
      return false;
  return true;
}

// Cuts the empty space around r out of the target, on each side as far as the nearest image
// rectangle. With r at columns 100 to 200 and image ending at column 60 in the same rows, columns
// 60 to 100 go. A side without image keeps its limit at the end of the 16-bit range, so the cut
// runs all the way out.
Status kwBlobRetrieverKS::ClearAroundRect(kwRectSet& target, const kwRectSet& image, const kwRect& r) {
  int32_t up = -32768, down = 32767, left = -32768, right = 32767;
  const int32_t count = const_cast<kwRectSet&>(image).GetCount();
  for (int32_t i = 0; i < count; ++i) {
    const kwRect& s = *image.GetAt(i);
    if (s.bottom > r.top && s.top < r.bottom) {
      // A rectangle that reaches over an edge of r moves the limit past that edge, and the tests
      // further down then cut nothing on that side.
      if (s.left < r.left) left = std::max<int32_t>(left, s.right);
      if (s.right > r.right) right = std::min<int32_t>(right, s.left);
    }
    if (s.left < r.right && s.right > r.left) {
      if (s.top < r.top) up = std::max<int32_t>(up, s.bottom);
      if (s.bottom > r.bottom) down = std::min<int32_t>(down, s.top);
    }
  }
  auto cut = [&target](int32_t t, int32_t b, int32_t l, int32_t rr) {
    target.SubtractRect(kwRect(static_cast<int16_t>(t), static_cast<int16_t>(b), static_cast<int16_t>(l),
                               static_cast<int16_t>(rr)));
  };
  if (down > r.bottom) cut(r.bottom, down, r.left, r.right);
  if (up < r.top) cut(up, r.top, r.left, r.right);
  // The bands beside the rectangle, up and down to the image beside it.
  auto side = [&](int32_t from, int32_t to) {
    cut(r.top, r.bottom, from, to);
    // The corner bands start from the limits found above and below r and shrink further for image
    // in the side columns, so they stop at whichever comes first.
    int32_t up2 = up, down2 = down;
    for (int32_t i = 0; i < count; ++i) {
      const kwRect& s = *image.GetAt(i);
      if (!(s.left < to && s.right > from)) continue;
      if (s.top < r.top) up2 = std::max<int32_t>(up2, s.bottom);
      if (s.bottom > r.bottom) down2 = std::min<int32_t>(down2, s.top);
    }
    cut(up2, r.top, from, to);
    cut(r.bottom, down2, from, to);
  };
  if (left < r.left) side(left, r.left);
  if (right > r.right) side(r.right, right);
  return kStatusOk;
}

// Splits off the ends of a line that reach far beyond the box, so that only the part near the
// image is absorbed. An end qualifies if it sticks out by more than xres_ and a quarter of that
// overhang exceeds the line's height: with xres_ 300 and height 40, an overhang of 400 does. The
// node l keeps the remaining children.
Status kwBlobRetrieverKS::SplitLineAtImage(const kwRect& box, LineWorkNode* l) {
  kwTextLine* line = l->line;
  if (!line->HasChildList() || line->GetChildren().Count() == 0) return kStatusOk;
  PoolGlobals().lastPool = WorkPool();
  kwBBOList* taken = new (WorkPool()) kwBBOList(10);
  if (!taken || !taken->HasHead()) {
    delete taken;
    return kStatusNoMemory;
  }
  struct ListHolder {
    kwBBOList* list;
    ~ListHolder() { delete list; }
  } holder{taken};
  kwRect takenBox = EmptyBox();

  // A new line after this one from the taken children.
  auto splitOff = [&]() -> Status {
    PoolGlobals().lastPool = ObjectPool();
    auto* made = new (ObjectPool()) kwTextLine(BBO_TEXT_LINE, takenBox);
    auto* node = static_cast<LineWorkNode*>(PoolAlloc(sizeof(LineWorkNode), 0, WorkPool()));
    if (!made || TakeConstructionStatus() != kStatusOk || !node) {
      delete made;
      PoolFree(node);
      return kStatusNoMemory;
    }
    const kwSlope& slant = line->GetSlant();
    made->SetSlant(slant);
    made->SetProjHeight(line->GetProjHeight());
    int32_t base = line->GetBaseLine();
    // The baseline is carried along the slant to the new left edge: with a rise of 2 over a run of
    // 100, a piece starting 300 columns further right gets a baseline 6 higher in value.
    if (slant.run != 0) base += (takenBox.left - l->left) * slant.rise / slant.run;
    made->SetBaseLine(Wrap16(base));
    made->sortValue = line->GetSortValue();
    Status s = TheBlackboard().MoveChildren(*taken, line, made);
    if (s != kStatusOk) {
      delete made;
      PoolFree(node);
      return s;
    }
    *node = LineWorkNode{made,        1,      0,         takenBox.left, takenBox.top, takenBox.right, takenBox.bottom,
                         l->height, l->half, l->next};
    // Linked directly after l, so the walk over lines_ in ConsolidateImageRegions meets the new
    // piece next and tests it separately.
    l->next = node;
    // The caller grows the group's box by l's box, which must therefore cover only the children
    // left behind.
    kwRect rest = EmptyBox();
    for (const kwBBOList::Node* c = line->GetChildren().FirstNode(); c != kwBBOList::EndNode(); c = c->forward[0])
      Grow(rest, c->object->Position());
    l->top = rest.top, l->bottom = rest.bottom, l->left = rest.left, l->right = rest.right;
    return kStatusOk;
  };
  auto addTaken = [&](kwBBO* d) {
    if (!taken->Add(*d)) return false;
    Grow(takenBox, d->Position());
    return true;
  };
  auto clearTaken = [&]() {
    taken->Flush(kDeleteTypeKeep);
    taken->InitHead(false);
    takenBox = EmptyBox();
  };

  bool leftSplit = false;
  const int32_t quarter = xres_ >> 2;
  if (l->left + xres_ < box.left && (box.left - l->left) / 4 > l->height) {
    int32_t cut = box.left;
    for (;;) {
      clearTaken();
      if (!taken->HasHead()) return kStatusNoMemory;
      int32_t limit = l->left;
      const kwBBOList::Node* group = nullptr;
      for (const kwBBOList::Node* n = line->GetChildren().FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
        const kwRect& d = n->object->Position();
        // A child starting right of everything before it closes the group so far, and only closed
        // groups are taken, so children overlapping in columns stay together. With children at
        // 0-10, 8-20 and 30-50 and a cut at 45, the third closes the group of the first two, which
        // is taken, and itself reaches the cut and stays.
        if (d.left > limit) {
          for (const kwBBOList::Node* g = group; g && g != n; g = g->forward[0])
            if (!addTaken(g->object)) return kStatusNoMemory;
          group = nullptr;
        }
        if (d.right >= cut) break;
        limit = std::max<int32_t>(limit, d.right);
        if (!group) group = n;
      }
      if (taken->Count() < line->GetChildren().Count() || cut < l->left) break;
      cut -= quarter;
    }
    if (taken->Count() > 0) {
      Status s = splitOff();
      if (s != kStatusOk) return s;
      leftSplit = true;
    }
  }
  if (box.right + xres_ < l->right && (l->right - box.right) / 4 > l->height && line->GetChildren().Count() > 0) {
    int32_t cut = box.right;
    for (;;) {
      clearTaken();
      if (!taken->HasHead()) return kStatusNoMemory;
      bool started = false;
      for (const kwBBOList::Node* n = line->GetChildren().FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
        const kwRect& d = n->object->Position();
        // A child starting at or before the cut stays and pushes the cut to its right edge. With a
        // cut at 100, children at 90-120 and 115-130 stay, and one at 140 begins the part split
        // off, which takes in everything after it.
        if (!started && d.left <= cut) {
          cut = std::max<int32_t>(cut, d.right);
          continue;
        }
        started = true;
        if (!addTaken(n->object)) return kStatusNoMemory;
      }
      // Taking every child would only move the whole line, so unless a left part was split off
      // already, the cut moves right and the walk is repeated.
      if (leftSplit || taken->Count() < line->GetChildren().Count() || cut > l->right) break;
      cut += quarter;
    }
    if (taken->Count() > 0) return splitOff();
  }
  return kStatusOk;
}

// Each pass of the outer loop makes one group: box and area grow until nothing more joins, then a
// region is carved out of the box. The flag done is declared ahead of the holders that point to
// it, so it outlives them; a return before it is set makes them give back the taken regions and
// absorbed blobs.
Status kwBlobRetrieverKS::ConsolidateImageRegions(kwBBO* object) {
  const auto xStep = static_cast<int16_t>(xres_ >> 4), yStep = static_cast<int16_t>(yres_ >> 4);
  const auto xE = static_cast<int16_t>(xEighth_), yE = static_cast<int16_t>(yEighth_);
  while (pendingCount_ > 0) {
    // The regions taken into the group wait behind the pending ones: after
    // a failure they are pending again (and go back under the object), once
    // the group's region is made they are destroyed.
    bool done = false;
    struct Taken {
      kwRegion** items;
      int32_t* pendingCount;
      const bool* done;
      int32_t count = 0;
      kwRegion* Take(int32_t i) {
        kwRegion* r = items[i];
        // Moves the region just behind the pending ones without disturbing their order: from A B C
        // D, taking index 1 leaves A C D pending and B behind them. Adding count back to the
        // pending count is then enough to undo it.
        std::rotate(items + i, items + i + 1, items + *pendingCount);
        --*pendingCount;
        ++count;
        return r;
      }
      ~Taken() {
        if (*done) {
          for (int32_t k = 0; k < count; ++k) delete items[*pendingCount + k];
        } else {
          *pendingCount += count;
        }
      }
    } taken{pending_, &pendingCount_, &done};
    kwRegion* first = taken.Take(0);
    if (!first) return kStatusWrongObject;
    kwRect box = first->Position();
    SetHolder image;
    PoolGlobals().lastPool = WorkPool();
    // The group works on a copy of the area, so the region itself is unchanged if it becomes
    // pending again.
    if (first->GetArea()) image.set = new (WorkPool()) kwRectSet(*first->GetArea());
    Status s = TakeConstructionStatus();
    if (s != kStatusOk) return s;
    if (!image.set) return kStatusNoMemory;
    GroupArea area{image.set, image.set->GetCount(), xStep, yStep};

    PoolGlobals().lastPool = WorkPool();
    kwBBOList* absorbed = new (WorkPool()) kwBBOList(10);
    if (!absorbed || !absorbed->HasHead()) {
      delete absorbed;
      return kStatusNoMemory;
    }
    // The swallowed blobs are destroyed with the group; after a failure
    // they go back under the object instead of being lost.
    struct AbsorbedHolder {
      kwBBOList* list;
      kwBBO* object;
      const bool* done;
      ~AbsorbedHolder() {
        if (!*done) {
          for (const kwBBOList::Node* n = list->FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
            n->object->SetParent(nullptr);
            if (!TheBlackboard().AddChild(n->object, object)) delete n->object;
          }
          list->Flush(kDeleteTypeKeep);
        } else {
          list->Flush(kDeleteTypeAlways);
        }
        delete list;
      }
    } absorbedHolder{absorbed, object, &done};

    // Runs until a pass changes nothing. Each stage is reached only when the ones before it left
    // changed unset, because a larger box may meet blobs or lines that were passed over earlier.
    for (bool changed = true; changed;) {
      changed = false;
      for (BlobWorkNode* b = blobs_; b; b = b->next) {
        const kwRect bb(b->top, b->bottom, b->left, b->right);
        if (!b->unassigned || !b->blob || !InteriorsMeet(bb, box)) continue;
        if ((s = UniteShape(*area.area, *b->blob, xE, yE)) != kStatusOk) return s;
        if (!absorbed->Add(*b->blob)) return kStatusNoMemory;
        // Cleared only once the blob is listed, since the holder can give back only listed blobs.
        // It also keeps the blob from being taken twice.
        b->unassigned = 0;
        if ((s = area.Snap()) != kStatusOk) return s;
        // A blob inside the box adds its shape but needs no further pass.
        if (Grow(box, bb)) changed = true;
      }
      if (changed) continue;

      for (LineWorkNode* l = lines_; l; l = l->next) {
        if (!l->active || !InteriorsMeet(kwRect(l->top, l->bottom, l->left, l->right), box) ||
            !LineJoinsImage(*area.area, *l))
          continue;
        if ((s = SplitLineAtImage(box, l)) != kStatusOk) return s;
        // The shape is made while the line still holds its children. The emptied line's node stays
        // in the list, switched off.
        if ((s = UniteShape(*area.area, *l->line, xE, yE)) != kStatusOk) return s;
        if ((s = AbsorbChildren(l->line, *absorbed)) != kStatusOk) return s;
        l->active = 0;
        if ((s = area.Snap()) != kStatusOk) return s;
        Grow(box, kwRect(l->top, l->bottom, l->left, l->right));
        changed = true;
      }
      if (changed) continue;

      if (object->HasChildList()) {
        for (const kwBBOList::Node* n = object->GetChildren().FirstNode(); n != kwBBOList::EndNode();
             n = n->forward[0]) {
          kwBBO* c = n->object;
          if (c->GetType() == BBO_GRAPHIC_LINE) {
            if (object->GetType() != BBO_TEXT_REGION || !InteriorsMeet(c->Position(), box) ||
                !GraphicLineJoinsImage(*c))
              continue;
            Grow(box, c->Position());
            if ((s = UniteShape(*area.area, *c, xE, yE)) != kStatusOk) return s;
            if ((s = AbsorbChildren(c, *absorbed)) != kStatusOk) return s;
            if ((s = TheBlackboard().DeleteChild(c, object)) != kStatusOk) return s;
            changed = true;
            if ((s = area.Snap()) != kStatusOk) return s;
            // DeleteChild has changed the list being walked, so the walk ends here and the next
            // pass starts from its head.
            break;
          }
          auto* region = dynamic_cast<kwRegion*>(c);
          if (!IsAreaRegion(c) || !region || !region->GetArea() || !region->GetArea()->IntersectsSet(*area.area))
            continue;
          // The neighbouring region gives up the space it shares with the image, except where its
          // own children lie: the overlap is copied, the children's rectangles are taken out of
          // it, and the rest is subtracted from the region.
          SetHolder copy;
          PoolGlobals().lastPool = WorkPool();
          copy.set = new (WorkPool()) kwRectSet(*region->GetArea());
          if ((s = TakeConstructionStatus()) != kStatusOk) return s;
          if (!copy.set) return kStatusNoMemory;
          if ((s = copy.set->IntersectSet(*area.area)) != kStatusOk) return s;
          if (c->HasChildList())
            for (const kwBBOList::Node* m = c->GetChildren().FirstNode(); m != kwBBOList::EndNode();
                 m = m->forward[0])
              if (copy.set->IntersectsRect(m->object->Position()) &&
                  (s = copy.set->SubtractRect(m->object->Position())) != kStatusOk)
                return s;
          if ((s = region->GetArea()->SubtractSet(*copy.set)) != kStatusOk) return s;
          if ((s = area.Snap()) != kStatusOk) return s;
        }
      }
      if (changed) continue;

      for (int32_t i = 0; i < pendingCount_; ++i) {
        kwRegion* q = pending_[i];
        const kwRect p = q->Position();
        // A pending region joins even if it does not touch the box: with xE 10 and the box
        // starting at column 100, one ending at 95 is near enough in columns.
        if (!(p.right + xE > box.left && p.left - xE < box.right && p.bottom + yE > box.top &&
              p.top - yE < box.bottom))
          continue;
        Grow(box, p);
        if (q->GetArea() && (s = area.area->UniteSet(*q->GetArea())) != kStatusOk) return s;
        taken.Take(i);
        changed = true;
        if ((s = area.Snap()) != kStatusOk) return s;
        // Take has reordered the array and the box may have grown, so the search starts again from
        // the blobs.
        break;
      }
    }

    // The group's region: its box less the room of the lines and regions around.
    PoolGlobals().lastPool = ObjectPool();
    auto* made = new (ObjectPool()) kwRegion(BBO_IMAGE_REGION, box);
    if (!made || TakeConstructionStatus() != kStatusOk || !made->GetArea()) {
      delete made;
      return kStatusNoMemory;
    }
    struct RegionHolder {
      kwRegion* region;
      ~RegionHolder() { delete region; }
    } madeHolder{made};
    made->SetRegionImage(bitmap_);
    kwRectSet& a = *made->GetArea();
    for (LineWorkNode* l = lines_; l; l = l->next) {
      if (!l->active || !InteriorsMeet(kwRect(l->top, l->bottom, l->left, l->right), box)) continue;
      const kwRect& pos = l->line->Position();
      if ((s = a.SubtractRect(pos)) != kStatusOk) return s;
      // The mark is current here: the last growth pass tested every active line meeting the final
      // box. For an overlapping line, the image parts inside its rectangle are put back after the
      // subtraction.
      if (l->overlapMark) {
        SetHolder over;
        PoolGlobals().lastPool = WorkPool();
        over.set = new (WorkPool()) kwRectSet();
        if (!over.set) return kStatusNoMemory;
        if ((s = over.set->AssignRect(pos)) != kStatusOk || (s = over.set->IntersectSet(*area.area)) != kStatusOk ||
            (s = a.UniteSet(*over.set)) != kStatusOk)
          return s;
      }
      ClearAroundRect(a, *area.area, pos);
    }
    if ((s = a.SnapToGrid(xStep, yStep)) != kStatusOk) return s;
    if (object->HasChildList()) {
      bool any = false;
      for (const kwBBOList::Node* n = object->GetChildren().FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
        auto* region = dynamic_cast<kwRegion*>(n->object);
        if (!IsAreaRegion(n->object) || !region || !region->GetArea() || !InteriorsMeet(region->Position(), box))
          continue;
        any = true;
        if ((s = a.SubtractSet(*region->GetArea())) != kStatusOk) return s;
        ClearAroundRect(a, *area.area, region->Position());
      }
      // Snapping can spread the area back over the neighbouring regions, so they are subtracted a
      // second time.
      if (any) {
        if ((s = a.SnapToGrid(xStep, yStep)) != kStatusOk) return s;
        for (const kwBBOList::Node* n = object->GetChildren().FirstNode(); n != kwBBOList::EndNode();
             n = n->forward[0]) {
          auto* region = dynamic_cast<kwRegion*>(n->object);
          if (IsAreaRegion(n->object) && region && region->GetArea() && InteriorsMeet(region->Position(), box) &&
              (s = a.SubtractSet(*region->GetArea())) != kStatusOk)
            return s;
        }
      }
    }
    if (IsAreaRegion(object)) {
      auto* outer = dynamic_cast<kwRegion*>(object);
      if (outer && outer->GetArea() && (s = a.IntersectSet(*outer->GetArea())) != kStatusOk) return s;
    }
    if ((s = a.Normalize()) != kStatusOk) return s;
    // If the lines and regions leave no room, no region is added and the holder deletes it, yet
    // the group still counts as done and what it took in is destroyed.
    if (a.GetCount() > 0) {
      if (!TheBlackboard().AddChild(made, object)) return kStatusNoMemory;
      madeHolder.region = nullptr;
    }
    // Set only after the last step that can fail, because the holders read it when the pass ends.
    done = true;
  }
  return kStatusOk;
}
