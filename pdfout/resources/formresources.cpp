// Form XObjects and pattern resources: begin and end of their content, sharing by content bytes, and form uses in content.
#include "pdfout/resources/formresources.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/graphics/forms.h"
#include "interp/pdfdevice.h"
#include "interp/paths/pathrecords.h"
#include "interp/stream/format.h"
#include "interp/stream/stream.h"
#include "pdfout/content/clipstate.h"
#include "pdfout/content/contentstate.h"
#include "pdfout/device/joblife.h"
#include "pdfout/device/nametable.h"
#include "pdfout/device/outputdevice.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/device/pdfnames.h"
#include "pdfout/device/sampling.h"
#include "pdfout/device/tempstreams.h"
#include "pdfout/device/writerutil.h"
#include "pdfout/resources/gsresources.h"
#include "pdfout/resources/pools.h"
#include "pdfout/resources/xobjects.h"
#include "pdfout/docstruct/dscparser.h"


namespace {

// A dictionary entry read as count numbers; false when absent or not an array.
bool ReadNumbers(const PSObject& dict, int32_t key, float* out, uint32_t count) {
  PSObject v;
  // The output is written only when the array has exactly count elements. On false it keeps what
  // the caller put there, so callers set their defaults first: a zero box, an identity matrix.
  if (!DictFind(dict, PDFName(key), &v) || !IsArrayLike(v) || ObjectLength(v) != count) return false;
  PDFNumberArrayToFloats(v, out);
  return true;
}

// A real is cut toward zero, so 2.7 reads as 2. A missing key or a value of another type gives
// absent.
int32_t ReadInteger(const PSObject& dict, int32_t key, int32_t absent) {
  PSObject v;
  if (!DictFind(dict, PDFName(key), &v)) return absent;
  if (ObjType(v) == PSObjectType::Integer) return ObjInt(v);
  if (ObjType(v) == PSObjectType::Real) return int32_t(ObjReal(v));
  return absent;
}

// The comparison is exact, with no tolerance. Callers pass the address of a struct's first member,
// so n relies on the floats lying side by side: 4 for a box, 6 for a matrix.
bool SameFloats(const float* a, const float* b, int n) {
  for (int i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// The search key for FormMatches. It borrows its pointers from EndFormResource and lives only as
// long as that search.
struct FormCandidate {
  const PDFBox* box;
  const Matrix* matrix;
  int32_t stream;
};

bool FormMatches(const PDFResource* r, const void* value) {
  auto* f = reinterpret_cast<const FormResource*>(r);
  auto* c = static_cast<const FormCandidate*>(value);
  // A form that is marked placed or carries opi data is not shared, even when its content is
  // equal. The streams are compared last, after the cheap tests have ruled out most candidates.
  return !f->placed && !f->opi && SameFloats(&f->box.llx, &c->box->llx, 4) && SameFloats(&f->matrix.a, &c->matrix->a, 6) &&
         TempStreamsEqual(r->tempStream, c->stream);
}

bool PatternMatches(const PDFResource* r, const void* value) {
  const PatternRecord* a = reinterpret_cast<const PatternResource*>(r)->record;
  auto* b = static_cast<const PatternRecord*>(value);
  // Everything read from the pattern dictionary has to agree before the content counts, including
  // the number of XUID entries, which the loop below relies on.
  if (!a || !SameFloats(&a->matrix.a, &b->matrix.a, 6) || a->patternType != b->patternType ||
      a->paintType != b->paintType || a->tilingType != b->tilingType || !SameFloats(&a->bbox.llx, &b->bbox.llx, 4) ||
      a->xStep != b->xStep || a->yStep != b->yStep || a->encoded != b->encoded || a->xuidCount != b->xuidCount)
    return false;
  for (int32_t i = 0; i < a->xuidCount; ++i)
    if (a->xuid[i] != b->xuid[i]) return false;
  // A finished resource holds its stream in the head; the record's own index is the fallback. The
  // candidate b is not a resource yet, so its stream is always taken from the record.
  int32_t stream = r->tempStream >= 0 ? r->tempStream : a->contentStream;
  return TempStreamsEqual(stream, b->contentStream) != 0;
}

// Returns what PushStreamFilters reported. A pattern keeps that in its record; a form ignores it
// here and asks TempStreamHasFilters at its end.
int32_t OpenContentStream(PDFDevice* device, char kind) {
  int32_t index = CreateTempStream(kind);
  int32_t encoded = PushStreamFilters(index);
  SetPDFDeviceContentStream(device, index);
  return encoded;
}

// The device lets go of the index before the file is removed, so it never points at a removed
// stream. With no stream bound this does nothing.
void RemoveContentStream(PDFDevice* device) {
  int32_t index = PDFDeviceContentStreamIndex(device);
  if (index < 0) return;
  SetPDFDeviceContentStream(device, -1);
  RemoveTempFile(index);
}

}  // namespace

void BeginFormResource(PDFDevice* device) { OpenContentStream(device, 'O'); }

FormResource* EndFormResource(PDFDevice* device, const PSObject& formDict) {
  // These two calls run while the form's stream is still open and bound to the device. The name
  // list is copied only after them, and the stream is closed later still.
  WritePageEndResources(kScopeFormEnd);
  ReleasePageResources(kScopeFormEnd);
  PDFNameList names;
  InitPDFNameList(&names);
  CopyPDFDeviceNameList(device, &names);
  const int32_t stream = PDFDeviceContentStreamIndex(device);
  FormResource* result = nullptr;
  RunGuarded(
      [&] {
        // Asked before the stream is closed, while its filters are still in place.
        const int32_t encoded = TempStreamHasFilters(stream) ? 1 : 0;
        CloseTempStream(stream);
        PDFBox box{0, 0, 0, 0};
        Matrix matrix = kIdentityMatrix;
        // A form without a usable BBox keeps the zero box, and one without a usable Matrix keeps
        // the identity.
        ReadNumbers(formDict, pdfname::BBox, &box.llx, 4);
        ReadNumbers(formDict, pdfname::Matrix, &matrix.a, 6);
        FormCandidate candidate{&box, &matrix, stream};
        // An equal form already exists: the new names and stream are thrown away and the earlier
        // resource is returned, so both uses get the same index.
        if (PDFResource* same = FindPDFResource(kFormKind, FormMatches, &candidate)) {
          FreePDFNameList(&names);
          SetPDFDeviceContentStream(device, -1);
          RemoveTempFile(stream);
          result = reinterpret_cast<FormResource*>(same);
          return;
        }
        auto* f = reinterpret_cast<FormResource*>(AllocZeroedPDFResource(kFormKind));
        if (!f) PDFRaiseLimitCheck();
        // From here the resource owns the stream and the names. The local list is copied as a
        // plain struct, so it must not be freed on the successful path.
        f->head.tempStream = stream;
        f->head.names = names;
        f->encoded = encoded;
        f->box = box;
        f->matrix = matrix;
        f->placed = 0;
        // A negative index means no stream. The zeroed record would otherwise hold 0, which passes
        // the ">= 0" tests for a real one.
        f->level1Stream = -1;
        f->objectName = MakeNull();
        f->opi = nullptr;
        SetPDFDeviceContentStream(device, -1);
        result = f;
      },
      [&] { FreePDFNameList(&names); });
  return result;
}

void AbortFormResource(PDFDevice* device) { RemoveContentStream(device); }

void PDFExecForm(PDFDevice* device, void* formRef, const PDFPaintOperands* paint) {
  auto* form = static_cast<FormResource*>(formRef);
  // These cases return before the output file is opened, so a use that cannot paint has no side
  // effects.
  if (!form || PDFDeviceSuppressed(device) || IsClipPathEmpty(paint->clip)) return;
  EnsurePDFFileOpen();
  PDFPageContentState* s = PDFDeviceContentState(device);
  if (!s) PDFRaiseLimitCheck();
  Matrix m;
  // This product takes the form's box through its own matrix and then the CTM. It serves only the
  // visibility test and is not stored in the element.
  ConcatMatrices(&form->matrix, paint->ctm, &m);
  PDFCorners corners;
  TransformedBBox(form->box, &corners, &m);
  ContentElement* clip = GetContentGState(s, &g_clipClass, paint);
  if (!clip) PDFRaiseLimitCheck();
  int32_t visibility = MarkVisibility(device, clip, &corners);
  // Returning here, before an element exists and before MarkResourceUsed, leaves an invisible use
  // without any trace in the content.
  if (visibility == kMarkInvisible) return;
  auto* e = reinterpret_cast<FormUseElement*>(AllocPooledObject(&g_formUseClass));
  if (!e) PDFRaiseLimitCheck();
  // Clears only the part after the ContentElement header, so what the pool allocation set up in
  // the header survives.
  std::memset(reinterpret_cast<uint8_t*>(e) + sizeof(ContentElement), 0, sizeof(FormUseElement) - sizeof(ContentElement));
  e->head.next = e->head.previous = nullptr;
  // Two references are taken: one on the new element and one on the clip it points to.
  // ReleaseFormUseElement gives the clip's back.
  RetainPooledObject(&e->head);
  RetainPooledObject(clip);
  e->clip = clip;
  e->visibility = visibility;
  e->form = form;
  // form->matrix is left out because a PDF viewer applies the form's own Matrix at Do. With an
  // identity device matrix, "200 300 translate" is stored as 1 0 0 1 200 300.
  ConcatMatrices(paint->ctm, PDFDeviceMatrix(device), &e->matrix);
  RunGuarded(
      [&] {
        MarkResourceUsed(device, &form->head);
        AddContentElement(s, &e->head);
      },
      [&] { ReleasePooledObject(&e->head); });
}

void EmitFormUseElement(ContentElement* element, PDFDevice* device, void*) {
  auto* e = reinterpret_cast<FormUseElement*>(element);
  PDFPageContentState* s = PDFDeviceContentState(device);
  // A restore that was put off has to be written first, or the clip handling below would start
  // from the wrong graphics state level.
  if (s->pendingQ) {
    PopContentGState(s);
    s->pendingQ = 0;
  }
  // An element without a clip must not inherit one from earlier content, so every open level is
  // popped first.
  if (e->clip) EmitClipState(reinterpret_cast<ClipStateRecord*>(e->clip), device, &e->visibility);
  else
    while (s->openLevels > 0) PopContentGState(s);
  StreamRecord* out = PDFDeviceContentStream(device);
  const Matrix& m = e->matrix;
  // Identity as written: every entry within half the last written decimal.
  auto near = [](float v, float w) { return std::fabs(v - w) < 0.00005f; };
  // An offset of 0.00004 would print as 0.0000, so the cm is dropped; 0.0001 still counts as a
  // move.
  if (near(m.a, 1) && near(m.b, 0) && near(m.c, 0) && near(m.d, 1) && near(m.tx, 0) && near(m.ty, 0)) {
    StreamPrintf(out, "/%s%d Do\r\n", "Fm", e->form->head.index);
  } else {
    // The q and Q keep this cm from moving the content that follows. The short form above changes
    // no state and needs no bracket.
    StreamPrintf(out, "q %^1.4f %^1.4f %^1.4f %^1.4f %^1.4f %^1.4f cm /%s%d Do Q\r\n", double(m.a), double(m.b),
                 double(m.c), double(m.d), double(m.tx), double(m.ty), "Fm", e->form->head.index);
  }
}

// Only the clip was retained by PDFExecForm, so only the clip is released. The form belongs to the
// resource pool and stays.
void ReleaseFormUseElement(ContentElement* element) {
  auto* e = reinterpret_cast<FormUseElement*>(element);
  if (e->clip) ReleasePooledObject(e->clip);
  e->clip = nullptr;
  FreePooledObject(element);
}

void BeginPatternResource(PDFDevice* device, const PSObject& dict, const Matrix* patternMatrix) {
  auto* p = static_cast<PatternRecord*>(PDFAllocZeroed(1, sizeof(PatternRecord)));
  if (!p) PDFRaiseLimitCheck();
  RunGuarded(
      [&] {
        // Set before anything that can fail: the cleanup below tests this index, and the zeroed
        // record would name stream 0.
        p->contentStream = -1;
        p->matrix = *patternMatrix;
        p->patternType = ReadInteger(dict, pdfname::PatternType, 1);
        p->paintType = ReadInteger(dict, pdfname::PaintType, 1);
        p->tilingType = ReadInteger(dict, pdfname::TilingType, 1);
        ReadNumbers(dict, pdfname::BBox, &p->bbox.llx, 4);
        float step = 0;
        PSObject v;
        if (DictFind(dict, PDFName(pdfname::XStep), &v)) ObjectFloatValue(v, &step);
        p->xStep = step;
        // Reset so that a missing YStep gives 0 and not the XStep value.
        step = 0;
        if (DictFind(dict, PDFName(pdfname::YStep), &v)) ObjectFloatValue(v, &step);
        p->yStep = step;
        if (DictFind(dict, PDFName(pdfname::XUID), &v) && IsArrayLike(v) && ObjectLength(v) > 0) {
          uint32_t n = ObjectLength(v);
          p->xuid = static_cast<int32_t*>(PDFAllocZeroed(n, sizeof(int32_t)));
          if (!p->xuid) PDFRaiseLimitCheck();
          p->xuidCount = int32_t(n);
          PDFNumberArrayToInts(v, p->xuid);
        }
        // An uncoloured cell takes its colour from where it is used, so colour is turned off
        // before its content is drawn.
        if (p->paintType == 2) device->colorAllowed = 0;
        int32_t index = CreateTempStream('A');
        p->contentStream = index;
        p->encoded = PushStreamFilters(index);
        SetPDFDeviceContentStream(device, index);
        // Attached last, once the record is complete. EndPatternResource or AbortPatternResource
        // takes it from here.
        device->attached = p;
      },
      [&] {
        if (p->contentStream >= 0) {
          if (PDFDeviceContentStreamIndex(device) == p->contentStream) SetPDFDeviceContentStream(device, -1);
          RemoveTempFile(p->contentStream);
        }
        PDFFree(p->xuid);
        PDFFree(p);
        device->attached = nullptr;
      });
}

// Finishes the cell that BeginPatternResource attached, and returns null when none is attached.
// The result is a new resource or an equal earlier one.
PatternResource* EndPatternResource(PDFDevice* device) {
  auto* p = static_cast<PatternRecord*>(device->attached);
  if (!p) return nullptr;
  device->attached = nullptr;
  WritePageEndResources(kScopeFormEnd);
  ReleasePageResources(kScopeFormEnd);
  PDFNameList names;
  InitPDFNameList(&names);
  CopyPDFDeviceNameList(device, &names);
  PatternResource* result = nullptr;
  // Serves both the failure path and the case of an equal pattern: in either, the new record,
  // names and stream have no further owner.
  auto drop = [&] {
    FreePDFNameList(&names);
    if (PDFDeviceContentStreamIndex(device) == p->contentStream) SetPDFDeviceContentStream(device, -1);
    RemoveTempFile(p->contentStream);
    PDFFree(p->xuid);
    PDFFree(p);
  };
  RunGuarded(
      [&] {
        CloseTempStream(p->contentStream);
        if (PDFResource* same = FindPDFResource(kPatternKind, PatternMatches, p)) {
          drop();
          result = reinterpret_cast<PatternResource*>(same);
          return;
        }
        auto* r = reinterpret_cast<PatternResource*>(AllocZeroedPDFResource(kPatternKind));
        if (!r) PDFRaiseLimitCheck();
        // The resource takes over the record, the names and the stream, so drop must not run after
        // this point.
        r->record = p;
        r->head.names = names;
        r->head.tempStream = p->contentStream;
        SetPDFDeviceContentStream(device, -1);
        result = r;
      },
      drop);
  return result;
}

void AbortPatternResource(PDFDevice* device) {
  auto* p = static_cast<PatternRecord*>(device->attached);
  device->attached = nullptr;
  // The stream is removed through the device, which is still bound to it; the record then only has
  // its own memory to free.
  RemoveContentStream(device);
  if (p) {
    PDFFree(p->xuid);
    PDFFree(p);
  }
}

// A missing pattern or record counts as coloured, paint type 1.
int32_t PatternPaintType(const PatternResource* pattern) {
  return pattern && pattern->record ? pattern->record->paintType : 1;
}

void FreeFormResource(PDFResource* r) {
  ForgetPDFForm(r);
  FreeOPIInfo(reinterpret_cast<FormResource*>(r)->opi);
  reinterpret_cast<FormResource*>(r)->opi = nullptr;
  FreePDFNameList(&r->names);
}

void FreePatternResource(PDFResource* r) {
  ForgetPDFPattern(r);
  auto* p = reinterpret_cast<PatternResource*>(r);
  FreePDFNameList(&r->names);
  if (p->record) {
    PDFFree(p->record->xuid);
    PDFFree(p->record);
    // With the record cleared, PatternMatches rejects this resource and PatternPaintType falls
    // back to 1.
    p->record = nullptr;
  }
}
