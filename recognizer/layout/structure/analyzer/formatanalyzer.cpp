/*
 * Carries out the page format analysis as one pass from page to region to line. RunOnBBO lets only
 * a page through to AnalyzePageFormat, which splits the lines of each region first and then sorts
 * the region's children by type. SplitLineAtWordGaps fills two lists, new lines and shortened
 * ones, and SplitRegionLinesAtGaps puts both into the region once all its lines have been walked.
 * Pictures and rules are gathered over all regions and reach the page only after the emptied
 * regions are deleted. The two thresholds come from SetParameter and must be set before the run.
 */
#include "recognizer/layout/structure/analyzer/formatanalyzer.h"

#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/page.h"
#include "recognizer/framework/pools.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/layout/structure/analyzer/graphiclines.h"
#include "recognizer/layout/structure/analyzer/psengine.h"
#include "recognizer/layout/structure/analyzer/psmake.h"

namespace {

// Work lists freed however the function ends.
struct Lists {
  // Room for six lists, which is what AnalyzePageFormat asks for; a larger n would write past the
  // array. A list that could not be made stays null, which Made() reports.
  kwBBOList* l[6] = {};
  explicit Lists(int n) {
    for (int i = 0; i < n; ++i) l[i] = NewWorkList();
    count = n;
  }
  ~Lists() {
    for (int i = 0; i < count; ++i) FreeWorkList(l[i]);
  }
  bool Made() const {
    for (int i = 0; i < count; ++i)
      if (!l[i]) return false;
    return true;
  }
  int count = 0;
};

}  // namespace

// The box starts inside out (top and left 32000, bottom and right 0), so the first child sets all
// four edges; this holds for coordinates from 0 to 32000. A line without children keeps its old
// box. Words at 100..150 and 220..270 give 100..270 and a projected length of 170.
void FitLineBox(kwBBO& line) {
  kwRect box(32000, 0, 32000, 0);
  EachMember(line.GetChildren(), [&](kwBBO* c) { box.Include(c->Position()); });
  if (line.GetChildren().Count() == 0) return;
  line.Position() = box;
  if (auto* l = dynamic_cast<kwTextLine*>(&line)) l->SetProjLength(static_cast<int16_t>(box.right - box.left));
}

Status kwFormatAnalyzerKS::SetParameter(int32_t parameterId, int32_t value) {
  switch (parameterId) {
    case 27:
      grLineSnap = static_cast<int16_t>(value);
      return kStatusOk;
    case 28:
      // Tested after the cut to 16 bits, so 65536 is refused as well as 0. A limit of zero would
      // break a line at every positive gap.
      if (static_cast<int16_t>(value) == 0) return kStatusWrongObject;
      lineBreakThreshold = static_cast<int16_t>(value);
      return kStatusOk;
    default: return kwKS::SetParameter(parameterId, value);
  }
}

Status kwFormatAnalyzerKS::RunOnBBO(kwBBO* object) {
  auto* page = object && object->GetType() == BBO_PAGE ? dynamic_cast<kwPageBBO*>(object) : nullptr;
  if (!page) return kStatusWrongObject;
  // The analysis's failures go to the strategy; what it changed before stays.
  return AnalyzePageFormat(*page);
}

// Stops at the first failure, a member that is not a page included; pages before it stay analyzed.
// No list counts as nothing to do.
Status kwFormatAnalyzerKS::RunOnList(kwBBOList* list) {
  if (!list) return kStatusOk;
  for (const kwBBOList::Node* x = list->FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0])
    if (Status st = RunOnBBO(x->object); st != kStatusOk) return st;
  return kStatusOk;
}

// Gaps are measured between neighbouring words in child order, so the children must already run
// from left to right. Gaps of 10, 10 and 50 have the whole-number mean 23; with the threshold 20
// the limit is 46, and only the 50 breaks the line.
Status kwFormatAnalyzerKS::SplitLineAtWordGaps(kwBBO& line, kwBBOList& newLines, kwBBOList& shortened) {
  const int32_t n = line.GetChildren().Count();
  int32_t words = 0;
  EachMember(line.GetChildren(), [&](kwBBO* c) { words += c->GetType() == BBO_WORD; });
  if (n < 2 || words < 2) return kStatusOk;
  auto* gaps = static_cast<int16_t*>(PoolAlloc(sizeof(int16_t) * static_cast<size_t>(n), 0, EnginePool()));
  if (!gaps) return kStatusNoMemory;
  int16_t sum = 0, counted = 0;
  const kwBBO* previous = nullptr;
  for (int32_t i = 0; i < n; ++i) {
    kwBBO* c = line.GetChildren().ItemAt(i);
    gaps[i] = 0;
    if (c->GetType() != BBO_WORD) continue;
    // Touching or overlapping words add nothing to the mean, which would otherwise sink and cause
    // more breaks.
    if (previous && c->Position().left - previous->Position().right > 0) {
      gaps[i] = static_cast<int16_t>(c->Position().left - previous->Position().right);
      sum = static_cast<int16_t>(sum + gaps[i]);
      ++counted;
    }
    previous = c;
  }
  Status st = kStatusOk;
  if (counted > 0) {
    const double limit = (sum / counted) * lineBreakThreshold * 0.1;
    int16_t segments = 0;
    for (int32_t i = 0; i < n; ++i) segments = static_cast<int16_t>(segments + (gaps[i] > limit));
    if (segments > 0) {
      Lists w(2);
      kwBBOList& moved = *w.l[0];
      kwBBOList& group = *w.l[1];
      st = w.Made() && shortened.Add(line) ? kStatusOk : kStatusNoMemory;
      // The segment of each child: the breaks at or before it.
      for (int16_t segment = 1, seen = 0; segment <= segments && st == kStatusOk; ++segment) {
        EmptyWorkList(group);
        seen = 0;
        for (int32_t i = 0; i < n && st == kStatusOk; ++i) {
          // A child that is not a word has gap 0 and so goes with the word before it. Children
          // before the first break have seen 0 and stay in the old line.
          seen = static_cast<int16_t>(seen + (gaps[i] > limit));
          kwBBO* c = line.GetChildren().ItemAt(i);
          if (seen == segment && (!group.Add(*c) || !moved.Add(*c))) st = kStatusNoMemory;
        }
        if (st == kStatusOk && group.Count() > 0)
          st = MakeLineFromWords(*static_cast<kwTextLine*>(&line), group, newLines);
      }
      // Detaching waits until every segment is done, because gaps[i] and ItemAt(i) must go on
      // meaning the same child.
      if (st == kStatusOk) {
        // The moved children leave the old line (their new lines hold them already).
        EachMember(moved, [&](kwBBO* c) {
          if (line.ChildList() && DetachMember(*line.ChildList(), *c)) MarkTypeStale(c->GetType());
        });
      }
    }
  }
  PoolFree(gaps);
  return st;
}

Status kwFormatAnalyzerKS::SplitRegionLinesAtGaps(kwBBO& region) {
  Lists w(2);
  if (!w.Made()) return kStatusNoMemory;
  kwBBOList& newLines = *w.l[0];
  kwBBOList& shortened = *w.l[1];
  Status st = kStatusOk;
  EachMember(region.GetChildren(), [&](kwBBO* l) {
    // The first failure is the result; the lines after it are left as they are.
    if (st == kStatusOk && l->GetType() == BBO_TEXT_LINE && dynamic_cast<kwTextLine*>(l))
      st = SplitLineAtWordGaps(*l, newLines, shortened);
  });
  // The shortened lines leave the region before their boxes change and come back afterwards, so
  // that they are filed by their new boxes. This also runs after a failure, so lines already made
  // still get their parent.
  TheBlackboard().RemoveChildren(shortened, &region);
  EachMember(shortened, [&](kwBBO* l) { FitLineBox(*l); });
  TheBlackboard().AddChildren(shortened, &region);
  TheBlackboard().AddChildren(newLines, &region);
  return st;
}

Status kwFormatAnalyzerKS::AnalyzePageFormat(kwPageBBO& page) {
  Lists w(6);
  if (!w.Made()) return kStatusNoMemory;
  kwBBOList& images = *w.l[0];
  kwBBOList& rules = *w.l[1];
  kwBBOList& doomed = *w.l[2];
  kwBBOList& lines = *w.l[3];
  kwBBOList& others = *w.l[4];
  kwBBOList& regions = *w.l[5];
  Status st = kStatusOk;
  // The regions are copied to a list of their own because the page's children change further down.
  EachMember(page.GetChildren(), [&](kwBBO* c) {
    if ((c->GetType() == BBO_TEXT_REGION || c->GetType() == BBO_GRAPHIC_REGION) && !regions.Add(*c)) st = kStatusNoMemory;
  });
  for (const kwBBOList::Node* x = regions.FirstNode(); x != kwBBOList::EndNode() && st == kStatusOk;
       x = x->forward[0]) {
    kwBBO& s = *x->object;
    if ((st = SplitRegionLinesAtGaps(s)) != kStatusOk) break;
    EmptyWorkList(lines);
    EmptyWorkList(others);
    EachMember(s.GetChildren(), [&](kwBBO* c) {
      kwBBOList& to = c->GetType() == BBO_TEXT_LINE      ? lines
                      : c->GetType() == BBO_IMAGE_REGION ? images
                      : c->GetType() == BBO_GRAPHIC_LINE ? rules
                                                         : others;
      if (!to.Add(*c)) st = kStatusNoMemory;
    });
    // A region holding nothing but text lines is left alone. One with no children at all also
    // passes here, with 0 equal to 0, and is not deleted.
    if (st != kStatusOk || lines.Count() == s.GetChildren().Count()) continue;
    // Everything is detached first, so pictures and rules outlive a region that is deleted later.
    s.DetachAllChildren();
    if (lines.Count() == 0 && !doomed.Add(s)) st = kStatusNoMemory;
    TheBlackboard().AddChildren(lines, &s);
    EachMember(others, [&](kwBBO* o) { delete o; });
  }
  if (st != kStatusOk) return st;
  if ((st = TheBlackboard().DeleteChildren(doomed, &page)) != kStatusOk) return st;
  TheBlackboard().AddChildren(images, &page);
  bool changed = false;
  // Only rules taken out of regions are snapped, not those already on the page. It happens before
  // they join the page because snapping can grow a rule's box, and the page then files them by the
  // final box.
  if (grLineSnap >= 1 && rules.Count() >= 2) st = SnapGraphicLineEnds(page, rules, grLineSnap, &changed);
  TheBlackboard().AddChildren(rules, &page);
  return st;
}
