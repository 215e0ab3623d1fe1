// PAGE_STRUCTURE_ANALYZER (KS 52): settles a recognized page. In one run on
// the page it fits regions to their lines, breaks lines at wide gaps, makes
// doubtful lines and regions pictures, regroups the text regions into
// paragraphs and columns in reading order, makes quotes typographic, deletes
// emptied regions and gives every exported object its output position.
#pragma once
#include <cstdint>

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/ks.h"
#include "recognizer/framework/pageimages.h"
#include "recognizer/framework/rect.h"
#include "recognizer/layout/structure/analyzer/quotes.h"

class kwPageBBO;
class kwRegion;

constexpr int32_t kPageStructureAnalyzerId = 52;
constexpr int32_t kWordMakerId = 20;
constexpr int32_t kWordMergerId = 23;

// Its parameters.
constexpr int32_t kParamGrLineSnapDistance = 27;
constexpr int32_t kParamLineBreakThreshold = 28;
constexpr int32_t kParamDoIdealizeCoordinates = 51;
constexpr int32_t kParamDoCleanUpFields = 52;
constexpr int32_t kParamDoImageConsolidation = 53;
constexpr int32_t kParamDoLogicalStructure = 54;
constexpr int32_t kParamDoRejectBadTextLine = 55;
constexpr int32_t kParamDoRejectBadTextRegion = 56;
constexpr int32_t kParamDoRejectTextRegionsBounds = 57;
constexpr int32_t kParamDoRenderColorZone = 58;
constexpr int32_t kParamDoRepairGraphicLine = 59;
constexpr int32_t kParamDoSnapTextLines = 60;

// The character-badness limit of region rejection for a job type.
int16_t BadRegionThresholdForJob(int32_t jobType);
// The limit for a page of the job type: a page read from half its lines (a
// standard fax, 98 lines an inch) loses its letters' thin strokes and reads
// every letter with less confidence, so its regions are held to the job
// type's limit or 45, whichever is higher.
int16_t BadRegionThresholdForPage(int32_t jobType, bool halfLines);

class kwPageStructureAnalyzerKS : public kwKS {
 public:
  // Takes WORD_MAKER and WORD_MERGER from the KS cache; 9011 in the
  // construction status when either cannot be had.
  explicit kwPageStructureAnalyzerKS(int32_t id = kPageStructureAnalyzerId);
  ~kwPageStructureAnalyzerKS() override;
  kwPageStructureAnalyzerKS(const kwPageStructureAnalyzerKS&) = delete;
  kwPageStructureAnalyzerKS& operator=(const kwPageStructureAnalyzerKS&) = delete;

  // The page run: 9019 for an object that is not a page or an image without resolution.
  Status RunOnBBO(kwBBO* object) override;
  Status RunOnList(kwBBOList* list) override;
  Status SetParameter(int32_t parameterId, int32_t value) override;

  // The stages; each works on the page the run recorded.
  Status NormalizeRegions();
  Status SnapTextLines();
  Status RejectBadTextLines();
  Status RejectBadTextRegions();
  Status CleanUpFields();
  Status BuildLogicalStructure();
  Status RepairGraphicLines();
  Status RejectTextRegionsBounds();
  Status ConvertQuotes();
  Status RenderColorZones();
  Status ConsolidateImages();
  Status TrimGraphicBlocks();
  Status IdealizeCoordinates();
  Status MakeWorkLists();
  void FillWorkLists();
  void FreeWorkLists();
  // The last steps of the logical structure: the regions of the column lists
  // numbered by the saved boxes, back into textList.
  Status NumberRegionsInReadingOrder(kwBBOList** columnLists, int16_t count);
  void FreeSavedBoxesOnly() { FreeSavedBoxes(); }

  // For the stages and their tests: the page and resolutions of a run.
  void SetPage(kwPageBBO* page, int16_t xResolution, int16_t yResolution);

  kwImageHandle pageImage = 0;
  int16_t xResolution = 0;
  int16_t yResolution = 0;
  int16_t grLineSnap = 15;
  int16_t badRegionThreshold = 35;
  int16_t badWordLimit = 90;
  int16_t textRegionCount = 0;
  int16_t lineBreakThreshold = 20;
  QuoteFontCache quoteFont;
  kwPageBBO* page = nullptr;
  kwBBOList* graphicList = nullptr;
  kwBBOList* graphicBlockList = nullptr;
  kwBBOList* imageList = nullptr;
  kwBBOList* textList = nullptr;
  kwBBOList* otherList = nullptr;
  kwBBOList* colorZoneList = nullptr;
  kwRect* savedRegionBoxes = nullptr;
  kwKS* wordMaker = nullptr;
  kwKS* wordMerger = nullptr;
  uint8_t doCleanUpFields = 1;
  uint8_t doIdealizeCoordinates = 1;
  int16_t doImageConsolidation = 1;
  uint8_t doLogicalStructure = 1;
  uint8_t doRejectBadTextRegion = 1;
  uint8_t doRejectBadTextLine = 1;
  uint8_t doRejectTextRegionsBounds = 1;
  uint8_t doRenderColorZone = 1;
  uint8_t doRepairGraphicLine = 1;
  uint8_t doSnapTextLines = 1;

  // What the last run did, for its tests: the stages entered, by bit (1 << stage).
  uint32_t stagesRun = 0;

 private:
  void FreeSavedBoxes();
  Status RunPage(kwBBO* object);
};

// Bits of stagesRun.
enum PageStructureStage : uint32_t {
  kStageSnap = 1u << 0,
  kStageRejectLines = 1u << 1,
  kStageRejectRegions = 1u << 2,
  kStageCleanUp = 1u << 3,
  kStageLogical = 1u << 4,
  kStageRepairLines = 1u << 5,
  kStageRejectRegionsAgain = 1u << 6,
  kStageRegionBounds = 1u << 7,
  kStageQuotes = 1u << 8,
  kStageColourZones = 1u << 9,
  kStageReRetrieve = 1u << 10,
  kStageConsolidate = 1u << 11,
  kStageTrim = 1u << 12,
  kStageIdealize = 1u << 13,
};

// The name of a stage bit ("SNAP_TEXT_LINES" ...; "START" for 0), none for another value.
const char* PageStructureStageName(uint32_t stage);
// Called once a page's work lists are filled (stage 0) and after each stage
// that ran on it, with the stage's bit and the page as the stage left it
// (none: no calls). Reset with the recognizer's state.
using PageStructureStageTrace = void (*)(uint32_t stage, kwPageBBO& page);
void SetPageStructureStageTrace(PageStructureStageTrace trace);

// PAGE_STRUCTURE_ANALYZER in the factory's maker slot, with
// PAGE_TEXT_REGION_UNLV, REGION_FORMATTER and FORMAT_ANALYZER, which prepare
// regions and lines for formatted output.
// Again after every reset of the recognizer's state.
void RegisterPageStructureKS();
