// The PDF output device: the PDFDevice record, its procedure templates, the device class, content begin and end, redirection and the accessors the writers use.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/pdfdevice.h"
#include "pdfout/resources/namelists.h"
#include "pdfout/resources/pools.h"

struct PDFPageContentState;
struct PDFResource;

// Device kinds.
enum : int32_t {
  kPDFDeviceForm = 1,
  kPDFDevicePattern = 2,
  kPDFDeviceGlyph = 3,
  kPDFDeviceGlyphAbandoned = 4,
  kPDFDevicePage = 5,
};

struct PDFDevice {
  PDFDeviceProcs procs;  // the device's own copy of its template
  int32_t kind;
  Matrix defaultInverse;
  Matrix matrix;  // device space to the space of this content
  int32_t contentActive;
  int32_t suppressCount;
  int32_t contentStreamIndex;  // -1 when none
  StreamRecord* contentStream;
  PDFNameList names;
  uint32_t serial;
  int32_t runningTotal;
  int32_t colorAllowed;
  void (*release)(void* object);
  void* attached;
  PDFPageContentState* contentState;
  PDFDevice* next;
  PDFDevice* saved;
  // A Type 3 glyph's visible marks, in device space (llx lly urx ury),
  // once markBoxKnown is set: its d1 box and its font's box take them in.
  float markBox[4];
  int32_t markBoxKnown;
  // The content is written unfiltered and copied later into a filtered
  // stream (a Type 3 glyph's procedure): writers choose as for a filtered one.
  int32_t filteredLater;
};

// The class table that the output installs.
extern const PDFDeviceClass kPDFOutputClass;
// The page device's procedures (slots of later parts stay empty).
extern const PDFDeviceProcs kPDFPageTemplate;
extern const PDFDeviceProcs kPDFRedirectTemplate;

// Class operations built here.
int32_t PDFOutputIsActive();
void ClearCurrentPDFDevice(DeviceRecord* device);
void SelectPDFDevice(DeviceRecord* device);
PDFDevice* CreatePDFPageDevice(DeviceRecord* device);
void DestroyPDFDevice(PDFDevice* device);

// Slots 12, 13 and 15.
PDFDevice* PDFSuppressMarks(PDFDevice* device);
void PDFResumeMarks(PDFDevice* device);
void PDFRecordCharPath(PDFDevice* device, void** clientSlot);
// The content state of a charpath recording (null for another client).
struct ClientRecord;
PDFPageContentState* CharPathRecordingState(ClientRecord* client);

// A fresh content state, empty name list, a new serial, no stream, content
// active; false when the content state cannot be made (content ended).
bool BeginDeviceContent(PDFDevice* device);
// The content state freed, the bound stream removed, content inactive.
void EndDeviceContent(PDFDevice* device);
// Form, pattern and glyph devices join the job-end list when they are made
// (false when memory is short) and leave it when freed unused.
bool RegisterPDFDevice(PDFDevice* device);
void FreeUnregisteredPDFDevice(PDFDevice* device);
// At a job's end: every live device's content ends, and a form, pattern or
// glyph device still collecting lets go of what it was making, so that its
// later end or destruction touches nothing of a later job.
void EndAllDeviceContent();
int32_t LivePDFDeviceCount();
// A new run of the interpreter: the list lived in the last run's memory.
void ForgetLivePDFDevices();
// Writes out everything pending (mode 4, levels closed).
void FlushDeviceContent(PDFDevice* device);

// Marks into a new content stream (or nowhere, with ignore set) until the
// redirection ends; null on a null device or during BeginPage.
PDFDevice* BeginPDFRedirect(PDFDevice* device, int32_t ignore, void* object, void (*release)(void*));
// The redirected stream's name list, index and filter flag; null when the
// device is not redirected.
PDFDevice* EndPDFRedirect(PDFDevice* device, PDFNameList* names, int32_t* streamIndex, int32_t* filtered);

// Accessors.
PDFDevice* CurrentPDFDevice();
inline int32_t PDFDeviceKind(const PDFDevice* d) { return d->kind; }
inline bool PDFDeviceSuppressed(const PDFDevice* d) { return !d || d->suppressCount > 0; }
uint32_t PDFDeviceSerial(const PDFDevice* d);
inline const Matrix* PDFDeviceMatrix(const PDFDevice* d) { return &d->matrix; }
int32_t PDFDeviceContentStreamIndex(const PDFDevice* d);
inline StreamRecord* PDFDeviceContentStream(const PDFDevice* d) { return d->contentStream; }
// Binding a second stream while one is bound is fatal; -1 unbinds.
void SetPDFDeviceContentStream(PDFDevice* d, int32_t index);
void* PDFDeviceResources(const PDFDevice* d);
inline PDFPageContentState* PDFDeviceContentState(const PDFDevice* d) { return d ? d->contentState : nullptr; }
inline int32_t PDFDeviceColorAllowed(const PDFDevice* d) { return d ? d->colorAllowed : 1; }
void ClearPDFDeviceEmpty(PDFDevice* d);
int32_t PDFDeviceMarkCount(const PDFDevice* d);
void AddPDFDeviceMarkCount(PDFDevice* d, int32_t n);
void SetPDFDeviceFlags(PDFDevice* d, uint32_t flags);
void CopyPDFDeviceNameList(const PDFDevice* d, PDFNameList* out);
// Notes the resource in the device's list once per content; a resource
// already noted for this content costs a comparison.
void NoteResourceUse(PDFDevice* d, PDFResource* r);
inline void MarkResourceUsed(PDFDevice* d, PDFResource* r) {
  if (!d || !r || PDFDeviceSuppressed(d) || r->lastUseSerial == d->serial) return;
  NoteResourceUse(d, r);
}
PDFDevice* PDFDeviceSaved(const PDFDevice* d);
// From the current device along the next links to the first page device.
PDFDevice* FindPageDevice();

// The run's serial counter (never reset).
uint32_t LastPDFDeviceSerial();
