// The destinations and actions of links, outline items and the open view, read from a pdfmark dictionary and written.
#include "pdfout/docstruct/pdfmarkactions.h"

#include <cmath>

#include "interp/access.h"
#include "interp/stream/format.h"
#include "interp/stream/stream.h"
#include "pdfout/device/nametable.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/device/syntax.h"
#include "pdfout/docstruct/destnames.h"
#include "pdfout/resources/pagetable.h"
#include "pdfout/device/pdfnames.h"

namespace {

struct ViewKind {
  const char* name;
  int32_t type;
  uint32_t count;
};
constexpr ViewKind kViews[] = {{"XYZ", kViewXYZ, 3},   {"Fit", kViewFit, 0},   {"FitH", kViewFitH, 1},
                               {"FitV", kViewFitV, 1}, {"FitR", kViewFitR, 4}, {"FitB", kViewFitB, 0},
                               {"FitBH", kViewFitBH, 1}, {"FitBV", kViewFitBV, 1}};

bool IsMarkNumber(const PSObject& o) {
  return ObjType(o) == PSObjectType::Integer || ObjType(o) == PSObjectType::Real;
}

int32_t Truncated(const PSObject& o, const PSObject& view) {
  float f;
  ObjectFloatValue(o, &f);
  if (!(f >= -2147483648.0f && f < 2147483648.0f)) RaiseKeyError(kPDFObjectRangeCheck, "View", view);
  return static_cast<int32_t>(f);
}

std::string TextOf(const PSObject& o) {
  return std::string(reinterpret_cast<const char*>(ObjectText(o)), ObjectLength(o));
}

void ReadView(const PSObject& view, PdfmarkDest* dest) {
  if (ObjType(view) != PSObjectType::Array && ObjType(view) != PSObjectType::PackedArray)
    RaiseKeyError(kPDFObjectTypeCheck, "View", view);
  uint32_t n = ObjectLength(view);
  if (n == 0) RaiseKeyError(kPDFObjectRangeCheck, "View", view);
  PSObject first;
  ArrayGet(view, 0, &first);
  if (ObjType(first) != PSObjectType::Name) RaiseKeyError(kPDFObjectTypeCheck, "View", view);
  std::string name = TextOf(first);
  const ViewKind* kind = nullptr;
  for (const auto& k : kViews)
    if (name == k.name) kind = &k;
  if (!kind) RaiseKeyError(kPDFObjectTypeCheck, "View", view);
  if (n != kind->count + 1) RaiseKeyError(kPDFObjectRangeCheck, "View", view);
  dest->type = kind->type;
  dest->nulls = 0;
  for (uint32_t i = 1; i < n; ++i) {
    PSObject e;
    ArrayGet(view, i, &e);
    if (kind->type == kViewXYZ && ObjType(e) == PSObjectType::Null) {
      dest->nulls |= 1u << (i - 1);
      continue;
    }
    if (!IsMarkNumber(e)) RaiseKeyError(kPDFObjectTypeCheck, "View", view);
    if (kind->type == kViewXYZ && i == 3) {
      ObjectFloatValue(e, &dest->zoom);
      if (dest->zoom == 0) dest->nulls |= 4;
    } else {
      dest->values[i - 1] = Truncated(e, view);
    }
  }
}

}  // namespace

void RaiseKeyError(int32_t kind, const char* key, const PSObject& value) {
  PSObject name;
  NameFromText(key, static_cast<uint32_t>(std::strlen(key)), &name);
  RaisePDFObjectError(kind, name, value);
}

bool MarkKey(const PSObject& dict, int32_t nameIndex, PSObject* value) {
  return DictFind(dict, PDFName(nameIndex), value);
}

void ReadPdfmarkDest(const PSObject& dict, bool pageNames, PdfmarkDest* dest) {
  *dest = PdfmarkDest{};
  int32_t page = g_pdfCurrentPage.number;
  PSObject v;
  if (MarkKey(dict, pdfname::Page, &v)) {
    if (ObjType(v) == PSObjectType::Integer) {
      page = ObjectIntValue(v);
      if (page < 0) RaiseKeyError(kPDFObjectRangeCheck, "Page", v);
    } else if (ObjType(v) == PSObjectType::Name) {
      std::string name = TextOf(v);
      if (pageNames && name == "Next") page += 1;
      else if (pageNames && name == "Prev") page -= 1;
      else RaiseKeyError(0, "Page", v);
      if (page < 1) RaiseKeyError(kPDFObjectRangeCheck, "Page", v);
    } else {
      RaiseKeyError(kPDFObjectTypeCheck, "Page", v);
    }
  }
  dest->page = page == 0 ? 0 : PageReference(page);
  if (MarkKey(dict, pdfname::View, &v)) ReadView(v, dest);
}

void ReadPdfmarkAction(const PSObject& dict, uint32_t flags, PdfmarkAction* action) {
  *action = PdfmarkAction{};
  PSObject v;
  if (MarkKey(dict, pdfname::Action, &v)) {
    if (ObjType(v) == PSObjectType::Dictionary) {
      action->kind = kActionUser;
      PdfmarkValue d = ConvertPdfmarkValue(v);
      for (auto& e : d.entries) {
        if (e.first == "Subtype") e.first = "S";
        else if (e.first == "Dest") e.first = "D";
        else if (e.first == "File") e.first = "F";
      }
      action->user = std::move(d);
      return;
    }
    if (ObjType(v) != PSObjectType::Name) RaiseKeyError(kPDFObjectTypeCheck, "Action", v);
    // Only local go-tos are kept; remote, launch and thread actions are refused.
    if (TextOf(v) != "GoTo") RaiseKeyError(kPDFObjectRangeCheck, "Action", v);
  } else if (!(flags & kActionDefaultGoTo)) {
    return;
  }
  action->kind = kActionGoTo;
  if (MarkKey(dict, pdfname::Dest, &v)) {
    if (ObjType(v) != PSObjectType::Name) RaiseKeyError(kPDFObjectTypeCheck, "Dest", v);
    action->dest.named = true;
    action->dest.name = TextOf(v);
    ReferDestName(action->dest.name);
    return;
  }
  ReadPdfmarkDest(dict, (flags & kActionPageNames) != 0, &action->dest);
}

PdfmarkValue DestValue(const PdfmarkDest& d) {
  PdfmarkValue v;
  if (d.named) {
    v.type = DestNamesAsStrings() ? kMarkString : kMarkName;
    v.text = d.name;
    return v;
  }
  v.type = kMarkArray;
  PdfmarkValue item;
  item.type = d.page ? kMarkReference : kMarkNull;
  item.number = d.page;
  v.items.push_back(item);
  item = PdfmarkValue{};
  item.type = kMarkName;
  item.text = kViews[d.type].name;
  v.items.push_back(item);
  for (int32_t i = 0; i < static_cast<int32_t>(kViews[d.type].count); ++i) {
    item = PdfmarkValue{};
    if (d.type == kViewXYZ && (d.nulls & (1u << i))) {
      item.type = kMarkNull;
    } else if (d.type == kViewXYZ && i == 2) {
      item.type = kMarkReal;
      item.real = d.zoom;
    } else {
      item.type = kMarkInteger;
      item.number = d.values[i];
    }
    v.items.push_back(item);
  }
  return v;
}

void WritePdfmarkDest(const PdfmarkDest& d) {
  StreamRecord* s = PDFOutputStream();
  if (d.named) {
    if (DestNamesAsStrings()) WritePDFBytes(reinterpret_cast<const uint8_t*>(d.name.data()), static_cast<int32_t>(d.name.size()), 0);
    else WritePDFValue(kPDFName, PDFValueOf(d.name.c_str()), 0);
    return;
  }
  if (d.page) StreamPrintf(s, "[%d 0 R ", d.page);
  else StreamPutString("[null ", s);
  StreamPrintf(s, "/%s", kViews[d.type].name);
  int32_t count = static_cast<int32_t>(kViews[d.type].count);
  for (int32_t i = 0; i < count; ++i) {
    if (d.type == kViewXYZ && (d.nulls & (1u << i))) {
      StreamPutString(" null", s);
    } else if (d.type == kViewXYZ && i == 2) {
      StreamPutString(" ", s);
      WritePDFValue(kPDFReal, PDFValueOf(&d.zoom), 0);
    } else {
      StreamPrintf(s, " %d", d.values[i]);
    }
  }
  StreamPutString("]", s);
}

void WritePdfmarkAction(const PdfmarkAction& a, bool openAction) {
  StreamRecord* s = PDFOutputStream();
  if (a.kind == kActionNone) return;
  if (a.kind == kActionGoTo) {
    StreamPutString(openAction ? "/OpenAction " : "/Dest ", s);
    WritePdfmarkDest(a.dest);
    StreamPutString("\r\n", s);
    return;
  }
  StreamPutString(openAction ? "/OpenAction <<\r\n" : "/A <<\r\n", s);
  WritePdfmarkEntries(a.user);
  StreamPutString(">>\r\n", s);
}
