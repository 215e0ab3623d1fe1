/*
 * Finds which way up a region is by reading it in each requested turn and comparing the scores.
 * TestRegionOrientation turns a copy of the image, maps the region's area to match, and has
 * ScoreRegionOrientation find blobs, lines, words and characters and add up points for how well
 * they read. DecideOrientation then picks a turn only on a clear lead, and
 * DecideOrientationTogether does so for the summed scores of several regions. The region is
 * changed in place during the test, so its image, position and area are put back before the result
 * is returned.
 */
#include "recognizer/layout/pageprep/orientation.h"

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/ks.h"
#include "recognizer/framework/rectset.h"
#include "recognizer/framework/userstop.h"
#include "recognizer/framework/word.h"
#include "recognizer/framework/wrap16.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/bitmaptransforms.h"
#include "recognizer/layout/lines/blobfinder.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/layout/lines/textlinefinder.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/layout/structure/objects/region.h"

// Higher scores are better. A turn wins outright with a lead of 20 over the other three; otherwise
// upright and half turn are weighed as a pair against the two quarter turns, and then against each
// other.
int16_t DecideOrientation(int32_t s0, int32_t s1, int32_t s2, int32_t s3) {
  if (s0 < -20 && s1 < -20 && s2 < -20 && s3 < -20) return kOrientUndecided;
  auto ahead = [](int32_t s, int32_t a, int32_t b, int32_t c) { return s >= a + 20 && s >= b + 20 && s >= c + 20; };
  if (ahead(s0, s1, s2, s3)) return kOrientUpright;
  if (ahead(s1, s0, s2, s3)) return kOrientTurn90;
  if (ahead(s2, s0, s1, s3)) return kOrientTurn270;
  if (ahead(s3, s0, s1, s2)) return kOrientHalfTurn;
  const int32_t quarter = s1 > s2 ? s1 : s2, upright = s0 > s3 ? s0 : s3;
  // The pair's mean must be 20 above the better quarter turn. With 50 upright, 38 half turn, 20
  // and 10, no score leads by 20, but 88 reaches 2 * 20 + 40 = 80 and the lead of 12 decides for
  // upright.
  if (s0 + s3 >= 2 * quarter + 40) {
    if (s3 >= s0 + 20) return kOrientHalfTurn;
    if (s0 >= s3 + 10) return kOrientUpright;
  }
  if (s1 + s2 >= 2 * upright + 40) {
    if (s1 >= s2 + 10) return kOrientTurn90;
    if (s2 >= s1 + 10) return kOrientTurn270;
    return kOrientUndecided;
  }
  return kOrientUndecided;
}

// Adds up each turn's scores over the regions, so that weak leanings in the same direction can
// decide together. Fewer than two regions give no decision.
int16_t DecideOrientationTogether(const int32_t (*scores)[4], int32_t count, bool linesAcross) {
  if (count < 2) return kOrientUndecided;
  int32_t sum[4] = {0, 0, 0, 0};
  for (int32_t i = 0; i < count; ++i)
    for (int32_t k = 0; k < 4; ++k) sum[k] += scores[i][k];
  // The summed leanings of weak regions do not overrule the lines' direction.
  if (linesAcross) {
    // Takes both quarter turns out of the comparison, whatever their sums.
    sum[1] = sum[2] = kOrientNotTried;
    // Between upright and the half turn, regions that all lean one way
    // decide for it by the margin one region needs upright.
    bool allUpright = true, allHalfTurn = true;
    for (int32_t i = 0; i < count; ++i) {
      // The comparison is strict, so one region with equal scores rules out both shortcuts.
      allUpright = allUpright && scores[i][0] > scores[i][3];
      allHalfTurn = allHalfTurn && scores[i][3] > scores[i][0];
    }
    if (allHalfTurn && sum[3] >= sum[0] + 10) return kOrientHalfTurn;
    // Regions at 30 against 24 and 18 against 12 lean only 6 each, but their sums 48 and 36 differ
    // by 12 and give upright.
    if (allUpright && sum[0] >= sum[3] + 10) return kOrientUpright;
  }
  return DecideOrientation(sum[0], sum[1], sum[2], sum[3]);
}

// The weight is what a single sure reading of the character earns. Position class 1 expects the
// character to reach below the baseline, class 2 to end near it, and class 0 is not checked.
// Characters outside the table get 0 and 0.
void OrientationCharWeight(uint8_t c, int16_t* weight, int16_t* positionClass) {
  struct Group {
    int16_t weight, positionClass;
    const char* characters;
  };
  static const Group kGroups[] = {
      {0, 2, "!()/01:;IOVX[\\]lmovx|"},
      {1, 0, "*=p"},
      {1, 1, "gq"},
      {1, 2, "#$%&356789AHJKLMNPSUWZabdefinrsuwz{}"},
      {2, 0, "y"},
      {2, 1, "j"},
      {2, 2, "24?BCDQRTYchk@"},
      {3, 2, "EFGt"},
  };
  *weight = 0;
  *positionClass = 0;
  if (c == 0 || c == ' ') return;
  for (const Group& g : kGroups)
    for (const char* p = g.characters; *p; ++p)
      if (static_cast<uint8_t>(*p) == c) {
        *weight = g.weight;
        *positionClass = g.positionClass;
        return;
      }
}

namespace {

// The character of a candidate's class; 0 for an index without a row.
uint8_t CandidateCharacter(int32_t index) {
  // The 0 then gets weight 0 and class 0 from OrientationCharWeight, so it leaves the score alone.
  if (index < 0 || index >= kClassRowCount) return 0;
  kwCharClass cls;
  cls.Init();
  cls.SetClass(index);
  return cls.character;
}

Status Stopped() {
  PumpMessages(false);
  return CheckUserStop(false) ? kStatusUserStop : kStatusOk;
}

}  // namespace

// Runs the finders in order, each on what the one before left in the region, and adds points per
// character. The new children stay in the region for the caller to remove. *score is 0 unless the
// whole walk succeeds.
Status ScoreRegionOrientation(kwRegion& region, int32_t* score) {
  *score = 0;
  auto* blobs = dynamic_cast<kwBlobFinderKS*>(GetKS(kBlobFinderId));
  if (!blobs) return RecordError(kStatusNoMemory);
  const int16_t minArea = kwBlobFinderKS::GetMinArea();
  // The minimum area is shared by other users of the blob finder, so it is put back before the
  // status is looked at, and a failed run does not leave 20 behind.
  BlobFinderGlobals().blobMinArea = 20;
  Status s = blobs->RunLimited(&region, 70);
  BlobFinderGlobals().blobMinArea = minArea;
  if (s != kStatusOk) return s;
  if (Status stop = Stopped(); stop != kStatusOk) return stop;
  kwKS* lines = GetKS(kTextLineFinderId);
  if (!lines) return RecordError(kStatusNoMemory);
  if (s = lines->RunOnBBO(&region); s != kStatusOk) return s;
  kwKS* words = GetKS(kWordCharFinderId);
  kwKS* recognizer = GetKS(kCharRecRRId);
  if (!words || !recognizer) return RecordError(kStatusNoMemory);
  if (Status stop = Stopped(); stop != kStatusOk) return stop;
  int32_t total = 0;
  if (region.HasChildList()) {
    for (const kwBBOList::Node* n = region.ChildList()->FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
      auto* line = dynamic_cast<kwTextLine*>(n->object);
      if (!line || line->GetType() != BBO_TEXT_LINE) continue;
      if (s = words->RunOnBBO(line); s != kStatusOk) return s;
      // The tolerance around the baseline grows with the line: a height of 32 gives 5.
      const int32_t t = line->GetProjHeight() / 8 + 1;
      if (!line->HasChildList()) continue;
      for (const kwBBOList::Node* w = line->ChildList()->FirstNode(); w != kwBBOList::EndNode(); w = w->forward[0]) {
        kwBBO* word = w->object;
        if (word->GetType() != BBO_WORD || !word->HasChildList()) continue;
        for (const kwBBOList::Node* c = word->ChildList()->FirstNode(); c != kwBBOList::EndNode(); c = c->forward[0]) {
          auto* character = dynamic_cast<KW_CHAR*>(c->object);
          if (!character) continue;
          if (s = recognizer->RunOnBBO(character); s != kStatusOk) return s;
          auto* result = dynamic_cast<kwCharResult*>(character->FirstKSEntry());
          if (!result) continue;
          const int32_t b = character->GetBaseLine();
          const kwRect& box = character->Position();
          const int32_t bottom = box.bottom;
          // An unread character is judged by shape, wide ones gaining and narrow ones losing: 10
          // wide and 20 high gives 0 - 2 = -2, 60 by 20 gives +1, and the cap of 4 limits the gain
          // to 2.
          if (result->GetCount() == 0 || result->HasSameCandidates(EmptyCharResult())) {
            // A character of no height adds nothing.
            const int16_t height = Wrap16(box.bottom - box.top);
            if (height == 0) continue;
            int32_t ratio = Wrap16(box.right - box.left) / height;
            if (ratio > 4) ratio = 4;
            total += ratio - 2;
          } else if (result->GetCount() == 1) {
            int16_t weight = 0, positionClass = 0;
            OrientationCharWeight(CandidateCharacter(result->GetShapes()[0]), &weight, &positionClass);
            total += weight;
            // With baseline 100 and tolerance 5, a g ending at 103 does not reach low enough and
            // drops from 1 to 0; one ending at 112 keeps its point.
            if (positionClass == 1 && b + t >= bottom) total -= 1;
            if (positionClass == 2) {
              // An E ending at 100 keeps its 3 points; at 94 or 106 it loses one.
              if (b - t >= bottom) total -= 1;
              if (b + t <= bottom) total -= 1;
            }
          } else {
            // Several candidates earn a flat 2, less one if the character ends clearly above the
            // baseline.
            total += 2;
            if (b - t >= bottom) total -= 1;
          }
        }
      }
    }
  }
  *score = total;
  return Stopped();
}

namespace {

// Deletes the children a scoring made; the list keeps its ownership mode.
void FlushChildren(kwRegion& region) {
  if (!region.HasChildList()) return;
  kwBBOList* list = region.ChildList();
  // Read before the list is emptied and set up again, because it is put back afterwards; a mode
  // other than own comes back as keep.
  const int32_t mode = list->GetDeleteMode();
  list->Flush(kDeleteTypeAlways);
  list->InitHead(false);
  list->SetDeleteMode(mode == kDeleteModeOwn ? kDeleteModeOwn : kDeleteModeKeep);
}

// The area turned as the image turned: each rectangle through the map.
Status MapArea(kwRectSet& area, const kwRectSet& kept, kwRect (*map)(const kwRect&, const int32_t*), const int32_t* k) {
  // Maps from the kept rectangles, not from the area's present ones, so one turn does not build on
  // the last.
  area.RemoveAll();
  for (int32_t i = 0;; ++i) {
    const kwRect* r = kept.GetAt(i);
    if (!r) break;
    if (Status s = area.AddCopy(map(*r, k)); s != kStatusOk) return s;
  }
  area.Recompute();
  return kStatusOk;
}

// k: T, L, height, width, turned width, turned height.
kwRect Turn90(const kwRect& r, const int32_t* k) {
  // (x, y) goes to (turned width - 1 - y, x).
  return kwRect(Wrap16(r.left - k[1]), Wrap16(r.right - k[1]), Wrap16(k[4] - (r.bottom - k[0])),
                Wrap16(k[4] - (r.top - k[0])));
}
// For a region at top 100, left 50, 200 high and 300 wide, the rectangle top 110, bottom 130, left
// 60, right 90 becomes top 260, bottom 290, left 10, right 30. The right edge supplies the new
// top, which keeps top above bottom.
kwRect Turn270(const kwRect& r, const int32_t* k) {
  // (x, y) goes to (y, turned height - 1 - x).
  return kwRect(Wrap16(k[5] - (r.right - k[1])), Wrap16(k[5] - (r.left - k[1])), Wrap16(r.top - k[0]),
                Wrap16(r.bottom - k[0]));
}
// The same rectangle becomes top 170, bottom 190, left 260, right 290, with its size unchanged.
kwRect Turn180(const kwRect& r, const int32_t* k) {
  // Rows reversed within the height, columns within the turned width.
  return kwRect(Wrap16(k[2] - (r.bottom - k[0])), Wrap16(k[2] - (r.top - k[0])), Wrap16(k[4] - (r.right - k[1])),
                Wrap16(k[4] - (r.left - k[1])));
}

}  // namespace

// *decision stays kOrientNoResult unless the whole test succeeds. Turns that are not requested
// keep kOrientNotTried as their score.
Status TestRegionOrientation(kwRegion& region, const OrientOptions& options, int16_t* decision,
                             int32_t* scoresOut) {
  *decision = kOrientNoResult;
  const kwRect kept = region.Position();
  kwRectSet* area = region.GetArea();
  if (!area) return RecordError(kStatusNoMemory);
  // The kept copy's rectangles come from the knowledge sources' pool.
  Pool* const last = PoolGlobals().lastPool;
  PoolGlobals().lastPool = PoolGlobals().ksPool;
  kwRectSet keptArea(*area);
  PoolGlobals().lastPool = last;
  // A reference of our own to the region's image: the region gives its own
  // back each time it takes a turned image, and takes this one back at the end.
  kwBitmapInfo window;
  // The window is remembered here because the image is narrowed to the region below and has to get
  // it back at the end.
  if (Status s = BGetWindowInfo(region.GetBitmap(), &window); s != kStatusOk) return s;
  BitmapHandle image = -1;
  if (Status s = BMakeDerivedHandle(region.GetBitmap(), false, &image); s != kStatusOk) return s;
  kwRect rect = kept;
  Status s = BSetWindowStrict(image, &rect);
  if (s != kStatusOk) {
    rect = kept;
    s = BSetWindow(image, &rect, true, true);
  }
  BitmapHandle copy = -1;
  // The turns work on this duplicate, which leaves image upright for the restoring step.
  if (s == kStatusOk) s = BDuplicate(image, &copy);
  if (s == kStatusOk && copy <= 0) s = RecordError(kStatusNoMemory);
  int32_t scores[4] = {kOrientNotTried, kOrientNotTried, kOrientNotTried, kOrientNotTried};
  const int32_t T = kept.top, L = kept.left, H = kept.bottom - kept.top, W = kept.right - kept.left;
  // Each scoring on the region as it stands, then its new children go.
  auto score = [&](int32_t i) {
    Status r = ScoreRegionOrientation(region, &scores[i]);
    FlushChildren(region);
    return r;
  };
  if (s == kStatusOk && options.Get(0)) s = score(0);
  // The half turn has to come last: it turns copy itself, while both quarter turns start from the
  // upright copy.
  for (int32_t option : {1, 2, 3}) {
    if (s != kStatusOk || !options.Get(option)) continue;
    BitmapHandle turned = copy;
    if (option == 1) s = BRotate90(copy, &turned);
    if (option == 2) s = BRotate270(copy, &turned);
    if (option == 3) s = BRotate180(copy);
    if (s != kStatusOk) break;
    kwBitmapInfo info;
    s = BGetInfo(turned, &info);
    const int32_t k[6] = {T, L, H, W, info.rect.right - info.rect.left, info.rect.bottom - info.rect.top};
    if (s == kStatusOk) {
      // The turned image starts at 0, 0, which is why the maps subtract the region's old top and
      // left.
      region.Position() = kwRect(0, info.rect.bottom, 0, info.rect.right);
      s = MapArea(*area, keptArea, option == 1 ? Turn90 : option == 2 ? Turn270 : Turn180, k);
    }
    if (s == kStatusOk) s = region.SetRegionImage(turned);
    if (s == kStatusOk) s = score(option);
    // For the half turn, turned is copy, which is freed once after the loop.
    if (turned != copy) BFree(turned);
  }
  if (copy > 0) BFree(copy);
  // The region as it was.
  Status restore = region.SetRegionImage(image);
  // Reached after a failed or stopped scoring too, so the region gets its place back in those
  // cases as well.
  region.Position() = kept;
  if (restore == kStatusOk) restore = MapArea(*area, keptArea, [](const kwRect& r, const int32_t*) { return r; }, nullptr);
  kwRect whole = window.rect;
  BSetWindow(image, &whole, true, true);
  BFree(image);
  // An error from the test takes precedence over one from restoring.
  if (s == kStatusOk) s = restore;
  // A bad argument counts as no result and not as a failure: the caller gets success with
  // kOrientNoResult, and scoresOut is not written.
  if (s == kStatusBadArgument) return kStatusOk;
  if (s != kStatusOk) return s;
  *decision = DecideOrientation(scores[0], scores[1], scores[2], scores[3]);
  if (scoresOut)
    for (int32_t i = 0; i < 4; ++i) scoresOut[i] = scores[i];
  return kStatusOk;
}
