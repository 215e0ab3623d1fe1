// pdfmark's forms (BP, EP, SP), PostScript XObjects (PS) and marked content (BMC, BDC, EMC, MP, DP).
#include "pdfout/docstruct/pdfmarkforms.h"

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/graphics/gstate.h"
#include "interp/graphics/pdfoperands.h"
#include "interp/stream/format.h"
#include "interp/stream/stream.h"
#include "pdfout/content/clipstate.h"
#include "pdfout/content/contentstate.h"
#include "pdfout/content/properties.h"
#include "pdfout/content/tokens.h"
#include "pdfout/device/attach.h"
#include "pdfout/device/joblife.h"
#include "pdfout/device/nametable.h"
#include "pdfout/device/outputdevice.h"
#include "pdfout/device/params.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/device/pdfnames.h"
#include "pdfout/device/syntax.h"
#include "pdfout/device/tempstreams.h"
#include "pdfout/device/writerutil.h"
#include "pdfout/docstruct/pdfmarkactions.h"
#include "pdfout/docstruct/pdfmarkvalues.h"
#include "pdfout/docstruct/opiproxy.h"
#include "pdfout/resources/formresources.h"
#include "pdfout/resources/gsresources.h"
#include "pdfout/resources/objhash.h"
#include "pdfout/resources/pools.h"
#include "pdfout/resources/xobjects.h"

namespace {

// Collects drawing between BP and EP into form resources, and puts forms, PostScript XObjects and
// marked content into the page's content. BPMark claims a slot and redirects the device; EPMark,
// or the end of the page, goes through EndForm, which ends the redirection, makes the form and
// places it. Marks become elements in the content state, and the Emit functions turn them into
// operators. A number for the current content stream decides which EMC may be written, so each
// entry into a nested stream has to be matched by leaving it. Slots, the mark stack and the stream
// numbers last until ResetPdfmarkForms.
constexpr int32_t kFormSlots = 8;

// What one BP has to remember until its EP. Nested BPs take a slot each, so a ninth one open at
// once raises limitcheck.
struct FormSlot {
  bool inUse = false;
  // Already in default page space, converted with the transformation in force at BP.
  PDFBox box{0, 0, 0, 0};
  // The object number behind the name, under which the form is written and later found.
  int32_t number = 0;
  // The name was already defined at BP: the drawing is then dropped and the existing form placed
  // again.
  bool defined = false;
  int32_t outerStream = 0;  // the marked-content stream outside the form
};
FormSlot g_slots[kFormSlots];
// Marked content stays within the content stream that opened it: the page's,
// or a form's while a BP or an OPI block collects the drawing. Every BMC and
// BDC not yet closed by EMC is on the stack with the stream it was written
// into (-1 when none); a stream that ends closes what it still holds open,
// and a later EMC for one of those writes nothing.
std::vector<int32_t> g_marks;
std::map<int32_t, int32_t> g_openIn;  // stream: marks written there and still open
int32_t g_stream = 0;                 // the stream drawing goes to now
// Counts up without reusing a number until the reset, so an old mark cannot be taken for one of a
// newer stream.
int32_t g_nextStream = 1;

void AddMarkedContent(PDFDevice* device, PDFPageContentState* s, int32_t kind, const std::string& tag,
                      PDFResource* properties, bool tagged);

// Ends the current stream's marked content, then drawing goes to next.
void CloseMarkedContentStream(PDFDevice* device, int32_t next) {
  // Indexing creates a zero for a stream that had no marks, so the loop below then does nothing.
  int32_t open = g_openIn[g_stream];
  g_openIn.erase(g_stream);
  // The entries stay on the stack as -1, because their EMC may still come and must find a partner.
  // Streams are numbered from 0, so -1 matches none.
  for (int32_t& m : g_marks)
    if (m == g_stream) m = -1;
  // The bookkeeping is finished before elements are added, so an error while adding leaves the
  // counts and the stack in agreement.
  g_stream = next;
  if (PDFPageContentState* s = device ? PDFDeviceContentState(device) : nullptr)
    for (; open > 0; --open) AddMarkedContent(device, s, pdfname::EMC, std::string(), nullptr, false);
}

// Runs as the release function of a redirection, and also serves as its mark: OpenSlot recognises
// a BP's redirection by this very pointer.
void ReleaseFormSlot(void* object) { static_cast<FormSlot*>(object)->inUse = false; }

std::string FormTextOf(const PSObject& o) {
  return std::string(reinterpret_cast<const char*>(ObjectText(o)), ObjectLength(o));
}

PSObject FormElement(const PSObject& array, uint32_t i) {
  PSObject e;
  ArrayGet(array, i, &e);
  return e;
}

// BP and EP work on a page device only; with another device, or none, they return without an
// error.
PDFDevice* FormPageDeviceIfCurrent() {
  PDFDevice* d = g_currentPDFDevice;
  return d && d->kind == kPDFDevicePage ? d : nullptr;
}

// The {name} of a form: a plain name, not a special one.
std::string FormName(const PSObject& ref, const char* key) {
  std::string name;
  if (!ResolveObjectRef(ref, true, &name) || IsSpecialName(name)) RaiseKeyError(kPDFObjectTypeCheck, key, ref);
  return name;
}

struct NamedFormQuery {
  int32_t number;
  int32_t placed;
};

// The placed field keeps BP forms (0) and PostScript XObjects (1) apart, so SP does not find an
// XObject under the same number. The type is tested before the integer is read, as an unnamed
// XObject holds null there.
bool NamedFormMatches(const PDFResource* r, const void* value) {
  auto* f = reinterpret_cast<const FormResource*>(r);
  auto* q = static_cast<const NamedFormQuery*>(value);
  return (r->flags & kFormNamed) && f->placed == q->placed && ObjType(f->objectName) == PSObjectType::Integer &&
         ObjInt(f->objectName) == q->number;
}

FormResource* FindNamedForm(int32_t number) {
  NamedFormQuery q{number, 0};
  return reinterpret_cast<FormResource*>(FindPDFResource(kFormKind, NamedFormMatches, &q));
}

// Adds a form use to the page content: the current transformation followed
// by the inverse default matrix takes the form into default page space.
void PlaceForm(PDFDevice* device, FormResource* form) {
  EnsurePDFFileOpen();
  PDFPageContentState* s = PDFDeviceContentState(device);
  // With no content state there is nothing to add to, and the use is dropped without an error.
  if (!s) return;
  // The pdfmark operator's own state: the current graphics state.
  PDFPaintOperands paint;
  ReadPDFPaintOperands(&paint);
  ContentElement* clip = GetContentGState(s, &g_clipClass, &paint);
  if (!clip) PDFRaiseLimitCheck();
  auto* e = reinterpret_cast<FormUseElement*>(AllocPooledObject(&g_formUseClass));
  if (!e) PDFRaiseLimitCheck();
  // Clears the fields after the common head and leaves the head as the pool handed it out, except
  // for the links set next.
  std::memset(reinterpret_cast<uint8_t*>(e) + sizeof(ContentElement), 0, sizeof(FormUseElement) - sizeof(ContentElement));
  e->head.next = e->head.previous = nullptr;
  // This reference belongs to the function itself; its release is the second function given to
  // RunGuarded below.
  RetainPooledObject(&e->head);
  // The element keeps a pointer to the clip state, so it needs a reference of its own.
  RetainPooledObject(clip);
  e->clip = clip;
  e->visibility = kMarkCrossesClip;
  e->form = form;
  // If the current transformation is the default one, the product is the identity and the form
  // lands where it was drawn.
  ConcatMatrices(GetCTMRef(), &device->defaultInverse, &e->matrix);
  RunGuarded(
      [&] {
        MarkResourceUsed(device, &form->head);
        AddContentElement(s, &e->head);
      },
      [&] { ReleasePooledObject(&e->head); });
}

// BBox is required and must be an array of four finite numbers; the result is in default page
// space.
void ReadFormBox(const PSObject& dict, const PDFDevice* device, PDFBox* box) {
  PSObject v;
  if (!MarkKey(dict, pdfname::BBox, &v)) RaiseKeyError(0, "BBox", *GetProductNameObject());
  if (ObjType(v) != PSObjectType::Array && ObjType(v) != PSObjectType::PackedArray)
    RaiseKeyError(kPDFObjectTypeCheck, "BBox", v);
  if (ObjectLength(v) != 4) RaiseKeyError(kPDFObjectRangeCheck, "BBox", v);
  float f[4];
  for (uint32_t i = 0; i < 4; ++i) {
    PSObject e = FormElement(v, i);
    if (ObjType(e) != PSObjectType::Integer && ObjType(e) != PSObjectType::Real)
      RaiseKeyError(kPDFObjectTypeCheck, "BBox", v);
    ObjectFloatValue(e, &f[i]);
    // Infinity and NaN are of type real and pass the test above, so they are refused here.
    if (!std::isfinite(f[i])) RaiseKeyError(kPDFObjectRangeCheck, "BBox", v);
  }
  Matrix m;
  ConcatMatrices(GetCTMRef(), &device->defaultInverse, &m);
  // The corners may come in either order: under the default transformation [100 200 0 0] gives the
  // box 0, 0, 100, 200.
  FloatPoint a, b;
  TransformPoint(f[0], f[1], &m, &a);
  TransformPoint(f[2], f[3], &m, &b);
  *box = PDFBox{std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmax(a.x, b.x), std::fmax(a.y, b.y)};
}

// The current redirection's slot, or null when it is no BP's.
FormSlot* OpenSlot(const PDFDevice* device) {
  // No saved state means no redirection is active. A different release function means that
  // something else, such as an OPI proxy, is collecting the drawing.
  if (!device->saved || device->release != ReleaseFormSlot) return nullptr;
  for (auto& slot : g_slots)
    if (&slot == device->attached && slot.inUse) return &slot;
  return nullptr;
}

// Closes the marks, ends the redirection, makes or finds the form, then places it. A form is
// therefore drawn once by its own BP and EP, even without an SP.
void EndForm(PDFDevice* device, FormSlot* open) {
  // Works on a copy, since ending the redirection can release the slot.
  FormSlot slot = *open;
  // Has to come before the redirection ends: the missing EMCs belong in the form's content, not in
  // the page around it.
  LeaveMarkedContentStream(device, slot.outerStream);
  PDFNameList names;
  InitPDFNameList(&names);
  int32_t index = -1, filtered = 0;
  EndPDFRedirect(device, &names, &index, &filtered);
  FormResource* form = nullptr;
  HandlerFrame f;
  bool ok = RunProtected(f, [&] {
    // For a name defined before, the collected names and stream are thrown away and the earlier
    // form is used. If the name belongs to a dictionary that is not such a form, the lookup fails
    // and undefined is raised.
    if (slot.defined) {
      form = FindNamedForm(slot.number);
      FreePDFNameList(&names);
      if (index >= 0) {
        RemoveTempFile(index);
        index = -1;
      }
      if (!form) PDFRaiseUndefined();
    } else {
      form = reinterpret_cast<FormResource*>(AllocZeroedPDFResource(kFormKind));
      if (!form) PDFRaiseLimitCheck();
      form->head.tempStream = index;
      // The form owns the stream now. Resetting the index, and emptying the name list below, keeps
      // the failure path from freeing what the form holds.
      index = -1;
      form->head.names = names;
      InitPDFNameList(&names);
      form->encoded = filtered;
      form->box = slot.box;
      form->matrix = kIdentityMatrix;
      form->placed = 0;
      form->level1Stream = -1;
      form->objectName = MakeInteger(slot.number);
      form->head.flags |= kFormNamed;
      form->opi = nullptr;
      // Uses the number that BPMark got for the name, so references made to the name lead to this
      // form.
      SetResourceObjectNumber(&form->head, slot.number);
    }
    PlaceForm(device, form);
  });
  if (!ok) {
    FreePDFNameList(&names);
    if (index >= 0) RemoveTempFile(index);
    Reraise(f);
  }
}

// Bytes of a string or a file into a new form stream through the stream filters.
int32_t CopyIntoStream(const PSObject& source, int32_t* encoded) {
  // On success the caller owns the returned stream and must remove it or hand it on; on failure it
  // is removed here before the error goes on.
  int32_t index = CreateTempStream('O');
  if (index < 0) PDFRaiseLimitCheck();
  HandlerFrame f;
  bool ok = RunProtected(f, [&] {
    *encoded = PushStreamFilters(index);
    StreamRecord* out = TempStreamStream(index);
    if (ObjType(source) == PSObjectType::String) {
      int32_t n = static_cast<int32_t>(ObjectLength(source));
      // An empty string skips the write and gives an empty stream.
      if (n > 0 && StreamWriteBlock(ObjectText(source), 1, n, out) != n) PDFRaiseIOError();
    } else {
      StreamRecord* in = FileObjectStream(source);
      if (!in) PDFRaiseIOError();
      uint8_t block[1024];
      for (;;) {
        // Reads until a block comes back with no bytes, so the length of the file need not be
        // known.
        int32_t n = StreamReadBlock(block, 1, sizeof block, in);
        if (n <= 0) break;
        if (StreamWriteBlock(block, 1, n, out) != n) PDFRaiseIOError();
      }
    }
    // Closing is inside the protected part, so an error raised by it also removes the stream.
    CloseTempStream(index);
  });
  if (!ok) {
    RemoveTempFile(index);
    Reraise(f);
  }
  return index;
}

bool IsStreamSource(const PSObject& v) {
  return ObjType(v) == PSObjectType::String || ObjType(v) == PSObjectType::File;
}

struct PlacedQuery {
  int32_t data;
  int32_t level1;
};

// Two XObjects are the same if their data is equal and both have an equal Level 1 stream or both
// have none. The cheap tests come first, as comparing streams is the costly part.
bool PlacedMatches(const PDFResource* r, const void* value) {
  auto* f = reinterpret_cast<const FormResource*>(r);
  auto* q = static_cast<const PlacedQuery*>(value);
  if (!f->placed || (f->level1Stream >= 0) != (q->level1 >= 0)) return false;
  if (!TempStreamsEqual(r->tempStream, q->data)) return false;
  return q->level1 < 0 || TempStreamsEqual(f->level1Stream, q->level1);
}

// Takes over both temporary streams: they end up in a new resource or are removed. The caller must
// not touch them afterwards.
void PlacePostScriptXObject(PDFDevice* device, int32_t data, int32_t level1, int32_t encoded, int32_t number) {
  EnsurePDFFileOpen();
  PlacedQuery q{data, level1};
  auto* form = reinterpret_cast<FormResource*>(FindPDFResource(kFormKind, PlacedMatches, &q));
  // An XObject with the same content exists already, so the new copies go and the old resource is
  // used again.
  if (form) {
    RemoveTempFile(data);
    if (level1 >= 0) RemoveTempFile(level1);
  } else {
    form = reinterpret_cast<FormResource*>(AllocZeroedPDFResource(kFormKind));
    if (!form) {
      RemoveTempFile(data);
      if (level1 >= 0) RemoveTempFile(level1);
      PDFRaiseLimitCheck();
    }
    form->head.tempStream = data;
    form->encoded = encoded;
    form->box = PDFBox{0, 0, 0, 0};
    form->matrix = kIdentityMatrix;
    form->placed = 1;
    form->level1Stream = level1;
    form->objectName = MakeNull();
    // A number of 0 means that the mark gave no name, and the object name stays null.
    if (number > 0) {
      form->objectName = MakeInteger(number);
      form->head.flags |= kFormNamed;
      SetResourceObjectNumber(&form->head, number);
    }
    form->opi = nullptr;
  }
  PDFPageContentState* s = PDFDeviceContentState(device);
  if (!s) return;
  auto* e = reinterpret_cast<PSXObjectElement*>(AllocPooledObject(&g_psXObjectClass));
  if (!e) PDFRaiseLimitCheck();
  e->head.next = e->head.previous = nullptr;
  e->form = &form->head;
  RetainPooledObject(&e->head);
  RunGuarded(
      [&] {
        MarkResourceUsed(device, &form->head);
        AddContentElement(s, &e->head);
      },
      [&] { ReleasePooledObject(&e->head); });
}

// Properties resources stand for a property dictionary (entries of their
// own) or for a named dictionary (the own bit: pdfmark writes the object).
bool NamedPropertiesMatch(const PDFResource* r, const void* value) {
  return (r->flags & kResourceOwnBit) && ResourceObjectNumber(r, false) == *static_cast<const int32_t*>(value);
}

// Makes a new resource on each call, without looking for an equal one. The entries are copied to
// the heap and belong to the table until FreePropertiesResource deletes them.
PDFResource* PropertiesFromDict(const PSObject& dict) {
  PdfmarkValue d = ConvertPdfmarkValue(dict);
  if (const PdfmarkValue* sub = FindMarkEntry(d, "Subtype"); sub && sub->type != kMarkName)
    RaiseKeyError(kPDFObjectTypeCheck, "Subtype", dict);
  auto* r = reinterpret_cast<PropertiesResource*>(AllocZeroedPDFResource(kPropertiesKind));
  if (!r) PDFRaiseLimitCheck();
  HandlerFrame f;
  bool ok = RunProtected(f, [&] {
    r->entries = ObjHashCreate(static_cast<uint32_t>(d.entries.size()), sizeof(PdfmarkEntry*));
    int32_t i = 0;
    for (auto& e : d.entries) {
      auto* copy = new PdfmarkEntry{e.first, std::move(e.second)};
      // The keys are running numbers, 0, 1, 2 and so on; the property's own name sits inside the
      // entry.
      ObjHashInsert(r->entries, MakeInteger(i++), &copy);
    }
  });
  if (!ok) {
    FreePDFResource(&r->head);
    Reraise(f);
  }
  return &r->head;
}

// The name must already be defined, and as a dictionary. Repeated uses share one resource for each
// object number.
PDFResource* PropertiesFromName(const PSObject& ref) {
  std::string name;
  if (!ResolveObjectRef(ref, true, &name)) PDFRaiseTypeCheck();
  NamedObject* o = LookupNamedObject(name);
  if (!o || !(o->flags & kNamedDefined)) PDFRaiseUndefined();
  if (o->type != kMarkDict) PDFRaiseTypeCheck();
  int32_t number = o->number;
  if (PDFResource* same = FindPDFResource(kPropertiesKind, NamedPropertiesMatch, &number)) return same;
  auto* r = reinterpret_cast<PropertiesResource*>(AllocZeroedPDFResource(kPropertiesKind));
  if (!r) PDFRaiseLimitCheck();
  // Null entries set this kind apart from a property dictionary: there is nothing to free, as the
  // content lives in the named object.
  r->entries = nullptr;
  r->head.flags |= kResourceOwnBit;
  SetResourceObjectNumber(&r->head, number);
  return &r->head;
}

}  // namespace

void MarkedContentMark(const PSObject& ops, const PSObject& kind) {
  struct Kind {
    int32_t name;
    uint32_t operands;
    // The change in nesting: 1 opens, -1 closes, and 0 is a single point that leaves the stack
    // alone.
    int32_t depth;
  };
  static const Kind kKinds[] = {{pdfname::BMC, 1, 1}, {pdfname::BDC, 2, 1}, {pdfname::EMC, 0, -1},
                                {pdfname::MP, 1, 0},  {pdfname::DP, 2, 0}};
  const Kind* k = nullptr;
  for (const Kind& c : kKinds)
    if (IsPDFName(kind, c.name)) k = &c;
  if (!k) PDFRaiseTypeCheck();
  // The count must be exact: a BDC with its tag alone has 1 operand where 2 are needed, and raises
  // rangecheck.
  if (ObjectLength(ops) != k->operands) PDFRaiseRangeCheck();
  // An EMC with nothing on the stack is an error, unlike one whose mark was closed along with its
  // stream, which is accepted and writes nothing.
  if (k->depth < 0 && g_marks.empty()) PDFRaiseLimitCheck();
  std::string tag;
  if (k->operands > 0) {
    PSObject t = FormElement(ops, 0);
    if (ObjType(t) != PSObjectType::Name) PDFRaiseTypeCheck();
    tag = FormTextOf(t);
  }
  EnsurePDFFileOpen();
  PDFResource* properties = nullptr;
  if (k->operands == 2) {
    PSObject p = FormElement(ops, 1);
    if (ObjType(p) == PSObjectType::Dictionary) properties = PropertiesFromDict(p);
    else properties = PropertiesFromName(p);
  }
  PDFDevice* device = g_currentPDFDevice;
  PDFPageContentState* s = device ? PDFDeviceContentState(device) : nullptr;
  // For example, a BMC on the page, stream 0, followed by an EMC inside a form, stream 1: nothing
  // is written and the mark is popped, but the count for stream 0 stays at 1, so the page's end
  // still supplies the EMC.
  if (k->depth < 0) {
    // Written only where its BMC or BDC was and still is open.
    if (g_marks.back() != g_stream) s = nullptr;
  }
  // Added before the stack and the count change, so an error here leaves both as they were.
  if (s) AddMarkedContent(device, s, k->name, tag, properties, k->operands > 0);
  if (k->depth > 0) {
    // A mark that could not be written is pushed as -1, so its EMC is paired with it and stays
    // unwritten too.
    g_marks.push_back(s ? g_stream : -1);
    if (s) ++g_openIn[g_stream];
  } else if (k->depth < 0) {
    g_marks.pop_back();
    if (s) --g_openIn[g_stream];
  }
}

// The caller keeps the returned number and gives it to LeaveMarkedContentStream. The first BP on a
// fresh job gets 0 back while drawing moves to stream 1.
int32_t EnterMarkedContentStream() {
  int32_t outer = g_stream;
  g_stream = g_nextStream++;
  return outer;
}

void LeaveMarkedContentStream(PDFDevice* device, int32_t outer) { CloseMarkedContentStream(device, outer); }

namespace {

void AddMarkedContent(PDFDevice* device, PDFPageContentState* s, int32_t kind, const std::string& tag,
                      PDFResource* properties, bool tagged) {
  {
    auto* e = reinterpret_cast<MarkedContentElement*>(AllocPooledObject(&g_markedContentClass));
    if (!e) PDFRaiseLimitCheck();
    e->head.next = e->head.previous = nullptr;
    e->kind = kind;
    // Stays null for an EMC, which tells the emitter to write no name.
    e->tag = nullptr;
    e->tagLength = static_cast<int32_t>(tag.size());
    e->properties = properties;
    RetainPooledObject(&e->head);
    RunGuarded(
        [&] {
          if (tagged) {
            // One byte more than tagLength, for the terminator. Even an empty tag gets memory, so
            // it differs from no tag at all.
            e->tag = static_cast<char*>(PDFAllocOrLimit(static_cast<uint32_t>(tag.size()) + 1));
            std::memcpy(e->tag, tag.c_str(), tag.size() + 1);
          }
          if (properties) MarkResourceUsed(device, properties);
          AddContentElement(s, &e->head);
        },
        [&] { ReleasePooledObject(&e->head); });
  }
}

}  // namespace

// Checks the name, the box and the free slots before it defines an object or redirects the device,
// so a faulty dictionary leaves nothing half open.
void BPMark(const PSObject& dict) {
  PDFDevice* device = FormPageDeviceIfCurrent();
  if (!device) return;
  EnsurePDFFileOpen();
  PSObject v;
  if (!MarkKey(dict, pdfname::_objdef, &v)) RaiseKeyError(0, "_objdef", *GetProductNameObject());
  std::string name = FormName(v, "_objdef");
  PDFBox box;
  ReadFormBox(dict, device, &box);
  FormSlot* slot = nullptr;
  for (auto& s : g_slots)
    if (!s.inUse) {
      slot = &s;
      break;
    }
  if (!slot) PDFRaiseLimitCheck();
  NamedObject* o = LookupNamedObject(name);
  bool defined = o && (o->flags & kNamedDefined);
  if (defined && o->type != kMarkDict) RaiseKeyError(kPDFObjectTypeCheck, "_objdef", v);
  // A name that was referred to but not yet defined keeps its number, so the earlier references
  // stay valid.
  if (!defined) o = DefineNamedObject(kMarkDict, name, o ? o->number : 0);
  // Filled in before the redirection starts, because the slot is handed over as its attached
  // object.
  slot->inUse = true;
  slot->box = box;
  slot->number = o->number;
  slot->defined = defined;
  HandlerFrame f;
  PDFDevice* redirected = nullptr;
  // If the redirection fails, or does not come about, the slot must be given back here or it would
  // stay taken.
  if (!RunProtected(f, [&] { redirected = BeginPDFRedirect(device, defined ? 1 : 0, slot, ReleaseFormSlot); })) {
    slot->inUse = false;
    Reraise(f);
  }
  if (!redirected) {
    slot->inUse = false;
    return;
  }
  // Entered only once the redirection is in place; otherwise no EP would follow to return to the
  // outer stream.
  slot->outerStream = EnterMarkedContentStream();
  if (defined && device->saved) {
    // While the drawing is ignored, comments still reach the parser and a
    // page output still ends the BP with its warning.
    device->procs.PDFDSCComment = device->saved->procs.PDFDSCComment;
    device->procs.PDFOutputPage = device->saved->procs.PDFOutputPage;
    device->procs.PDFErasePage = device->saved->procs.PDFErasePage;
  }
}

void EPMark(const PSObject&) {
  PDFDevice* device = FormPageDeviceIfCurrent();
  if (!device) return;
  FormSlot* slot = OpenSlot(device);
  // A stray EP, or one met while something other than a BP is collecting, earns a warning and the
  // job goes on.
  if (!slot) {
    PDFMessage("%%%% [ Warning: /EP pdfmark ignored ] %%%%\n");
    return;
  }
  EndForm(device, slot);
}

// Places a form that an EP has completed. The resource is made only in EndForm, so an SP inside
// the first BP of its own name raises undefined.
void SPMark(const PSObject& ops) {
  if (ObjectLength(ops) != 1) PDFRaiseRangeCheck();
  PSObject ref = FormElement(ops, 0);
  std::string name;
  if (!ResolveObjectRef(ref, true, &name)) PDFRaiseTypeCheck();
  PDFDevice* device = g_currentPDFDevice;
  if (!device) return;
  NamedObject* o = LookupNamedObject(name);
  FormResource* form = o && (o->flags & kNamedDefined) ? FindNamedForm(o->number) : nullptr;
  if (!form) PDFRaiseUndefined();
  PlaceForm(device, form);
}

// Copies the sources into temporary streams, defines the name if there is one, and hands the
// streams to PlacePostScriptXObject.
void PSMark(const PSObject& dict) {
  PDFDevice* device = g_currentPDFDevice;
  if (!device) return;
  EnsurePDFFileOpen();
  PSObject data, level1, ref;
  if (!MarkKey(dict, pdfname::DataSource, &data)) RaiseKeyError(0, "DataSource", *GetProductNameObject());
  if (!IsStreamSource(data)) RaiseKeyError(kPDFObjectTypeCheck, "DataSource", data);
  bool hasLevel1 = MarkKey(dict, pdfname::Level1, &level1);
  if (hasLevel1 && !IsStreamSource(level1)) RaiseKeyError(kPDFObjectTypeCheck, "Level1", level1);
  std::string name;
  bool named = MarkKey(dict, pdfname::_objdef, &ref);
  if (named) name = FormName(ref, "_objdef");
  // Whether the Level 1 copy was filtered is not kept; only the result for the main data goes into
  // the resource.
  int32_t encoded = 0, unused = 0;
  int32_t dataIndex = CopyIntoStream(data, &encoded);
  int32_t level1Index = -1;
  HandlerFrame f;
  bool ok = RunProtected(f, [&] {
    // Copied inside the protected part, so an error here also removes the data stream made just
    // before.
    if (hasLevel1) level1Index = CopyIntoStream(level1, &unused);
    int32_t number = 0;
    if (named) {
      PdfmarkValue others = ConvertPdfmarkValue(dict);
      NamedObject* o = LookupNamedObject(name);
      o = DefineNamedObject(kMarkDict, name, o ? o->number : 0);
      // The remaining keys go into the named dictionary. The three left out are the mark's own
      // operands and not entries of the object.
      for (auto& e : others.entries)
        if (e.first != "DataSource" && e.first != "Level1" && e.first != "_objdef")
          SetMarkEntry(&o->value, e.first, std::move(e.second));
      number = o->number;
    }
    int32_t d = dataIndex, l = level1Index;
    dataIndex = level1Index = -1;  // the placing owns them now
    PlacePostScriptXObject(device, d, l, encoded, number);
  });
  if (!ok) {
    if (dataIndex >= 0) RemoveTempFile(dataIndex);
    if (level1Index >= 0) RemoveTempFile(level1Index);
    Reraise(f);
  }
}

void EndOpenPdfmarkForms() {
  PDFDevice* device = FindPageDevice();
  if (!device) return;
  // BPs and at most one OPI proxy, innermost first.
  for (int32_t guard = 0; guard <= kFormSlots; ++guard) {
    // The loop allows nine rounds, one for each of the eight slots and one for a proxy. Each round
    // ends the innermost redirection, which uncovers the one outside it for the next.
    if (FormSlot* slot = OpenSlot(device)) {
      PDFMessage("%%%% [ Warning: Implicit /EP pdfmark upon showpage ] %%%%\n");
      EndForm(device, slot);
    } else if (!EndOPIProxyAtPageOutput(device)) {
      break;
    }
  }
  // Marked content stays within the page that opened it; the next page's
  // content is a stream of its own.
  CloseMarkedContentStream(device, g_nextStream++);
}

// Both stream counters go back together: the current stream is 0 and the next one handed out is 1,
// so the first nested stream differs from the page.
void ResetPdfmarkForms() {
  for (auto& slot : g_slots) slot = FormSlot{};
  g_marks.clear();
  g_openIn.clear();
  g_stream = 0;
  g_nextStream = 1;
}

void EmitMarkedContentElement(ContentElement* element, PDFDevice* device, void*) {
  auto* e = reinterpret_cast<MarkedContentElement*>(element);
  PDFPageContentState* s = PDFDeviceContentState(device);
  // A pending pop is carried out before the operator is written, and its flag cleared so that it
  // does not happen twice.
  if (s && s->pendingQ) {
    PopContentGState(s);
    s->pendingQ = 0;
  }
  StreamRecord* out = PDFDeviceContentStream(device);
  // Marked content operators came with PDF 1.2. For an older level, BX and EX tell a reader to
  // pass over operators it does not know.
  bool framed = !IsLevel12OrLater();
  if (framed) StreamPutString("BX ", out);
  // A BMC tagged Span gives "/Span BMC", while an EMC has no tag and stands alone.
  if (e->tag) {
    StreamPutString("/", out);
    WriteEscapedName(out, reinterpret_cast<const uint8_t*>(e->tag), static_cast<uint32_t>(e->tagLength));
    StreamPutString(" ", out);
  }
  // The property list is referred to by its resource name, prefix and index, and not written in
  // place.
  if (e->properties) StreamPrintf(out, "/%s%d ", e->properties->kind->prefix, e->properties->index);
  StreamPutString(PDFNameText(e->kind), out);
  if (framed) StreamPutString(" EX", out);
  StreamPutString("\r\n", out);
}

// Frees the tag and the element only; the properties are a shared resource and outlive it.
void ReleaseMarkedContentElement(ContentElement* element) {
  auto* e = reinterpret_cast<MarkedContentElement*>(element);
  PDFFree(e->tag);
  e->tag = nullptr;
  FreePooledObject(element);
}

void EmitPSXObjectElement(ContentElement* element, PDFDevice* device, void*) {
  auto* e = reinterpret_cast<PSXObjectElement*>(element);
  PDFPageContentState* s = PDFDeviceContentState(device);
  if (s && s->pendingQ) {
    PopContentGState(s);
    s->pendingQ = 0;
  }
  // An XObject with index 3 is drawn by "/Fm3 Do".
  StreamPrintf(PDFDeviceContentStream(device), "/%s%d Do\r\n", "Fm", e->form->index);
}

void ReleasePSXObjectElement(ContentElement* element) { FreePooledObject(element); }

void FreePropertiesResource(PDFResource* r) {
  auto* p = reinterpret_cast<PropertiesResource*>(r);
  // Resources for named dictionaries have no table.
  if (!p->entries) return;
  ObjHashForEach(
      p->entries,
      [](const PSObject&, void* value, void*) -> int32_t {
        // The table stores pointers to entries, so each entry is deleted before the table itself
        // is freed.
        delete *static_cast<PdfmarkEntry**>(value);
        return 1;
      },
      nullptr);
  ObjHashFree(p->entries);
  p->entries = nullptr;
}

// The entries of a property list, in the order they arrived.
void WritePdfmarkDictEntries(ObjHashTable* entries) {
  PdfmarkValue d;
  d.type = kMarkDict;
  ObjHashForEach(
      entries,
      [](const PSObject&, void* value, void* data) -> int32_t {
        const PdfmarkEntry* e = *static_cast<PdfmarkEntry**>(value);
        // Copies the entry, as the table keeps its own until the resource is freed.
        static_cast<PdfmarkValue*>(data)->entries.push_back(*e);
        return 1;
      },
      &d);
  WritePdfmarkEntries(d);
}
