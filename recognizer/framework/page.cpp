/*
 * Implements the page and zone objects: what they own, how they print, and which image a caller
 * gets. The page frees its rasters and a separate work image when it is destroyed, and the raster
 * setters free what they replace. A zone holds a private copy of its rectangle set, exchanged only
 * once the new copy is complete.
 */
#include "recognizer/framework/page.h"

#include <cstdio>

#include "recognizer/framework/pagework.h"

void PrintDetailsRule(std::ostream& out) { out << std::string(64, '-') << "\n"; }

namespace {

void PrintColour(std::ostream& out, int32_t colour) {
  char text[16];
  // Formatting into a buffer leaves the stream's own number format alone. The longest text is "0x"
  // and 8 digits, so 16 characters are enough; white prints as 0xFFFFFF.
  std::snprintf(text, sizeof text, "0x%X", static_cast<uint32_t>(colour));
  out << text;
}

}  // namespace

kwPageBBO::kwPageBBO(int32_t type, const kwRect& position) : kwBBO(type, position) {}

kwPageBBO::~kwPageBBO() {
  PageWorkResetImageMaker();
  PageWorkFreeRaster(blackRaster_);
  PageWorkFreeRaster(colourRaster_);
  // An unset handle is -1 and fails the first test. When both handles are the same, the image is
  // left alone, as the scanned image is not freed here.
  if (workImage_ > 0 && workImage_ != image_) PageImageFree(workImage_);
}

kwBBOClassMemStats& PageMemStats() { return BBOClassMemStats(kClassPage, "kwPageBBO"); }

kwBBOMemStats* kwPageBBO::GetMemStats() const { return &PageMemStats(); }

void kwPageBBO::GetOwnSize(int32_t* size, int32_t* heapSize) const {
  *size = static_cast<int32_t>(sizeof(kwPageBBO));
  *heapSize = static_cast<int32_t>(PoolBlockSize(this));
}

void kwPageBBO::PrintOn(std::ostream& out) const {
  out << "Parent: " << "toplevel" << "\n";
  kwBBO::PrintOn(out);
}

void kwPageBBO::PrintDetails(std::ostream& out) const {
  out << "     Image ID: " << image_ << "\n";
  out << "Background Color =";
  PrintColour(out, backgroundColour_);
  out << "\n\n";
  PrintDetailsRule(out);
}

kwImageHandle kwPageBBO::GetResolution(int32_t which) const {
  // Without a work image, a request for it falls back to the scanned one.
  if (which == kWorkImage && workImage_ != -1) return workImage_;
  return image_;
}

void kwPageBBO::SetResolution(kwImageHandle image, int32_t which) {
  if (which == kWorkImage)
    workImage_ = image;
  else
    image_ = image;
  // There is one pair of resolutions for both images, so the last call decides, whichever image it
  // set.
  xResolution_ = static_cast<int16_t>(PageImageXRes(image));
  yResolution_ = static_cast<int16_t>(PageImageYRes(image));
}

void kwPageBBO::SetBlackRaster(kwPageRaster* raster) {
  // Setting the raster already held must not free it, or the page would keep a dangling pointer.
  if (raster != blackRaster_) PageWorkFreeRaster(blackRaster_);
  blackRaster_ = raster;
}

void kwPageBBO::SetColourRaster(kwPageRaster* raster) {
  if (raster != colourRaster_) PageWorkFreeRaster(colourRaster_);
  colourRaster_ = raster;
}

kwZone::~kwZone() { delete location_; }

kwBBOMemStats* kwZone::GetMemStats() const { return &BBOClassMemStats(kClassZone, "kwZone"); }

void kwZone::GetOwnSize(int32_t* size, int32_t* heapSize) const {
  *size = static_cast<int32_t>(sizeof(kwZone));
  *heapSize = static_cast<int32_t>(PoolBlockSize(this));
}

const char* kwZone::KindText() const {
  if (kind == kTextZone) return "TEXT_ZONE ";
  if (kind == kMonoZone) return "MONO_ZONE ";
  // Any other kind value also prints as a picture zone.
  return "PICTURE_ZONE ";
}

void kwZone::PrintOn(std::ostream& out) const {
  out << KindText() << "\n";
  Position().PrintOn(out);
  out << "\n";
}

void kwZone::PrintDetails(std::ostream& out) const {
  out << KindText() << "\n";
  Position().PrintOn(out);
  out << "\n";
  if (location_)
    out << "kwComplex of " << location_->GetCount() << " blocks";
  else
    out << "LOCATION == 0 !!!!! ";
  out << "\n";
  PrintDetailsRule(out);
}

Status kwZone::SetLocation(const kwRectSet& location) {
  Pool* pool = PoolGlobals().bboPool;
  kwRectSet* copy = new (pool) kwRectSet();
  if (!copy) return kStatusNoMemory;
  // The constructor cannot report a failed allocation; a set without its head shows it.
  if (!copy->HasHead()) {
    delete copy;
    return kStatusNoMemory;
  }
  copy->SetInclusive(location.IsInclusive());
  // The lowest level of the skip list links every node, and the walk stops at the end node, not at
  // null.
  for (const kwSkipList::Node* n = location.FirstNode(); n != location.EndNode(); n = n->forward[0]) {
    if (copy->AddCopy(static_cast<const kwRect&>(*n->object)) != kStatusOk) {
      delete copy;
      return kStatusNoMemory;
    }
  }
  copy->Recompute();
  // The old set goes only now, so a failure above leaves the zone unchanged, and the zone's own
  // set may be passed in as the source.
  delete location_;
  location_ = copy;
  return kStatusOk;
}
