// The page writers: content streams, Resources dictionaries, Page objects and Pages nodes, and the shared stream forms.
#include "pdfout/resources/pagewriters.h"

#include "interp/base/bytes.h"
#include "interp/base/errors.h"
#include "pdfout/device/joblife.h"
#include "interp/stream/format.h"
#include "interp/stream/hostfile.h"
#include "interp/stream/stream.h"
#include "pdfout/device/nametable.h"
#include "pdfout/device/params.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/device/syntax.h"
#include "pdfout/device/tempstreams.h"
#include "pdfout/device/writerutil.h"
#include "pdfout/docstruct/pdfmark.h"
#include "pdfout/docstruct/pdfmarkvalues.h"
#include "pdfout/resources/pagetable.h"
#include "pdfout/resources/pools.h"

namespace {

// Limits in points for each side of a crop box, 1 inch and 45 inches. ConsistentCropBox applies
// them after any clipping.
constexpr int32_t kMinPageSide = 72;
constexpr int32_t kMaxPageSide = 3240;

// Quarter turns (a positive one counter-clockwise) as the clockwise degrees
// a page's Rotate holds: 0, 90, 180 or 270, never negative.
int32_t RotateDegrees(int32_t quarterTurns) { return ((-quarterTurns % 4 + 4) % 4) * 90; }

void Put(const char* text) { StreamPutString(text, PDFOutputStream()); }

// The last reference has no space after it: two numbers give [12 0 R 15 0 R].
void WriteRefArray(const int32_t* refs, int32_t count) {
  StreamRecord* s = PDFOutputStream();
  StreamPutChar('[', s);
  for (int32_t i = 0; i < count; ++i) StreamPrintf(s, i + 1 < count ? "%d 0 R " : "%d 0 R", refs[i]);
  Put("]\r\n");
}

void WriteIntBox(const char* key, const int32_t box[4]) { WritePDFKeyArray(key, kPDFInteger, box, 4); }

}  // namespace

// ASCII85Decode is named first because a reader undoes the filters in array order and the ASCII85
// text is the outermost layer. The function is given no stream: it describes the settings in force
// at the call, so these must still be the ones the data was filtered with.
void WriteStreamFilterEntry() {
  bool a85 = g_pdfFileParams.ascii85 != 0;
  if (UseFlateForStreams()) {
    if (a85) {
      Put("/Filter [/ASCII85Decode /FlateDecode]\r\n");
    } else {
      WritePDFKey("Filter", kPDFName, PDFValueOf("FlateDecode"));
    }
  } else if (a85) {
    Put("/Filter [/ASCII85Decode /LZWDecode]\r\n");
  } else {
    WritePDFKey("Filter", kPDFName, PDFValueOf("LZWDecode"));
  }
}

// The caller has already begun the object and its dictionary; this adds the last entries, closes
// the dictionary and copies the data, and leaves ending the object to the caller.
void WriteFilteredStreamFromTemp(int32_t tempStream, char kind) {
  if (tempStream < 0 || TempStreamLength(tempStream) < 0) PDFRaiseUndefined();
  int32_t copy = CopyTempStreamFiltered(tempStream, kind);
  RunGuarded(
      [&] {
        // The 2 extra bytes are the CR LF that the copy below adds, so 100 filtered bytes give a
        // Length of 102.
        WritePDFKey("Length", kPDFInteger, TempStreamLength(copy) + 2);
        WriteStreamFilterEntry();
        EndPDFDict();
        CopyTempStreamToPDF(copy, 0, true);
      },
      [&] {
        // Reached when writing fails: the copy must not outlive the error, and its removal runs in
        // a handler of its own so that a second error stays in here.
        HandlerFrame f;
        RunProtected(f, [&] { RemoveTempFile(copy); });
      });
  RemoveTempFile(copy);
}

// Unlike WriteFilteredStreamFromTemp, this copies the data as it is: with filtered set, the stream
// went through the page filters while it was being written. The length is checked before the
// object is begun, so a bad stream leaves no half-written object.
void WritePageContentStream(int32_t objectNumber, int32_t tempStream, bool filtered) {
  int32_t length = TempStreamLength(tempStream);
  if (length < 0) PDFRaiseUndefined();
  BeginPDFObject(objectNumber);
  BeginPDFDict();
  WritePDFKey("Length", kPDFInteger, filtered ? length + 2 : length);
  if (filtered) WriteStreamFilterEntry();
  EndPDFDict();
  CopyTempStreamToPDF(tempStream, 0, filtered);
  EndPDFObject();
  CheckPDFFileError();
}

void WriteResourcesDict(int32_t objectNumber, const PDFNameList* names) {
  BeginPDFObject(objectNumber);
  BeginPDFDict();
  Put("/ProcSet [/PDF ");
  if (names->flags & 1) Put("/Text ");
  if (names->flags & 2) Put("/ImageB ");
  if (names->flags & 4) Put("/ImageC ");
  if (names->flags & 8) Put("/ImageI");
  Put("]\r\n");
  // The category whose dictionary is open, or null. Neighbouring items of one category share a
  // dictionary, so a list must keep them together or the category's key would be written twice.
  const char* open = nullptr;
  for (int32_t i = 0; i < names->count; ++i) {
    const NameListItem& item = names->items[i];
    const PDFResourceKind* kind = item.kind;
    if (!kind->listed || !kind->category) continue;
    // Compared as text, so different kinds with the same category, such as forms and images under
    // XObject, fall into one dictionary.
    if (!open || CompareStrings(open, kind->category) != 0) {
      if (open) EndPDFDict();
      WritePDFValue(kPDFName, PDFValueOf(kind->category), kSpaceAfter);
      BeginPDFDict();
      open = kind->category;
    }
    int32_t number = PDFResourceObjectNumber(kind, item.index, true);
    char name[32];
    // The resource's name is its kind's prefix and its index, such as Im1 or, with a negative
    // index, F-1. It has to match the name used in the content stream.
    SPrintf(name, sizeof name, "%s%d", kind->prefix ? kind->prefix : "", item.index);
    WritePDFKey(name, kPDFReference, number);
  }
  if (open) EndPDFDict();
  EndPDFDict();
  EndPDFObject();
  CheckPDFFileError();
}

// The order of steps matters: corners first, then the lower limit 0, then clipping, then the side
// limits, which move only the upper right corner. With clipping to 612 x 792, 100 100 110 120 has
// sides of 10 and 20 and becomes 100 100 172 172.
void ConsistentCropBox(const int32_t in[4], bool clip, int32_t width, int32_t height, int32_t out[4]) {
  int32_t llx = in[0] < in[2] ? in[0] : in[2];
  int32_t urx = in[0] < in[2] ? in[2] : in[0];
  int32_t lly = in[1] < in[3] ? in[1] : in[3];
  int32_t ury = in[1] < in[3] ? in[3] : in[1];
  if (llx < 0) llx = 0;
  if (lly < 0) lly = 0;
  // Without clip the width and height are not read, so a caller may pass 0 for both.
  if (clip) {
    if (urx > width) urx = width;
    if (ury > height) ury = height;
  }
  if (urx < llx + kMinPageSide) urx = llx + kMinPageSide;
  if (urx > llx + kMaxPageSide) urx = llx + kMaxPageSide;
  if (ury < lly + kMinPageSide) ury = lly + kMinPageSide;
  if (ury > lly + kMaxPageSide) ury = lly + kMaxPageSide;
  out[0] = llx;
  out[1] = lly;
  out[2] = urx;
  out[3] = ury;
}

// Can be called only once for a page with its full contents, since it gives up the annotations,
// beads and plate colour as it writes them.
void WritePageObject(PDFPageRecord* page, int32_t c, int32_t p) {
  StreamRecord* s = PDFOutputStream();
  int32_t mediaWidth, mediaHeight;
  DocumentMediaBox(&mediaWidth, &mediaHeight);
  BeginPDFObject(page->pageObject);
  BeginPDFDict();
  WritePDFKey("Type", kPDFName, PDFValueOf("Page"));
  // A page of the tree's size at origin 0 0 leaves the entry out and inherits the root's MediaBox.
  if (page->width != mediaWidth || page->height != mediaHeight || page->originX != 0 || page->originY != 0) {
    int32_t box[4] = {page->originX, page->originY, page->originX + page->width, page->originY + page->height};
    WriteIntBox("MediaBox", box);
  }
  WritePDFKey("Parent", kPDFReference, page->parent);
  if (page->resourcesObject) WritePDFKey("Resources", kPDFReference, page->resourcesObject);
  if (c != 0) {
    Put("/Contents [");
    // Page 3 with c = 1 lists the streams of pages 1 and 2 here, and its own follows, so the marks
    // are painted in page order.
    for (int32_t q = c; q < p; ++q) StreamPrintf(s, "%d 0 R ", PageRecord(q)->contentObject);
    StreamPrintf(s, "%d 0 R]\r\n", page->contentObject);
  } else {
    WritePDFKey("Contents", kPDFReference, page->contentObject);
  }
  if (page->flags & kPageCropSet) {
    // Kept inside the MediaBox: measured from its corner (in 64 bits, the
    // corners being anywhere in the 32-bit range).
    int32_t crop[4];
    for (int32_t i = 0; i < 4; ++i) {
      int64_t v = static_cast<int64_t>(page->crop[i]) - (i % 2 == 0 ? page->originX : page->originY);
      crop[i] = static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
    }
    int32_t box[4];
    ConsistentCropBox(crop, true, page->width, page->height, box);
    // Moves the box back from the corner: with originX 100, a left edge of 150 is checked as 50
    // and written as 150.
    for (int32_t i = 0; i < 4; ++i) box[i] += i % 2 == 0 ? page->originX : page->originY;
    WriteIntBox("CropBox", box);
  }
  if (RotateDegrees(page->rotation) != 0) WritePDFKey("Rotate", kPDFInteger, RotateDegrees(page->rotation));
  if (page->annotationCount > 0) {
    Put("/Annots ");
    WriteRefArray(page->annotations, page->annotationCount);
  }
  PDFFree(page->annotations);
  // Pointer and count are cleared together with the memory, so a later release of the table cannot
  // free the array again.
  page->annotations = nullptr;
  page->annotationCount = 0;
  if (page->beadCount > 0) {
    Put("/B ");
    WriteRefArray(page->beads, page->beadCount);
  }
  PDFFree(page->beads);
  page->beads = nullptr;
  page->beadCount = 0;
  if (page->plateColor) {
    WritePDFKey("PlateColor", kPDFString, PDFValueOf(page->plateColor));
    PDFFree(page->plateColor);
    page->plateColor = nullptr;
  }
  char name[16];
  SPrintf(name, sizeof name, "Page%d", p);
  // Called while the dictionary is still open, so that the entries kept for this page, under
  // "Page3" for page 3, land inside it.
  WriteNamedDictEntries(name);
  EndPDFDict();
  EndPDFObject();
  CheckPDFFileError();
}

void WritePagesNode(const PageTreeNode* node) {
  StreamRecord* s = PDFOutputStream();
  BeginPDFObject(node->objectNumber);
  BeginPDFDict();
  WritePDFKey("Type", kPDFName, PDFValueOf("Pages"));
  if (node->leaf) {
    // A leaf holds the object numbers of its pages, not page numbers, so they can be written as
    // references directly.
    WritePDFKeyArray("Kids", kPDFReference, node->items.pages, node->itemCount);
  } else {
    Put("/Kids [");
    for (int32_t i = 0; i < node->itemCount; ++i) StreamPrintf(s, "%d 0 R ", node->items.children[i]->objectNumber);
    Put("]\r\n");
  }
  // Counts the pages at any depth, not the kids: the root of 25 pages has 3 kids and a Count of
  // 25.
  WritePDFKey("Count", kPDFInteger, node->pageCount);
  int32_t crop[4];
  if (PdfmarkDocumentCropBox(crop)) {
    int32_t box[4];
    // No clipping here, as the pages below may differ in size; each page's own crop box is clipped
    // in WritePageObject.
    ConsistentCropBox(crop, false, 0, 0, box);
    WriteIntBox("CropBox", box);
  }
  if (node->parent) WritePDFKey("Parent", kPDFReference, node->parent->objectNumber);
  // Only the root holds Rotate and MediaBox, which the pages inherit. WritePageObject relies on
  // this MediaBox when it leaves out a page's own.
  if (!node->parent) {
    int32_t r = RotateDegrees(DocumentRotation());
    if (r != 0) WritePDFKey("Rotate", kPDFInteger, r);
    int32_t width, height;
    DocumentMediaBox(&width, &height);
    int32_t box[4] = {0, 0, width, height};
    WriteIntBox("MediaBox", box);
  }
  EndPDFDict();
  EndPDFObject();
  CheckPDFFileError();
}
