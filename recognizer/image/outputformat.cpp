// The output format base.
#include "recognizer/image/outputformat.h"

#include "recognizer/image/docpage.h"

// Holds what concrete formats share: the target document, a default table of one name and filter
// pair, opening limited to type 0, and the lookup of an object's page image.
kwOutputFormat::kwOutputFormat(kwDoc* target) : target_(target) { ConstructionStatus() = kStatusOk; }

const char* const* kwOutputFormat::GetFormatTable() {
  const char* extra = nullptr;
  GetFormatInfo(&table_[0], &table_[1], &extra);
  // The third text is fetched but left out; this null ends the list.
  table_[2] = nullptr;
  return table_;
}

Status kwOutputFormat::OpenForType(const char* path, int32_t type) {
  return type == 0 ? Open(path) : RecordError(kStatusWrongObject);
}

BitmapHandle kwOutputFormat::SelectPage(kwDocObj* object) {
  if (!object) return -1;
  kwPage* page = object->GetType() == kDocTypePage ? static_cast<kwPage*>(object)
                                                   : static_cast<kwPage*>(object->FindAncestorOfType(kDocTypePage));
  // Returning here leaves the resolutions of the last selected page in place.
  if (!page) return 0;
  BitmapHandle handle = page->GetPageImage(true);
  xResolution_ = page->GetXResolution();
  yResolution_ = page->GetYResolution();
  return handle;
}
