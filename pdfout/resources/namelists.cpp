// Name lists: the sorted (kind, index) references from which a Resources dictionary is written.
#include "pdfout/resources/namelists.h"

#include "interp/base/bytes.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/resources/pools.h"

namespace {

// Keeps the set of resources a piece of content refers to as a sorted array without duplicates.
// AddToNameList does the work: a binary search finds a pair or its place, and the tail moves up to
// make room. Merging and copying go through it too, so order and uniqueness hold however a list is
// filled. A list must be zeroed by InitPDFNameList before its first use, because a null items
// pointer is what triggers the first allocation.
constexpr int32_t kListStep = 10;

// Negative when (kind, index) sorts before the item.
int32_t ComparePair(const PDFResourceKind* kind, int32_t index, const NameListItem& item) {
  if (kind->kindNumber != item.kind->kindNumber) return kind->kindNumber < item.kind->kindNumber ? -1 : 1;
  if (index != item.index) return index < item.index ? -1 : 1;
  return 0;
}

}  // namespace

void InitPDFNameList(PDFNameList* list) { *list = PDFNameList{}; }

void FreePDFNameList(PDFNameList* list) {
  PDFFree(list->items);
  *list = PDFNameList{};
}

void AddToNameList(const PDFResourceKind* kind, int32_t index, PDFNameList* list) {
  if (!list->items) {
    list->items = static_cast<NameListItem*>(PDFAllocOrLimit(kListStep * sizeof(NameListItem)));
    list->capacity = kListStep;
    list->count = 0;
  }
  // Invariant: items before low sort below the pair, items from high on sort above it. With (1,4),
  // (1,9), (5,2) and the new pair (4,7), low goes to 2, high to 2, and the pair lands at index 2.
  int32_t low = 0, high = list->count;
  while (low < high) {
    int32_t mid = (low + high) / 2;
    int32_t c = ComparePair(kind, index, list->items[mid]);
    if (c == 0) return;
    if (c < 0) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  if (list->count == list->capacity) {
    // Keeps the byte size of the grown array within int32_t, which the byte count of the move
    // below needs.
    if (list->capacity > INT32_MAX / static_cast<int32_t>(sizeof(NameListItem)) - kListStep) PDFRaiseLimitCheck();
    int32_t bigger = list->capacity + kListStep;
    list->items = static_cast<NameListItem*>(
        PDFResizeOrLimit(list->items, static_cast<uint32_t>(bigger) * sizeof(NameListItem)));
    list->capacity = bigger;
  }
  // Source comes first, then destination. The ranges overlap; appending at the end moves 0 bytes.
  MoveBytes(list->items + low, list->items + low + 1,
            (list->count - low) * static_cast<int32_t>(sizeof(NameListItem)));
  list->items[low] = NameListItem{kind, index};
  ++list->count;
}

void AddResourceToNameList(const PDFResource* resource, PDFNameList* list) {
  AddToNameList(resource->kind, resource->index, list);
}

void MergePDFNameLists(PDFNameList* to, const PDFNameList* from) {
  for (int32_t i = 0; i < from->count; ++i) AddToNameList(from->items[i].kind, from->items[i].index, to);
  to->flags |= from->flags;
}

void CopyPDFNameList(PDFNameList* to, const PDFNameList* from) {
  // Overwrites to without freeing, so to must not own items and must not be from itself.
  InitPDFNameList(to);
  MergePDFNameLists(to, from);
}
