/*
 * Provides the common tools for regrouping page objects: borrowed work lists, reading-order
 * sorting, distance searches, visual line counts, content classes and quality points. Work lists
 * come from EnginePool and are emptied in keep mode, so their members outlive them. A list files
 * its members by a sort key that renumbering changes; a member must therefore be detached before
 * it gets a new number, and DetachMember and ResortChildList rebuild a list whose keys have gone
 * stale. The searches and counts only read the objects and assume lines in reading order where
 * they group them.
 */
#include "recognizer/layout/structure/analyzer/psengine.h"

#include <cstdlib>
#include <cstring>

#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/ksentry.h"
#include "recognizer/framework/mergesort.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/rectset.h"
#include "recognizer/framework/wrap16.h"
#include "recognizer/layout/lines/rectorder.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/layout/structure/objects/region.h"
#include "recognizer/recog/core/wordresult.h"

namespace {

// The edges of a rectangle as plain bytes, so that the merge sort can move them.
struct Edges {
  int16_t top, bottom, left, right;
};

kwRect RectOf(const Edges& e) { return kwRect(e.top, e.bottom, e.left, e.right); }

int16_t Abs16(int32_t v) { return Wrap16(v < 0 ? -v : v); }
int16_t Min16(int16_t a, int16_t b) { return a < b ? a : b; }

// The best word result's text, or none.
const kwString* BestText(kwBBO& word) {
  auto* r = dynamic_cast<kwWordResult*>(word.FirstKSEntry());
  return r ? &r->GetString() : nullptr;
}

// Turns a weighted confidence into 0 to 3 bad points, so 72 costs 1 point and 50 the full 3.
int16_t Points(int32_t weighted) {
  if (weighted <= 50) return 3;
  if (weighted <= 70) return 2;
  if (weighted <= 90) return 1;
  return 0;
}

}  // namespace

// Walks the nodes and compares addresses instead of searching by key, so a member is found even
// after its sort key has changed.
bool Holds(const kwBBOList& list, const kwBBO& object) {
  for (const kwBBOList::Node* x = list.FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0])
    if (x->object == &object) return true;
  return false;
}

Pool* EnginePool() { return PoolGlobals().ksPool ? PoolGlobals().ksPool : PoolGlobals().bbPool; }

// The result is null when either the list or its head cannot be allocated. The caller releases it
// with FreeWorkList.
kwBBOList* NewWorkList() {
  PoolGlobals().lastPool = EnginePool();
  auto* list = new (EnginePool()) kwBBOList(10);
  if (!list) return nullptr;
  if (!list->HasHead()) {
    delete list;
    return nullptr;
  }
  list->SetDeleteMode(kDeleteModeKeep);
  return list;
}

void EmptyWorkList(kwBBOList& list) {
  int32_t saved = list.GetDeleteMode();
  // The list may be set to delete its members, so keep mode is forced for the flush and the
  // caller's mode is put back afterwards. The head is set up anew so that the list can be filled
  // again.
  list.SetDeleteMode(kDeleteModeKeep);
  list.Flush(kDeleteTypeKeep);
  list.InitHead(false);
  list.SetDeleteMode(saved);
}

void FreeWorkList(kwBBOList* list) {
  if (!list) return;
  list->SetDeleteMode(kDeleteModeKeep);
  list->Flush(kDeleteTypeKeep);
  delete list;
}

// Returns false and leaves the list as it was when the object is not a member, and also when the
// scratch array for the rebuild cannot be had.
bool DetachMember(kwBBOList& list, const kwBBO& object) {
  int32_t saved = list.GetDeleteMode();
  list.SetDeleteMode(kDeleteModeKeep);
  bool done = list.Detach(object);
  if (!done) {
    // The member's sort key changed while it was listed (a region renumbered
    // in reading order): the list is built again without it.
    const int32_t n = list.Count();
    auto* held = n > 0 ? static_cast<kwBBO**>(PoolAlloc(sizeof(kwBBO*) * static_cast<size_t>(n), 0, EnginePool()))
                       : nullptr;
    if (held) {
      int32_t k = 0;
      // The walk copies everyone but the object and learns on the way whether it was there at all;
      // only then is the list flushed and refilled, each member under its present key.
      for (const kwBBOList::Node* x = list.FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0])
        if (x->object != &object) held[k++] = x->object;
      else
          done = true;
      if (done) {
        list.Flush(kDeleteTypeKeep);
        list.InitHead(false);
        for (int32_t i = 0; i < k; ++i) list.Add(*held[i]);
      }
      PoolFree(held);
    }
  }
  list.SetDeleteMode(saved);
  return done;
}

// If the blackboard cannot remove the child, usually because its key is stale, the child is taken
// out of the list directly and its type marked stale by hand. An object that is not a child gives
// kStatusWrongObject.
Status DetachChild(kwBBO& child, kwBBO& parent) {
  if (TheBlackboard().RemoveChild(&child, &parent) == kStatusOk) return kStatusOk;
  if (!parent.ChildList() || !DetachMember(*parent.ChildList(), child)) return kStatusWrongObject;
  MarkTypeStale(child.GetType());
  return kStatusOk;
}

// Files the children again after their sort keys changed. The pointers are copied out before the
// flush, so a failed allocation leaves the list untouched.
Status ResortChildList(kwBBO& parent) {
  kwBBOList* list = parent.ChildList();
  if (!list || list->Count() < 2) return kStatusOk;
  const int32_t n = list->Count();
  auto* held = static_cast<kwBBO**>(PoolAlloc(sizeof(kwBBO*) * static_cast<size_t>(n), 0, EnginePool()));
  if (!held) return kStatusNoMemory;
  int32_t k = 0;
  for (const kwBBOList::Node* x = list->FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0]) held[k++] = x->object;
  int32_t saved = list->GetDeleteMode();
  list->SetDeleteMode(kDeleteModeKeep);
  list->Flush(kDeleteTypeKeep);
  list->InitHead(false);
  for (int32_t i = 0; i < k; ++i) list->Add(*held[i]);
  list->SetDeleteMode(saved);
  PoolFree(held);
  return kStatusOk;
}

// Rectangles that only share an edge do not overlap.
bool RectsOverlap(const kwRect& a, const kwRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Rectangles sharing columns are measured vertically, those sharing rows horizontally, and
// diagonal neighbours by the sum. Rows 0 to 10 and 15 to 25 with columns 0 to 10 and 30 to 40 give
// 5 + 20 = 25.
int16_t RectGap(const kwRect& a, const kwRect& b) {
  if (RectsOverlap(a, b)) return 0;
  const int16_t v = Min16(Abs16(a.top - b.bottom), Abs16(a.bottom - b.top));
  const int16_t h = Min16(Abs16(a.left - b.right), Abs16(a.right - b.left));
  if (a.left < b.right && b.left < a.right) return v;
  if (a.top < b.bottom && b.top < a.bottom) return h;
  return Wrap16(int32_t{v} + h);
}

// The slack by which neighbouring lines may overlap and still count as separate rows. Without a
// cap or x height it is 0.
int16_t QuarterCap(const kwRegion& region) {
  if (region.capHeight > 0) return static_cast<int16_t>(region.capHeight >> 2);
  if (region.xHeight > 0) return static_cast<int16_t>(region.xHeight >> 2);
  return 0;
}

// Orders the first count members by position and numbers regions and lines from 1; other types
// move through the lists without a number. Both allocations come before any change, so on failure
// the list is as it was.
Status SortByReadingOrder(kwBBOList& list, int32_t count) {
  if (count < 2) return kStatusOk;
  if (count > list.Count()) count = list.Count();
  auto* rects = static_cast<Edges*>(PoolAlloc(sizeof(Edges) * static_cast<size_t>(count), 0, EnginePool()));
  if (!rects) return kStatusNoMemory;
  kwBBOList* temp = NewWorkList();
  if (!temp) {
    PoolFree(rects);
    return kStatusNoMemory;
  }
  for (int32_t i = 0; i < count; ++i) {
    const kwRect& p = list.ItemAt(i)->Position();
    rects[i] = Edges{p.top, p.bottom, p.left, p.right};
  }
  // The comparison is not a total order: only the bounded merge sort may use it.
  StableMergeSort(rects, count,
                  [](const Edges& a, const Edges& b) { return CompareReadingOrder(RectOf(a), RectOf(b)) < 0; });
  int16_t counter = 1;
  for (int32_t i = 0; i < count; ++i) {
    // Sorted boxes are matched to objects by top and left edge. Each object found leaves the list
    // at once, so two with the same corner are both picked up, one per box.
    kwBBO* found = nullptr;
    EachMember(list, [&](kwBBO* o) {
      if (!found && o->Position().top == rects[i].top && o->Position().left == rects[i].left) found = o;
    });
    if (!found) continue;
    // Detaching comes before the new number is written, while the object can still be found under
    // its old key.
    DetachMember(list, *found);
    const int32_t type = found->GetType();
    if (type == BBO_TEXT_REGION || type == BBO_IMAGE_REGION) {
      if (auto* r = dynamic_cast<kwRegion*>(found)) r->readingOrder = counter++;
    } else if (type == BBO_TEXT_LINE) {
      if (auto* l = dynamic_cast<kwTextLine*>(found)) l->sortValue = counter++;
    }
    temp->Add(*found);
  }
  // Adding the objects back only now, after all have been numbered, keeps old and new numbers from
  // mixing during the search.
  EachMember(*temp, [&](kwBBO* o) { list.Add(*o); });
  FreeWorkList(temp);
  PoolFree(rects);
  return kStatusOk;
}

Status SortRegionLines(kwBBO& region) {
  if (!region.HasChildList() || region.GetChildren().Count() < 2) return kStatusOk;
  return SortByReadingOrder(*region.ChildList(), region.GetChildren().Count());
}

// An old object that is not in members is passed over and also stays with the parent. New objects
// already in members are not added twice.
void ReplaceMembers(kwBBOList& newList, kwBBOList& oldList, kwBBOList& members, kwBBO* parent) {
  EachMember(oldList, [&](kwBBO* o) {
    if (!DetachMember(members, *o)) return;
    if (parent) DetachChild(*o, *parent);
  });
  EachMember(newList, [&](kwBBO* o) {
    if (Holds(members, *o)) return;
    if (parent) TheBlackboard().AddChild(o, parent);
    members.Add(*o);
  });
}

bool AnyOverlaps(const kwBBOList& list, const kwRect& rect) {
  bool any = false;
  EachMember(list, [&](kwBBO* o) { any = any || RectsOverlap(o->Position(), rect); });
  return any;
}

// The box starts inverted so that the first Include sets all edges. When nothing overlaps it stays
// inverted, so the return value must be checked before the box is used.
bool OverlapBox(const kwBBOList& list, const kwRect& rect, kwRect* box) {
  bool any = false;
  *box = kwRect(32767, -32768, 32767, -32768);
  EachMember(list, [&](kwBBO* o) {
    if (!RectsOverlap(o->Position(), rect)) return;
    box->Include(o->Position());
    any = true;
  });
  return any;
}

namespace {

// The first object with the smallest gap among those not equal to the rectangle.
template <class G>
kwBBO* Nearest(const kwBBOList& list, const kwRect& rect, int16_t* gap, G measure) {
  kwBBO* best = nullptr;
  int16_t bestGap = 32767;
  EachMember(list, [&](kwBBO* o) {
    // Skipping equal edges keeps an object from being its own nearest neighbour when its position
    // is passed in.
    if (o->Position().SameEdges(rect)) return;
    int16_t g = measure(o);
    // A measure of 32767 means out of reach and can never win, so the result is null with gap
    // 32767 if no object qualifies. Ties go to the first in the list.
    if (g < bestGap) {
      bestGap = g;
      best = o;
    }
  });
  if (gap) *gap = bestGap;
  return best;
}

// RectGap with the axis tests inclusive: rectangles touching side by side measure their vertical gap.
int16_t InclusiveGap(const kwRect& a, const kwRect& b) {
  // For rows 0 to 10 in both and columns 0 to 10 and 10 to 20 this gives the vertical 10, where
  // RectGap gives the horizontal 0.
  if (RectsOverlap(a, b)) return 0;
  const int16_t v = Min16(Abs16(a.top - b.bottom), Abs16(a.bottom - b.top));
  const int16_t h = Min16(Abs16(a.left - b.right), Abs16(a.right - b.left));
  if (b.left <= a.right && a.left <= b.right) return v;
  if (b.top <= a.bottom && a.top <= b.bottom) return h;
  return Wrap16(int32_t{v} + h);
}

}  // namespace

// Only objects sharing columns with the rectangle are considered. An overlapping object is
// measured edge to edge and not as 0: rows 0 to 30 against 20 to 50 give 10.
kwBBO* NearestVertically(const kwBBOList& list, const kwRect& r, int16_t* gap) {
  return Nearest(list, r, gap, [&](kwBBO* o) -> int16_t {
    const kwRect& p = o->Position();
    if (!(p.left < r.right && r.left < p.right)) return 32767;
    return Min16(Abs16(p.bottom - r.top), Abs16(p.top - r.bottom));
  });
}

kwBBO* NearestHorizontally(const kwBBOList& list, const kwRect& r, int16_t* gap) {
  return Nearest(list, r, gap, [&](kwBBO* o) -> int16_t {
    const kwRect& p = o->Position();
    if (!(p.top < r.bottom && r.top < p.bottom)) return 32767;
    return Min16(Abs16(p.left - r.right), Abs16(p.right - r.left));
  });
}

// A picture is measured by the rectangles of its area and not by its bounding box, so text in the
// open corner of an L-shaped picture is not taken for lying inside it. A picture with an empty
// area falls back to its position.
kwBBO* NearestByGap(const kwBBOList& list, const kwRect& r, int16_t* gap) {
  return Nearest(list, r, gap, [&](kwBBO* o) -> int16_t {
    if (o->GetType() == BBO_IMAGE_REGION) {
      auto* region = dynamic_cast<kwRegion*>(o);
      kwRectSet* area = region ? region->GetArea() : nullptr;
      if (area && area->GetCount() > 0) {
        int16_t best = 32767;
        for (int32_t i = 0; i < area->GetCount(); ++i) {
          kwRect* a = area->GetAt(i);
          if (a) best = Min16(best, InclusiveGap(r, *a));
        }
        return best;
      }
    }
    return InclusiveGap(r, o->Position());
  });
}

// False only if the rectangle has objects both above and below that share or touch its columns. An
// object starting above the rectangle's bottom counts as above, even when the two overlap; a
// rectangle with no such neighbours is an end.
bool IsStackEnd(const kwBBOList& list, const kwRect& r) {
  bool above = false, below = false;
  EachMember(list, [&](kwBBO* o) {
    const kwRect& p = o->Position();
    if (p.SameEdges(r) || !(r.right >= p.left && p.right >= r.left)) return;
    if (p.top < r.bottom)
      above = true;
    else
      below = true;
  });
  return !(above && below);
}

// The box is written only for a list with members, and without count the search is skipped. The
// first object with the most lines wins, and null comes back if no object has a line.
kwBBO* LargestByLines(const kwBBOList& list, int16_t* count, kwRect* box) {
  if (box && list.Count() > 0) {
    *box = list.ItemAt(0)->Position();
    EachMember(list, [&](kwBBO* o) { box->Include(o->Position()); });
  }
  if (!count) return nullptr;
  kwBBO* best = nullptr;
  int16_t most = 0;
  EachMember(list, [&](kwBBO* o) {
    int16_t n = o->GetType() == BBO_TEXT_REGION ? CountVisualLines(*o, nullptr)
                                                 : Wrap16(o->GetChildren().Count());
    if (n > most) {
      most = n;
      best = o;
    }
  });
  *count = most;
  return best;
}

namespace {

int16_t LineBaseline(kwBBO* o) {
  auto* line = dynamic_cast<kwTextLine*>(o);
  return line ? line->GetBaseLine() : o->Position().bottom;
}

}  // namespace

// Lines must be in reading order. Pieces of one printed row are counted once, and their baselines
// are averaged into one value, so the array needs room for up to one value per line.
int16_t CountVisualLines(kwBBO& region, int16_t* baselines) {
  const kwBBOList& lines = region.GetChildren();
  const int32_t n = lines.Count();
  if (n < 2) {
    if (baselines && n == 1) baselines[0] = LineBaseline(lines.ItemAt(0));
    return static_cast<int16_t>(n);
  }
  auto* r = dynamic_cast<kwRegion*>(&region);
  const int16_t q = r ? QuarterCap(*r) : 0;
  int16_t visual = 0;
  int32_t sum = 0, members = 0;
  kwBBO* previous = nullptr;
  EachMember(lines, [&](kwBBO* l) {
    // With q = 10, a line starting 5 above the previous bottom gives 5 and opens a new row; one
    // starting 20 above gives -10 and joins the current row.
    if (previous && l->Position().top - previous->Position().bottom + q >= 0) {
      if (baselines) baselines[visual] = static_cast<int16_t>(sum / members);
      ++visual;
      sum = 0;
      members = 0;
    }
    sum += LineBaseline(l);
    ++members;
    previous = l;
  });
  if (baselines) baselines[visual] = static_cast<int16_t>(sum / members);
  return static_cast<int16_t>(visual + 1);
}

// The test for 0 is needed because strchr also finds the terminating zero and would call it
// numeric.
bool IsNumericChar(char c) { return (c >= '0' && c <= '9') || (c != 0 && std::strchr(".,/-:", c) != nullptr); }

// Gathers the text row by row and tests the classes in a fixed order: 3 for rows with dot leaders,
// then 1 for numbered rows, then 2 for mostly numeric words, else 0. The first match wins.
int16_t ClassifyRegionContent(kwBBO& region) {
  const kwBBOList& lines = region.GetChildren();
  if (lines.Count() == 0) return 0;
  auto* r = dynamic_cast<kwRegion*>(&region);
  const int16_t q = r ? QuarterCap(*r) : 0;
  char text[500];
  int32_t length = 0;
  int32_t k = 0, dotted = 0, numberedLines = 0, singles = 0, words = 0, numericWords = 0;
  bool numbered = true, single = false, overlap = false;
  auto close = [&] {
    ++k;
    text[length] = 0;
    // The words were joined without spaces, so six dots are also found when they are spread over
    // neighbouring words.
    if (std::strstr(text, "......")) ++dotted;
    if (numbered) ++numberedLines;
    if (single && !overlap) ++singles;
    length = 0;
    numbered = true;
    overlap = false;
  };
  kwBBO* previous = nullptr;
  EachMember(lines, [&](kwBBO* l) {
    if (previous) {
      if (l->Position().top - previous->Position().bottom + q <= 0)
        overlap = true;
      else
        close();
    }
    previous = l;
    if (l->GetChildren().Count() == 1) single = true;
    bool full = false;
    EachMember(l->GetChildren(), [&](kwBBO* w) {
      if (full || w->GetType() != BBO_WORD) return;
      const kwString* s = BestText(*w);
      if (!s) return;
      const char* t = s->GetText();
      const int32_t n = static_cast<int32_t>(std::strlen(t));
      // Stopping below 500 keeps the last byte for the terminating zero. The remaining words of
      // that line are ignored.
      if (length + n >= 500) {
        full = true;
        return;
      }
      ++words;
      int32_t numeric = 0;
      while (numeric < n && IsNumericChar(t[numeric])) ++numeric;
      // A row stays numbered as long as each word is wholly numeric or starts with exactly one
      // digit before other characters. So 12 and 3b keep it, while 12b or a plain word ends it.
      if (numeric == n) {
        ++numericWords;
      } else if (numeric == 1) {
        if (!(t[0] >= '0' && t[0] <= '9')) numbered = false;
      } else {
        numbered = false;
      }
      std::memcpy(text + length, t, static_cast<size_t>(n));
      length += n;
    });
  });
  // The last row has no successor to close it. A region of one line is not closed, so k stays 0
  // and the class is 0.
  if (lines.Count() >= 2) close();
  // The dotted share must exceed 70 percent, or 50 percent above 20 rows: 8 of 10, or 16 of 30.
  // Class 2 needs at least 6 numeric words making up more than a quarter, so 6 of 23 is enough and
  // 6 of 24 is not.
  if (k > 1 && dotted * 10 > k * (k > 20 ? 5 : 7)) return 3;
  if (k > 0 && (numberedLines * 5 > k * 4 || (singles * 5 > k * 4 && numberedLines * 5 > k * 3))) return 1;
  if (k > 1 && numericWords > 5 && words < numericWords * 4) return 2;
  return 0;
}

// Descends from region to character and adds to the caller's four counters, which must be set to
// zero beforehand. Each word and character weighs 3 points, of which 0 to 3 are bad.
void CountQualityPoints(kwBBO& o, int16_t* charBad, int16_t* charWeight, int16_t* wordBad, int16_t* wordWeight) {
  auto add = [](int16_t* c, int32_t v) { *c = Wrap16(*c + v); };
  switch (o.GetType()) {
    case BBO_TEXT_REGION:
      EachMember(o.GetChildren(), [&](kwBBO* c) { CountQualityPoints(*c, charBad, charWeight, wordBad, wordWeight); });
      break;
    case BBO_TEXT_LINE: {
      const kwRect& p = o.Position();
      // The area in 32 bits: a 16-bit product of a long skewed line wraps
      // negative and would score the line as a speck.
      if (int32_t{p.bottom - p.top} * (p.right - p.left) > 15) {
        EachMember(o.GetChildren(),
                   [&](kwBBO* c) { CountQualityPoints(*c, charBad, charWeight, wordBad, wordWeight); });
      } else {
        // A line with an area of 15 or less, such as 3 by 5, counts as one wholly bad word and
        // character, whatever was read in it.
        add(charBad, 3);
        add(charWeight, 3);
        add(wordBad, 3);
        add(wordWeight, 3);
      }
      break;
    }
    case BBO_WORD: {
      add(wordWeight, 3);
      kwKSTableEntry* best = o.FirstKSEntry();
      if (!best) {
        add(wordBad, 3);
      } else {
        auto* result = dynamic_cast<kwWordResult*>(best);
        const char* t = result ? result->GetString().GetText() : "";
        // A tilde makes the word wholly bad regardless of its confidence, and each further one
        // counts as another bad word: a~b~ scores 6 of 6.
        const char* tilde = std::strchr(t, '~');
        if (tilde) {
          add(wordBad, 3);
          for (const char* p = std::strchr(tilde + 1, '~'); p; p = std::strchr(p + 1, '~')) {
            add(wordWeight, 3);
            add(wordBad, 3);
          }
        } else {
          add(wordBad, Points(best->WeightedConfidence()));
        }
      }
      // Characters are scored even when the word has no result of its own, so both measures stay
      // independent.
      EachMember(o.GetChildren(), [&](kwBBO* c) { CountQualityPoints(*c, charBad, charWeight, wordBad, wordWeight); });
      break;
    }
    case BBO_CHAR: {
      add(charWeight, 3);
      kwKSTableEntry* best = o.FirstKSEntry();
      // A character without a result costs the full 3 points.
      add(charBad, best ? Points(best->WeightedConfidence()) : 3);
      break;
    }
    default:
      break;
  }
}
