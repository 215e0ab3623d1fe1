/*
 * Recognises characters by comparing their images with learned prototypes and offering the labels
 * of those that match. MatchRequest prepares the shared working image, searches all buckets or one
 * font's samples, and turns matches into candidates; Learn then either adds labels to the
 * prototype that match left pending or appends a new one to a bucket's chain. The rejecter passes
 * revise or reject prototypes and walk the word tree to bring characters into line. Pass objects
 * forward to one common matcher, so a request's Learn must follow its own MatchRequest before
 * another request is matched.
 */
#include "recognizer/recog/matcher/charmatcher.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "recognizer/app/fonttable.h"
#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/framework/mergesort.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/word.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/recog/core/charresult.h"
#include "recognizer/recog/matcher/fontsamples.h"
#include "recognizer/recog/matcher/matchdb.h"
#include "recognizer/recog/matcher/matchengine.h"
#include "recognizer/recog/matcher/prototype.h"

namespace {

// Falls back to the default pool while no separate pool is set up.
Pool* KSPool() { return PoolGlobals().ksPool ? PoolGlobals().ksPool : GetDefaultPool(); }

int32_t CharOfClass(int32_t index) { return index >= 0 ? ClassIndexToChar(index) : -1; }

int32_t FirstCode(const kwCharResult& r) { return r.GetCount() > 0 ? r.GetShapes()[0] : kNoCandidate; }

// An entry without any sample pairs counts as not having the character.
bool FontHasSamples(kwFontRecord& font, int32_t code) {
  kwFontChar* c = font.GetCharEntry(code);
  return c && c->pairCount > 0;
}

}  // namespace

// ---- CHAR_MATCHER ---------------------------------------------------------------

kwCharMatcherKS::kwCharMatcherKS(int32_t id) : kwCharRecKS(id) {
  SetRecognizerSetting(139);
  imageBuffer = static_cast<uint8_t*>(PoolAlloc(kMatchBufferBytes, 0, KSPool()));
  haloBuffer = static_cast<uint8_t*>(PoolAlloc(kMatchBufferBytes, 0, KSPool()));
  leftProfile = static_cast<int16_t*>(PoolAlloc(kMatchProfileValues * sizeof(int16_t), 0, KSPool()));
  topProfile = static_cast<int16_t*>(PoolAlloc(kMatchProfileValues * sizeof(int16_t), 0, KSPool()));
  rightProfile = static_cast<int16_t*>(PoolAlloc(kMatchProfileValues * sizeof(int16_t), 0, KSPool()));
  // A constructor returns no value, so failures are reported through ConstructionStatus().
  if (!imageBuffer || !haloBuffer || !leftProfile || !topProfile || !rightProfile) {
    ConstructionStatus() = kStatusNoMemory;
    return;
  }
  // The matching code works in these buffers through shared pointers, so the destructor withdraws
  // them before it frees the memory.
  SetMatchWorkBuffers(imageBuffer, haloBuffer, leftProfile, topProfile, rightProfile);
  kwBlackboard& bb = TheBlackboard();
  // The database lives on the blackboard, so a matcher created later finds the prototypes already
  // there. The cast also gives null for a resource of another type.
  database = dynamic_cast<kwCharMatchDB*>(bb.GetResource(kMatchDBResource));
  if (!database) {
    database = new (PoolGlobals().utilPool ? PoolGlobals().utilPool : GetDefaultPool()) kwCharMatchDB();
    if (!database) {
      ConstructionStatus() = kStatusNoMemory;
      return;
    }
    const Status load = database->Load();
    // Without registration nobody else would own the database, so it is deleted here. The other
    // methods cope with a null database.
    if (bb.RegisterResource(database) != kStatusOk) {
      delete database;
      database = nullptr;
    }
    // A database that did not load stays registered without prototypes.
    if (load != kStatusOk) ConstructionStatus() = load;
  }
  // Clears the change marks, so that ReviewWord later updates characters only from prototypes
  // changed after this point. Heads with a negative seenCount are bare templates without a learned
  // image and are skipped.
  if (database)
    for (int16_t b = 0; b < database->bucketCount; ++b)
      if (database->buckets[b] && database->buckets[b]->seenCount >= 0)
        for (kwCharPrototype* p = database->buckets[b]; p; p = p->next) p->dirty = 0;
  if (Status s = InitMatchEngine(); s != kStatusOk) ConstructionStatus() = s;
}

kwCharMatcherKS::~kwCharMatcherKS() {
  // The database is not freed here, since it is held as a blackboard resource.
  SetMatchWorkBuffers(nullptr, nullptr, nullptr, nullptr, nullptr);
  FreeMatchEngine();
  PoolFree(imageBuffer);
  PoolFree(haloBuffer);
  PoolFree(leftProfile);
  PoolFree(topProfile);
  PoolFree(rightProfile);
  scratch.Release();
}

void kwCharMatcherKS::AddFoundCandidate(const kwMatchCandidate& c) {
  // Once the list is full, further candidates are dropped silently.
  if (candidateCount <= kMaxCandidates) candidates[candidateCount++] = c;
}

void kwCharMatcherKS::SortCandidates() {
  // The sort is stable, so among equal mismatches the one found first stays in front.
  StableMergeSort(candidates, candidateCount,
                  [](const kwMatchCandidate& a, const kwMatchCandidate& b) { return a.mismatch < b.mismatch; });
}

// Looks up the prototype behind the first of the font's sorted sample pairs. Returns null if the
// font has no entry or pair for the code, if there is no database, or if the key is not found.
kwCharPrototype* kwCharMatcherKS::MostFrequentSample(kwFontRecord& font, int32_t code) {
  kwFontChar* entry = font.GetCharEntry(code);
  int16_t key = 0, count = 0;
  if (!entry || !database || entry->GetSortedPair(0, &key, &count) != kStatusOk) return nullptr;
  return database->FindPrototype(key);
}

Status kwCharMatcherKS::MatchRequest(kwCandidateList& request, int32_t mode) {
  // The flags are changed for the duration of the call only, so every way out must restore them.
  const uint32_t saved = request.requestFlags;
  uint32_t flags = saved;
  if (mode == kCharMatcherNoiseHardId || mode == kCharMatcherWordcutHardId) flags |= kMatchHard;
  request.requestFlags = flags;
  const bool exclusive = (flags & kMatchExclusive) != 0;
  // A prototype id is its chain position times 256 plus its bucket, so the remainder is the
  // bucket: 515 is position 2 in bucket 3. It must be read before matchRef is reset below.
  const int32_t excluded = exclusive && request.matchRef >= 0 ? request.matchRef % 256 : -1;
  // Sets how tolerant the comparison is. Shifted requests are scored strictly; confirming and hard
  // requests compare without shifts, using the font score if a font is given; all others are
  // shifted and loose.
  bool shifted = true;
  int32_t scoreMode = kScoreLoose;
  if (flags & kMatchShifted) {
    scoreMode = kScoreStrict;
  } else if (flags & (kMatchConfirm | kMatchHard)) {
    shifted = false;
    scoreMode = request.fontIndex != -1 ? kScoreFont : kScoreLoose;
  }
  kwFontRecord* font = request.fontIndex != -1 ? DocumentFontTable().GetFont(request.fontIndex) : nullptr;
  // Outside confirmation, font scoring needs a font with flag 2. This exit comes before the reset,
  // so matchState and matchRef keep their earlier values.
  if (scoreMode == kScoreFont && !(flags & kMatchConfirm) && (!font || !(font->flags & 2))) {
    request.requestFlags = saved;
    return kStatusOk;
  }
  request.matchState = kMatchNone;
  request.matchRef = -1;
  // Learn takes a non-null pointer as leave to add labels, so one left from an earlier request
  // must not survive.
  pendingPrototype = nullptr;
  ++calls;
  // UpdateCharFromPrototype files the results it creates under this id.
  runningPass = mode;
  Status s = PrepareMatchChar(request, shifted, false);
  if (s != kStatusOk) {
    request.requestFlags = saved;
    return s;
  }
  candidateCount = 0;
  if (flags & kMatchConfirm) {
    s = ConfirmByFont(request, font);
  } else if (!font) {
    s = SearchAll(shifted, scoreMode, exclusive, excluded);
  } else {
    s = SearchFont(*font, shifted, scoreMode, exclusive);
  }
  // ConfirmByFont adjusts the request's own results and adds no matches, so this block is for the
  // two searches.
  if (candidateCount > 0) {
    request.matchRef = candidates[0].prototype->prototypeId;
    for (int16_t i = 0; i < candidateCount; ++i) {
      const kwMatchCandidate& c = candidates[i];
      kwCharPrototype& p = *c.prototype;
      // Candidates are sorted best first. A rejected prototype ends the loop, but candidates added
      // from better matches before it remain, though the state now says rejected.
      if (p.rejected) {
        request.matchState = kMatchRejected;
        break;
      }
      // The image is known but its labels are not settled, so none are offered. The prototype is
      // kept for Learn, which adds the labels other results supply.
      if (!p.active || (p.IsUnconfirmed() && scoreMode == kScoreStrict)) {
        request.matchState = kMatchNeedsLabels;
        pendingPrototype = &p;
        break;
      }
      bool added = false;
      int16_t bestLabel = 0;
      for (int16_t l = 0; l < p.labelCount; ++l) {
        if (p.labelScore[l] > bestLabel) bestLabel = p.labelScore[l];
        // A font search names the character it compared, and only labels of that character count.
        // SearchAll leaves it 0, which admits all labels.
        if (c.character != 0 && CharOfClass(p.labelClass[l]) != c.character) continue;
        const int32_t codes[2] = {p.labelClass[l], p.labelSecond[l]};
        const int16_t n = p.labelSecond[l] == kNoSecondClass ? 1 : 2;
        // The match score scales the label's score: 90 and 91 give 81.
        const auto confidence = static_cast<int16_t>(c.score * p.labelScore[l] / 100);
        request.AddCandidate(mode, confidence, n, codes, nullptr, c.character == 0 ? 1 : 0);
        added = true;
      }
      // A look-alike offered under a character the prototype has no label
      // of (the 0 of a font that has shown only O): that character, at the
      // prototype's best label score.
      if (!added && c.character != 0 && bestLabel > 0) {
        const int32_t code = CharToClassIndex(c.character);
        if (code >= 0) request.AddCandidate(mode, static_cast<int16_t>(c.score * bestLabel / 100), 1, &code, nullptr, 0);
      }
      request.matchState = kMatchCandidates;
    }
  }
  request.requestFlags = saved;
  return s;
}

// Takes at most one match per bucket, the first prototype in its chain that compares well. Finding
// nothing is not an error: the last comparison status goes to lastMatchStatus and the method
// returns ok.
Status kwCharMatcherKS::SearchAll(bool shifted, int32_t scoreMode, bool exclusive, int32_t excludedBucket) {
  if (!database) return kStatusOk;
  const kwBitImage& work = MatchEngine().work;
  Status last = kStatusOk;
  for (int16_t b = 0; b < database->bucketCount && candidateCount < kMaxCandidates; ++b) {
    kwCharPrototype* head = database->buckets[b];
    if (!head || head->seenCount < 0 || b == excludedBucket) continue;
    kwCharPrototype* p = head;
    // chainLength bounds the walk as well as the null check, because a prototype whose filling
    // failed can still hang behind the learned part.
    for (int16_t i = 0; i < head->chainLength && p; ++i, p = p->next) {
      int16_t m = 0, dx = 0, dy = 0;
      int32_t score = 0;
      last = p->Compare(work, shifted, scoreMode, &m, &score, 0, &dx, &dy);
      if (last != kStatusOk) continue;
      // In an exclusive search a match with an unconfirmed prototype is not recorded, yet the
      // break still ends the search of this bucket.
      if (!(exclusive && p->IsUnconfirmed())) AddFoundCandidate({p, m, score, 0});
      break;
    }
  }
  lastMatchStatus = last;
  SortCandidates();
  // An exclusive search hands back all its matches; otherwise only the best one counts.
  if (!exclusive && candidateCount > 1) candidateCount = 1;
  return kStatusOk;
}

Status kwCharMatcherKS::SearchFont(kwFontRecord& font, bool shifted, int32_t scoreMode, bool exclusive) {
  const kwBitImage& work = MatchEngine().work;
  for (int32_t code = 1; code < 256; ++code) {
    if (!FontHasSamples(font, code)) continue;
    int32_t mode = scoreMode;
    // The partners form a zero-terminated list of codes. If the font lacks samples of even one
    // partner, that shape cannot compete, so this code has to pass the strict comparison.
    for (const uint8_t* q = kwCharMatchDB::PartnersOf(code); *q; ++q)
      if (!FontHasSamples(font, *q)) mode = kScoreStrict;
    kwCharPrototype* p = MostFrequentSample(font, code);
    if (!p) continue;
    int16_t m = 0, dx = 0, dy = 0;
    int32_t score = 0;
    lastMatchStatus = p->Compare(work, shifted, mode, &m, &score, 0, &dx, &dy);
    if (lastMatchStatus != kStatusOk) continue;
    AddFoundCandidate({p, m, score, static_cast<uint8_t>(code)});
    // Keeps the list short during the scan: on reaching nine, it is sorted and cut to the best
    // four.
    if (candidateCount > 8) {
      SortCandidates();
      candidateCount = static_cast<int16_t>(candidateCount / 2);
    }
  }
  SortCandidates();
  if (!exclusive && candidateCount > 1) {
    // Unlike SearchAll, matches that tie with the best one are all kept.
    int16_t keep = 1;
    while (keep < candidateCount && candidates[keep].mismatch == candidates[0].mismatch) ++keep;
    candidateCount = keep;
  }
  if (candidateCount > 0) {
    // Characters that look alike and of which the font has shown only one.
    const uint8_t best = candidates[0].character;
    const uint8_t partner = best == '0' ? 'O' : best == '1' ? 'l' : best == 'O' ? '0' : best == 'l' ? '1' : 0;
    if (partner && !FontHasSamples(font, partner) && candidateCount <= kMaxCandidates) {
      // The twin shares prototype and score and differs only in its character. MatchRequest offers
      // it even if the prototype carries no label for it.
      kwMatchCandidate copy = candidates[0];
      copy.character = partner;
      candidates[candidateCount++] = copy;
    }
  }
  return kStatusOk;
}

// Checks each existing result against the font's own samples and lowers the confidence of those
// the font does not support. It adds no candidates; without a font it changes nothing.
Status kwCharMatcherKS::ConfirmByFont(kwCandidateList& request, kwFontRecord* font) {
  if (!font) return kStatusOk;
  const kwBitImage& work = MatchEngine().work;
  bool changed = false;
  for (kwCharResult* r = request.FirstResult(); r; r = request.NextResult()) {
    if (r->GetConfidence() <= 0) continue;
    // Only a result of a single shape can be looked up in the font; any other gets -1 and is
    // demoted below.
    const int32_t code = r->GetCount() == 1 ? CharOfClass(FirstCode(*r)) : -1;
    const int32_t weighted = r->WeightedConfidence();
    int32_t confidence = weighted;
    if (code > 0 && FontHasSamples(*font, code)) {
      kwFontChar* entry = font->GetCharEntry(code);
      int32_t bestMismatch = INT32_MAX, bestScore = 0;
      bool failed9012 = false;
      // All samples of the character are tried and the smallest mismatch decides.
      for (int16_t i = 0; i < entry->pairCount; ++i) {
        kwCharPrototype* p = database ? database->FindPrototype(entry->pairs[i].key) : nullptr;
        if (!p) continue;
        int16_t m = 0, dx = 0, dy = 0;
        int32_t score = 0;
        const Status s = p->Compare(work, false, kScoreFont, &m, &score, 0, &dx, &dy);
        if (s == kStatusBadArgument) failed9012 = true;
        if (s == kStatusOk && m < bestMismatch) bestMismatch = m, bestScore = score;
      }
      // No sample matched. The result is demoted only if a comparison returned kStatusBadArgument;
      // if, say, no prototype was found for the keys, the confidence stays.
      if (bestMismatch == INT32_MAX) {
        if (failed9012) confidence = DemoteConfidence(weighted);
      } else if (bestScore != 100) {
        // A score of 90 turns a weighted confidence of 80 into 72; a full 100 leaves it alone.
        confidence = bestScore * weighted / 100;
      }
    } else if (code == 'm' && r->GetConfidence() >= 90 && FontHasSamples(*font, 'n')) {
      kwFontChar* n = font->GetCharEntry('n');
      // Adding one half before the cast rounds the median width to the nearest integer.
      const auto nWidth = static_cast<int32_t>(n->c0.Median() + 0.5f);
      kwCharPrototype* np = MostFrequentSample(*font, 'n');
      int16_t m = 0, dx = 0, dy = 0;
      int32_t score = 0;
      // The image must be wider than one n but narrower than two, and the n must fit in both
      // alignments.
      if (np && work.width > nWidth && work.width < 2 * nWidth &&
          np->CompareAligned(work, kScoreFont, 3, &m, &score, &dx, &dy) == kStatusOk &&
          np->CompareAligned(work, kScoreFont, 4, &m, &score, &dx, &dy) == kStatusOk) {
        // An m made of two n: learned as an m of the font.
        if (Learn(request) == kStatusOk && request.matchRef >= 0) {
          const kwRect& box = request.GetBox();
          font->AddCharSample('m', box.right - box.left, box.bottom - box.top, work.inkPixels, request.matchRef);
        }
        // Learn sorts the request and restarts its iteration, so this loop cannot go on with
        // NextResult.
        break;
      }
      confidence = DemoteConfidence(weighted);
    } else {
      confidence = DemoteConfidence(weighted);
    }
    if (confidence != weighted) {
      r->SetConfidence(confidence);
      changed = true;
    }
  }
  // Sorting waits until the loop is done, because it reorders the list being walked.
  if (changed) request.Sort();
  return kStatusOk;
}

// Stores the request's image under its best result. A prototype left pending by the match just
// made gets the labels instead of a new one being created.
Status kwCharMatcherKS::Learn(kwCandidateList& request) {
  request.Sort();
  kwCharResult* first = request.FirstResult();
  // Refuses results of the first matcher pass, so that matching does not feed on its own output,
  // as well as results of several shapes and those with a confidence of 81 or less.
  if (!first || first->GetKSId() == kCharMatcherPass1Id || first->GetCount() > 1 || first->GetConfidence() <= 81)
    return kStatusBadArgument;
  const kwRect& box = request.GetBox();
  const int32_t w = box.right - box.left, h = box.bottom - box.top;
  if ((w / 8) * h > 32766 || w >= kMatchSizeLimit || h >= kMatchSizeLimit) return kStatusBadArgument;
  if (pendingPrototype) return AddLabels(request);
  const int32_t code = CharOfClass(FirstCode(*first));
  const int16_t bucket = database ? database->BucketOf(code) : -1;
  // A character without a bucket is simply not learned, and the caller sees no error.
  if (bucket < 0) return kStatusOk;
  // The working image is this character's.
  if (Status s = PrepareMatchChar(request, false, false); s != kStatusOk) return s;
  kwCharPrototype& head = *database->buckets[bucket];
  const int16_t position = head.chainLength;
  kwCharPrototype* p = NewPrototype(head);
  if (!p) return kStatusNoMemory;
  // On failure the new prototype stays linked but is not counted, so searches do not reach it, and
  // NewPrototype replaces it next time.
  if (Status s = FillPrototype(*p, first, static_cast<int16_t>(first->WeightedConfidence()), nullptr, &request);
      s != kStatusOk)
    return s;
  // Position 2 in bucket 5 gives 517. MatchRequest gets the bucket back with % 256.
  p->prototypeId = static_cast<int16_t>(position * 256 + bucket);
  request.matchRef = p->prototypeId;
  // Counting comes last, because this is what makes the filled prototype visible to the searches.
  ++head.chainLength;
  return kStatusOk;
}

// Copies what the prototypes of a bucket have in common, but neither image nor labels. The -1 in
// seenCount marks the copy as unfilled until FillPrototype succeeds.
void kwCharMatcherKS::CopyTemplate(const kwCharPrototype& from, kwCharPrototype& to) {
  to.charCode = from.charCode;
  to.keptFlags = from.keptFlags;
  to.requiredConfirmations = from.requiredConfirmations;
  std::memcpy(to.keptBytes, from.keptBytes, 8);
  std::memcpy(to.coefficients, from.coefficients, sizeof to.coefficients);
  std::memcpy(to.keptTail, from.keptTail, sizeof to.keptTail);
  to.learnedClass = from.learnedClass;
  to.active = 1;
  to.seenCount = -1;
  to.chainLength = 0;
  to.next = nullptr;
}

kwCharPrototype* kwCharMatcherKS::NewPrototype(kwCharPrototype& head) {
  // A head that is still a bare template is filled itself, so the first learned image of a bucket
  // needs no new object.
  if (head.seenCount == -1) return &head;
  kwCharPrototype* last = &head;
  // Stops at the last counted prototype, not at the end of the links.
  for (int16_t i = 0; i + 1 < head.chainLength && last->next; ++i) last = last->next;
  auto* p = new kwCharPrototype();
  if (!p) return nullptr;
  CopyTemplate(head, *p);
  // A prototype past the learned part of the chain (left by a failed fill) is replaced.
  delete last->next;
  last->next = p;
  return p;
}

// Takes labels from the character's table if one is given, otherwise from the request, and then
// the working image. Without a result the existing labels stay and only the image is taken.
Status kwCharMatcherKS::FillPrototype(kwCharPrototype& p, const kwCharResult* result, int16_t confidence,
                                      KW_CHAR* character, kwCandidateList* request) {
  if (result) {
    p.labelCount = 0;
    auto addLabel = [&](const kwCharResult& r) {
      // Skips results without confidence, those with no shape or more than two, and whatever
      // exceeds the label limit.
      if (r.GetConfidence() <= 0 || r.GetCount() < 1 || r.GetCount() > 2 || p.labelCount >= kMaxLabels) return;
      const int16_t i = p.labelCount++;
      p.labelClass[i] = r.GetShapes()[0];
      p.labelSecond[i] = r.GetCount() == 2 ? r.GetShapes()[1] : kNoSecondClass;
      p.labelScore[i] = r.GetConfidence();
      p.labelHits[i] = 0;
    };
    if (character) {
      for (int32_t i = 0; kwKSTableEntry* e = character->GetKSEntry(i); ++i)
        if (auto* r = dynamic_cast<kwCharResult*>(e)) addLabel(*r);
    } else if (request) {
      for (int16_t i = 0; i < request->GetResultCount(); ++i) addLabel(request->Entry(i));
    }
    p.learnedClass = static_cast<int16_t>(FirstCode(*result));
    p.learnConfidence = confidence;
    // A label from an unsure result must be seen three times before AddLabels can raise its score.
    if (!IsEntryConfident(result)) p.requiredConfirmations = 3;
  }
  if (Status s = p.TakeWorkImage(); s != kStatusOk) return s;
  // Set only after the image was taken: from now on the prototype counts as learned, and a failed
  // fill keeps its -1.
  p.seenCount = 0;
  if (result) {
    // Low images start inactive, so a match with them asks for labels instead of offering
    // candidates.
    if (p.image.height <= 16) p.active = 0;
    if (p.charCode == 'i' && !character && p.labelCount == 1 && p.image.pieceCount == 0) p.active = 0;
  }
  return kStatusOk;
}

// Counts how often later results agree with the labels of the pending prototype. Needs request to
// be the one whose match left it pending, and clears the pointer at the end.
Status kwCharMatcherKS::AddLabels(kwCandidateList& request) {
  kwCharPrototype* p = pendingPrototype;
  if (!p) return kStatusOk;
  bool allConfirmed = true;
  for (int16_t i = 0; i < request.GetResultCount(); ++i) {
    const kwCharResult& r = request.Entry(i);
    if (r.GetConfidence() <= 0 || r.GetCount() < 1) continue;
    bool found = false;
    for (int16_t l = 0; l < p->labelCount && !found; ++l) {
      // Only the first class is compared, so a label with a second class also counts as hit by a
      // result that shares its first.
      if (!SameCharClasses(p->labelClass[l], r.GetShapes()[0])) continue;
      if (p->labelHits[l] < kLabelHitsCap) ++p->labelHits[l];
      found = true;
    }
    if (!found) {
      // A label not seen before casts doubt on the prototype. It becomes inactive and this method
      // does not reactivate it; SplitLabels can.
      allConfirmed = false;
      if (p->labelCount < kMaxLabels) {
        const int16_t l = p->labelCount++;
        p->labelClass[l] = r.GetShapes()[0];
        p->labelSecond[l] = r.GetCount() == 2 ? r.GetShapes()[1] : kNoSecondClass;
        p->labelScore[l] = r.GetConfidence();
        p->labelHits[l] = 0;
      }
      p->active = 0;
    }
  }
  if (!allConfirmed) p->active = 0;
  if (p->seenCount < kLabelHitsCap) ++p->seenCount;
  // Testing for equality makes the raise happen at the moment the required count is reached. Only
  // labels at exactly 82 go up to 91.
  if (p->seenCount == p->requiredConfirmations && p->active && p->labelCount > 0)
    for (int16_t l = 0; l < p->labelCount; ++l)
      if (p->labelScore[l] == 82) p->labelScore[l] = 91;
  pendingPrototype = nullptr;
  return kStatusOk;
}

// ---- the word passes -------------------------------------------------------------

Status kwCharMatcherKS::SplitLabels() {
  if (!database) return kStatusBadArgument;
  bool changed = false;
  for (int16_t b = 0; b < database->bucketCount; ++b) {
    kwCharPrototype* head = database->buckets[b];
    if (!head || head->seenCount < 0) continue;
    kwCharPrototype* p = head;
    for (int16_t i = 0; i < head->chainLength && p; ++i, p = p->next) {
      // Looks only at prototypes that disagreeing labels or a small image made inactive.
      if (p->active || p->labelCount == 0 || p->charCode == 'c') continue;
      int32_t lo = INT32_MAX, hi = INT32_MIN;
      for (int16_t l = 0; l < p->labelCount; ++l) {
        if (p->labelHits[l] < lo) lo = p->labelHits[l];
        if (p->labelHits[l] > hi) hi = p->labelHits[l];
      }
      // Acts only on a clear gap: some label with ten hits or more and another with fewer than
      // five.
      if (hi < 10 || lo >= 5) continue;
      // Hits of 2 and 12 give a middle of 7: the label with 2 drops to score 0, and the one with
      // 12 rises from 82 to 91. A label with exactly 7 is left alone. Given the gap, at least one
      // label always falls below the middle, so the prototype becomes active again.
      const int32_t m = (lo + hi) / 2;
      for (int16_t l = 0; l < p->labelCount; ++l) {
        if (p->labelHits[l] < m) {
          p->labelScore[l] = 0;
          p->active = 1;
          p->dirty = 1;
          changed = true;
        } else if (p->labelHits[l] > m && p->labelScore[l] == 82) {
          p->labelScore[l] = 91;
        }
      }
    }
  }
  // Here the status tells whether anything changed, and RunOnBBO walks the tree only if so.
  return changed ? kStatusOk : kStatusBadArgument;
}

Status kwCharMatcherKS::CheckFontU(kwFontRecord& font) {
  if (!FontHasSamples(font, 'u')) return kStatusBadArgument;
  const int16_t bucket = database ? database->BucketOf('L') : -1;
  if (bucket < 0) return kStatusGenericText;
  kwCharPrototype* u = MostFrequentSample(font, 'u');
  if (!u) return kStatusBadArgument;
  kwCharPrototype* head = database->buckets[bucket];
  kwCharPrototype* p = head;
  for (int16_t i = 0; i < head->chainLength && p; ++i, p = p->next) {
    // Leaves out prototypes that were learned but have gained no further sighting through
    // AddLabels.
    if (p->seenCount <= 0) continue;
    int16_t m = 0, dx = 0, dy = 0;
    int32_t score = 0;
    // An L that is a u of the font (an upturned u read as L): rejected.
    if (u->CompareAligned(p->image, kScoreLoose, 1, &m, &score, &dx, &dy) == kStatusOk) {
      // The mark takes effect later: MatchRequest stops at such a prototype, and ReviewWord clears
      // the results of characters that refer to it.
      p->rejected = 1;
      markedSomething = 1;
    }
  }
  return kStatusOk;
}

Status kwCharMatcherKS::CheckFontT(kwFontRecord& font) {
  kwFontChar* t = font.GetCharEntry('t');
  // Two samples are the minimum, since the first serves as reference for the others.
  if (!FontHasSamples(font, 'n') || !t || t->pairCount < 2) return kStatusBadArgument;
  kwCharPrototype* n = MostFrequentSample(font, 'n');
  kwCharPrototype* firstT = MostFrequentSample(font, 't');
  if (!n || !firstT) return kStatusBadArgument;
  kwFontChar rejected;
  // Sorting puts the sample used as reference at index 0, so the loop starts at 1.
  t->Sort();
  for (int16_t i = 1; i < t->pairCount; ++i) {
    // The database cannot be null here: MostFrequentSample would have returned null for both
    // letters.
    kwCharPrototype* p = database->FindPrototype(t->pairs[i].key);
    if (!p) continue;
    int16_t mn = 0, mt = 0, dx = 0, dy = 0;
    int32_t score = 0;
    const bool likeN = n->CompareAligned(p->image, kScoreFont, 1, &mn, &score, &dx, &dy) == kStatusOk;
    const bool likeT = firstT->CompareAligned(p->image, kScoreFont, 0, &mt, &score, &dx, &dy) == kStatusOk;
    // A t sample is rejected if it fits the n and either does not fit the reference t or fits it
    // worse. On equal mismatch it stays a t.
    if (likeN && (!likeT || mt > mn)) {
      p->rejected = 1;
      markedSomething = 1;
      rejected.AddToPair(t->pairs[i].key, 0);
    }
  }
  // Merged after the loop, so that t->pairs is not altered while being walked.
  t->MergePairs(rejected);
  return kStatusOk;
}

// Carries the prototype's strong labels over to a character recognised earlier: results of the
// same first class take the label's score, and missing ones are added. Labels below
// kHighConfidence, such as those SplitLabels set to 0, change nothing.
Status kwCharMatcherKS::UpdateCharFromPrototype(kwCharPrototype& p, KW_CHAR& character) {
  if (!character.GetKSTable()) return kStatusWrongObject;
  bool resort = false;
  for (int16_t l = 0; l < p.labelCount; ++l) {
    if (p.labelScore[l] < kHighConfidence) continue;
    bool found = false;
    for (int32_t i = 0; kwKSTableEntry* e = character.GetKSEntry(i); ++i) {
      auto* r = dynamic_cast<kwCharResult*>(e);
      if (!r || r->GetCount() < 1 || !SameCharClasses(r->GetShapes()[0], p.labelClass[l])) continue;
      // Both values must be read before SetConfidence. If weighting had moved the result by 20
      // points or less, the new score stands and the character is marked for sorting; otherwise
      // the earlier value is put back as the current confidence.
      const int16_t before = r->GetConfidence();
      const int32_t weighted = r->WeightedConfidence();
      r->SetConfidence(p.labelScore[l]);
      if (std::abs(weighted - before) < 21)
        resort = true;
      else
        r->SetCurrentConfidence(before);
      found = true;
      break;
    }
    if (!found) {
      auto* r = new kwCharResult(runningPass, p.labelScore[l]);
      if (!r) return kStatusNoMemory;
      const int32_t codes[2] = {p.labelClass[l], p.labelSecond[l]};
      if (r->SetCandidates(codes, nullptr, p.labelSecond[l] == kNoSecondClass ? 1 : 2) != kStatusOk ||
          character.AddKSEntry(r) != kStatusOk) {
        // Without a successful AddKSEntry the character does not hold the result, so it must be
        // freed here.
        delete r;
        return kStatusNoMemory;
      }
    }
  }
  if (resort) character.SetCharFlags(static_cast<uint8_t>(character.GetCharFlags() | 2));
  return kStatusOk;
}

// Detects an n that was cut in two, with this character as its right part and the one before it as
// the left. Index 0 has no left neighbour and is skipped.
void kwCharMatcherKS::CheckBrokenN(kwFontRecord* font, KW_CHAR** chars, int32_t count, int32_t index) {
  if (!font || !FontHasSamples(*font, 'n') || index <= 0 || index >= count) return;
  kwFontChar* n = font->GetCharEntry('n');
  const auto w = static_cast<int32_t>(n->c0.Median() + 0.5f), h = static_cast<int32_t>(n->c1.Median() + 0.5f);
  KW_CHAR& c = *chars[index];
  const kwRect& box = c.Position();
  const int32_t cw = box.right - box.left, ch = box.bottom - box.top;
  // The width must lie between a third and three quarters of the n, and the height within 4 pixels
  // of it. For an n 24 wide, 9 to 17 columns qualify.
  if (!(4 * cw < 3 * w && 3 * cw > w && std::abs(ch - h) <= 4)) return;
  kwCharPrototype* np = MostFrequentSample(*font, 'n');
  if (!np) return;
  scratch.Release();
  // This overwrites the shared working image, so whatever an earlier request prepared there is
  // gone.
  if (scratch.SetFromChar(c) != kStatusOk || PrepareMatchChar(scratch, false, true) != kStatusOk) {
    scratch.Release();
    return;
  }
  const kwBitImage& work = MatchEngine().work;
  int16_t a = 0, b = 0, dx = 0, dy = 0;
  int32_t score = 0;
  const bool leftHalf = np->CompareAligned(work, kScoreStrict, 1, &a, &score, &dx, &dy) == kStatusOk;
  const bool rightHalf = np->CompareAligned(work, kScoreStrict, 2, &b, &score, &dx, &dy) == kStatusOk;
  scratch.Release();
  // The second alignment must fit, and if the first fits too, must beat it by more than 3. With a
  // = 10, b may be at most 6.
  if (!rightHalf || (leftHalf && b + 3 >= a)) return;
  kwKSTableEntry* first = c.GetKSEntry(0);
  auto* fr = dynamic_cast<kwCharResult*>(first);
  // A character already read with confidence as a lower class is left as it is.
  if (fr && IsEntryConfident(fr)) {
    const int32_t index0 = FirstCode(*fr);
    kwCharClass k;
    k.Init();
    if (index0 >= 0 && k.SetClass(index0) == kStatusOk && IsLowerClass(k)) return;
  }
  // Both parts are flagged and lose their confidences, since neither is a character by itself.
  for (KW_CHAR* x : {chars[index], chars[index - 1]}) {
    x->SetFlags(static_cast<uint8_t>(x->Flags() | 4));
    x->ClearResultConfidences();
  }
}

Status kwCharMatcherKS::ReviewWord(KW_WORD& word) {
  if (!word.HasChildList()) return kStatusOk;
  KW_CHAR* chars[255];
  int32_t count = 0;
  // The characters are first gathered in an array so that CheckBrokenN can reach the left
  // neighbour by index.
  for (const kwBBOList::Node* n = word.ChildList()->FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
    auto* c = dynamic_cast<KW_CHAR*>(n->object);
    if (!c) continue;
    // A longer word is not reviewed at all. ReviewTree tolerates this status and goes on with the
    // next object.
    if (count == 255) return kStatusBadArgument;
    chars[count++] = c;
  }
  // A word without a scanned font gets null, which turns CheckBrokenN off.
  kwFontRecord* font = word.scannedFontID != -1 ? DocumentFontTable().GetFont(word.GetFontId()) : nullptr;
  for (int32_t i = 0; i < count; ++i) {
    KW_CHAR& c = *chars[i];
    if (c.GetMatchRef() >= 0 && database) {
      if (kwCharPrototype* p = database->FindPrototype(c.GetMatchRef())) {
        if (p->rejected) {
          c.SetFlags(static_cast<uint8_t>(c.Flags() | 4));
          c.ClearResultConfidences();
          // The results are already cleared, so the check for a broken n is skipped for this
          // character.
          continue;
        }
        // Only prototypes that SplitLabels changed are marked dirty, which spares the other
        // characters an update.
        if (p->dirty) UpdateCharFromPrototype(*p, c);
      }
    }
    CheckBrokenN(font, chars, count, i);
  }
  return kStatusOk;
}

Status kwCharMatcherKS::ReviewTree(kwBBO& object) {
  // A word ends the descent; its children are handled by ReviewWord.
  if (auto* word = dynamic_cast<KW_WORD*>(&object); word && object.GetType() == BBO_WORD) return ReviewWord(*word);
  if (!object.HasChildList()) return kStatusOk;
  // Goes through the children depth first. kStatusBadArgument from one subtree does not stop the
  // others, any other failure does.
  for (const kwBBOList::Node* n = object.ChildList()->FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0])
    if (Status s = ReviewTree(*n->object); s != kStatusOk && s != kStatusBadArgument) return s;
  return kStatusOk;
}

// ---- the passes --------------------------------------------------------------------

kwCharMatcherPassKS::kwCharMatcherPassKS(int32_t id) : kwCharRecKS(id) {
  // The passes all look up the same matcher and so share its database, working image and pending
  // prototype. If it is missing, the pointer is null and the methods below check for that.
  matcher = dynamic_cast<kwCharMatcherKS*>(GetKS(kCharMatcherId));
  if (id == kCharMatcherNoiseHardId || id == kCharMatcherWordcutHardId) SetRecognizerSetting(256);
}

int32_t kwCharMatcherPassKS::GetRecognizerSetting() const { return kwCharRecKS::GetRecognizerSetting(); }

Status kwCharMatcherPassKS::RecognizeRequest(kwCandidateList& request) {
  if (!matcher) return kStatusWrongObject;
  // The pass's own id serves as the mode: it selects hard matching for two of the passes and
  // becomes the source of the candidates.
  return matcher->MatchRequest(request, GetId());
}

Status kwCharMatcherPassKS::Learn(kwCandidateList& request) {
  if (!matcher) return kStatusWrongObject;
  return matcher->Learn(request);
}

// Only the two rejecter passes do anything here. The first settles disputed labels, the second
// compares look-alike samples within each current font.
Status kwCharMatcherPassKS::RunOnBBO(kwBBO* object) {
  if (!matcher || !object) return kStatusOk;
  if (GetId() == kCharMatcherRejecter1Id) {
    if (matcher->SplitLabels() == kStatusOk) matcher->ReviewTree(*object);
  } else if (GetId() == kCharMatcherRejecter2Id) {
    // The font checks only ever set this mark, so it has to be cleared before they run.
    matcher->markedSomething = 0;
    kwFontTable& table = DocumentFontTable();
    for (kwFontRecord* f = table.FirstCurrentFont(); f; f = f->NextCurrentFont()) {
      matcher->CheckFontU(*f);
      matcher->CheckFontT(*f);
    }
    // Fonts are declared complete only if the checks marked nothing; otherwise the tree is
    // reviewed, so that characters tied to rejected prototypes lose their results.
    if (!matcher->markedSomething) {
      for (kwFontRecord* f = table.FirstCurrentFont(); f; f = f->NextCurrentFont()) MarkFontComplete(*f);
    } else {
      matcher->ReviewTree(*object);
    }
  }
  return kStatusOk;
}

Status kwCharMatcherPassKS::RunOnList(kwBBOList* list) {
  if (!list) return kStatusOk;
  for (const kwBBOList::Node* n = list->FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0])
    if (Status s = RunOnBBO(n->object); s != kStatusOk) return s;
  return kStatusOk;
}

namespace {

kwKS* MakeCharMatcher(int32_t id, Pool* pool) { return new (pool) kwCharMatcherKS(id); }
kwKS* MakeCharMatcherPass(int32_t id, Pool* pool) { return new (pool) kwCharMatcherPassKS(id); }

}  // namespace

void RegisterCharMatcherKnowledgeSources() {
  // The fonts keep copies of the prototypes their characters matched.
  RegisterFontSampleOps();
  RegisterKSMaker(kCharMatcherId, MakeCharMatcher);
  // Relies on the pass ids being consecutive from the first pass to the second rejecter. The
  // matcher itself has its own maker, registered above.
  for (int32_t id = kCharMatcherPass1Id; id <= kCharMatcherRejecter2Id; ++id) RegisterKSMaker(id, MakeCharMatcherPass);
}
