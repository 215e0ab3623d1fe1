// The PDF output device: the PDFDevice record, its procedure templates, the device class, content begin and end, redirection and the accessors the writers use.
#include "pdfout/device/outputdevice.h"

#include <cstring>

#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/graphics/device.h"
#include "interp/graphics/gstate.h"
#include "interp/paths/pathrecords.h"
#include "pdfout/content/contentstate.h"
#include "pdfout/content/pathpaint.h"
#include "pdfout/content/textshow.h"
#include "pdfout/fatalids.h"
#include "pdfout/fonts/basefonts.h"
#include "pdfout/fonts/fontresources.h"
#include "pdfout/fonts/type3fonts.h"
#include "pdfout/device/joblife.h"
#include "pdfout/device/jobstate.h"
#include "pdfout/device/params.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/device/subdevices.h"
#include "pdfout/device/tempstreams.h"
#include "pdfout/docstruct/dscclient.h"
#include "pdfout/images/imagepipeline.h"
#include "pdfout/resources/formresources.h"
#include "pdfout/resources/gsresources.h"
#include "pdfout/resources/pools.h"

namespace {

// Incremented before use, so the first content gets 1 and a device still at 0 has never begun any.
uint32_t g_serialCounter = 0;

// Every live device, so that a job's end can end the content of devices
// that outlive it (kept by a gstate object in global VM) before their
// temporary streams are removed.
constexpr int32_t kLiveBlock = 16;
PDFDevice** g_live = nullptr;
int32_t g_liveCount = 0;
int32_t g_liveCapacity = 0;

// Grows in steps of 16: the 17th device makes room for 32. When memory is short the old array and
// count stay as they were, and the device is not on the list.
bool AddLive(PDFDevice* d) {
  if (g_liveCount == g_liveCapacity) {
    int32_t capacity = g_liveCapacity + kLiveBlock;
    auto* grown = static_cast<PDFDevice**>(PDFResize(g_live, static_cast<uint32_t>(capacity) * sizeof(PDFDevice*)));
    if (!grown) return false;
    g_live = grown;
    g_liveCapacity = capacity;
  }
  g_live[g_liveCount++] = d;
  return true;
}

// The last entry fills the gap, so the list keeps no order. A device that is not listed is
// ignored.
void RemoveLive(PDFDevice* d) {
  for (int32_t i = 0; i < g_liveCount; ++i) {
    if (g_live[i] != d) continue;
    g_live[i] = g_live[--g_liveCount];
    return;
  }
}

// The charpath recording: a client record of the path storage around a content state.
struct CharPathRecording {
  // Must stay the first member, because the callbacks cast the ClientRecord pointer back to the
  // whole recording.
  ClientRecord client;
  PDFPageContentState* state;
};

void RetainRecording(ClientRecord* c) { ++reinterpret_cast<CharPathRecording*>(c)->state->refCount; }

void ReleaseRecording(ClientRecord* c) {
  auto* r = reinterpret_cast<CharPathRecording*>(c);
  // A count of 2 drops to 1 and the recording stays; a count of 1 drops to 0 and both the state
  // and the recording are freed.
  if (r->state->refCount > 0 && --r->state->refCount > 0) return;
  DestroyPageContentState(r->state, 0);
  PDFFree(r);
}

// Zeroed memory leaves the content inactive and without state or links; only the fields whose
// neutral value is not zero are set here. Returns null, with nothing left behind, when the record
// or its list entry cannot be had.
PDFDevice* NewDevice(const PDFDeviceProcs& procs, int32_t kind) {
  auto* d = static_cast<PDFDevice*>(PDFAllocZeroed(1, sizeof(PDFDevice)));
  if (!d) return nullptr;
  d->procs = procs;
  d->kind = kind;
  SetIdentityMatrix(&d->defaultInverse);
  SetIdentityMatrix(&d->matrix);
  d->contentStreamIndex = -1;
  d->colorAllowed = 1;
  InitPDFNameList(&d->names);
  if (!AddLive(d)) {
    PDFFree(d);
    return nullptr;
  }
  return d;
}

// A page output during an ignored stretch ends the stretch first.
int32_t PDFRedirectOutputPage(PDFDevice* device, DeviceRecord* interpreterDevice, int32_t copypage, int32_t copies) {
  PDFNameList names;
  InitPDFNameList(&names);
  int32_t index = -1, filtered = 0;
  // Copies the saved record back over the device, so the procedure called below is the one from
  // before the redirection and not this function again. An ignoring redirection yields no stream,
  // so only the name list has to be freed.
  EndPDFRedirect(device, &names, &index, &filtered);
  FreePDFNameList(&names);
  if (device->procs.PDFOutputPage) return device->procs.PDFOutputPage(device, interpreterDevice, copypage, copies);
  return 0;
}

}  // namespace

// Filled by position, so the order must match the fields of PDFDeviceProcs. Each device copies the
// table, which lets CreatePDFPageDevice set PDFDSCComment for one device without touching this
// one.
const PDFDeviceProcs kPDFPageTemplate = {
    PDFOutputPage, PDFErasePage, PDFEnterBeginPage, PDFLeaveBeginPage, PDFFill,          PDFRectFill,
    PDFStroke,     PDFGlyphAsText, PDFShowGlyph,    PDFShowNamedGlyph, PDFImage,         PDFExecForm,
    PDFSuppressMarks, PDFResumeMarks, nullptr,     PDFRecordCharPath, PDFSetScreen};
// The empty PDFFill slot is also the mark by which EndPDFRedirect tells an ignoring redirection
// from a collecting one.
const PDFDeviceProcs kPDFRedirectTemplate = {PDFRedirectOutputPage, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, nullptr, nullptr};

const PDFDeviceClass kPDFOutputClass = {PDFOutputIsActive, RegisterPDFFont, ClearCurrentPDFDevice, SelectPDFDevice,
                                        CreatePDFPageDevice, BeginPDFForm, EndPDFForm, AbortPDFForm,
                                        BeginPDFPattern, EndPDFPattern, AbortPDFPattern, BeginPDFType3Glyph, EndPDFType3Glyph,
                                        DestroyPDFDevice};

int32_t PDFOutputIsActive() { return g_pdfJob.outputActive; }

void ClearCurrentPDFDevice(DeviceRecord*) { g_currentPDFDevice = nullptr; }

void SelectPDFDevice(DeviceRecord* device) {
  PDFDevice* d = device ? device->pdfDevice : nullptr;
  // Only a device without a link takes the current one as its next, so selecting it again from
  // elsewhere does not move it in the chain.
  if (d && !d->next) d->next = g_currentPDFDevice;
  // Selecting the device that is already current, while it has no link, would have made it its own
  // successor.
  if (d && d->next == d) d->next = nullptr;
  g_currentPDFDevice = d;
}

// The device is made but neither selected nor given content; its contentActive stays 0 until
// BeginDeviceContent. Null means that the output is inactive, while a shortage of memory raises
// limitcheck.
PDFDevice* CreatePDFPageDevice(DeviceRecord* device) {
  if (!g_pdfJob.outputActive) return nullptr;
  PDFDevice* d = NewDevice(kPDFPageTemplate, kPDFDevicePage);
  if (!d) PDFRaiseLimitCheck();
  Matrix m;
  DeviceDefaultMatrix(device, &m);
  HandlerFrame f;
  // The inversion can raise an error, and the device is already on the live list. It is taken off
  // and freed before the error goes on, or the job's end would visit a record that nobody owns.
  if (!RunProtected(f, [&] { InvertMatrix(&m, &d->defaultInverse); })) {
    RemoveLive(d);
    PDFFree(d);
    Reraise(f);
  }
  d->matrix = d->defaultInverse;
  if (DSCClientActive()) d->procs.PDFDSCComment = PDFDSCComment;
  return d;
}

// The order matters: the glyph is finished while its content still exists, then the content ends,
// then the attached object is released, and the record goes last.
void DestroyPDFDevice(PDFDevice* device) {
  if (!device) return;
  // A glyph whose procedure ran to its end is recorded first.
  if (device->kind == kPDFDeviceGlyph) {
    HandlerFrame f;
    // An error in finishing the glyph is dropped here, so that the destruction still runs to its
    // end.
    RunProtected(f, [&] { FinishPDFType3Glyph(device); });
  }
  if (device->contentActive) EndDeviceContent(device);
  if (g_currentPDFDevice == device) g_currentPDFDevice = nullptr;
  // Copies left by redirections that were not ended. They were never on the live list, so they are
  // freed directly, each link being read before its record goes.
  for (PDFDevice* saved = device->saved; saved;) {
    PDFDevice* next = saved->saved;
    FreePDFNameList(&saved->names);
    PDFFree(saved);
    saved = next;
  }
  if (device->release && device->attached) device->release(device->attached);
  FreePDFNameList(&device->names);
  RemoveLive(device);
  PDFFree(device);
}

bool RegisterPDFDevice(PDFDevice* device) { return AddLive(device); }

// Frees the record alone; content, names and an attached object are the caller's to deal with
// first.
void FreeUnregisteredPDFDevice(PDFDevice* device) {
  RemoveLive(device);
  PDFFree(device);
}

// The devices themselves stay allocated and listed, since their owners destroy them later; only
// what ties them to this job is cut.
void EndAllDeviceContent() {
  for (int32_t i = 0; i < g_liveCount; ++i) {
    PDFDevice* d = g_live[i];
    if (d->kind == kPDFDeviceForm || d->kind == kPDFDevicePattern || d->kind == kPDFDeviceGlyph) {
      // What it was making belongs to the job's resources, which go now.
      if (d->kind == kPDFDevicePattern) {
        HandlerFrame f;
        // Protected one by one, so that an error in one pattern does not keep the remaining
        // devices from being ended.
        RunProtected(f, [&] { AbortPatternResource(d); });
      }
      // Both fields are cleared after the release, so that DestroyPDFDevice does not release the
      // object a second time.
      if (d->release && d->attached) d->release(d->attached);
      d->attached = nullptr;
      d->release = nullptr;
      if (d->kind == kPDFDeviceGlyph) {
        // Its stream is its font's, which goes with the font.
        SetPDFDeviceContentStream(d, -1);
        d->kind = kPDFDeviceGlyphAbandoned;
      }
    }
    // The outer levels of a redirection are emptied too; otherwise a later EndPDFRedirect would
    // copy a freed state and an old stream index back into the device.
    for (PDFDevice* saved = d->saved; saved; saved = saved->saved) {
      if (saved->contentState) DestroyPageContentState(saved->contentState, 0);
      saved->contentState = nullptr;
      saved->contentStreamIndex = -1;
      saved->contentStream = nullptr;
      saved->contentActive = 0;
    }
    if (d->contentActive || d->contentState) EndDeviceContent(d);
  }
}

int32_t LivePDFDeviceCount() { return g_liveCount; }

// The capacity goes to 0 along with the pointer, so the next AddLive asks for a new block instead
// of writing into the old one.
void ForgetLivePDFDevices() {
  g_live = nullptr;
  g_liveCount = 0;
  g_liveCapacity = 0;
}

// Suppression nests: after two calls marks stay suppressed until PDFResumeMarks has run twice.
PDFDevice* PDFSuppressMarks(PDFDevice* device) {
  if (device) ++device->suppressCount;
  return device;
}

void PDFResumeMarks(PDFDevice* device) {
  if (!device) return;
  // An unpaired resume would take the count to -1, and the next suppression would only bring it to
  // 0, which counts as not suppressed.
  if (device->suppressCount <= 0) FatalSystemError(kFatalDevice);
  --device->suppressCount;
}

// Raises nothing itself when memory is short: the slot is then left null.
void PDFRecordCharPath(PDFDevice* device, void** clientSlot) {
  *clientSlot = nullptr;
  auto* r = static_cast<CharPathRecording*>(PDFAllocZeroed(1, sizeof(CharPathRecording)));
  if (!r) return;
  PDFPageContentState* s = CreatePageContentState(device);
  if (!s) {
    PDFFree(r);
    return;
  }
  s->flushHooks = nullptr;
  s->pendingLimit = -1;
  r->state = s;
  r->client.retain = RetainRecording;
  r->client.release = ReleaseRecording;
  // This reference belongs to the client slot; a matching release gives it back.
  RetainRecording(&r->client);
  *clientSlot = r;
}

// The retain pointer serves as the type tag, so a record of another client is never cast.
PDFPageContentState* CharPathRecordingState(ClientRecord* c) {
  return c && c->retain == RetainRecording ? reinterpret_cast<CharPathRecording*>(c)->state : nullptr;
}

// Starts from whatever the record holds and releases nothing, so the caller must first have put
// away the old stream, names and attached object.
bool BeginDeviceContent(PDFDevice* d) {
  d->contentState = CreatePageContentState(d);
  if (!d->contentState) {
    EndDeviceContent(d);
    return false;
  }
  d->attached = nullptr;
  // Initialised rather than freed: in a redirection the old items still belong to the saved copy.
  InitPDFNameList(&d->names);
  d->serial = ++g_serialCounter;
  d->contentStreamIndex = -1;
  d->contentStream = nullptr;
  d->suppressCount = 0;
  d->colorAllowed = 1;
  d->runningTotal = 0;
  d->contentActive = 1;
  return true;
}

// Does not write out pending marks; a caller that wants them calls FlushDeviceContent first. A
// stream that is to survive must be unbound before this call, as EndPDFRedirect does.
void EndDeviceContent(PDFDevice* d) {
  PDFPageContentState* s = d->contentState;
  d->contentState = nullptr;
  if (s) DestroyPageContentState(s, 0);
  if (d->contentStreamIndex >= 0) {
    int32_t index = d->contentStreamIndex;
    SetPDFDeviceContentStream(d, -1);
    RemoveTempFile(index);
  }
  FreePDFNameList(&d->names);
  d->contentActive = 0;
}

void FlushDeviceContent(PDFDevice* d) {
  if (d && d->contentState) d->contentState->FlushContentElements(d->contentState, 4, 1);
}

// The redirection reuses the record at its own address, so pointers to the device stay valid, and
// keeps the outer state in a copy under saved. Redirections therefore nest as a stack. With
// inactive output the device comes back unchanged and nothing is saved.
PDFDevice* BeginPDFRedirect(PDFDevice* device, int32_t ignore, void* object, void (*release)(void*)) {
  if (!device || PDFInBeginPage()) return nullptr;
  if (!g_pdfJob.outputActive) return device;
  // Must come before the copy: it can start the page and so change the device, and the copy has to
  // hold that result.
  EnsurePDFFileOpen();
  auto* copy = static_cast<PDFDevice*>(PDFAlloc(sizeof(PDFDevice)));
  if (!copy) PDFRaiseLimitCheck();
  std::memcpy(copy, device, sizeof(PDFDevice));
  // From here the outer content state is reachable only through the copy, so the failure path can
  // destroy any state it finds as a new one.
  device->contentState = nullptr;
  device->next = nullptr;
  device->saved = copy;
  // A failure below restores the device from its copy and removes what was made.
  HandlerFrame f;
  bool ok = RunProtected(f, [&] {
    InvertMatrix(GetCTMRef(), &device->matrix);
    if (ignore) {
      // Stream index and names are left as the outer content's; with the marking slots empty,
      // nothing is written to them.
      device->procs = kPDFRedirectTemplate;
    } else {
      // Without this, a failing BeginDeviceContent would end the content with the outer stream
      // still bound and remove that stream.
      device->contentStreamIndex = -1;
      device->contentStream = nullptr;
      device->suppressCount = 0;
      // Until it is bound the stream has no owner but this local index, so each failure below
      // removes it by hand.
      int32_t index = CreateTempStream('P');
      if (!BeginDeviceContent(device)) {
        RemoveTempFile(index);
        PDFRaiseLimitCheck();
      }
      HandlerFrame g;
      if (!RunProtected(g, [&] {
            // Filters go on before the stream is bound. If they fail, the device still has index
            // -1 and the cleanup below does not remove the same file twice.
            PushStreamFilters(index);
            SetPDFDeviceContentStream(device, index);
          })) {
        RemoveTempFile(index);
        Reraise(g);
      }
      device->contentActive = 1;
    }
  });
  if (!ok) {
    if (device->contentState) DestroyPageContentState(device->contentState, 0);
    // Stream and names are released only where they differ from the copy's; equal ones belong to
    // the outer content that is about to be restored.
    if (device->contentStreamIndex >= 0 && device->contentStreamIndex != copy->contentStreamIndex)
      RemoveTempFile(device->contentStreamIndex);
    if (device->names.items != copy->names.items) FreePDFNameList(&device->names);
    std::memcpy(device, copy, sizeof(PDFDevice));
    PDFFree(copy);
    Reraise(f);
  }
  // Set last, since BeginDeviceContent clears attached. After a failure the object has not been
  // taken over and release has not been called for it.
  device->release = release;
  device->attached = object;
  return device;
}

PDFDevice* EndPDFRedirect(PDFDevice* device, PDFNameList* names, int32_t* streamIndex, int32_t* filtered) {
  if (!device || !device->saved) return nullptr;
  if (device->procs.PDFFill) {
    // Pending marks must reach the stream before it is closed.
    FlushDeviceContent(device);
    int32_t index = device->contentStreamIndex;
    *filtered = index >= 0 && TempStreamHasFilters(index) ? 1 : 0;
    *streamIndex = index;
    if (index >= 0) CloseTempStream(index);
    // Unbinding passes the temporary file to the caller, who must remove it; EndDeviceContent
    // would otherwise delete it. The names are likewise copied out before they are freed.
    SetPDFDeviceContentStream(device, -1);
    CopyPDFNameList(names, &device->names);
    EndDeviceContent(device);
    FreePDFNameList(&device->names);
  } else {
    InitPDFNameList(names);
    *filtered = 0;
    *streamIndex = -1;
  }
  // Has to precede the restore, which overwrites release and attached with the outer level's
  // values.
  if (device->release && device->attached) device->release(device->attached);
  PDFDevice* saved = device->saved;
  std::memcpy(device, saved, sizeof(PDFDevice));
  PDFFree(saved);
  return device;
}

// --- accessors -------------------------------------------------------------------------------------

PDFDevice* CurrentPDFDevice() { return g_currentPDFDevice; }
uint32_t PDFDeviceSerial(const PDFDevice* d) { return d->serial; }
int32_t PDFDeviceContentStreamIndex(const PDFDevice* d) { return d->contentStreamIndex; }

void SetPDFDeviceContentStream(PDFDevice* d, int32_t index) {
  // Moving from one stream to another takes an unbinding with -1 in between, so a bound stream
  // cannot be lost by being overwritten.
  if (index >= 0 && d->contentStreamIndex >= 0) FatalSystemError(kFatalDevice);
  d->contentStreamIndex = index;
  d->contentStream = index >= 0 ? TempStreamStream(index) : nullptr;
}

void* PDFDeviceResources(const PDFDevice* d) { return d->attached; }
// PDFDeviceColorAllowed then answers 0 until new content begins or the end of a redirection
// restores the outer record.
void ClearPDFDeviceEmpty(PDFDevice* d) { d->colorAllowed = 0; }
int32_t PDFDeviceMarkCount(const PDFDevice* d) { return d->runningTotal; }
void AddPDFDeviceMarkCount(PDFDevice* d, int32_t n) { d->runningTotal += n; }

void SetPDFDeviceFlags(PDFDevice* d, uint32_t flags) {
  // Also true for a null device, so the line below has a record to write to. Flags only accumulate
  // within a content.
  if (PDFDeviceSuppressed(d)) return;
  d->names.flags |= static_cast<int32_t>(flags);
}

void CopyPDFDeviceNameList(const PDFDevice* d, PDFNameList* out) {
  if (!d) {
    InitPDFNameList(out);
    return;
  }
  CopyPDFNameList(out, &d->names);
}

// Expects the checks of MarkResourceUsed to have been made: neither pointer null and the device
// not suppressed. The serial is stored before the kind's use procedure runs, so a nested mark of
// the same resource returns at once.
void NoteResourceUse(PDFDevice* d, PDFResource* r) {
  r->flags |= kResourceUsed;
  r->lastUseSerial = d->serial;
  if (!r->kind || !r->kind->pool) return;
  AddResourceToNameList(r, &d->names);
  // Below that level the names the resource itself uses are added to the content's list as well.
  if (!IsLevel12OrLater()) MergePDFNameLists(&d->names, &r->names);
  if (r->kind->use) r->kind->use(r, d);
}

PDFDevice* PDFDeviceSaved(const PDFDevice* d) { return d->saved; }

PDFDevice* FindPageDevice() {
  PDFDevice* d = g_currentPDFDevice;
  // The guard ends the walk after 1000 links, so a ring in the chain gives null instead of an
  // endless loop.
  for (int32_t guard = 0; d && d->kind != kPDFDevicePage && guard < 1000; ++guard) d = d->next;
  return d && d->kind == kPDFDevicePage ? d : nullptr;
}

uint32_t LastPDFDeviceSerial() { return g_serialCounter; }
