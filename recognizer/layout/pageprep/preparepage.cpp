#include "recognizer/layout/pageprep/preparepage.h"

#include <cstdio>
#include <cstring>

#include "recognizer/framework/areaops.h"
#include "recognizer/framework/driver/recognitionjob.h"
#include "recognizer/framework/errorlog.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/framework/userstop.h"
#include "recognizer/framework/wrap16.h"
#include "recognizer/image/binarizer.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/bitmaptransforms.h"
#include "recognizer/image/colorgeometry.h"
#include "recognizer/image/colorrefiner.h"
#include "recognizer/image/imagewriter.h"
#include "recognizer/image/inputrequest.h"
#include "recognizer/image/pagebinarize.h"
#include "recognizer/image/pagereduction.h"
#include "recognizer/layout/pageprep/deskewer.h"
#include "recognizer/layout/pageprep/prepdebug.h"
#include "recognizer/layout/pageprep/preparework.h"
#include "recognizer/layout/pageprep/skewdetector.h"
#include "recognizer/layout/pageprep/colour/coloranalysis.h"
#include "recognizer/layout/pageprep/coloranalyzer.h"

namespace {

// The sample area of a mono colour and of the background, in square millimetres.
constexpr int32_t kFixedSampleLimit = 650;
// A slant this large (tenths of a degree) or more is never deskewed.
constexpr int32_t kDeskewCeiling = 450;

void ResetPrepState() { PagePrepGlobals() = PagePrepState(); }

kwRect BoundsOf(BitmapHandle image) {
  kwBitmapInfo info;
  if (BGetInfo(image, &info) != kStatusOk) return kwRect();
  return info.rect;
}

Pool* WorkPool() { return PoolGlobals().ksPool; }

// The page's background and cluster lists as a run starts: white, none.
void ResetColourResults() {
  ColorAnalysisData& a = TheColorAnalysis();
  a.background.SetAll(255);
  a.backgroundPacked = a.background.ToColorValue();
  // A page that no region finder ran on leaves its lists: they go here, once.
  PoolDelete(a.backgroundArea);
  a.backgroundArea = nullptr;
  FreeColorClusterList(&a.plainClusters);
  FreeColorClusterList(&a.twoColourClusters);
  FreeColorClusterList(&a.inkClusters);
}

// The colour refiner measures every cluster on the rectangles of its area
// field, in page pixels, and frees nothing: for its run the clusters carry
// their sample zones there, and their areas (raster cells) wait in a side
// table. A cluster is marked with its place in the table (rangeHigh
// kParkedMark, rangeLow the place), which the refiner does not touch.
constexpr int16_t kParkedMark = -32000;

struct ParkedAreas {
  kwRectSet** areas = nullptr;
  int32_t count = 0;
};

Status ParkClusterAreas(ParkedAreas* parked) {
  ColorAnalysisData& a = TheColorAnalysis();
  int32_t n = 0;
  for (ColorCluster* list : {a.plainClusters, a.twoColourClusters, a.inkClusters})
    for (ColorCluster* c = list; c; c = c->next) ++n;
  parked->areas = static_cast<kwRectSet**>(PoolAlloc(sizeof(kwRectSet*) * static_cast<size_t>(n + 1), 0, WorkPool()));
  if (!parked->areas) return RecordError(kStatusNoMemory);
  for (ColorCluster* list : {a.plainClusters, a.twoColourClusters, a.inkClusters})
    for (ColorCluster* c = list; c; c = c->next) {
      parked->areas[parked->count] = c->area;
      c->area = c->sampleZone;
      c->sampleZone = nullptr;
      c->rangeLow = static_cast<int16_t>(parked->count++);
      c->rangeHigh = kParkedMark;
    }
  return kStatusOk;
}

// Every cluster gets its area back and keeps what it was measured on as its
// sample zone; clusters the refiner made hold no cell area and get none; the
// areas of clusters it deleted are freed.
void RestoreClusterAreas(ParkedAreas* parked) {
  if (!parked->areas) return;
  ColorAnalysisData& a = TheColorAnalysis();
  for (ColorCluster* list : {a.plainClusters, a.twoColourClusters, a.inkClusters})
    for (ColorCluster* c = list; c; c = c->next) {
      kwRectSet* measured = c->area;
      c->area = nullptr;
      if (c->rangeHigh == kParkedMark && c->rangeLow >= 0 && c->rangeLow < parked->count) {
        c->area = parked->areas[c->rangeLow];
        parked->areas[c->rangeLow] = nullptr;
        c->rangeLow = c->rangeHigh = 0;
      }
      PoolDelete(c->sampleZone);
      c->sampleZone = measured;
    }
  for (int32_t i = 0; i < parked->count; ++i) PoolDelete(parked->areas[i]);
  PoolFree(parked->areas);
  *parked = ParkedAreas();
}

// Measured colours (byte scale) this close in every channel are one paper
// (a shadow or the scanner's light falling off darkens it across the page)
// or one ink to the region finder.
constexpr int32_t kSamePaper = 64;
constexpr int32_t kSameInk = 40;

// Text-colour clusters whose measured paper and ink agree are the same text:
// the tile statistics split it where a tile holds only a sliver of ink (the
// cells blend ink into paper, and JPEG noise tints the blend), and every
// such class would cut the page's text into a region of its own and make
// the page coloured for the region finder. Each such cluster gives its
// area to the first one it matches, the larger one's colours kept.
Status JoinMatchingTextClusters() {
  ColorAnalysisData& a = TheColorAnalysis();
  for (ColorCluster* p = a.twoColourClusters; p; p = p->next) {
    if (p->classId < 0 || !p->area) continue;
    for (ColorCluster* c = p->next; c;) {
      ColorCluster* next = c->next;
      if (c->classId >= 0 && c->area && ColorMaxDifference(p->first, c->first) <= kSamePaper &&
          ColorMaxDifference(p->second, c->second) <= kSameInk) {
        if (c->area->SummedArea() > p->area->SummedArea()) {
          p->first = c->first;
          p->second = c->second;
          p->middle = c->middle;
        }
        Status st = AreaUnite(p->area, *c->area, nullptr);
        if (st != kStatusOk) return st;
        UnlinkColorCluster(&a.twoColourClusters, c);
        PoolDelete(c);
      }
      c = next;
    }
  }
  return kStatusOk;
}

int32_t JobType() { return RecognitionJobGlobals().jobType; }

// A debug file written whole under a temporary name, then put in place.
class DebugFile {
 public:
  explicit DebugFile(const std::string& path) : path_(path), part_(path + ".part") {
    file_ = std::fopen(part_.c_str(), "wb");
  }
  ~DebugFile() {
    if (file_) std::fclose(file_);
    if (!done_) std::remove(part_.c_str());
  }
  std::FILE* get() const { return file_; }
  bool Commit() {
    std::FILE* f = file_;
    file_ = nullptr;
    if (std::fclose(f) != 0) return false;
    done_ = std::rename(part_.c_str(), path_.c_str()) == 0;
    return done_;
  }

 private:
  std::string path_, part_;
  std::FILE* file_ = nullptr;
  bool done_ = false;
};

bool PutInt16(std::FILE* f, int16_t v) {
  uint8_t b[2] = {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>((static_cast<uint16_t>(v) >> 8) & 0xFF)};
  return std::fwrite(b, 1, 2, f) == 2;
}

}  // namespace

PagePrepState& PagePrepGlobals() {
  static PagePrepState state;
  static bool registered = (RegisterStateReset(ResetPrepState), true);
  (void)registered;
  return state;
}

void ResetPagePrepState() { ResetPrepState(); }

int32_t DeskewLimit(int32_t threshold, int32_t jobType) {
  if (threshold == 999) return jobType >= 0 && jobType <= 4 ? jobType + 2 : 0;
  if (threshold == 0) return 1000;
  return threshold;
}

bool ShouldDeskew(int32_t limit, bool measured, const kwSlope& slant) {
  if (limit == 0 || limit >= kDeskewCeiling || !measured) return false;
  char text[32];
  int32_t degrees = 0, tenths = 0;
  slant.FormatDegrees(text, sizeof text, &degrees, &tenths);
  return limit < 10 * degrees + tenths;
}

void RescaleLineStatistics(kwRasterStatistics* s, int32_t oldFactor, int32_t newFactor) {
  if (newFactor <= 0) return;
  int32_t c = (newFactor + 2 * oldFactor) / (2 * newFactor);
  for (int32_t i = 0; i < 8; ++i) s->lines[i] = Wrap16(s->lines[i] * c);
}

KW_PreparingPage::KW_PreparingPage() : kwKS(kPreparePageKS) { PagePrepGlobals().charsPerRegion = 100; }

KW_PreparingPage::~KW_PreparingPage() { FreeWork(); }

Status KW_PreparingPage::SetParameter(int32_t parameterId, int32_t value) {
  switch (parameterId) {
    case kParamCharsPerRegion:
      // The sample search divides by it: below 1 it is 1.
      PagePrepGlobals().charsPerRegion = value < 1 ? 1 : value;
      return kStatusOk;
    case kParamDeskewThreshold:
      deskewThreshold = value;
      return kStatusOk;
    case kParamBwThreshLevel:
      bwThreshLevel = static_cast<int16_t>(value < -254 || value > 254 ? 0 : value);
      return kStatusOk;
    case kParamProcessColor:
      processColor = Wrap16(value);
      return kStatusOk;
    case kParamSaveProcImage:
      saveProcImage = value != 0;
      return kStatusOk;
    case kParamSaveDistrFunc:
      saveDistrFunc = value != 0;
      return kStatusOk;
    default:
      return kwKS::SetParameter(parameterId, value);
  }
}

Status KW_PreparingPage::FreeWork() {
  delete skewDetector;
  skewDetector = nullptr;
  delete work;
  work = nullptr;
  workingRaster = nullptr;
  return kStatusOk;
}

Status KW_PreparingPage::RunOnBBO(kwBBO* bbo) {
  auto* page = dynamic_cast<kwPageBBO*>(bbo);
  if (!page) return RecordError(kStatusWrongObject);
  page_ = page;
  finished_ = false;
  Status status = Run(page);
  if (status != kStatusOk) {
    // Images of this run that the page did not take go with the run.
    const kwImageHandle kept = page->GetResolution(kWorkImage);
    for (BitmapHandle* h : {&reducedImage, &orientedImage, &deskewedImage})
      if (*h > 0 && *h != kept) ReplaceImage(h);
  }
  FreeWork();
  page_ = nullptr;
  return status;
}

Status KW_PreparingPage::AfterMeasure(kwPageBBO* page, Status measured, bool* finished) {
  *finished = false;
  if (measured == kStatusOk) return kStatusOk;
  if (measured != kStatusNothingToMeasure) return measured;
  // Nothing to measure: the page is finished as it stands.
  *finished = true;
  return Finish(page);
}

// Frees an image that a later one replaces; a failed free is the result.
Status KW_PreparingPage::ReplaceImage(BitmapHandle* image) {
  if (*image <= 0) return kStatusOk;
  Status s = BFree(*image);
  *image = -1;
  return s;
}

Status KW_PreparingPage::Run(kwPageBBO* page) {
  deskewedImage = orientedImage = reducedImage = -1;
  delete skewDetector;
  skewDetector = nullptr;
  ResetColourResults();
  const int32_t jobType = JobType();
  deskewLimit = DeskewLimit(deskewThreshold, jobType);

  char folder[kHostPathChars];
  if (saveDistrFunc || saveProcImage) PrepDebugFolder(folder, sizeof folder);

  delete work;
  work = new kwPrepareWork();
  if (!work) return RecordError(kStatusNoMemory);
  deskewed = false;
  orientationCode = 0;
  deskewSlope = kwSlope();
  coarseReduction = jobType == 3 || jobType == 4;
  PagePrepState& g = PagePrepGlobals();
  if (jobType == 3) g.sampleRegions = 2;
  else if (jobType == 2) g.sampleRegions = 3;
  else if (jobType == 0 || jobType == 1) g.sampleRegions = 4;
  g.colourSampleLimit = jobType == 4 ? 650 : (jobType == 0 ? 2600 : 1450);

  inputImage = page->GetResolution(kWorkImage);
  currentImage = inputImage;
  kwBitmapInfo info;
  Status status = BGetInfo(inputImage, &info);
  if (status != kStatusOk) return status;
  page->Position() = info.rect;
  inputBottom = info.rect.bottom;
  inputRight = info.rect.right;
  depth = info.depth;
  bilevel = depth == 1;
  const char* name = BGetFileName(inputImage);
  std::snprintf(imageFileName, sizeof imageFileName, "%s", name ? name : "");

  if (!bilevel) {
    palette = BGetPalette(inputImage);
    BitmapHandle made = -1;
    status = PrepareGreyOrColour(page, &made);
    if (made > 0) currentImage = made;
    if (status == kStatusOk && !finished_ && made > 0) status = OrientGreyOrColour(page, &made);
    if (status == kStatusOk && !finished_) status = Finish(page);
    return status;
  }

  kwPageReduction reduction;
  status = ReduceHighResolutionPage(&reduction, inputImage, &reducedImage);
  reduction.FreeBuffers();
  if (status != kStatusOk) {
    // A reduced page that a stop left half made goes.
    ReplaceImage(&reducedImage);
    return status;
  }
  if (reducedImage > 0) {
    page->Position() = BoundsOf(reducedImage);
    currentImage = reducedImage;
    UpdateJobStatus(reducedImage);
  }

  if (CheckUserStop(true)) return kStatusUserStop;

  bool finished = false;
  status = AfterMeasure(page, LoadAndMeasure(page, currentImage), &finished);
  if (status != kStatusOk || finished) return status;

  BitmapHandle oriented = -1;
  status = ChooseOrientation(currentImage, &oriented);
  if (status != kStatusOk) return status;
  if (oriented > 0) {
    orientedImage = oriented;
    status = ReplaceImage(&reducedImage);
    if (status != kStatusOk) return status;
    page->Position() = BoundsOf(orientedImage);
    currentImage = orientedImage;
    status = AfterMeasure(page, LoadAndMeasure(page, currentImage), &finished);
    if (status != kStatusOk || finished) return status;
  }

  if (CheckUserStop(true)) return kStatusUserStop;

  if (skewDetector && ShouldDeskew(deskewLimit, skewDetector->valid, skewDetector->slope)) {
    deskewSlope = skewDetector->slope;
    kwDeskewer* deskewer = new kwDeskewer(currentImage, deskewSlope);
    if (!deskewer) return RecordError(kStatusNoMemory);
    if (deskewer->status != kStatusOk) {
      status = deskewer->status;
      delete deskewer;
      return status;
    }
    deskewer->Run();
    status = deskewer->status;
    BitmapHandle made = deskewer->target;
    delete deskewer;
    if (status != kStatusOk) {
      if (made > 0) BFree(made);
      return status;
    }
    deskewedImage = made;
    deskewed = true;
    UpdateJobStatus(deskewedImage);
    status = ReplaceImage(&reducedImage);
    if (status == kStatusOk) status = ReplaceImage(&orientedImage);
    currentImage = deskewedImage;
    if (status != kStatusOk) return status;
    page->Position() = BoundsOf(deskewedImage);
    status = AfterMeasure(page, LoadAndMeasure(page, currentImage), &finished);
    if (status != kStatusOk || finished) return status;
  }
  return Finish(page);
}

Status KW_PreparingPage::LoadAndMeasure(kwPageBBO* page, BitmapHandle image) {
  Status status = work->Build(page, image, true, true);
  workingRaster = page->BlackRaster();
  if (status != kStatusOk) return status;
  delete skewDetector;
  skewDetector = new kwSkewDetector(workingRaster);
  if (!skewDetector) return RecordError(kStatusNoMemory);
  if (skewDetector->status != kStatusOk) return skewDetector->status;
  status = skewDetector->Measure(0);
  if (status == kStatusOk) page->Slant() = skewDetector->slope;
  return status;
}

Status KW_PreparingPage::PrepareGreyOrColour(kwPageBBO* page, BitmapHandle* out) {
  *out = -1;
  greyPalette = palette != nullptr;
  if (palette)
    for (int32_t i = 0; i < palette->count && greyPalette; ++i)
      greyPalette = palette->rgb[i][0] == palette->rgb[i][1] && palette->rgb[i][1] == palette->rgb[i][2];

  Status status = kStatusOk;
  if (greyPalette) {
    page->SetGreyPage(true);
    status = BinarizePageImage(inputImage, out, true, bwThreshLevel);
  } else {
    status = work->Build(page, inputImage, false, coarseReduction);
    kwPageRaster* colour = page->ColourRaster();
    if (status == kStatusOk && saveDistrFunc) {
      char folder[kHostPathChars];
      status = PrepDebugFolder(folder, sizeof folder) ? WriteRasterTables(folder, false) : kStatusDebugFile;
    }
    if (status != kStatusOk) {
      page->SetColourRaster(nullptr);
      return status;
    }
    kwColorAnalyzer* analyzer = new (WorkPool()) kwColorAnalyzer(colour);
    if (!analyzer) {
      page->SetColourRaster(nullptr);
      return RecordError(kStatusNoMemory);
    }
    kwBinarizer* binarizer = nullptr;
    // Every way out of the colour pass frees what it made.
    auto done = [&](Status result) {
      delete binarizer;
      delete analyzer;
      page->SetColourRaster(nullptr);
      return result;
    };
    status = analyzer->Run();
    if (status != kStatusOk) return done(status);

    ColorAnalysisData& a = TheColorAnalysis();
    ExpandColorTriple(analyzer->GetBackgroundColor(), &a.background);
    a.backgroundPacked = a.background.ToColorValue();

    PagePrepState& g = PagePrepGlobals();
    status = analyzer->SampleColourArea(analyzer->GetBackgroundColor(), kFixedSampleLimit, &a.backgroundArea);
    if (status == kStatusOk && a.backgroundArea) status = colour->ScaleRectSet(*a.backgroundArea);
    for (ColorCluster* c = a.twoColourClusters; c && status == kStatusOk; c = c->next) {
      if (c->classId < 0) continue;
      PoolDelete(c->sampleZone);
      c->sampleZone = nullptr;
      status = analyzer->SampleClassArea(c->classId, g.colourSampleLimit, &c->sampleZone);
      if (status == kStatusOk && c->sampleZone) status = colour->ScaleRectSet(*c->sampleZone);
    }
    for (ColorCluster* c = a.plainClusters; c && status == kStatusOk; c = c->next) {
      PoolDelete(c->sampleZone);
      c->sampleZone = nullptr;
      status = analyzer->SampleColourArea(c->seedA, kFixedSampleLimit, &c->sampleZone);
      if (status == kStatusOk && c->sampleZone) status = colour->ScaleRectSet(*c->sampleZone);
    }
    if (status != kStatusOk) return done(status);

    if (a.twoColourClusters) {
      kwColorRefiner* refiner = new (WorkPool()) kwColorRefiner();
      if (!refiner) return done(RecordError(kStatusNoMemory));
      ParkedAreas parked;
      status = ParkClusterAreas(&parked);
      if (status == kStatusOk) status = BLock(inputImage, false);
      if (status == kStatusOk) {
        refiner->SetImage(inputImage);
        status = refiner->Run();
        BUnlock(inputImage);
      }
      RestoreClusterAreas(&parked);
      delete refiner;
      if (status != kStatusOk) return done(status);
    }

    binarizer = new (WorkPool()) kwBinarizer(inputImage, colour);
    if (!binarizer) return done(RecordError(kStatusNoMemory));
    if (binarizer->status != kStatusOk) return done(binarizer->status);
    if (processColor == 0) {
      binarizer->SetPagePalette(palette);
      status = binarizer->BinarizeByClusters(out);
    } else {
      status = binarizer->MakeBilevel(out, bwThreshLevel);
    }
    // The region finder reads the cluster areas in page pixels, whichever
    // way the page was binarized (left in raster cells, they put every
    // zone and region in the page's top left corner and its text was lost).
    if (status == kStatusOk) status = ScaleClusterAreas(*colour, a.plainClusters);
    if (status == kStatusOk) status = ScaleClusterAreas(*colour, a.twoColourClusters);
    if (status == kStatusOk) status = ScaleClusterAreas(*colour, a.inkClusters);
    if (status == kStatusOk) status = JoinMatchingTextClusters();
    status = done(status);
  }
  if (status != kStatusOk) {
    // A copy that a failure or stop left half made goes.
    if (*out > 0) BFree(*out);
    *out = -1;
    return status;
  }

  if (*out > 0) {
    currentImage = *out;
    page->SetResolution(*out, kWorkImage);
    // A page with nothing to measure is finished there.
    status = AfterMeasure(page, LoadAndMeasure(page, *out), &finished_);
  }
  return status;
}

Status KW_PreparingPage::OrientGreyOrColour(kwPageBBO* page, BitmapHandle* made) {
  BitmapHandle oriented = -1;
  Status status = ChooseOrientation(*made, &oriented);
  if (status != kStatusOk || oriented <= 0) return status;
  // The 1-bit image only showed the way: the colour analysis, its zones and
  // the composed image need the page itself upright. A half turn is made on
  // a copy of the scanned image, which stays as it was scanned.
  if (oriented != *made) BFree(oriented);
  BFree(*made);
  *made = -1;
  currentImage = inputImage;
  BitmapHandle turned = -1;
  if (orientationCode == 1) {
    status = BRotate90(inputImage, &turned);
  } else if (orientationCode == 2) {
    status = BRotate270(inputImage, &turned);
  } else {
    status = BMakeDerivedHandle(inputImage, true, &turned);
    if (status == kStatusOk) status = BRotate180(turned);
  }
  if (status != kStatusOk) {
    if (turned > 0) BFree(turned);
    page->SetResolution(inputImage, kWorkImage);
    return status;
  }
  inputImage = currentImage = turned;
  page->SetResolution(turned, kScannedImage);
  page->SetResolution(turned, kWorkImage);
  UpdateJobStatus(turned);
  kwBitmapInfo info;
  status = BGetInfo(turned, &info);
  if (status != kStatusOk) return status;
  page->Position() = info.rect;
  inputBottom = info.rect.bottom;
  inputRight = info.rect.right;
  palette = BGetPalette(turned);
  // The colour results of the page as it lay go; the pass makes them again.
  ResetColourResults();
  status = PrepareGreyOrColour(page, made);
  if (*made > 0) currentImage = *made;
  return status;
}

Status KW_PreparingPage::Finish(kwPageBBO* page) {
  if (workingRaster && work &&
      ChooseReductionFactor(workingRaster->yResolution, coarseReduction) != workingRaster->factor) {
    int32_t oldFactor = workingRaster->factor;
    SavePageStatistics();
    Status status = work->Build(page, currentImage, true, coarseReduction);
    workingRaster = page->BlackRaster();
    if (status != kStatusOk) return status;
    RestorePageStatistics(oldFactor, workingRaster->factor);
  }
  if (saveDistrFunc && workingRaster) {
    char folder[kHostPathChars];
    Status status = PrepDebugFolder(folder, sizeof folder) ? WriteRasterTables(folder, true) : kStatusDebugFile;
    if (status != kStatusOk) return status;
  }
  if (saveProcImage && currentImage != inputImage) {
    Status status = SaveProcessedImage();
    if (status != kStatusOk) return status;
  }
  if (currentImage != inputImage) page->SetResolution(currentImage, kWorkImage);
  kwRect bounds = BoundsOf(currentImage);
  page->Position() = bounds;
  page->Transform().Set(!bilevel, deskewed, orientationCode, inputBottom, inputRight, bounds, deskewSlope);
  page->Transform().SetSkew(page->Slant());
  return kStatusOk;
}

Status KW_PreparingPage::SavePageStatistics() {
  if (workingRaster) savedStatistics = workingRaster->statistics;
  return kStatusOk;
}

Status KW_PreparingPage::RestorePageStatistics(int32_t oldFactor, int32_t newFactor) {
  if (!workingRaster) return kStatusOk;
  RescaleLineStatistics(&savedStatistics, oldFactor, newFactor);
  workingRaster->statistics = savedStatistics;
  return kStatusOk;
}

Status KW_PreparingPage::WriteRasterTables(const char* folder, bool black) {
  kwPageRaster* raster = black ? workingRaster : (page_ ? page_->ColourRaster() : nullptr);
  char stem[256];
  if (!raster || !RasterTablesStem(imageFileName, stem, sizeof stem)) return RecordError(kStatusDebugFile);
  std::string path = std::string(folder) + "/" + stem + (black ? ".blw" : ".clr");
  DebugFile file(path);
  if (!file.get()) return RecordError(kStatusDebugFile);
  kwSlope slope = skewDetector ? skewDetector->slope : kwSlope();
  if (!PutInt16(file.get(), slope.run) || !PutInt16(file.get(), slope.rise)) return RecordError(kStatusDebugFile);
  if (raster->WriteTo(file.get()) != kStatusOk || !file.Commit()) return RecordError(kStatusDebugFile);
  return kStatusOk;
}

Status KW_PreparingPage::SaveProcessedImage() {
  char folder[kHostPathChars], stem[256];
  if (!PrepDebugFolder(folder, sizeof folder) || !ProcessedImageStem(imageFileName, stem, sizeof stem))
    return RecordError(kStatusDebugFile);
  std::string path = std::string(folder) + "/" + stem + ".tif";
  kwInputImageRequest request;
  if (path.size() >= sizeof request.path) return RecordError(kStatusWrongObject);
  std::memcpy(request.path, path.c_str(), path.size() + 1);
  request.bitmap = currentImage;
  return WriteImageFile(request);
}

namespace {

kwKS* MakePreparePage(int32_t, Pool* pool) { return new (pool) KW_PreparingPage(); }

}  // namespace

bool RegisterPreparePageKS() { return RegisterKSMaker(kPreparePageKS, MakePreparePage); }
