// pdfmark's dispatch by kind, the object-editing kinds, the page and document settings and the link annotations.
#include "pdfout/docstruct/pdfmark.h"

#include <cmath>
#include <new>
#include <string>

#include "interp/access.h"
#include "interp/base/arith.h"
#include "interp/graphics/gstate.h"
#include "interp/stream/format.h"
#include "interp/stream/stream.h"
#include "pdfout/device/attach.h"
#include "pdfout/device/joblife.h"
#include "pdfout/device/nametable.h"
#include "pdfout/device/outputdevice.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/device/pdffile.h"
#include "pdfout/device/syntax.h"
#include "pdfout/docstruct/articles.h"
#include "pdfout/docstruct/destnames.h"
#include "pdfout/docstruct/outlines.h"
#include "pdfout/docstruct/pdfmarkactions.h"
#include "pdfout/docstruct/pdfmarkforms.h"
#include "pdfout/docstruct/pdfmarkvalues.h"
#include "pdfout/resources/pagetable.h"
#include "pdfout/device/pdfnames.h"

namespace {

// Routes each gathered pdfmark by its kind to a handler: positional kinds arrive as an array, the
// others as a dictionary of keys. The object-editing handlers find an entry in the shared table of
// named objects and change its value, while annotations are assembled as a dictionary, then stored
// under a name or written at once, and attached to a page by number. The open view and document
// crop box wait in globals until they are read back, so ResetPdfmarkState must run between files.
// Handlers rely on the raise functions not returning, and mostly check operands before they change
// state.
struct OpenView {
  // False until a DOCVIEW mark has been read in full; while it is false WriteDocViewEntries writes
  // nothing, not even the default page mode.
  bool set = false;
  PdfmarkAction action;
  std::string pageMode = "UseNone";
};
OpenView g_view;
bool g_docCropSet = false;
// Meaningful only while g_docCropSet is true; a reset clears the flag and leaves old numbers here.
int32_t g_docCrop[4];

// Copies by length and not up to a terminator, so zero bytes inside a string are kept. It serves
// names as well as strings.
std::string TextOf(const PSObject& o) {
  return std::string(reinterpret_cast<const char*>(ObjectText(o)), ObjectLength(o));
}

// Makes no range check of its own: callers test the length first or loop below it.
PSObject Element(const PSObject& array, uint32_t i) {
  PSObject e;
  ArrayGet(array, i, &e);
  return e;
}

// The named object a positional kind works on: it must exist.
NamedObject* TargetOf(const PSObject& ref, bool refuseSpecial) {
  std::string name;
  // With refuseSpecial set, names such as {Catalog} fail to resolve as well, which gives the
  // typecheck.
  if (!ResolveObjectRef(ref, refuseSpecial, &name)) PDFRaiseTypeCheck();
  NamedObject* o = LookupNamedObject(name);
  // A name can be in the table merely because something referred to it. Without kNamedDefined it
  // counts as undefined, just like a name that is absent.
  if (!o || !(o->flags & kNamedDefined)) PDFRaiseUndefined();
  return o;
}

// Serves the warning texts. The result of resolving is ignored because TargetOf has already
// resolved the same operand.
std::string NameOfRef(const PSObject& ref) {
  std::string name;
  ResolveObjectRef(ref, false, &name);
  return name;
}

// A named array grows to at most this many elements: one index must not
// make the writer fill memory with nulls.
constexpr int32_t kMaxNamedArrayLength = 1 << 20;

// Replaces an element or extends the array, filling a gap with default values: index 2 in an empty
// array gives three items, the first two default. The highest index accepted is 1048575. Both
// checks come before the resize, so a refused index leaves the array unchanged.
void StoreElement(NamedObject* o, int32_t index, PdfmarkValue value) {
  if (index < 0) PDFRaiseRangeCheck();
  if (index >= kMaxNamedArrayLength) PDFRaiseLimitCheck();
  auto& items = o->value.items;
  if (static_cast<size_t>(index) >= items.size()) items.resize(static_cast<size_t>(index) + 1);
  items[static_cast<size_t>(index)] = std::move(value);
}

// The operand count depends on the target: two for a dictionary or stream, three for an array
// (target, index, value). The first test therefore admits both counts and each branch narrows it.
void PutMark(const PSObject& ops) {
  uint32_t n = ObjectLength(ops);
  if (n != 2 && n != 3) PDFRaiseRangeCheck();
  PSObject last = Element(ops, n - 1);
  // Special names are accepted only with a dictionary as the last operand. The pointer is used
  // after ConvertPdfmarkValue, which can enter new names in the table, so entries must keep their
  // address when the table grows.
  NamedObject* o = TargetOf(Element(ops, 0), ObjType(last) != PSObjectType::Dictionary);
  if (o->type == kMarkDict) {
    if (n != 2) PDFRaiseRangeCheck();
    if (ObjType(last) != PSObjectType::Dictionary) PDFRaiseTypeCheck();
    // The whole dictionary is converted before the loop, so a value that cannot be converted
    // raises before the first key changes.
    PdfmarkValue d = ConvertPdfmarkValue(last);
    for (auto& e : d.entries) SetMarkEntry(&o->value, e.first, std::move(e.second));
  } else if (o->type == kMarkArray) {
    if (n != 3) PDFRaiseRangeCheck();
    PSObject index = Element(ops, 1);
    if (ObjType(index) != PSObjectType::Integer) PDFRaiseTypeCheck();
    StoreElement(o, ObjectIntValue(index), ConvertPdfmarkValue(last));
  } else {
    if (n != 2) PDFRaiseRangeCheck();
    // CloseMark writes the stream out, so data added later could not reach the file. The mark is
    // dropped with a warning and the job goes on.
    if (o->closed) {
      PDFMessage("%%%% [ Warning: Cannot PUT, stream \"%s\" closed ] %%%%\n", NameOfRef(Element(ops, 0)).c_str());
      return;
    }
    if (ObjType(last) == PSObjectType::Dictionary) {
      // A dictionary adds keys to the stream's own dictionary; strings and files extend its data
      // in the order of the marks.
      PdfmarkValue d = ConvertPdfmarkValue(last);
      for (auto& e : d.entries) SetMarkEntry(&o->value, e.first, std::move(e.second));
    } else if (ObjType(last) == PSObjectType::String) {
      o->data += TextOf(last);
    } else if (ObjType(last) == PSObjectType::File) {
      StreamRecord* in = FileObjectStream(last);
      if (!in) PDFRaiseIOError();
      // Gathered apart from the object, so that a failure while reading leaves the stream's data
      // as it was.
      std::string copied;
      char block[1024];
      for (;;) {
        int32_t n = StreamReadBlock(block, 1, sizeof block, in);
        // A short block is still appended; only a count of zero or less ends the copy.
        if (n <= 0) break;
        copied.append(block, static_cast<size_t>(n));
      }
      o->data += copied;
    } else {
      PDFRaiseTypeCheck();
    }
  }
}

void AppendMark(const PSObject& ops) {
  if (ObjectLength(ops) != 2) PDFRaiseRangeCheck();
  NamedObject* o = TargetOf(Element(ops, 0), true);
  if (o->type != kMarkArray) PDFRaiseTypeCheck();
  // Tested before the append, so the array can reach 1048576 elements but not pass it.
  if (o->value.items.size() >= static_cast<size_t>(kMaxNamedArrayLength)) PDFRaiseLimitCheck();
  o->value.items.push_back(ConvertPdfmarkValue(Element(ops, 1)));
}

void PutIntervalMark(const PSObject& ops) {
  if (ObjectLength(ops) != 3) PDFRaiseRangeCheck();
  NamedObject* o = TargetOf(Element(ops, 0), true);
  if (o->type != kMarkArray) PDFRaiseTypeCheck();
  PSObject index = Element(ops, 1), values = Element(ops, 2);
  if (ObjType(index) != PSObjectType::Integer) PDFRaiseTypeCheck();
  if (ObjType(values) != PSObjectType::Array && ObjType(values) != PSObjectType::PackedArray) PDFRaiseTypeCheck();
  int32_t at = ObjectIntValue(index);
  if (at < 0) PDFRaiseRangeCheck();
  // The sum is taken in 64 bits because a large index plus the length could overflow 32. One value
  // at 2000000 gives 2000001, above 1048576, and is refused; an empty interval stores nothing and
  // passes at any index not below 0.
  if (ObjectLength(values) > 0 && static_cast<int64_t>(at) + ObjectLength(values) > kMaxNamedArrayLength)
    PDFRaiseLimitCheck();
  // Converted first, so that a failure leaves the array as it was.
  std::vector<PdfmarkValue> converted;
  for (uint32_t i = 0, n = ObjectLength(values); i < n; ++i) converted.push_back(ConvertPdfmarkValue(Element(values, i)));
  // The range was checked above, so StoreElement cannot refuse an index halfway through.
  for (size_t i = 0; i < converted.size(); ++i) StoreElement(o, at + static_cast<int32_t>(i), std::move(converted[i]));
}

void CloseMark(const PSObject& ops) {
  if (ObjectLength(ops) != 1) PDFRaiseRangeCheck();
  NamedObject* o = TargetOf(Element(ops, 0), true);
  if (o->type != kMarkStream) PDFRaiseTypeCheck();
  // Closing again is only a warning; returning here keeps the object from being written twice.
  if (o->closed) {
    PDFMessage("%%%% [ Warning: Stream \"%s\" already closed ] %%%%\n", NameOfRef(Element(ops, 0)).c_str());
    return;
  }
  EnsurePDFFileOpen();
  WriteNamedObject(o);
}

// Declares a named array, dictionary or stream. Repeating the declaration with the same type
// changes nothing, while another type is a typecheck.
void ObjMark(const PSObject& dict) {
  PSObject ref, type;
  if (!MarkKey(dict, pdfname::_objdef, &ref)) RaiseKeyError(0, "_objdef", *GetProductNameObject());
  std::string name;
  if (!ResolveObjectRef(ref, true, &name) || IsSpecialName(name)) RaiseKeyError(kPDFObjectTypeCheck, "_objdef", ref);
  if (!MarkKey(dict, pdfname::type, &type)) RaiseKeyError(0, "type", *GetProductNameObject());
  int32_t kind = -1;
  if (IsPDFName(type, pdfname::array)) kind = kMarkArray;
  else if (IsPDFName(type, pdfname::dict)) kind = kMarkDict;
  else if (IsPDFName(type, pdfname::stream)) kind = kMarkStream;
  if (kind < 0) RaiseKeyError(kPDFObjectTypeCheck, "type", type);
  EnsurePDFFileOpen();
  NamedObject* o = LookupNamedObject(name);
  if (!o) {
    DefineNamedObject(kind, name, 0);
  } else if (o->type == kMarkRefOnly) {
    // Earlier references already carry this number, so the definition must take it over for them
    // to reach the object.
    DefineNamedObject(kind, name, o->number);
  } else if (o->type != kind) {
    RaiseKeyError(kPDFObjectTypeCheck, "type", type);
  }
}

// Takes the four numbers as given, without the CTM that ReadRect applies, then rounds and
// normalises them.
void ReadCropBox(const PSObject& dict, int32_t box[4]) {
  PSObject v;
  if (!MarkKey(dict, pdfname::CropBox, &v)) RaiseKeyError(0, "CropBox", *GetProductNameObject());
  if (ObjType(v) != PSObjectType::Array && ObjType(v) != PSObjectType::PackedArray)
    RaiseKeyError(kPDFObjectTypeCheck, "CropBox", v);
  if (ObjectLength(v) != 4) RaiseKeyError(kPDFObjectRangeCheck, "CropBox", v);
  for (uint32_t i = 0; i < 4; ++i) {
    PSObject e = Element(v, i);
    if (ObjType(e) != PSObjectType::Integer && ObjType(e) != PSObjectType::Real)
      RaiseKeyError(kPDFObjectTypeCheck, "CropBox", v);
    float f;
    ObjectFloatValue(e, &f);
    // Written as a negated comparison so that NaN is refused too. The bound keeps the rounded
    // number within int32_t.
    if (!(std::fabs(f) < 1e9f)) RaiseKeyError(kPDFObjectRangeCheck, "CropBox", v);
    box[i] = static_cast<int32_t>(std::lround(f));
  }
  NormaliseCropBox(box);
}

void PageMark(const PSObject& dict) {
  EnsurePDFFileOpen();
  // Read into a local box, so a bad CropBox leaves the page's present one alone.
  int32_t box[4];
  ReadCropBox(dict, box);
  g_pdfCurrentPage.cropSet = 1;
  for (int32_t i = 0; i < 4; ++i) g_pdfCurrentPage.crop[i] = box[i];
}

void PagesMark(const PSObject& dict) {
  EnsurePDFFileOpen();
  ReadCropBox(dict, g_docCrop);
  g_docCropSet = true;
}

void DocViewMark(const PSObject& dict) {
  EnsurePDFFileOpen();
  PdfmarkAction action;
  ReadPdfmarkAction(dict, kActionDefaultGoTo, &action);
  std::string mode = "UseNone";
  PSObject v;
  if (MarkKey(dict, pdfname::PageMode, &v)) {
    if (ObjType(v) != PSObjectType::Name) RaiseKeyError(kPDFObjectTypeCheck, "PageMode", v);
    mode = TextOf(v);
  }
  // Stored only after both action and mode were read, so a failing mark keeps the earlier view. A
  // successful one replaces the view whole: without a PageMode the mode goes back to UseNone.
  g_view.set = true;
  g_view.action = std::move(action);
  g_view.pageMode = mode;
}

}  // namespace

void ReadRect(const PSObject& dict, int32_t rect[4]) {
  PSObject v;
  if (!MarkKey(dict, pdfname::Rect, &v)) RaiseKeyError(0, "Rect", *GetProductNameObject());
  if (ObjType(v) != PSObjectType::Array && ObjType(v) != PSObjectType::PackedArray)
    RaiseKeyError(kPDFObjectTypeCheck, "Rect", v);
  if (ObjectLength(v) != 4) RaiseKeyError(kPDFObjectRangeCheck, "Rect", v);
  float f[4];
  for (uint32_t i = 0; i < 4; ++i) {
    PSObject e = Element(v, i);
    if (ObjType(e) != PSObjectType::Integer && ObjType(e) != PSObjectType::Real)
      RaiseKeyError(kPDFObjectTypeCheck, "Rect", v);
    ObjectFloatValue(e, &f[i]);
  }
  Matrix m;
  // The CTM leads to device space and the inverse default matrix from there to default user space.
  // After "2 2 scale", [10 20 30 40] becomes [20 40 60 80].
  ConcatMatrices(GetCTMRef(), &g_currentPDFDevice->defaultInverse, &m);
  FloatPoint a, b;
  TransformPoint(f[0], f[1], &m, &a);
  TransformPoint(f[2], f[3], &m, &b);
  // Sorted after the transform, since a flip or a quarter turn can exchange the corners.
  float x0 = std::fmin(a.x, b.x), x1 = std::fmax(a.x, b.x), y0 = std::fmin(a.y, b.y), y1 = std::fmax(a.y, b.y);
  float c[4] = {x0, y0, x1, y1};
  for (int32_t i = 0; i < 4; ++i) {
    // Checked before the cast, because converting a float outside the int32_t range is undefined.
    if (!(std::fabs(c[i]) < 1e9f)) RaiseKeyError(kPDFObjectRangeCheck, "Rect", v);
    // Halves go up, so -2.5 becomes -2, whereas lround in ReadCropBox gives -3.
    rect[i] = static_cast<int32_t>(std::floor(c[i] + 0.5f));
  }
}

namespace {

// Keys the annotation writer consumes itself.
bool IsTextAnnotKey(const std::string& key) {
  // Page is not listed, so a text note keeps a /Page key as an ordinary entry.
  static const char* const kKeys[] = {"Rect", "Open", "Flags", "Subtype", "Contents", "Color", "SrcPg", "ModDate",
                                      "Title", "_objdef"};
  for (const char* k : kKeys)
    if (key == k) return true;
  return false;
}

// Bytes below 32 become blanks; CR LF becomes blank CR, LF becomes CR.
std::string CleanPDFText(const std::string& in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    // The pair is consumed together, so one line end gives one CR. The blank keeps the length
    // unchanged: "a", CR, LF, "b" becomes "a", blank, CR, "b".
    if (c == '\r' && i + 1 < in.size() && in[i + 1] == '\n') {
      out += " \r";
      ++i;
    } else if (c == '\r' || c == '\n') {
      out += '\r';
    } else {
      // The cast matters where char is signed: bytes from 128 up would compare as negative and
      // turn into blanks.
      out += static_cast<uint8_t>(c) < 32 ? ' ' : c;
    }
  }
  return out;
}

// Keys that are not copied as they stand to an annotation other than a text note. Border is
// handled only for links; other subtypes keep it as given.
bool IsAnnotKey(const std::string& key, bool link) {
  static const char* const kKeys[] = {"Rect", "Page", "Title", "Color", "SrcPg", "ModDate", "Subtype", "Action",
                                      "View", "File", "MacFile", "DOSFile", "UnixFile", "URI", "ID", "Dir",
                                      "Unix", "WinFile", "Op", "Params", "Dest", "Volatile", "_objdef"};
  for (const char* k : kKeys)
    if (key == k) return true;
  return link && key == "Border";
}

// Serves LNK and ANN, which differ only in the default subtype: an ANN with /Subtype /Link is a
// link, and an LNK with /Subtype /Text is a note. Keys are read and checked first, then the
// dictionary is built, and only then is it stored or written.
void AnnotationMark(const PSObject& dict, bool lnk) {
  PSObject v;
  std::string subtype = lnk ? "Link" : "Text";
  if (MarkKey(dict, pdfname::Subtype, &v)) {
    if (ObjType(v) != PSObjectType::Name) RaiseKeyError(kPDFObjectTypeCheck, "Subtype", v);
    subtype = TextOf(v);
  }
  bool named = MarkKey(dict, pdfname::_objdef, &v);
  std::string objName;
  int32_t reserved = 0;
  if (named) {
    if (!ResolveObjectRef(v, true, &objName)) RaiseKeyError(kPDFObjectTypeCheck, "_objdef", v);
    NamedObject* o = LookupNamedObject(objName);
    // A name that was only referred to may still be defined here; one already defined may not.
    if (o && (o->flags & kNamedDefined)) RaiseKeyError(0, "_objdef", v);
  }
  bool link = subtype == "Link";
  bool text = subtype == "Text";
  std::string contents;
  bool open = false;
  int32_t flags = 0;
  bool hasFlags = false;
  if (text) {
    if (!MarkKey(dict, pdfname::Contents, &v)) RaiseKeyError(0, "Contents", *GetProductNameObject());
    if (ObjType(v) != PSObjectType::String) RaiseKeyError(kPDFObjectTypeCheck, "Contents", v);
    if (ObjectLength(v) > 65535) RaiseKeyError(kPDFObjectRangeCheck, "Contents", v);
    contents = CleanPDFText(TextOf(v));
    if (MarkKey(dict, pdfname::Open, &v)) {
      if (ObjType(v) != PSObjectType::Boolean) RaiseKeyError(kPDFObjectTypeCheck, "Open", v);
      open = v.value != 0;
    }
    if (MarkKey(dict, pdfname::Flags, &v)) {
      if (ObjType(v) != PSObjectType::Integer) RaiseKeyError(kPDFObjectTypeCheck, "Flags", v);
      flags = ObjectIntValue(v);
      hasFlags = true;
    }
  }
  EnsurePDFFileOpen();
  int32_t page = g_pdfCurrentPage.number;
  if (MarkKey(dict, pdfname::SrcPg, &v)) {
    if (ObjType(v) != PSObjectType::Integer) RaiseKeyError(kPDFObjectTypeCheck, "SrcPg", v);
    page = ObjectIntValue(v);
    if (page < 1 || page > kMaxPageNumber) RaiseKeyError(kPDFObjectRangeCheck, "SrcPg", v);
  }
  int32_t rect[4];
  ReadRect(dict, rect);
  PdfmarkAction action;
  // Text notes take no action. Links fall back to a go-to when the mark names none; other subtypes
  // do not.
  if (!text) ReadPdfmarkAction(dict, kActionPageNames | (link ? kActionDefaultGoTo : 0), &action);
  PdfmarkValue color;
  bool hasColor = MarkKey(dict, pdfname::Color, &v);
  if (hasColor) {
    if (ObjType(v) != PSObjectType::Array && ObjType(v) != PSObjectType::PackedArray)
      RaiseKeyError(kPDFObjectTypeCheck, "Color", v);
    uint32_t n = ObjectLength(v);
    if (n != 0 && n != 1 && n != 3 && n != 4) RaiseKeyError(kPDFObjectRangeCheck, "Color", v);
    for (uint32_t i = 0; i < n; ++i) {
      PSObject e = Element(v, i);
      if (ObjType(e) != PSObjectType::Integer && ObjType(e) != PSObjectType::Real)
        RaiseKeyError(kPDFObjectTypeCheck, "Color", v);
      float f;
      ObjectFloatValue(e, &f);
      if (!(f >= 0 && f <= 1)) RaiseKeyError(kPDFObjectRangeCheck, "Color", v);
    }
    color = ConvertPdfmarkValue(v);
  }
  PdfmarkValue border;
  bool hasBorder = link && MarkKey(dict, pdfname::Border, &v);
  if (hasBorder) {
    if (ObjType(v) != PSObjectType::Array && ObjType(v) != PSObjectType::PackedArray)
      RaiseKeyError(kPDFObjectTypeCheck, "Border", v);
    uint32_t n = ObjectLength(v);
    if (n != 3 && n != 4) RaiseKeyError(kPDFObjectRangeCheck, "Border", v);
    PSObject w = Element(v, 2);
    if (ObjType(w) != PSObjectType::Integer && ObjType(w) != PSObjectType::Real)
      RaiseKeyError(kPDFObjectTypeCheck, "Border", v);
    float width;
    ObjectFloatValue(w, &width);
    Matrix m;
    ConcatMatrices(GetCTMRef(), &g_currentPDFDevice->defaultInverse, &m);
    FloatPoint d;
    // The vector (1,1) measures the scale: under "2 2 scale" it becomes (2,2), whose length 2.828
    // times 0.7071 is 2, so a width of 2 is written as 4.
    DTransformPoint(1, 1, &m, &d);
    float scale = std::sqrt(d.x * d.x + d.y * d.y) * 0.7071067811865475f;
    border.type = kMarkArray;
    PdfmarkValue zero;
    zero.type = kMarkInteger;
    // The first two numbers are written as 0 whatever the mark gave; only the width is taken from
    // it.
    border.items = {zero, zero, zero};
    float scaled = width * scale;
    if (!(std::fabs(scaled) < 1e9f)) RaiseKeyError(kPDFObjectRangeCheck, "Border", v);
    border.items[2].number = static_cast<int32_t>(std::floor(scaled + 0.5f));
    if (n == 4) {
      PSObject dash = Element(v, 3);
      if (ObjType(dash) != PSObjectType::Array && ObjType(dash) != PSObjectType::PackedArray)
        RaiseKeyError(kPDFObjectTypeCheck, "Border", v);
      PdfmarkValue d4;
      d4.type = kMarkArray;
      for (uint32_t i = 0; i < ObjectLength(dash); ++i) {
        PSObject e = Element(dash, i);
        if (ObjType(e) != PSObjectType::Integer && ObjType(e) != PSObjectType::Real)
          RaiseKeyError(kPDFObjectTypeCheck, "Border", v);
        PdfmarkValue x;
        x.type = kMarkInteger;
        x.number = ObjectRoundedIntValue(e);
        d4.items.push_back(x);
      }
      border.items.push_back(d4);
    }
  }
  // Every key is converted, even those dropped below, so an unusable value raises before anything
  // is written.
  PdfmarkValue others = ConvertPdfmarkValue(dict);
  PdfmarkValue annot;
  annot.type = kMarkDict;
  auto add = [&](const char* key, int32_t type, const std::string& text) {
    PdfmarkValue v;
    v.type = type;
    v.text = text;
    SetMarkEntry(&annot, key, v);
  };
  std::string actionKey;
  PdfmarkValue actionValue;
  if (ActionEntry(action, &actionKey, &actionValue)) SetMarkEntry(&annot, actionKey, actionValue);
  add("Type", kMarkName, "Annot");
  add("Subtype", kMarkName, subtype);
  PdfmarkValue r;
  r.type = kMarkArray;
  for (int32_t c : rect) {
    PdfmarkValue n;
    n.type = kMarkInteger;
    n.number = c;
    r.items.push_back(n);
  }
  SetMarkEntry(&annot, "Rect", r);
  if (text) {
    add("Contents", kMarkString, contents);
    if (open) {
      PdfmarkValue t;
      t.type = kMarkBoolean;
      t.number = 1;
      SetMarkEntry(&annot, "Open", t);
    }
  }
  if (const PdfmarkValue* t = FindMarkEntry(others, "Title")) SetMarkEntry(&annot, "T", *t);
  if (const PdfmarkValue* t = FindMarkEntry(others, "ModDate")) SetMarkEntry(&annot, "M", *t);
  if (hasColor) SetMarkEntry(&annot, "C", color);
  if (hasFlags) {
    PdfmarkValue f;
    f.type = kMarkInteger;
    f.number = flags;
    SetMarkEntry(&annot, "F", f);
  }
  if (hasBorder) SetMarkEntry(&annot, "Border", border);
  for (auto& e : others.entries) {
    // What the code above has consumed is skipped; the job's remaining keys pass through
    // unchanged.
    if (text ? IsTextAnnotKey(e.first) : IsAnnotKey(e.first, link)) continue;
    SetMarkEntry(&annot, e.first, std::move(e.second));
  }
  int32_t number;
  if (named) {
    // Converting the keys entered the name as a reference: keep its number.
    if (NamedObject* ref = LookupNamedObject(objName)) reserved = ref->number;
    NamedObject* o = DefineNamedObject(kMarkDict, objName, reserved);
    // A named annotation stays in memory so that later PUT marks can add keys; an unnamed one is
    // written at once.
    o->value = std::move(annot);
    number = o->number;
  } else {
    number = AllocPDFObjectNumber();
    BeginPDFObject(number);
    BeginPDFDict();
    WritePdfmarkEntries(annot);
    EndPDFDict();
    EndPDFObject();
    CheckPDFFileError();
  }
  AddPageAnnotation(page, number);
}

}  // namespace

void NormaliseCropBox(int32_t box[4]) {
  if (box[0] > box[2]) std::swap(box[0], box[2]);
  if (box[1] > box[3]) std::swap(box[1], box[3]);
  // Clamping comes before the size test, so the size is measured from the final lower left: [-50
  // -50 -10 -10] becomes [0 0 72 72].
  if (box[0] < 0) box[0] = 0;
  if (box[1] < 0) box[1] = 0;
  for (int32_t i = 0; i < 2; ++i) {
    int32_t size = box[i + 2] - box[i];
    if (size < 72) box[i + 2] = box[i] + 72;
    if (size > 3240) box[i + 2] = box[i] + 3240;
  }
}

namespace {

// Exhausted memory inside a pdfmark is the job's limitcheck.
template <class F>
void LimitCheckOnExhaustion(F&& run) {
  try {
    run();
  } catch (const std::bad_alloc&) {
    PDFRaiseLimitCheck();
  }
}

void DispatchArrayKind(const PSObject& ops, const PSObject& kind) {
  bool editing = IsPDFName(kind, pdfname::PUT) || IsPDFName(kind, pdfname::APPEND) ||
                 IsPDFName(kind, pdfname::PUTINTERVAL) || IsPDFName(kind, pdfname::CLOSE);
  if (!editing) {
    // Any kind other than SP and the four editing ones goes to MarkedContentMark, which receives
    // the kind to tell them apart.
    if (IsPDFName(kind, pdfname::SP)) SPMark(ops);
    else MarkedContentMark(ops, kind);
    return;
  }
  // {ThisPage} names the page being marked: the file and page come first.
  EnsurePDFFileOpen();
  if (IsPDFName(kind, pdfname::PUT)) PutMark(ops);
  else if (IsPDFName(kind, pdfname::APPEND)) AppendMark(ops);
  else if (IsPDFName(kind, pdfname::PUTINTERVAL)) PutIntervalMark(ops);
  else CloseMark(ops);
}

void DispatchDictKind(const PSObject& dict, const PSObject& kind) {
  if (IsPDFName(kind, pdfname::OBJ)) {
    ObjMark(dict);
  } else if (IsPDFName(kind, pdfname::DOCINFO)) {
    EnsurePDFFileOpen();
    WriteDocInfo(&dict);
  } else if (IsPDFName(kind, pdfname::DOCVIEW)) {
    DocViewMark(dict);
  } else if (IsPDFName(kind, pdfname::PAGE)) {
    PageMark(dict);
  } else if (IsPDFName(kind, pdfname::PAGES)) {
    PagesMark(dict);
  } else if (IsPDFName(kind, pdfname::OUT)) {
    AddOutlineMark(dict);
  } else if (IsPDFName(kind, pdfname::LNK) || IsPDFName(kind, pdfname::ANN)) {
    AnnotationMark(dict, IsPDFName(kind, pdfname::LNK));
  } else if (IsPDFName(kind, pdfname::DEST)) {
    AddDestMark(dict);
  } else if (IsPDFName(kind, pdfname::ARTICLE)) {
    AddArticleMark(dict);
  } else if (IsPDFName(kind, pdfname::PS)) {
    PSMark(dict);
  } else if (IsPDFName(kind, pdfname::BP)) {
    BPMark(dict);
  } else if (IsPDFName(kind, pdfname::EP)) {
    EPMark(dict);
  } else {
    PDFRaiseTypeCheck();
  }
}

}  // namespace

void DispatchPdfmarkArray(const PSObject& ops, const PSObject& kind) {
  if (ObjType(ops) != PSObjectType::Array) PDFRaiseTypeCheck();
  LimitCheckOnExhaustion([&] { DispatchArrayKind(ops, kind); });
}

void DispatchPdfmark(const PSObject& dict, const PSObject& kind) {
  if (ObjType(dict) != PSObjectType::Dictionary) PDFRaiseTypeCheck();
  LimitCheckOnExhaustion([&] { DispatchDictKind(dict, kind); });
}

void WriteDocViewEntries() {
  if (!g_view.set) return;
  WritePdfmarkAction(g_view.action, true);
  WritePDFKey("PageMode", kPDFName, PDFValueOf(g_view.pageMode.c_str()));
}

// Leaves box untouched when it answers false.
bool PdfmarkDocumentCropBox(int32_t box[4]) {
  if (!g_docCropSet) return false;
  for (int32_t i = 0; i < 4; ++i) box[i] = g_docCrop[i];
  return true;
}

void ResetPdfmarkState() {
  ClearOutlines();
  ClearDestNames();
  ClearThreads();
  g_view = OpenView{};
  g_docCropSet = false;
  ResetPdfmarkForms();
  ClearNamedObjects();
}
