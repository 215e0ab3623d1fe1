/*
 * Runs the page structure pass: a page's regions are normalized, its children sorted into work
 * lists by type, and a fixed sequence of stages run over them, after which regions without area
 * are deleted and output coordinates worked out. RunOnBBO is the way in and wraps RunPage so that
 * the work lists are freed however the run ends. The stages share the page, the lists and one
 * status, and the first failure stops those that follow. SetParameter sets the switches RunPage
 * reads, so it has to be called before the run it should affect. The makers at the end let this
 * analyzer and three related knowledge sources be created by id.
 */
#include "recognizer/layout/structure/analyzer/pagestructure.h"

#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/driver/recognitionjob.h"
#include "recognizer/framework/page.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/rectset.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/layout/lines/blobretriever.h"
#include "recognizer/layout/structure/analyzer/formatanalyzer.h"
#include "recognizer/layout/structure/analyzer/outputcoords.h"
#include "recognizer/layout/structure/analyzer/psengine.h"
#include "recognizer/layout/structure/analyzer/regionfit.h"
#include "recognizer/layout/structure/analyzer/regionformatter.h"
#include "recognizer/layout/structure/analyzer/textregionunlv.h"
#include "recognizer/layout/structure/objects/region.h"
#include "recognizer/framework/ks.h"

namespace {

// Switches take 0 or 1 only.
Status SetSwitch(uint8_t* field, int32_t value) {
  // A refused value leaves the field as it was.
  if (value != 0 && value != 1) return kStatusWrongObject;
  *field = static_cast<uint8_t>(value);
  return kStatusOk;
}

struct StageTraceState {
  PageStructureStageTrace trace = nullptr;
};

// Declared ahead because it and StageTraceGlobals refer to each other.
void ResetStageTrace();

StageTraceState& StageTraceGlobals() {
  static StageTraceState state;
  // The static initializer registers the reset once, on the first call; the comma expression only
  // supplies a value to store.
  static bool registered = (RegisterStateReset(ResetStageTrace), true);
  (void)registered;
  return state;
}

void ResetStageTrace() { StageTraceGlobals() = StageTraceState(); }

void TraceStage(uint32_t bit, kwPageBBO* page) {
  if (PageStructureStageTrace trace = StageTraceGlobals().trace; trace && page) trace(bit, *page);
}

// An object that is not a region answers false, so the clean-up in RunPage does not delete it.
bool AreaEmpty(kwBBO* o) {
  auto* region = dynamic_cast<kwRegion*>(o);
  return region && (!region->GetArea() || region->GetArea()->GetCount() == 0);
}

}  // namespace

// Takes a single stage value, not the combined bits of stagesRun. Zero is the trace point before
// the first stage, and a value not listed gives null, which the caller has to check for.
const char* PageStructureStageName(uint32_t stage) {
  switch (stage) {
    case 0: return "START";
    case kStageSnap: return "SNAP_TEXT_LINES";
    case kStageRejectLines: return "REJECT_BAD_TEXT_LINE";
    case kStageRejectRegions: return "REJECT_BAD_TEXT_REGION";
    case kStageCleanUp: return "CLEAN_UP_FIELDS";
    case kStageLogical: return "LOGICAL_STRUCTURE";
    case kStageRepairLines: return "REPAIR_GRAPHIC_LINE";
    case kStageRejectRegionsAgain: return "REJECT_BAD_TEXT_REGION (again)";
    case kStageRegionBounds: return "REJECT_TEXT_REGIONS_BOUNDS";
    case kStageQuotes: return "QUOTES";
    case kStageColourZones: return "RENDER_COLOR_ZONE";
    case kStageReRetrieve: return "BLOB_RETRIEVER";
    case kStageConsolidate: return "IMAGE_CONSOLIDATION";
    case kStageTrim: return "TRIM_GRAPHIC_BLOCKS";
    case kStageIdealize: return "IDEALIZE_COORDINATES";
    default: return nullptr;
  }
}

void SetPageStructureStageTrace(PageStructureStageTrace trace) { StageTraceGlobals().trace = trace; }

int16_t BadRegionThresholdForJob(int32_t jobType) {
  switch (jobType) {
    case 1: return 45;
    case 2: return 55;
    case 3: return 70;
    case 4: return 90;
    default: return 35;
  }
}

// Half lines raise the limit to at least 45 and never lower it: the default 35 becomes 45, while
// 70 for job type 3 stays.
int16_t BadRegionThresholdForPage(int32_t jobType, bool halfLines) {
  const int16_t limit = BadRegionThresholdForJob(jobType);
  return halfLines && limit < 45 ? int16_t{45} : limit;
}

kwPageStructureAnalyzerKS::kwPageStructureAnalyzerKS(int32_t id) : kwKS(id) {
  wordMaker = GetKS(kWordMakerId);
  wordMerger = GetKS(kWordMergerId);
  // A constructor cannot return a status, so a missing word maker or merger is recorded here for
  // the creator to check.
  ConstructionStatus() = wordMaker && wordMerger ? kStatusOk : kStatusNoMemory;
}

kwPageStructureAnalyzerKS::~kwPageStructureAnalyzerKS() { FreeWorkLists(); }

Status kwPageStructureAnalyzerKS::SetParameter(int32_t parameterId, int32_t value) {
  switch (parameterId) {
    case kParamGrLineSnapDistance:
      grLineSnap = static_cast<int16_t>(value);
      return kStatusOk;
    case kParamLineBreakThreshold:
      // Tested after narrowing to 16 bits, so 65536 is refused just as 0 is.
      if (static_cast<int16_t>(value) == 0) return kStatusWrongObject;
      lineBreakThreshold = static_cast<int16_t>(value);
      return kStatusOk;
    case kParamDoIdealizeCoordinates: return SetSwitch(&doIdealizeCoordinates, value);
    case kParamDoCleanUpFields: return SetSwitch(&doCleanUpFields, value);
    // Not a plain switch: 0 turns the step off, 1 runs the blob retriever again, and other values
    // run ConsolidateImages.
    case kParamDoImageConsolidation:
      doImageConsolidation = static_cast<int16_t>(value);
      return kStatusOk;
    case kParamDoLogicalStructure: return SetSwitch(&doLogicalStructure, value);
    case kParamDoRejectBadTextLine: return SetSwitch(&doRejectBadTextLine, value);
    case kParamDoRejectBadTextRegion: return SetSwitch(&doRejectBadTextRegion, value);
    case kParamDoRejectTextRegionsBounds: return SetSwitch(&doRejectTextRegionsBounds, value);
    case kParamDoRenderColorZone: return SetSwitch(&doRenderColorZone, value);
    case kParamDoRepairGraphicLine: return SetSwitch(&doRepairGraphicLine, value);
    case kParamDoSnapTextLines: return SetSwitch(&doSnapTextLines, value);
    default: return kwKS::SetParameter(parameterId, value);
  }
}

// A null list counts as nothing to do, and the objects after a failing one are not run.
Status kwPageStructureAnalyzerKS::RunOnList(kwBBOList* list) {
  if (!list) return kStatusOk;
  for (const kwBBOList::Node* x = list->FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0])
    if (Status st = RunOnBBO(x->object); st != kStatusOk) return st;
  return kStatusOk;
}

void kwPageStructureAnalyzerKS::SetPage(kwPageBBO* p, int16_t xr, int16_t yr) {
  page = p;
  xResolution = xr;
  yResolution = yr;
  pageImage = p ? p->GetResolution(kWorkImage) : 0;
}

Status kwPageStructureAnalyzerKS::MakeWorkLists() {
  // Drops the lists of an earlier run before their pointers are overwritten. If an allocation
  // fails below, the lists already made stay in the members until RunOnBBO frees them.
  FreeWorkLists();
  kwBBOList** lists[] = {&graphicList, &graphicBlockList, &imageList, &textList, &otherList, &colorZoneList};
  for (kwBBOList** l : lists)
    if (!(*l = NewWorkList())) return kStatusNoMemory;
  return kStatusOk;
}

// Uses the lists without checking them, so MakeWorkLists must have succeeded. Graphic regions and
// graphic lines share one list, as do unknown regions and noise; other types are left out.
void kwPageStructureAnalyzerKS::FillWorkLists() {
  if (!page) return;
  EachMember(page->GetChildren(), [&](kwBBO* c) {
    switch (c->GetType()) {
      case BBO_UNKNOWN_REGION: case BBO_NOISE: otherList->Add(*c); break;
      case BBO_TEXT_REGION: textList->Add(*c); break;
      case BBO_IMAGE_REGION: imageList->Add(*c); break;
      case BBO_GRAPHIC_REGION: case BBO_GRAPHIC_LINE: graphicList->Add(*c); break;
      case BBO_GRAPHIC_BLOCK: graphicBlockList->Add(*c); break;
      case BBO_COLOR_ZONE: colorZoneList->Add(*c); break;
      default: break;
    }
  });
}

void kwPageStructureAnalyzerKS::FreeSavedBoxes() {
  if (!savedRegionBoxes) return;
  // textRegionCount says how many boxes are destroyed, so it must still match the number
  // constructed when this runs.
  for (int16_t i = 0; i < textRegionCount; ++i) savedRegionBoxes[i].~kwRect();
  PoolFree(savedRegionBoxes);
  savedRegionBoxes = nullptr;
}

// Runs several times in one pass, from MakeWorkLists, RunPage and RunOnBBO, and again from the
// destructor. Clearing each pointer keeps a list from being freed twice.
void kwPageStructureAnalyzerKS::FreeWorkLists() {
  kwBBOList** lists[] = {&graphicList, &graphicBlockList, &imageList, &textList, &otherList, &colorZoneList};
  for (kwBBOList** l : lists) {
    FreeWorkList(*l);
    *l = nullptr;
  }
  FreeSavedBoxes();
}

// Walks a copy of the page's children and only collects what has to move or go, because adding or
// deleting children during the walk would change the list being walked.
Status kwPageStructureAnalyzerKS::NormalizeRegions() {
  kwBBOList* children = NewWorkList();
  kwBBOList* lifted = NewWorkList();
  kwBBOList* liftedLines = NewWorkList();
  kwBBOList* doomed = NewWorkList();
  Status st = children && lifted && liftedLines && doomed ? kStatusOk : kStatusNoMemory;
  if (st == kStatusOk) EachMember(page->GetChildren(), [&](kwBBO* c) { children->Add(*c); });
  for (const kwBBOList::Node* x = st == kStatusOk ? children->FirstNode() : kwBBOList::EndNode();
       x != kwBBOList::EndNode() && st == kStatusOk; x = x->forward[0]) {
    kwBBO* c = x->object;
    auto* region = dynamic_cast<kwRegion*>(c);
    if (!region) continue;
    // A text region with no children has no lines to offer, so it is kept as an image region.
    if (c->GetType() == BBO_TEXT_REGION && c->GetChildren().Count() == 0) {
      c->SetType(BBO_IMAGE_REGION);
      continue;
    }
    if (c->GetType() != BBO_TEXT_REGION && c->GetType() != BBO_GRAPHIC_REGION) continue;
    bool changed = false, hasLines = false;
    st = SortOutRegionChildren(*region, *lifted, *liftedLines, &changed, &hasLines);
    // A region goes only if sorting out changed it and left it without lines; an unchanged one
    // stays even when it has none.
    if (st == kStatusOk && changed && !hasLines) doomed->Add(*c);
  }
  // The page gains and loses children only when every region was sorted out. Type changes made in
  // the loop remain even after a failure.
  if (st == kStatusOk) {
    EachMember(*doomed, [&](kwBBO* c) { TheBlackboard().DeleteChild(c, page); });
    EachMember(*lifted, [&](kwBBO* c) { TheBlackboard().AddChild(c, page); });
    EachMember(*liftedLines, [&](kwBBO* c) { TheBlackboard().AddChild(c, page); });
  }
  FreeWorkList(children);
  FreeWorkList(lifted);
  FreeWorkList(liftedLines);
  FreeWorkList(doomed);
  return st;
}

Status kwPageStructureAnalyzerKS::ConvertQuotes() {
  // Reset once per page, then handed to each text region in list order.
  quoteFont.Reset();
  EachMember(*textList, [&](kwBBO* r) { ConvertQuotesUnder(*r, quoteFont); });
  return kStatusOk;
}

Status kwPageStructureAnalyzerKS::IdealizeCoordinates() {
  // The leading :: is needed: without it the name would find this member function instead of the
  // free one.
  return ::IdealizeCoordinates(*page, *page, xResolution, yResolution);
}

Status kwPageStructureAnalyzerKS::RunOnBBO(kwBBO* object) {
  stagesRun = 0;
  Status st = RunPage(object);
  FreeWorkLists();
  return st;
}

Status kwPageStructureAnalyzerKS::RunPage(kwBBO* object) {
  auto* p = object && object->GetType() == BBO_PAGE ? dynamic_cast<kwPageBBO*>(object) : nullptr;
  if (!p) return kStatusWrongObject;
  // Resolutions are divisors when output coordinates are worked out, so a page without them is
  // refused before anything is changed.
  if (p->XResolution() == 0 || p->YResolution() == 0) return kStatusWrongObject;
  SetPage(p, p->XResolution(), p->YResolution());
  // Has to come before the work lists are filled, since it retypes, deletes and adds children of
  // the page.
  Status st = NormalizeRegions();
  if (st != kStatusOk) return st;
  if ((st = MakeWorkLists()) != kStatusOk) return st;
  FillWorkLists();
  TraceStage(0, page);
  // The bit is set before the stage runs, so stagesRun also shows a stage that failed, while the
  // trace is called only after success. The condition is evaluated by the caller even after a
  // failure, so the lists whose counts are tested must still exist.
  auto stage = [&](bool when, uint32_t bit, Status (kwPageStructureAnalyzerKS::*run)()) {
    if (st != kStatusOk || !when) return;
    stagesRun |= bit;
    st = (this->*run)();
    if (st == kStatusOk) TraceStage(bit, page);
  };
  stage(doSnapTextLines, kStageSnap, &kwPageStructureAnalyzerKS::SnapTextLines);
  stage(doRejectBadTextLine, kStageRejectLines, &kwPageStructureAnalyzerKS::RejectBadTextLines);
  // Set once here and still in force when the same rejection runs again after the logical
  // structure stage.
  if (st == kStatusOk && doRejectBadTextRegion) badRegionThreshold =
        BadRegionThresholdForPage(RecognitionJobGlobals().jobType, RecognitionJobGlobals().halfLines);
  stage(doRejectBadTextRegion, kStageRejectRegions, &kwPageStructureAnalyzerKS::RejectBadTextRegions);
  stage(doCleanUpFields && textList->Count() >= 2, kStageCleanUp, &kwPageStructureAnalyzerKS::CleanUpFields);
  stage(doLogicalStructure && textList->Count() >= 2, kStageLogical, &kwPageStructureAnalyzerKS::BuildLogicalStructure);
  stage(doRepairGraphicLine && graphicList->Count() > 0, kStageRepairLines,
        &kwPageStructureAnalyzerKS::RepairGraphicLines);
  // Depends on the two switches only, so it also runs when fewer than two text regions kept
  // BuildLogicalStructure from running.
  stage(doLogicalStructure && doRejectBadTextRegion, kStageRejectRegionsAgain,
        &kwPageStructureAnalyzerKS::RejectBadTextRegions);
  stage(doRejectTextRegionsBounds && graphicBlockList->Count() > 0, kStageRegionBounds,
        &kwPageStructureAnalyzerKS::RejectTextRegionsBounds);
  stage(true, kStageQuotes, &kwPageStructureAnalyzerKS::ConvertQuotes);
  stage(doRenderColorZone && colorZoneList->Count() > 0, kStageColourZones, &kwPageStructureAnalyzerKS::RenderColorZones);
  if (st == kStatusOk && doImageConsolidation != 0 && imageList->Count() >= 2) {
    if (doImageConsolidation == 1) {
      stagesRun |= kStageReRetrieve;
      kwKS* retriever = GetKS(kBlobRetrieverId);
      // Returning directly is fine for the work lists, since RunOnBBO frees them after RunPage.
      if (!retriever) return kStatusNoMemory;
      if ((st = retriever->RunOnBBO(page)) != kStatusOk) return st;
      TraceStage(kStageReRetrieve, page);
      // The retriever has worked on the page itself, so the image and graphic lists are rebuilt
      // from its current children. The other lists are kept as they are.
      EmptyWorkList(*imageList);
      EmptyWorkList(*graphicList);
      EachMember(page->GetChildren(), [&](kwBBO* c) {
        if (c->GetType() == BBO_IMAGE_REGION) imageList->Add(*c);
        if (c->GetType() == BBO_GRAPHIC_REGION || c->GetType() == BBO_GRAPHIC_LINE) graphicList->Add(*c);
      });
    } else {
      stage(true, kStageConsolidate, &kwPageStructureAnalyzerKS::ConsolidateImages);
    }
  }
  // Comes after consolidation so that the trimming sees the refreshed image list.
  stage(graphicBlockList->Count() > 0 && imageList->Count() > 0, kStageTrim, &kwPageStructureAnalyzerKS::TrimGraphicBlocks);
  if (st != kStatusOk) return st;
  // Freed before the deletions below, so that no work list is left holding a deleted region.
  FreeWorkLists();
  // Regions left without ground go before coordinates are worked out.
  kwBBOList* empty = NewWorkList();
  if (!empty) return kStatusNoMemory;
  // Collected first and deleted afterwards, so the child list does not change during the walk. The
  // range test relies on the region types being consecutive in the enumeration.
  EachMember(page->GetChildren(), [&](kwBBO* c) {
    if (c->GetType() >= BBO_UNKNOWN_REGION && c->GetType() <= BBO_GRAPHIC_REGION && AreaEmpty(c)) empty->Add(*c);
  });
  EachMember(*empty, [&](kwBBO* c) { TheBlackboard().DeleteChild(c, page); });
  FreeWorkList(empty);
  if (doIdealizeCoordinates) {
    // As in the stage helper, the bit is set even if the step then fails, and the trace follows
    // only on success.
    stagesRun |= kStageIdealize;
    if ((st = IdealizeCoordinates()) == kStatusOk) TraceStage(kStageIdealize, page);
    return st;
  }
  return kStatusOk;
}

namespace {

// The makers share one signature so that they can be registered as plain function pointers, and
// each builds its object in the pool it is given.
kwKS* MakeAnalyzer(int32_t id, Pool* pool) { return new (pool) kwPageStructureAnalyzerKS(id); }
kwKS* MakeRegionFormatter(int32_t id, Pool* pool) { return new (pool) kwRegionFormatterKS(id); }
kwKS* MakeFormatAnalyzer(int32_t id, Pool* pool) { return new (pool) kwFormatAnalyzerKS(id); }
kwKS* MakeTextRegionUNLV(int32_t id, Pool* pool) { return new (pool) kwTextRegionUNLVKS(id); }

}  // namespace

// Only records the makers; nothing is constructed here. Constructing an analyzer looks up the word
// maker and word merger through GetKS, so those two must be obtainable by then.
void RegisterPageStructureKS() {
  RegisterKSMaker(kPageStructureAnalyzerId, MakeAnalyzer);
  RegisterKSMaker(kRegionFormatterId, MakeRegionFormatter);
  RegisterKSMaker(kFormatAnalyzerId, MakeFormatAnalyzer);
  RegisterKSMaker(kTextRegionUNLVId, MakeTextRegionUNLV);
}
