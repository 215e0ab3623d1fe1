/*
 * Turns badly read text and leftover blobs on a page into image regions. AnalyzePage drives the
 * work: AnalyzeRegion tallies a text region through CountRejects, DecideReject compares the
 * tallies with the threshold, and MakeImageRegion builds the picture and queues its objects with
 * QueueMove. These steps fill newRegions, regionsToRemove and pendingMoves, which ApplyChanges
 * works off at the end, so that walks over the tree do not lose the nodes they stand on. The one
 * change made earlier is the handover of a rejected text region's children. The line arrays live
 * for one region, the lists and the queue for one page.
 */
#include "recognizer/recog/rejectanalyzer.h"

#include <cstring>

#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/bborectset.h"
#include "recognizer/framework/ksentry.h"
#include "recognizer/framework/page.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/rectset.h"
#include "recognizer/framework/array.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/layout/structure/objects/region.h"
#include "recognizer/recog/core/wordresult.h"

namespace {

// Highest confidence that still counts as doubtful, for characters and words alike: 50 is counted,
// 51 is not.
constexpr int32_t kDoubtful = 50;

// Falls back to bbPool when no ksPool is set. The new image regions are allocated here too, not
// just the working lists.
Pool* WorkPool() { return PoolGlobals().ksPool ? PoolGlobals().ksPool : PoolGlobals().bbPool; }

// An empty list that only refers to objects and does not own them. Null when either the list or
// its head could not be had, so callers test one pointer.
kwBBOList* NewList() {
  PoolGlobals().lastPool = WorkPool();
  auto* list = new (WorkPool()) kwBBOList(10);
  if (!list) return nullptr;
  if (!list->HasHead()) {
    delete list;
    return nullptr;
  }
  list->SetDeleteMode(kDeleteModeKeep);
  return list;
}

// Keep mode matters: the objects in the list are still in the tree or waiting to go there. Null is
// accepted and the caller's pointer is cleared, so a second call does nothing.
void FreeList(kwBBOList*& list) {
  if (!list) return;
  list->Flush(kDeleteTypeKeep);
  delete list;
  list = nullptr;
}

// The step to the next node is read after f returns, so f must not take the current object out of
// the list being walked. Callers that change the tree walk a separate list instead.
template <class F>
void Each(const kwBBOList& list, F f) {
  for (const kwBBOList::Node* x = list.FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0]) f(x->object);
}

// An empty table counts the same as no table. The test for unseen words in AnalyzePage is
// narrower: it asks for no table at all.
bool HasResults(kwBBO& o) { return o.GetKSTable() && o.GetKSTable()->GetCount() > 0; }

// Zeroed because CountRejects only adds to the tallies. Null when the pool has no room.
template <class T>
T* ZeroedArray(int32_t n) {
  auto* a = static_cast<T*>(PoolAlloc(sizeof(T) * static_cast<size_t>(n), 0, WorkPool()));
  if (a) std::memset(a, 0, sizeof(T) * static_cast<size_t>(n));
  return a;
}

// Leaves the field as it was unless the value is 0 or 1, so a refused parameter changes nothing.
bool SwitchValue(uint8_t* field, int32_t value) {
  if (value != 0 && value != 1) return false;
  *field = static_cast<uint8_t>(value);
  return true;
}

}  // namespace

// A list with objects wins over the line's children when both are given.
void RecomputeLineBox(kwBBO* line, const kwBBOList* list, kwRect* out) {
  // Starts inside out (top and left high, bottom and right 0) so that the first Include sets all
  // four edges. With nothing to include it stays that way.
  kwRect box(32000, 0, 32000, 0);
  if (list && list->Count() > 0) {
    box = list->ItemAt(0)->Position();
    Each(*list, [&](kwBBO* o) { box.Include(o->Position()); });
  } else if (line) {
    Each(line->GetChildren(), [&](kwBBO* o) { box.Include(o->Position()); });
  }
  if (line) {
    // Only a kwTextLine has a projected length, hence the cast; a box from 100 to 200 gives 100.
    if (auto* l = dynamic_cast<kwTextLine*>(line)) l->SetProjLength(static_cast<int16_t>(box.right - box.left));
    line->Position() = box;
  }
  if (out) *out = box;
}

kwRejectAnalyzerKS::kwRejectAnalyzerKS(int32_t id) : kwKS(id) { ConstructionStatus() = kStatusOk; }

kwRejectAnalyzerKS::~kwRejectAnalyzerKS() {
  FreeLineArrays();
  FreePageLists();
}

Status kwRejectAnalyzerKS::SetParameter(int32_t parameterId, int32_t value) {
  switch (parameterId) {
    case 29: return SwitchValue(&convertNonWords, value) ? kStatusOk : kStatusWrongObject;
    case 30:
      // The cast turns a negative value into a very large one, so one comparison refuses both -1
      // and 101.
      if (static_cast<uint32_t>(value) > 100) return kStatusWrongObject;
      rejectThreshold = static_cast<int16_t>(value);
      return kStatusOk;
    case 31: return SwitchValue(&rejectByLine, value) ? kStatusOk : kStatusWrongObject;
    case 32: return SwitchValue(&rejectByRegion, value) ? kStatusOk : kStatusWrongObject;
    default: return kwKS::SetParameter(parameterId, value);
  }
}

Status kwRejectAnalyzerKS::RunOnBBO(kwBBO* object) {
  // Type and class must both say page; a null object takes the same way out.
  auto* page = object && object->GetType() == BBO_PAGE ? dynamic_cast<kwPageBBO*>(object) : nullptr;
  if (!page) return kStatusWrongObject;
  AnalyzePage(*page);
  return kStatusOk;
}

// Stops at the first object that is not a page; the pages before it keep their changes. A null
// list is no error.
Status kwRejectAnalyzerKS::RunOnList(kwBBOList* list) {
  if (!list) return kStatusOk;
  for (const kwBBOList::Node* x = list->FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0])
    if (Status st = RunOnBBO(x->object); st != kStatusOk) return st;
  return kStatusOk;
}

// Runs before and after a region's count and from the destructor, so it accepts arrays that are
// missing or only partly allocated.
void kwRejectAnalyzerKS::FreeLineArrays() {
  for (void* a : {static_cast<void*>(lineRejected), static_cast<void*>(lowConfCount),
                  static_cast<void*>(noResultCount), static_cast<void*>(charCount),
                  static_cast<void*>(rejectMarkCount)})
    if (a) PoolFree(a);
  lineRejected = nullptr;
  lowConfCount = noResultCount = charCount = rejectMarkCount = nullptr;
  lineCount = 0;
  lineIndex = 0;
}

// Drops the lists and the queue, not the regions in them: after a full run ApplyChanges has given
// the new ones to the page and deleted the removed ones.
void kwRejectAnalyzerKS::FreePageLists() {
  FreeList(newRegions);
  FreeList(regionsToRemove);
  if (pendingMoves) PoolFree(pendingMoves);
  pendingMoves = nullptr;
  moveCount = moveRoom = 0;
}

Status kwRejectAnalyzerKS::QueueMove(kwBBO* object, kwBBO* newRegion) {
  if (moveCount == moveRoom) {
    const int32_t room = moveRoom ? moveRoom * 2 : 16;
    auto* grown = static_cast<Todo*>(PoolAlloc(sizeof(Todo) * static_cast<size_t>(room), 0, WorkPool()));
    if (!grown) return kStatusNoMemory;
    if (pendingMoves) {
      std::memcpy(grown, pendingMoves, sizeof(Todo) * static_cast<size_t>(moveCount));
      PoolFree(pendingMoves);
    }
    pendingMoves = grown;
    moveRoom = room;
  }
  // The parent is noted now so that ApplyChanges can tell whether the object has moved since.
  pendingMoves[moveCount++] = {object, object->GetParent(), newRegion};
  return kStatusOk;
}

// At threshold 80 a line with 9 of 10 characters doubtful gives 0.9 and is rejected; 8 of 10 only
// equals the limit and is not. Words add to b but not to a, so the share can pass 1: 2 unread
// characters in 1 unread word give 3 / 2.
bool kwRejectAnalyzerKS::DecideReject(int16_t line) const {
  const double t = rejectThreshold * 0.01;
  uint16_t a = 0, b = 0;
  // A negative line sums the whole region; otherwise the loop runs once, or not at all for an
  // index past the last line.
  for (int16_t i = line < 0 ? 0 : line; i < (line < 0 ? lineCount : line + 1) && i < lineCount; ++i) {
    a = static_cast<uint16_t>(a + charCount[i]);
    b = static_cast<uint16_t>(b + lowConfCount[i] + noResultCount[i] + rejectMarkCount[i]);
  }
  // Without characters the share is 0, and as the comparison is strict, not even threshold 0
  // rejects it.
  const double r = a == 0 ? 0.0 : static_cast<double>(b) / a;
  return r > t;
}

// Recursive: called on the region, it goes down to lines, words and characters, and a text line
// gets its verdict once its children are counted. AnalyzeRegion must have set up the arrays and
// put lineIndex at 0.
Status kwRejectAnalyzerKS::CountRejects(kwBBO& object) {
  // Objects after the region's last line (or under no line) are not counted:
  // the per-line tallies have no place for them.
  const bool inLine = lineIndex < lineCount;
  const int16_t i = lineIndex;
  const int32_t type = object.GetType();
  if (type == BBO_CHAR) {
    if (!inLine) return kStatusOk;
    ++charCount[i];
    // An unread character counts once, as one without result; confidence is asked only where there
    // is a result.
    if (!HasResults(object))
      ++noResultCount[i];
    else if (object.FirstKSEntry() && object.FirstKSEntry()->WeightedConfidence() <= kDoubtful)
      ++lowConfCount[i];
    return kStatusOk;
  }
  if (type == BBO_WORD) {
    if (inLine) {
      if (!HasResults(object)) {
        ++noResultCount[i];
      } else {
        auto* r = dynamic_cast<kwWordResult*>(object.FirstKSEntry());
        int16_t marks = 0;
        // Each '~' counts as one reject mark, so "a~~b" adds 2. A word with marks is not judged by
        // its confidence as well, which would count it twice. A first entry of another class gives
        // an empty string and so no marks.
        for (const char* t = r ? r->GetString().GetText() : ""; *t; ++t) marks = static_cast<int16_t>(marks + (*t == '~'));
        if (marks > 0)
          rejectMarkCount[i] = static_cast<int16_t>(rejectMarkCount[i] + marks);
        else if (object.FirstKSEntry()->WeightedConfidence() <= kDoubtful)
          ++lowConfCount[i];
      }
    }
    Status st = kStatusOk;
    Each(object.GetChildren(), [&](kwBBO* c) {
      if (st == kStatusOk && c->GetType() == BBO_CHAR) st = CountRejects(*c);
    });
    return st;
  }
  Status st = kStatusOk;
  Each(object.GetChildren(), [&](kwBBO* c) {
    if (st == kStatusOk) st = CountRejects(*c);
  });
  // Only a text line goes on to a verdict; regions and other containers just pass up the status of
  // their children.
  if (st != kStatusOk || type != BBO_TEXT_LINE) return st;
  if (inLine && rejectByLine && DecideReject(i)) {
    kwRectSet* area = nullptr;
    // The line goes alone into a list because both calls below take lists. It stays where it is
    // for now; only its move is queued.
    kwBBOList* one = NewList();
    if (one && one->Add(object)) area = MakeBBORectSet(*one);
    st = area ? MakeImageRegion(object, *area, *one) : kStatusNoMemory;
    if (st == kStatusOk) lineRejected[i] = 1;
    if (area) PoolDelete(area);
    FreeList(one);
  }
  // Moves on whether or not the line was rejected, so that the next line's objects fall into the
  // next slot.
  ++lineIndex;
  return st;
}

// Needs newRegions and regionsToRemove as AnalyzePage sets them up, since a rejection writes to
// them through MakeImageRegion.
Status kwRejectAnalyzerKS::AnalyzeRegion(kwBBO& region) {
  if (region.GetType() != BBO_TEXT_REGION) return kStatusWrongObject;
  if (!rejectByLine && !rejectByRegion) return kStatusOk;
  int16_t n = 0;
  // Only text lines directly under the region get a slot in the arrays.
  Each(region.GetChildren(), [&](kwBBO* c) { n = static_cast<int16_t>(n + (c->GetType() == BBO_TEXT_LINE)); });
  if (n == 0) return kStatusOk;
  FreeLineArrays();
  lineRejected = ZeroedArray<uint8_t>(n);
  lowConfCount = ZeroedArray<int16_t>(n);
  noResultCount = ZeroedArray<int16_t>(n);
  charCount = ZeroedArray<int16_t>(n);
  rejectMarkCount = ZeroedArray<int16_t>(n);
  Status st = lineRejected && lowConfCount && noResultCount && charCount && rejectMarkCount ? kStatusOk : kStatusNoMemory;
  lineCount = n;
  lineIndex = 0;
  if (st == kStatusOk) st = CountRejects(region);
  auto* r = dynamic_cast<kwRegion*>(&region);
  // The line verdicts have already fallen inside CountRejects. This one sums the same tallies over
  // all lines, rejected ones included.
  if (st == kStatusOk && rejectByRegion && DecideReject(-1) && r && r->GetArea()) {
    kwBBOList* one = NewList();
    st = one && one->Add(region) ? MakeImageRegion(region, *r->GetArea(), *one) : kStatusNoMemory;
    FreeList(one);
  }
  FreeLineArrays();
  return st;
}

Status kwRejectAnalyzerKS::MakeImageRegion(kwBBO& source, const kwRectSet& area, kwBBOList& objects) {
  RegionInitRecord record;
  record.bboType = BBO_IMAGE_REGION;
  record.position = area.GetBoxRef();
  record.kind = 6;
  record.confidence = 100;
  // The bitmap comes from the page, from the source region itself or, for a text line, from the
  // region above it.
  if (auto* page = dynamic_cast<kwPageBBO*>(&source))
    record.image = page->GetResolution(kWorkImage);
  else if (auto* r = dynamic_cast<kwRegion*>(&source))
    record.image = r->GetBitmap();
  else if (auto* r = dynamic_cast<kwRegion*>(source.GetParent()))
    record.image = r->GetBitmap();
  record.area = &area;
  record.readingOrder = 0;
  PoolGlobals().lastPool = WorkPool();
  auto* made = new (WorkPool()) kwRegion(record);
  if (!made) return kStatusNoMemory;
  // A constructor cannot return a status, so it is fetched separately right after.
  if (Status st = TakeConstructionStatus(); st != kStatusOk) {
    delete made;
    return st;
  }
  Status st = kStatusOk;
  Each(objects, [&](kwBBO* b) {
    if (st != kStatusOk) return;
    // Two ways to move: a text region hands over its children at once, while lines, words and
    // blobs are queued.
    if (b->GetType() == BBO_TEXT_REGION) {
      kwBBOList* children = NewList();
      if (!children) {
        st = kStatusNoMemory;
        return;
      }
      // Copied to a list of their own first, because the detach below empties the one being
      // walked.
      Each(b->GetChildren(), [&](kwBBO* c) { children->Add(*c); });
      b->DetachAllChildren();
      TheBlackboard().AddChildren(*children, made);
      FreeList(children);
      // The emptied region stays on the page for now, as AnalyzePage still walks the page's
      // children.
      if (!regionsToRemove->Add(*b)) st = kStatusNoMemory;
    } else {
      st = QueueMove(b, made);
    }
  });
  if (st == kStatusOk && !newRegions->Add(*made)) st = kStatusNoMemory;
  return st;
}

// The order matters: queued moves go first, so that line boxes are taken from what is left in each
// line. Emptied regions leave the page before inner images are lifted, and the new regions join it
// last.
void kwRejectAnalyzerKS::ApplyChanges(kwPageBBO& page, kwBBOList& changedLines, kwBBOList& innerImages) {
  for (int32_t k = 0; k < moveCount; ++k) {
    const Todo& t = pendingMoves[k];
    // An object that a whole-region rejection took along already stays with it.
    if (t.oldParent && t.object->GetParent() == t.oldParent &&
        TheBlackboard().RemoveChild(t.object, t.oldParent) == kStatusOk)
      TheBlackboard().AddChild(t.object, t.newRegion);
  }
  Each(changedLines, [&](kwBBO* line) {
    // The line is out of its parent while its box changes and goes back in with the new one.
    kwBBO* parent = line->GetParent();
    if (!parent || TheBlackboard().RemoveChild(line, parent) != kStatusOk) return;
    RecomputeLineBox(line, nullptr, nullptr);
    TheBlackboard().AddChild(line, parent);
  });
  Each(*regionsToRemove, [&](kwBBO* r) {
    if (kwBBO* parent = r->GetParent()) TheBlackboard().RemoveChild(r, parent);
  });
  // The whole-region rejections are over: an image region still under a text
  // region of the page goes up to the page.
  Each(innerImages, [&](kwBBO* image) {
    kwBBO* parent = image->GetParent();
    if (parent && parent->GetType() == BBO_TEXT_REGION && parent->GetParent() == &page &&
        !regionsToRemove->HasMember(*parent))
      TheBlackboard().MoveChild(image, parent, &page);
  });
  // Not earlier, since the step above still looks parents up in regionsToRemove.
  Each(*regionsToRemove, [&](kwBBO* r) { delete r; });
  regionsToRemove->Flush(kDeleteTypeKeep);
  regionsToRemove->InitHead(false);
  // From here the page holds the new regions, so the list is emptied without deleting them.
  TheBlackboard().AddChildren(*newRegions, &page);
  newRegions->Flush(kDeleteTypeKeep);
  newRegions->InitHead(false);
}

// Rejection runs before blobs and unseen words are gathered, so a rejected region has no children
// left by then and its blobs are not pictured twice.
Status kwRejectAnalyzerKS::AnalyzePage(kwPageBBO& page) {
  FreePageLists();
  newRegions = NewList();
  regionsToRemove = NewList();
  kwBBOList* innerImages = NewList();
  kwBBOList* regionBlobs = NewList();
  kwBBOList* pageBlobs = NewList();
  kwBBOList* changedLines = NewList();
  kwBBOList* regions = NewList();
  // One check covers all seven lists; if one is null the later steps are skipped, and the frees at
  // the end accept it.
  Status st = newRegions && regionsToRemove && innerImages && regionBlobs && pageBlobs && changedLines && regions
                  ? kStatusOk
                  : kStatusNoMemory;
  if (st == kStatusOk) Each(page.GetChildren(), [&](kwBBO* c) {
      if (c->GetType() == BBO_TEXT_REGION) regions->Add(*c);
    });
  // A region whose count fails is left as it is; the page goes on.
  if (st == kStatusOk && (rejectByLine || rejectByRegion)) Each(*regions, [&](kwBBO* r) { AnalyzeRegion(*r); });
  // Shared by blobs and unseen words. When the area cannot be made, the objects keep their place
  // and the page goes on.
  auto makeOver = [&](kwBBO& source, kwBBOList& objects) {
    kwRectSet* area = MakeBBORectSet(objects);
    if (!area) return;
    // Objects wholly under other objects of the page (a rule's graphic region
    // spans the column beside it) leave nothing to show: a picture of no
    // area would still lie over the text with its box, and the page
    // structure would break every line beside it and then drop it, children
    // and all. They stay where they are.
    if (area->GetCount() > 0) MakeImageRegion(source, *area, objects);
    PoolDelete(area);
  };
  if (st == kStatusOk) {
    Each(page.GetChildren(), [&](kwBBO* c) {
      if (c->GetType() == BBO_BLOB) pageBlobs->Add(*c);
      if (c->GetType() != BBO_TEXT_REGION) return;
      Each(c->GetChildren(), [&](kwBBO* o) {
        if (o->GetType() == BBO_BLOB) regionBlobs->Add(*o);
        if (o->GetType() == BBO_IMAGE_REGION) innerImages->Add(*o);
      });
      // All loose blobs of a region share one picture. The list is then emptied and given a head
      // again, so that the next region does not take in this one's blobs.
      if (regionBlobs->Count() > 0) makeOver(*c, *regionBlobs);
      regionBlobs->Flush(kDeleteTypeKeep);
      regionBlobs->InitHead(false);
    });
    if (pageBlobs->Count() > 0) makeOver(page, *pageBlobs);
  }
  if (st == kStatusOk && convertNonWords) {
    Each(*regions, [&](kwBBO* r) {
      Each(r->GetChildren(), [&](kwBBO* line) {
        if (line->GetType() != BBO_TEXT_LINE) return;
        Each(line->GetChildren(), [&](kwBBO* w) {
          if (w->GetType() != BBO_WORD || w->GetKSTable()) return;
          // Noted before it is known whether the word moves; if it stays, the box is recomputed
          // from the same children.
          changedLines->Add(*line);
          kwBBOList* one = NewList();
          if (one && one->Add(*w)) makeOver(*w, *one);
          FreeList(one);
        });
      });
    });
  }
  if (st == kStatusOk) ApplyChanges(page, *changedLines, *innerImages);
  for (kwBBOList* l : {innerImages, regionBlobs, pageBlobs, changedLines, regions}) FreeList(l);
  FreePageLists();
  return st;
}

namespace {

// Made in the pool the factory passes in, not in WorkPool.
kwKS* MakeRejectAnalyzer(int32_t id, Pool* pool) { return new (pool) kwRejectAnalyzerKS(id); }

}  // namespace

void RegisterRejectAnalyzerKS() { RegisterKSMaker(kRejectAnalyzerId, MakeRejectAnalyzer); }
