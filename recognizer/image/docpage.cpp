// Pages and page layers.
#include "recognizer/image/docpage.h"

#include <cstdio>
#include <cstring>

#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/messages.h"
#include "recognizer/framework/object.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/doc.h"
#include "recognizer/image/doctext.h"
#include "recognizer/image/imageinput.h"
#include "recognizer/image/mappedfile.h"

namespace {

// Adapts OpenInputImage, which takes a reference, to the pointer form of kwPageImageOpener, so
// OpenPageImage can call either opener the same way.
Status InputImageOpener(kwInputImageRequest* request) { return OpenInputImage(*request); }

struct PageState {
  kwPageImageOpener opener = nullptr;
};
void ResetPageState();
PageState& PageGlobals() {
  static PageState state;
  // Runs once, on the first call, so the reset is registered before a caller can store an opener
  // in the state.
  static bool registered = (RegisterStateReset(ResetPageState), true);
  (void)registered;
  return state;
}
// Assigning a fresh PageState clears the opener, so the next page opens through InputImageOpener
// again.
void ResetPageState() { PageGlobals() = PageState(); }

// Opens page `page` of the file at path; 9019 for a path the request cannot hold.
Status OpenPageImage(const char* path, int16_t page, BitmapHandle* out) {
  kwInputImageRequest request;
  request.Reset();
  // The closing zero needs a byte too, so a path exactly as long as the buffer is refused rather
  // than cut short to name some other file.
  if (std::strlen(path) >= sizeof request.path) return RecordError(kStatusWrongObject);
  std::snprintf(request.path, sizeof request.path, "%s", path);
  request.page = page;
  // Every page a recognition job reads is opened again for its document.
  SetJobResolutionRange(request);
  kwPageImageOpener opener = PageGlobals().opener ? PageGlobals().opener : InputImageOpener;
  Status st = opener(&request);
  // On failure the caller's handle keeps its old value, which is why LoadImage starts it at 0.
  if (st == kStatusOk) *out = request.bitmap;
  return st;
}

}  // namespace

void SetPageImageOpener(kwPageImageOpener opener) { PageGlobals().opener = opener; }

kwPageLayer::kwPageLayer(kwDocObjParent* parent) : kwDocObjParent(parent) {
  SetTypeCode(kDocTypeLayer);
  CountObjectCreated(kCountPageLayer);
}

kwPageLayer::~kwPageLayer() { CountObjectDestroyed(kCountPageLayer); }

kwPage::kwPage(kwDocObjParent* parent) : kwDocObjParent(parent) {
  SetTypeCode(kDocTypePage);
  CountObjectCreated(kCountPage);
}

kwPage::~kwPage() { CountObjectDestroyed(kCountPage); }

kwPageLayer* kwPage::GetLayer(int32_t n) const {
  return n == 1 ? layer1_ : n == 2 ? layer2_ : n == 3 ? layer3_ : nullptr;
}

Status kwPage::MakeLayers() {
  kwPageLayer* layers[3] = {};
  for (kwPageLayer*& layer : layers) {
    kwDocObj* made = nullptr;
    Status st = CreateChildOfType(kDocTypeLayer, &made);
    layer = static_cast<kwPageLayer*>(made);
    // Until AppendChild accepts the layer it has no owner but this method, so a refused one is
    // deleted here. Layers appended earlier stay among the children.
    if (st == kStatusOk && !AppendChild(layer)) {
      delete layer;
      layer = nullptr;
      st = RecordError(kStatusLimit);
    }
    if (st != kStatusOk) return st;
  }
  // Set after all three exist, so a failure in the loop leaves the members as they were.
  layer1_ = layers[0];
  layer2_ = layers[1];
  layer3_ = layers[2];
  currentLayer_ = layer3_;
  return kStatusOk;
}

Status kwPage::Read(kwDocReader& reader) {
  kwMappedFile& s = reader.stream;
  int32_t tag = 0;
  Status st = ReadInt32(s, &tag);
  if (st != kStatusOk) return st;
  if (tag != kPageRecordTag) return RecordError(9086);
  st = ReadInt16(s, &pageNumber_);
  if (st == kStatusOk) st = ReadInt32(s, &recordLink_);
  if (st == kStatusOk) st = imageFile_.ReadFrom(s);
  if (st == kStatusOk) st = ReadInt16(s, &pageInFile_);
  // Records before 101 hold no transform, and the page keeps the one it has. Write puts it in
  // regardless of version, at this same place in the order.
  if (st == kStatusOk && reader.version >= 101) st = transform_.ReadFrom(s);
  if (st == kStatusOk) st = ReadBaseAndChildren(reader);
  if (st != kStatusOk) return st;
  // Layers are known by position: the first three children become layers 1 to 3. The type is
  // checked before the casts below.
  kwDocObj* layers[3] = {};
  kwDocObj* c = children_.First();
  for (int i = 0; i < 3; ++i, c = c ? c->GetNext() : nullptr) {
    if (!c || c->GetType() != kDocTypeLayer) return RecordError(kStatusWrongObject);
    layers[i] = c;
  }
  layer1_ = static_cast<kwPageLayer*>(layers[0]);
  layer2_ = static_cast<kwPageLayer*>(layers[1]);
  layer3_ = static_cast<kwPageLayer*>(layers[2]);
  currentLayer_ = layer3_;
  // The number is the place among all children of the layer, not among frames alone: frame, other
  // object, frame gives 0 and 2.
  int16_t number = 0;
  for (kwDocObj* f = layer3_->Children().First(); f; f = f->GetNext(), ++number)
    if (f->GetType() == kDocTypeFrame) static_cast<kwTxtFrame*>(f)->SetFrameNumber(number);
  return kStatusOk;
}

Status kwPage::Write(kwDataStream& stream) {
  Status st = WriteInt32(stream, kPageRecordTag);
  if (st == kStatusOk) st = WriteInt16(stream, pageNumber_);
  if (st == kStatusOk) st = WriteInt32(stream, recordLink_);
  if (st == kStatusOk) st = imageFile_.WriteTo(stream);
  if (st == kStatusOk) st = WriteInt16(stream, pageInFile_);
  if (st == kStatusOk) st = transform_.WriteTo(stream);
  if (st == kStatusOk) st = WriteBaseAndChildren(stream);
  return st;
}

void kwPage::FreeImage() {
  if (imageHandle_ && imageOpen_) FreeBitmapHandle(imageHandle_);
  imageHandle_ = 0;
  imageOpen_ = 0;
  xResolution_ = yResolution_ = 0;
}

Status kwPage::LoadImage(bool, const kwFileSpec& documentName) {
  // An image opened before is let go, not left behind.
  FreeImage();
  char name[kHostPathChars];
  std::snprintf(name, sizeof name, "%s", imageFile_.GetNameExt());
  ReportMessage(2615, 9, name);
  char path[kHostPathChars];
  std::snprintf(path, sizeof path, "%s", imageFile_.GetPath());
  BitmapHandle handle = 0;
  Status st = OpenPageImage(path, pageInFile_, &handle);
  ReportMessage(2607, 9);
  const char* docFolder = documentName.GetFolder();
  // Just a missing file is looked for again, and not when both folders are the same text. The
  // search works on a copy, so imageFile_ keeps its old folder unless the second try succeeds.
  if (st == kStatusNoArchive && std::strcmp(docFolder, imageFile_.GetFolder()) != 0) {
    kwFileSpec moved(imageFile_);
    moved.SetFolder(docFolder);
    std::snprintf(path, sizeof path, "%s", moved.GetPath());
    st = OpenPageImage(path, pageInFile_, &handle);
    if (st == kStatusOk) {
      imageFile_.SetFolder(docFolder);
      SetModified(true);
    }
  }
  if (st == kStatusNoArchive) {
    ReportMessage(9089, 4, name, docFolder);
    return RecordError(kStatusUserStop);
  }
  if (st != kStatusOk) return RecordError(st);
  imageHandle_ = handle;
  imageOpen_ = 1;
  xResolution_ = static_cast<int16_t>(BGetXRes(handle));
  yResolution_ = static_cast<int16_t>(BGetYRes(handle));
  return kStatusOk;
}

BitmapHandle kwPage::GetPageImage(bool load) {
  if (imageHandle_ == 0 && load) {
    // The status of LoadImage is dropped here; a caller sees failure, or a page outside a
    // document, as handle 0.
    if (kwDoc* doc = static_cast<kwDoc*>(FindAncestorOfType(kDocTypeDocument))) LoadImage(false, doc->GetFileSpec());
  }
  return imageHandle_;
}

Status kwPage::ResetPage(bool freeImage) {
  // With freeImage false the handle and resolution outlive the reset, so a later ResetPage(true)
  // can still free the image.
  if (imageHandle_ && imageOpen_ && freeImage) FreeImage();
  children_.DeleteAll();
  // DeleteAll has destroyed the layers, so these pointers must go too. GetLayer gives null until
  // MakeLayers or Read sets them again.
  layer1_ = layer2_ = layer3_ = currentLayer_ = nullptr;
  rect_ = kwRect();
  imageLoaded_ = 0;
  return kStatusOk;
}
