// The colour zones of the page's colour analysis rendered into the page
// structure: picture zones become image regions (taking the text regions
// that lie almost wholly on them), single-colour zones graphic blocks, and
// text zones give their colours to the text regions, lines, words and rules
// on them. The zones go afterwards.
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/graphics.h"
#include "recognizer/framework/page.h"
#include "recognizer/framework/rectset.h"
#include "recognizer/framework/word.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/layout/structure/analyzer/pagestructure.h"
#include "recognizer/layout/structure/analyzer/psengine.h"
#include "recognizer/layout/structure/analyzer/psmake.h"
#include "recognizer/layout/structure/objects/region.h"

namespace {

// A zone's text colour: the second colour the colour analysis gives a zone (black when it gives none).
uint32_t ZoneForeground(const kwZone& z) { return static_cast<uint32_t>(z.zoneValue); }
uint32_t ZoneBackground(const kwZone& z) { return static_cast<uint32_t>(z.colour); }

// Whatever is neither text nor single-colour counts as a picture, so a zone of an unexpected kind
// ends up in an image region.
bool IsPictureZone(const kwZone& z) { return z.kind != kTextZone && z.kind != kMonoZone; }

// Answers null for anything but a text zone with at least one rectangle. Callers can therefore
// pass any list member and use the location of a non-null result without checking it again.
kwZone* TextZone(kwBBO* o) {
  auto* z = dynamic_cast<kwZone*>(o);
  return z && z->kind == kTextZone && z->GetLocation() && z->GetLocation()->GetCount() > 0 ? z : nullptr;
}

// The summed area the zone's location shares with the set.
Status Overlap(const kwZone& z, const kwRectSet& with, int64_t* area) {
  // Intersecting changes the set in place, so it works on a copy and the zone keeps its location.
  // A constructor returns no status; a failed copy is picked up by the call after it.
  kwRectSet common(*z.GetLocation(), 4);
  if (TakeConstructionStatus() != kStatusOk) return kStatusNoMemory;
  if (Status st = common.IntersectSet(with); st != kStatusOk) return st;
  *area = common.SummedArea();
  return kStatusOk;
}

Status OverlapRect(const kwZone& z, const kwRect& r, int64_t* area) {
  kwRectSet one(4);
  if (Status st = one.AddCopy(r); st != kStatusOk) return st;
  return Overlap(z, one, area);
}

// The zone of the list that overlaps the rectangle most (the first of equals); none when none does.
Status BestZone(const kwBBOList& zones, const kwRect& r, kwZone** best) {
  *best = nullptr;
  int64_t most = 0;
  Status st = kStatusOk;
  EachMember(zones, [&](kwBBO* o) {
    kwZone* z = TextZone(o);
    int64_t a = 0;
    // The walk cannot be left early: once a status has failed, the remaining members are passed
    // over and the first error is the one returned.
    if (!z || st != kStatusOk || (st = OverlapRect(*z, r, &a)) != kStatusOk) return;
    if (a > most) {
      most = a;
      *best = z;
    }
  });
  return st;
}

// The box a rule covers: from its start along its longer extent, as wide as the rule.
kwRect RuleBox(const kwGrLine& g) {
  const kwPoint s = g.GetStart(), e = g.GetEnd();
  const int32_t dy = s.y > e.y ? s.y - e.y : e.y - s.y, dx = s.x > e.x ? s.x - e.x : e.x - s.x;
  // Mostly vertical rules grow to the right of their start by the width, the others downwards,
  // equal extents included. A rule from row 1550, column 100 to row 1550, column 1900 with width 4
  // gives rows 1550 to 1554 and columns 100 to 1900.
  if (dy > dx)
    return kwRect(s.y < e.y ? s.y : e.y, s.y < e.y ? e.y : s.y, s.x, static_cast<int16_t>(s.x + g.GetWidth()));
  return kwRect(s.y, static_cast<int16_t>(s.y + g.GetWidth()), s.x < e.x ? s.x : e.x, s.x < e.x ? e.x : s.x);
}

// The text regions are settled before the new image region is made, because they decide how much
// of the picture area is left for it. Errors are held in st instead of returned, so the work lists
// are freed on every path.
Status MakeZoneObjects(kwPageStructureAnalyzerKS& ks) {
  kwRectSet pictures(4);
  Status st = kStatusOk;
  EachMember(*ks.colorZoneList, [&](kwBBO* o) {
    auto* z = dynamic_cast<kwZone*>(o);
    if (st == kStatusOk && z && IsPictureZone(*z) && z->GetLocation()) st = pictures.UniteSet(*z->GetLocation());
  });
  kwBBOList* convert = NewWorkList();
  kwBBOList* none = NewWorkList();
  kwBBOList* children = NewWorkList();
  if (st == kStatusOk && !(convert && none && children)) st = kStatusNoMemory;
  // After an earlier failure the walk starts at the end node, so its body does not run.
  for (const kwBBOList::Node* x = st == kStatusOk ? ks.textList->FirstNode() : kwBBOList::EndNode();
       x != kwBBOList::EndNode() && st == kStatusOk; x = x->forward[0]) {
    auto* r = dynamic_cast<kwRegion*>(x->object);
    if (!r || !r->GetArea()) continue;
    kwRectSet rest(*r->GetArea(), 4);
    if (TakeConstructionStatus() != kStatusOk) {
      st = kStatusNoMemory;
      break;
    }
    const int64_t before = rest.SummedArea();
    if ((st = rest.SubtractSet(pictures)) != kStatusOk) break;
    // More than 95 in 100 of the region on pictures: the region is a picture.
    if (rest.SummedArea() * 20 < before) {
      if (!convert->Add(*r)) st = kStatusNoMemory;
    } else {
      // Text that stays is cut out of the pictures, so the image region made below does not cover
      // it. The set shrinks during the walk: a later region is measured against what earlier ones
      // have left.
      st = pictures.SubtractSet(*r->GetArea());
    }
  }
  if (st == kStatusOk) {
    // The converted regions leave the text list here with nothing in their place and enter the
    // image list by the second call below. They remain the same objects, with only their type
    // changed in between.
    ReplaceMembers(*none, *convert, *ks.textList, ks.page);
    EachMember(*convert, [&](kwBBO* r) {
      r->SetType(BBO_IMAGE_REGION);
      // The list is reused from region to region and must not still hold the previous region's
      // children, which are deleted by then.
      EmptyWorkList(*children);
      EachMember(r->GetChildren(), [&](kwBBO* c) {
        if (!children->Add(*c)) st = kStatusNoMemory;
      });
      if (st == kStatusOk) st = TheBlackboard().DeleteChildren(*children, r);
    });
    ReplaceMembers(*convert, *none, *ks.imageList, ks.page);
  }
  // All picture zones together give at most one new region, and none when the text has used up the
  // whole area.
  if (st == kStatusOk && pictures.GetCount() > 0) {
    kwRegion* made = nullptr;
    st = CreateRegion(&pictures, pictures.GetBox(), nullptr, &made, ks.pageImage, BBO_IMAGE_REGION);
    if (st == kStatusOk && made) {
      TheBlackboard().AddChild(made, ks.page);
      if (!ks.imageList->Add(*made)) st = kStatusNoMemory;
    }
    if (st == kStatusOk) st = pictures.RemoveAll();
  }
  EachMember(*ks.colorZoneList, [&](kwBBO* o) {
    auto* z = dynamic_cast<kwZone*>(o);
    if (st != kStatusOk || !z || z->kind != kMonoZone || !z->GetLocation()) return;
    // A graphic block holds one rectangle, so a zone of two rectangles gives two blocks of the
    // same colour.
    for (int32_t i = 0; i < z->GetLocation()->GetCount() && st == kStatusOk; ++i) {
      PoolGlobals().lastPool = EnginePool();
      kwGrBlock* g = kwGrBlock::CreateWithData(BBO_GRAPHIC_BLOCK, *z->GetLocation()->GetAt(i), z->colour);
      if (!g) {
        st = kStatusNoMemory;
        break;
      }
      TheBlackboard().AddChild(g, ks.page);
      if (!ks.graphicBlockList->Add(*g)) st = kStatusNoMemory;
    }
  });
  FreeWorkList(convert);
  FreeWorkList(none);
  FreeWorkList(children);
  return st;
}

// Needs the zones still alive and the text list already rid of the regions that became pictures.
// Colours pass downwards, from region to line to word, so each level is settled before the next.
Status ColourTextObjects(kwPageStructureAnalyzerKS& ks) {
  kwBBOList* gathered = NewWorkList();
  Status st = gathered ? kStatusOk : kStatusNoMemory;
  for (const kwBBOList::Node* x = st == kStatusOk ? ks.textList->FirstNode() : kwBBOList::EndNode();
       x != kwBBOList::EndNode() && st == kStatusOk; x = x->forward[0]) {
    auto* r = dynamic_cast<kwRegion*>(x->object);
    if (!r || !r->GetArea()) continue;
    EmptyWorkList(*gathered);
    kwZone* best = nullptr;
    int64_t most = 0, sum = 0;
    EachMember(*ks.colorZoneList, [&](kwBBO* o) {
      kwZone* z = TextZone(o);
      int64_t a = 0;
      if (!z || st != kStatusOk || (st = Overlap(*z, *r->GetArea(), &a)) != kStatusOk || a <= 0) return;
      // Only zones that share area with the region are kept, and the lines below choose among
      // these alone.
      if (!gathered->Add(*z)) st = kStatusNoMemory;
      sum += a;
      if (a > most) {
        most = a;
        best = z;
      }
    });
    if (st != kStatusOk) break;
    if (best) {
      r->foreColour = ZoneForeground(*best);
      // The share is summed over all the text zones, though the colour comes from the largest. For
      // a region of 300 rows by 800, half is 120000: a zone under 150 of its rows just reaches
      // that and leaves the background alone, one under 151 rows changes it.
      if (sum > (r->GetArea()->SummedArea() >> 1)) r->backColour = ZoneBackground(*best);
    } else {
      // Without a text zone the region takes the page's background and keeps the text colour it
      // had.
      r->backColour = static_cast<uint32_t>(ks.page->GetBackgroundColor());
    }
    EachMember(r->GetChildren(), [&](kwBBO* o) {
      auto* l = dynamic_cast<kwTextLine*>(o);
      kwZone* z = nullptr;
      if (!l || st != kStatusOk || (st = BestZone(*gathered, l->Position(), &z)) != kStatusOk) return;
      if (z) {
        l->foregroundColor = ZoneForeground(*z);
        l->backgroundColor = ZoneBackground(*z);
      } else {
        // A line off every zone follows its region's background, which is why that is set first;
        // its own text colour stays as it was.
        l->backgroundColor = r->backColour;
      }
      // Words take the line's text colour even when no zone was found for the line.
      EachMember(l->GetChildren(), [&](kwBBO* w) {
        if (auto* word = dynamic_cast<KW_WORD*>(w)) word->SetForegroundColor(static_cast<int32_t>(l->foregroundColor));
      });
    });
  }
  EachMember(*ks.graphicList, [&](kwBBO* o) {
    auto* g = dynamic_cast<kwGrLine*>(o);
    kwZone* z = nullptr;
    // Rules are matched against the full zone list, since the gathered one holds just the zones of
    // the last region handled. A rule on no text zone keeps its user data.
    if (!g || g->GetType() != BBO_GRAPHIC_LINE || st != kStatusOk ||
        (st = BestZone(*ks.colorZoneList, RuleBox(*g), &z)) != kStatusOk)
      return;
    if (z) g->SetUserData(static_cast<int32_t>(ZoneForeground(*z)));
  });
  FreeWorkList(gathered);
  return st;
}

}  // namespace

// Objects come first, then colours, and the zones are deleted last because both steps read them.
// On a failure in either step the zones stay on the page, and whatever was already made or
// recoloured is not undone.
Status kwPageStructureAnalyzerKS::RenderColorZones() {
  Status st = MakeZoneObjects(*this);
  if (st == kStatusOk) st = ColourTextObjects(*this);
  if (st != kStatusOk) return st;
  st = TheBlackboard().DeleteChildren(*colorZoneList, page);
  // The zones are destroyed: the list lets go of them.
  EmptyWorkList(*colorZoneList);
  return st;
}
