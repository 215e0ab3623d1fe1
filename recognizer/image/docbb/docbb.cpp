// The document built from the blackboard: the conversion and its context.
#include "recognizer/image/docbb/docbb.h"

#include "recognizer/app/job/jobinfo.h"
#include "recognizer/framework/bbo.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/graphics.h"
#include "recognizer/framework/object.h"
#include "recognizer/framework/page.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/framework/word.h"
#include "recognizer/layout/structure/objects/region.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/recog/core/wordresult.h"

namespace {

// Objects whose children are not converted: pictures and graphics.
bool IsGraphicBBO(int32_t type) {
  // BuildFromBlackboard and AddSubtree both stop at these types, so text lines found under a
  // picture never reach CreateDocObject.
  return type == BBO_IMAGE_REGION || type == BBO_GRAPHIC_REGION || type == BBO_GRAPHIC_LINE ||
         type == BBO_GRAPHIC_BLOCK;
}

// The area of the position rectangle in pixels; none for a rectangle turned inside out.
int64_t PositionArea(const kwRect& r) {
  // The edges are widened before the subtraction, so neither a side nor the product can overflow a
  // narrower type.
  int64_t width = static_cast<int64_t>(r.right) - r.left;
  int64_t height = static_cast<int64_t>(r.bottom) - r.top;
  // Both sides are tested because two negative ones would multiply to a positive area.
  return width > 0 && height > 0 ? width * height : 0;
}

bool HasChildOfType(const kwBBO& object, int32_t type) { return object.CountChildrenOfType(type) > 0; }

}  // namespace

DocBBState& DocBBGlobals() {
  static DocBBState state;
  // The comma expression registers the reset once, on the first call.
  static bool registered = (RegisterStateReset(ResetDocBBState), true);
  (void)registered;
  return state;
}

// The pointers are only dropped; the document and the page object belong to others.
void ResetDocBBState() { DocBBGlobals() = DocBBState(); }

int32_t DocTypeOfBBO(int32_t bboType) {
  switch (bboType) {
    case BBO_PAGE: return kDocTypePage;
    case BBO_TEXT_REGION: return kDocTypeFrame;
    case BBO_IMAGE_REGION:
    case BBO_GRAPHIC_REGION: return kDocTypeImageZone;
    case BBO_TEXT_LINE: return kDocTypeLine;
    case BBO_WORD: return kDocTypeWord;
    case BBO_GRAPHIC_LINE: return kDocTypeGraphicLine;
    case BBO_GRAPHIC_BLOCK: return kDocTypeColorRect;
    default: return kDocTypeNone;
  }
}

kwDocBB::kwDocBB(kwJobInfo& job) : kwDoc(job.documentFile, false) {
  // The status left by the kwDoc constructor is held here and put back as the last step, so the
  // caller sees how the opening of the file went.
  Status st = TakeConstructionStatus();
  CountObjectCreated(kCountDocBB);
  SetSuspectSettings(job.suspectPrefs, job.suspectThreshold);
  DocBBState& context = DocBBGlobals();
  context.doc = this;
  context.xResolution = 0;
  context.yResolution = 0;
  ConstructionStatus() = st;
}

kwDocBB::~kwDocBB() {
  DocBBState& context = DocBBGlobals();
  // A kwDocBB made later may have taken over the context; its pointers must survive the end of
  // this one.
  if (context.doc == this) {
    context.doc = nullptr;
    context.page = nullptr;
  }
  CountObjectDestroyed(kCountDocBB);
}

void kwDocBB::Forget(kwDocObj* object) {
  // Only addresses are compared, so the object may be one about to be destroyed.
  if (object == currentFrame_) currentFrame_ = nullptr;
  if (object == currentLine_) currentLine_ = nullptr;
}

Status kwDocBB::BuildFromBlackboard(kwBlackboard& blackboard, kwJobInfo& job) {
  int16_t pagesBefore = GetPageCount();
  // Raised before the conversion because AttachToParent numbers the page with GetPageCount(): with
  // 2 pages in the file the new one becomes page 3. The failure paths just below put the old count
  // back.
  SetPageCount(static_cast<int16_t>(pagesBefore + 1));
  currentFrame_ = nullptr;
  currentLine_ = nullptr;
  // Layers of an earlier page must not receive objects of this one.
  for (kwPageLayer*& layer : layers_) layer = nullptr;
  kwBBOList* roots = blackboard.GetRootList();
  kwBBO* page = roots && roots->Count() > 0 ? roots->FirstNode()->object : nullptr;
  // Without a page nothing is added to the file: its page count stays.
  if (!page || page->GetType() != BBO_PAGE) {
    SetPageCount(pagesBefore);
    return RecordError(kStatusWrongObject);
  }
  // The pixels the document keeps are those of the page's own image, also
  // when the recognizer worked on a copy at other resolutions.
  DocBBState& context = DocBBGlobals();
  context.imageXResolution = job.inputPage.imageInfo.xResolution;
  context.imageYResolution = job.inputPage.imageInfo.yResolution;
  Status status = CreateDocObject(page);
  // CreateDocObject reports kStatusOk even for an object it had to discard, so the page's presence
  // is checked on its own.
  if (status == kStatusOk && !GetCurrentPage()) status = RecordError(kStatusWrongObject);
  if (status != kStatusOk) {
    SetPageCount(pagesBefore);
    return status;
  }
  kwBBOList* members = page->ResortChildren();
  if (!members) return RecordError(kStatusNoMemory);
  // The first node is taken each time instead of walking on, since the member is detached at the
  // end of the round, converted or skipped.
  while (members->Count() > 0) {
    kwBBO* member = members->FirstNode()->object;
    if (!SkipBBO(member)) {
      // This status lives for one round only. When the member itself fails, the loop condition
      // below keeps its children out; otherwise its lines would land in the frame before it, which
      // is still the current one.
      Status st = CreateDocObject(member);
      if (!IsGraphicBBO(member->GetType()) && member->HasChildList()) {
        for (const kwBBOList::Node* n = member->GetChildren().FirstNode(); n != kwBBOList::EndNode() && st == kStatusOk;
             n = n->forward[0])
          st = AddSubtree(n->object);
      }
    }
    // The member and its subtree go with it.
    int32_t mode = members->GetDeleteMode();
    members->SetDeleteMode(kDeleteModeOwn);
    bool detached = members->Detach(*member);
    members->SetDeleteMode(mode);
    // With the node still in the list the same member would be converted again without end.
    if (!detached) break;
  }
  // Nodes are left in the list here only when a detach failed.
  members->SetDeleteMode(kDeleteModeOwn);
  delete members;
  kwPage* current = GetCurrentPage();
  current->ImageFile() = job.inputPage.fileSpec;
  current->SetPageInFile(job.inputPage.pageIndex);
  // Spacing waits until the words are attached, because it depends on the gaps between them. The
  // first failure ends both loops and becomes the result, with the page still current.
  kwPageLayer* frames = layers_[2];
  for (kwDocObj* f = frames ? frames->Children().First() : nullptr; f && status == kStatusOk; f = f->GetNext()) {
    if (f->GetType() != kDocTypeFrame) continue;
    for (kwDocObj* l = static_cast<kwDocObjParent*>(f)->Children().First(); l && status == kStatusOk; l = l->GetNext())
      if (l->GetType() == kDocTypeLine) status = static_cast<kwDocTextLine*>(l)->MakeSpaces();
  }
  return status;
}

Status kwDocBB::AddSubtree(kwBBO* object) {
  // A skipped object takes its whole subtree with it.
  if (SkipBBO(object)) return kStatusOk;
  // The parent is made before its children: a line becomes currentLine_ here, and the words
  // visited next attach to it.
  Status st = CreateDocObject(object);
  if (IsGraphicBBO(object->GetType()) || !object->HasChildList()) return st;
  for (const kwBBOList::Node* n = object->GetChildren().FirstNode(); n != kwBBOList::EndNode() && st == kStatusOk;
       n = n->forward[0])
    st = AddSubtree(n->object);
  return st;
}

bool kwDocBB::SkipBBO(kwBBO* object) {
  if (!object) return true;
  switch (object->GetType()) {
    case BBO_PAGE: return false;
    case BBO_TEXT_REGION:
      // The tests on content come first; an object that passes them must still pass the area test
      // at the end.
      if (!HasChildOfType(*object, BBO_TEXT_LINE)) return true;
      break;
    case BBO_TEXT_LINE:
      if (!HasChildOfType(*object, BBO_WORD)) return true;
      break;
    case BBO_WORD: {
      auto* result = dynamic_cast<kwWordResult*>(object->FirstKSEntry());
      // The word's text comes from the result, yet character children are required as well.
      if (!result || result->GetString().IsEmpty() || !HasChildOfType(*object, BBO_CHAR)) return true;
      break;
    }
    case BBO_NONE:
    case BBO_CHAR:
    case BBO_BLOB:
    case BBO_NOISE: return true;
    default: break;
  }
  // The limit itself is left out: 4 x 4 = 16 pixels is skipped, 4 x 5 = 20 is converted. A
  // rectangle turned inside out counts as 0 and is skipped too.
  return PositionArea(object->Position()) <= 16;
}

Status kwDocBB::CreateDocObject(kwBBO* object) {
  if (!object) return RecordError(kStatusWrongObject);
  int32_t code = DocTypeOfBBO(object->GetType());
  // A type without a counterpart is no failure, so AddSubtree goes on to its children.
  if (code == kDocTypeNone) return kStatusOk;
  kwDocObj* made = nullptr;
  bool known = true;
  // The type number picks the class and the cast confirms it, so an object whose number and class
  // disagree is refused before its fields are read.
  switch (code) {
    case kDocTypePage:
      if (auto* p = dynamic_cast<kwPageBBO*>(object)) made = new kwPageBB(p); else known = false;
      break;
    case kDocTypeFrame:
      if (auto* r = dynamic_cast<kwRegion*>(object)) made = new kwTxtFrameBB(r); else known = false;
      break;
    case kDocTypeLine:
      if (auto* l = dynamic_cast<kwTextLine*>(object)) made = new kwTxtLineBB(l); else known = false;
      break;
    case kDocTypeWord:
      if (auto* w = dynamic_cast<KW_WORD*>(object)) made = new kwWordBB(w); else known = false;
      break;
    case kDocTypeGraphicLine:
      if (auto* g = dynamic_cast<kwGrLine*>(object)) made = new kwGraphicLineBB(g); else known = false;
      break;
    case kDocTypeImageZone:
      if (auto* r = dynamic_cast<kwRegion*>(object)) made = new kwImageZoneBB(r); else known = false;
      break;
    case kDocTypeColorRect:
      if (auto* b = dynamic_cast<kwGrBlock*>(object)) made = new kwColorRectBB(b); else known = false;
      break;
    default: known = false; break;
  }
  // An object of a class the conversion cannot read is a blackboard it does not know.
  if (!known) return RecordError(kStatusWrongObject);
  if (!made) {
    ConstructionStatus() = kStatusOk;
    return RecordError(kStatusNoMemory);
  }
  // A constructor has no return value, so its status is read before anything points at the new
  // object; a half-made one can then simply be deleted.
  Status st = TakeConstructionStatus();
  if (st != kStatusOk) {
    delete made;
    return st;
  }
  switch (code) {
    case kDocTypePage: {
      auto* page = static_cast<kwPage*>(made);
      // On success the document owns the page; on failure it is still owned here and is deleted.
      st = SetCurrentPage(page);
      if (st != kStatusOk) {
        delete page;
        return st;
      }
      // layers_[0] to layers_[2] hold layers 1 to 3.
      for (int32_t i = 0; i < 3; ++i) layers_[i] = page->GetLayer(i + 1);
      // Save writes the current page only when it is marked as changed.
      page->SetModified(true);
      break;
    }
    // Frame and line become current before they are attached; Forget takes that back if the parent
    // refuses them.
    case kDocTypeFrame: currentFrame_ = static_cast<kwTxtFrame*>(made); break;
    case kDocTypeLine: currentLine_ = static_cast<kwDocTextLine*>(made); break;
    default: break;
  }
  Status attached = AttachToParent(made);
  if (attached != kStatusOk) {
    // Left out of the document: nothing may reach it any more.
    Forget(made);
    DiscardDocObj(made, attached);
  }
  return kStatusOk;
}

Status kwDocBB::AttachToParent(kwDocObj* object) {
  if (!object) return RecordError(kStatusWrongObject);
  kwDocObjParent* parent = nullptr;
  switch (object->GetType()) {
    case kDocTypePage:
      // The page is in no child list: it must already be the current page, and the document is set
      // as its parent directly.
      if (static_cast<kwPage*>(object) != GetCurrentPage()) return RecordError(kStatusWrongObject);
      static_cast<kwPage*>(object)->SetPageNumber(GetPageCount());
      object->SetParent(this);
      return kStatusOk;
    case kDocTypeFrame: parent = layers_[2]; break;
    case kDocTypeLine: parent = currentFrame_; break;
    case kDocTypeWord: parent = currentLine_; break;
    case kDocTypeGraphicLine: parent = layers_[1]; break;
    case kDocTypeImageZone:
    case kDocTypeColorRect: parent = layers_[0]; break;
    default: break;
  }
  // Reached for a type with no place in the page and for a word, line or frame whose container is
  // missing, as after a frame was discarded.
  if (!parent) return RecordError(kStatusWrongObject);
  if (!parent->AppendChild(object)) return RecordError(kStatusLimit);
  return kStatusOk;
}
