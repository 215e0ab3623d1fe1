// The destinations and actions of links, outline items and the open view, read from a pdfmark dictionary and written.
#include "pdfout/docstruct/pdfmarkactions.h"

#include <cmath>
#include <cstring>

#include "interp/access.h"
#include "interp/stream/format.h"
#include "interp/stream/stream.h"
#include "pdfout/device/nametable.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/device/syntax.h"
#include "pdfout/docstruct/articles.h"
#include "pdfout/docstruct/destnames.h"
#include "pdfout/resources/pagetable.h"
#include "pdfout/device/pdfnames.h"

namespace {

// Turns the link, bookmark and open-view keys of a pdfmark dictionary into a PdfmarkAction, then
// puts that record out again. ReadPdfmarkAction picks the kind, lets ReadFileKeys gather the file
// keys, and leaves the page and view to ReadPdfmarkDest and ReadView, which raise an error naming
// the key when a value does not fit. The record then goes out either as PDF text through
// WritePdfmarkAction and WritePdfmarkDest, or as a value tree through ActionEntry and DestValue.
// The two routes make the same choices in the same order, so a change to one needs the same change
// in the other. Both consult one launch switch before they give out anything.
struct ViewKind {
  const char* name;
  int32_t type;
  // Operands that follow the name, so an XYZ view array has 3 + 1 = 4 elements.
  uint32_t count;
};
// The writers index this table with the stored type, so its rows must stay in the order of the
// kView constants.
constexpr ViewKind kViews[] = {{"XYZ", kViewXYZ, 3},   {"Fit", kViewFit, 0},   {"FitH", kViewFitH, 1},
                               {"FitV", kViewFitV, 1}, {"FitR", kViewFitR, 4}, {"FitB", kViewFitB, 0},
                               {"FitBH", kViewFitBH, 1}, {"FitBV", kViewFitBV, 1}};

bool IsMarkNumber(const PSObject& o) {
  return ObjType(o) == PSObjectType::Integer || ObjType(o) == PSObjectType::Real;
}

// Cuts toward zero, so 72.9 gives 72 and -0.5 gives 0. The whole view array is passed along just
// for the error report.
int32_t Truncated(const PSObject& o, const PSObject& view) {
  float f;
  ObjectFloatValue(o, &f);
  // The test is negated so that NaN, which fails both comparisons, is refused too. The upper bound
  // is strict because 2147483648 itself does not fit an int32_t, and casting it would be
  // undefined.
  if (!(f >= -2147483648.0f && f < 2147483648.0f)) RaiseKeyError(kPDFObjectRangeCheck, "View", view);
  return static_cast<int32_t>(f);
}

// Copies by length rather than to a terminator, so zero bytes inside a string survive.
std::string ActionTextOf(const PSObject& o) {
  return std::string(reinterpret_cast<const char*>(ObjectText(o)), ObjectLength(o));
}

// The first element picks the view kind, and the kind fixes the length and the meaning of the
// rest. For example [/XYZ null 700 1.5] gives nulls 1, values[1] 700 and zoom 1.5.
void ReadView(const PSObject& view, PdfmarkDest* dest) {
  if (ObjType(view) != PSObjectType::Array && ObjType(view) != PSObjectType::PackedArray)
    RaiseKeyError(kPDFObjectTypeCheck, "View", view);
  uint32_t n = ObjectLength(view);
  // An empty array has to be refused before element 0 is fetched.
  if (n == 0) RaiseKeyError(kPDFObjectRangeCheck, "View", view);
  PSObject first;
  ArrayGet(view, 0, &first);
  if (ObjType(first) != PSObjectType::Name) RaiseKeyError(kPDFObjectTypeCheck, "View", view);
  std::string name = ActionTextOf(first);
  const ViewKind* kind = nullptr;
  for (const auto& k : kViews)
    if (name == k.name) kind = &k;
  if (!kind) RaiseKeyError(kPDFObjectTypeCheck, "View", view);
  // The length must match exactly: [/FitR 0 0 100] has 4 elements where 5 are needed. This also
  // keeps the index i - 1 below inside the four entries of values.
  if (n != kind->count + 1) RaiseKeyError(kPDFObjectRangeCheck, "View", view);
  dest->type = kind->type;
  // The default of 7 stands for an absent View. Once a view is given, only the operands it leaves
  // null may have their bit set.
  dest->nulls = 0;
  for (uint32_t i = 1; i < n; ++i) {
    PSObject e;
    ArrayGet(view, i, &e);
    // Null is accepted for XYZ alone; in another view it falls through to the number test and
    // raises a type error.
    if (kind->type == kViewXYZ && ObjType(e) == PSObjectType::Null) {
      dest->nulls |= 1u << (i - 1);
      continue;
    }
    if (!IsMarkNumber(e)) RaiseKeyError(kPDFObjectTypeCheck, "View", view);
    // The third XYZ operand stays a float, since truncation would turn a zoom of 1.5 into 1.
    if (kind->type == kViewXYZ && i == 3) {
      ObjectFloatValue(e, &dest->zoom);
      // In PDF a zoom of 0 means the same as null, keep the current zoom, so it is recorded as
      // null with bit 2.
      if (dest->zoom == 0) dest->nulls |= 4;
    } else {
      dest->values[i - 1] = Truncated(e, view);
    }
  }
}

}  // namespace

// The error machinery takes the key as a name object, so one is made from the text first.
void RaiseKeyError(int32_t kind, const char* key, const PSObject& value) {
  PSObject name;
  NameFromText(key, static_cast<uint32_t>(std::strlen(key)), &name);
  RaisePDFObjectError(kind, name, value);
}

bool MarkKey(const PSObject& dict, int32_t nameIndex, PSObject* value) {
  return DictFind(dict, PDFName(nameIndex), value);
}

// Starts from a default destination, so without a View the result is XYZ with its three operands
// null. Page is optional as well and falls back to the current page.
void ReadPdfmarkDest(const PSObject& dict, bool pageNames, PdfmarkDest* dest, bool remote) {
  *dest = PdfmarkDest{};
  dest->remote = remote;
  // Both the default and the base from which Next and Prev count.
  int32_t page = g_pdfCurrentPage.number;
  PSObject v;
  if (MarkKey(dict, pdfname::Page, &v)) {
    if (ObjType(v) == PSObjectType::Integer) {
      page = ObjectIntValue(v);
      // Zero is let through on purpose: it ends up as a null page in the written destination.
      if (page < 0) RaiseKeyError(kPDFObjectRangeCheck, "Page", v);
    } else if (ObjType(v) == PSObjectType::Name) {
      std::string name = ActionTextOf(v);
      if (pageNames && name == "Next") page += 1;
      else if (pageNames && name == "Prev") page -= 1;
      else RaiseKeyError(0, "Page", v);
      // Prev on page 1 gives 0, which must not slip through as the null page that an explicit
      // integer 0 asks for.
      if (page < 1) RaiseKeyError(kPDFObjectRangeCheck, "Page", v);
    } else {
      RaiseKeyError(kPDFObjectTypeCheck, "Page", v);
    }
  }
  // Another file's pages are known only by a zero-based index, so page 3 becomes 2 and page 0
  // becomes -1, which the writers turn into null. A page of this file becomes an object number,
  // with 0 for null.
  if (remote) dest->page = page - 1;
  else dest->page = page == 0 ? 0 : PageReference(page);
  if (MarkKey(dict, pdfname::View, &v)) ReadView(v, dest);
}

namespace {

// Keys as pdfmark spells them. This table, kFileSpecKeys and the kFile constants share one order,
// because the same index reads a key, sets its bit and picks the written name.
constexpr const char* kFileKeyNames[kFileKeys] = {"File", "MacFile", "DOSFile", "UnixFile", "URI"};
constexpr const char* kFileSpecKeys[kFileKeys] = {"F", "Mac", "DOS", "Unix", "URI"};

// Gathers what says which file an action means, and for a launch its command entries as well.
// Presence is kept in bits and flags, so an empty string that was given still differs from a key
// that was absent.
void ReadFileKeys(const PSObject& dict, PdfmarkAction* a) {
  PSObject v;
  for (int32_t i = 0; i < kFileKeys; ++i) {
    PSObject key;
    NameFromText(kFileKeyNames[i], static_cast<uint32_t>(std::strlen(kFileKeyNames[i])), &key);
    if (!DictFind(dict, key, &v)) continue;
    if (ObjType(v) != PSObjectType::String) RaiseKeyError(kPDFObjectTypeCheck, kFileKeyNames[i], v);
    a->files[i] = ActionTextOf(v);
    a->filesGiven |= 1u << i;
  }
  PSObject key;
  NameFromText("Volatile", 8, &key);
  if (DictFind(dict, key, &v)) {
    if (ObjType(v) != PSObjectType::Boolean) RaiseKeyError(kPDFObjectTypeCheck, "Volatile", v);
    // Stored as 0 or 1, which leaves -1 to mean that the key was absent.
    a->isVolatile = v.value != 0;
  }
  NameFromText("ID", 2, &key);
  if (DictFind(dict, key, &v)) {
    if (ObjType(v) != PSObjectType::Array && ObjType(v) != PSObjectType::PackedArray)
      RaiseKeyError(kPDFObjectTypeCheck, "ID", v);
    if (ObjectLength(v) != 2) RaiseKeyError(kPDFObjectRangeCheck, "ID", v);
    for (uint32_t i = 0; i < 2; ++i) {
      PSObject e;
      ArrayGet(v, i, &e);
      if (ObjType(e) != PSObjectType::String) RaiseKeyError(kPDFObjectTypeCheck, "ID", v);
      a->id[i] = ActionTextOf(e);
    }
    a->hasID = true;
  }
  // A remote go-to must say something about its file; with no file name, Volatile or ID it raises
  // undefined for File. Threads and launches may do without.
  if (a->kind == kActionGoToR && a->filesGiven == 0 && a->isVolatile < 0 && !a->hasID)
    RaiseKeyError(0, "File", *GetProductNameObject());
  if (a->kind != kActionLaunch) return;
  static const char* const kLaunchKeyNames[kLaunchKeys] = {"Unix", "WinFile", "Dir", "Op", "Params"};
  // The order of the names matters: WinFile at index 1 is read before Dir, Op and Params, so its
  // bit is settled when they test it. Their skip comes before the type check, so without WinFile a
  // Dir of the wrong type is passed over and raises nothing.
  for (int32_t i = 0; i < kLaunchKeys; ++i) {
    PSObject name;
    NameFromText(kLaunchKeyNames[i], static_cast<uint32_t>(std::strlen(kLaunchKeyNames[i])), &name);
    if (!DictFind(dict, name, &v)) continue;
    // Folder, operation and parameters go with a Windows file only.
    if (i > kLaunchWinFile && !(a->launchGiven & (1u << kLaunchWinFile))) continue;
    if (ObjType(v) != PSObjectType::String) RaiseKeyError(kPDFObjectTypeCheck, kLaunchKeyNames[i], v);
    a->launch[i] = ActionTextOf(v);
    a->launchGiven |= 1u << i;
  }
}

// Consulted by both output routes but not by the readers: a launch action is still parsed and
// checked while the switch is off.
bool g_launchAllowed = false;

void PutBytes(const std::string& text, int32_t flags) {
  WritePDFBytes(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()), flags);
}

}  // namespace

// Settles the kind first, then the file keys, then the destination, since each step depends on the
// one before. A dictionary as Action is taken over as it is, and the other keys of the mark are
// not looked at.
void ReadPdfmarkAction(const PSObject& dict, uint32_t flags, PdfmarkAction* action) {
  *action = PdfmarkAction{};
  PSObject v;
  if (MarkKey(dict, pdfname::Action, &v)) {
    if (ObjType(v) == PSObjectType::Dictionary) {
      action->kind = kActionUser;
      PdfmarkValue d = ConvertPdfmarkValue(v);
      // The pdfmark spellings become the PDF keys S, D and F, on the top level only.
      // IsLaunchActionValue looks for S, so a dictionary with /Subtype /Launch must be renamed
      // before that test can recognise it.
      for (auto& e : d.entries) {
        if (e.first == "Subtype") e.first = "S";
        else if (e.first == "Dest") e.first = "D";
        else if (e.first == "File") e.first = "F";
      }
      action->user = std::move(d);
      return;
    }
    if (ObjType(v) != PSObjectType::Name) RaiseKeyError(kPDFObjectTypeCheck, "Action", v);
    std::string kind = ActionTextOf(v);
    if (kind == "GoTo") action->kind = kActionGoTo;
    else if (kind == "GoToR") action->kind = kActionGoToR;
    else if (kind == "Launch") action->kind = kActionLaunch;
    else if (kind == "Article") action->kind = kActionThread;
    else RaiseKeyError(kPDFObjectRangeCheck, "Action", v);
  } else if (!(flags & kActionDefaultGoTo)) {
    // The kind stays kActionNone, for which both output routes give nothing.
    return;
  } else {
    action->kind = kActionGoTo;
  }
  // Must come before remote is worked out, because a thread action counts as remote once a file
  // was given.
  if (action->kind != kActionGoTo) ReadFileKeys(dict, action);
  if (action->kind == kActionLaunch) return;
  bool remote = action->kind == kActionGoToR || (action->kind == kActionThread && action->filesGiven != 0);
  if (MarkKey(dict, pdfname::Dest, &v)) {
    // An integer names a thread by its index; the page field carries the number, and thread 0
    // tells the writers to put it out bare.
    if (action->kind == kActionThread && ObjType(v) == PSObjectType::Integer) {
      action->dest.thread = 0;
      action->dest.page = ObjectIntValue(v);
      return;
    }
    if (action->kind == kActionThread && ObjType(v) == PSObjectType::String) {
      action->dest.name = ActionTextOf(v);
      // A title is looked up only for this file. If the lookup gives 12, thread becomes 1 and "12
      // 0 R" is written; if it gives 0, or the thread is in another file, thread becomes 2 and the
      // title itself is written.
      action->dest.page = remote ? 0 : ThreadForAction(v);
      action->dest.thread = action->dest.page ? 1 : 2;
      return;
    }
    if (ObjType(v) != PSObjectType::Name) RaiseKeyError(kPDFObjectTypeCheck, "Dest", v);
    action->dest.named = true;
    action->dest.remote = remote;
    action->dest.name = ActionTextOf(v);
    // Only names of this file are reported as referred to; a remote name is defined in the other
    // file.
    if (!remote) ReferDestName(action->dest.name);
    return;
  }
  // Without Dest, the destination is built from Page and View.
  ReadPdfmarkDest(dict, (flags & kActionPageNames) != 0, &action->dest, remote);
}

// The value-tree counterpart of WritePdfmarkDest. Thread forms are tested first, then named
// destinations, and only then is the explicit array built, since the earlier forms leave type and
// values at their defaults.
PdfmarkValue DestValue(const PdfmarkDest& d) {
  PdfmarkValue v;
  if (d.thread == 0 || d.thread == 1) {
    v.type = d.thread == 0 ? kMarkInteger : kMarkReference;
    v.number = d.page;
    return v;
  }
  if (d.thread == 2) {
    v.type = kMarkString;
    v.text = d.name;
    return v;
  }
  if (d.named) {
    v.type = DestNamesAsStrings() ? kMarkString : kMarkName;
    v.text = d.name;
    return v;
  }
  v.type = kMarkArray;
  PdfmarkValue item;
  // The two cases need different tests: 0 is a valid first page as a remote index, but means no
  // page as a local object number.
  if (d.remote) item.type = d.page >= 0 ? kMarkInteger : kMarkNull;
  else item.type = d.page ? kMarkReference : kMarkNull;
  item.number = d.page;
  v.items.push_back(item);
  // Starts from a blank item, so nothing of the previous element carries over into this one.
  item = PdfmarkValue{};
  item.type = kMarkName;
  item.text = kViews[d.type].name;
  v.items.push_back(item);
  for (int32_t i = 0; i < static_cast<int32_t>(kViews[d.type].count); ++i) {
    item = PdfmarkValue{};
    // The null bits are tested before the zoom, so a zoom of 0 comes out as null and not as a real
    // number.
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

// Page object 12 with a FitH view at 700 comes out as "[12 0 R /FitH 700]".
void WritePdfmarkDest(const PdfmarkDest& d) {
  StreamRecord* s = PDFOutputStream();
  if (d.thread == 0) {
    StreamPrintf(s, "%d", d.page);
    return;
  }
  if (d.thread == 1) {
    StreamPrintf(s, "%d 0 R", d.page);
    return;
  }
  if (d.thread == 2) {
    PutBytes(d.name, 0);
    return;
  }
  if (d.named) {
    if (DestNamesAsStrings()) WritePDFBytes(reinterpret_cast<const uint8_t*>(d.name.data()), static_cast<int32_t>(d.name.size()), 0);
    else WritePDFValue(kPDFName, PDFValueOf(d.name.c_str()), 0);
    return;
  }
  // As in DestValue, a remote index is valid from 0 up and a local object number from 1 up.
  if (d.remote && d.page >= 0) StreamPrintf(s, "[%d ", d.page);
  else if (!d.remote && d.page) StreamPrintf(s, "[%d 0 R ", d.page);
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
    // A go-to needs no action dictionary: the destination is written directly under its key.
    StreamPutString(openAction ? "/OpenAction " : "/Dest ", s);
    WritePdfmarkDest(a.dest);
    StreamPutString("\r\n", s);
    return;
  }
  // Both launch tests stand before the first byte, so a suppressed action leaves no half-written
  // key or bracket. A user dictionary reaches the same switch through its S entry.
  if (a.kind == kActionLaunch && !g_launchAllowed) return;
  if (a.kind == kActionUser && IsLaunchActionValue(a.user) && !g_launchAllowed) return;
  StreamPutString(openAction ? "/OpenAction <<\r\n" : "/A <<\r\n", s);
  if (a.kind == kActionUser) {
    WritePdfmarkEntries(a.user);
  } else {
    if (a.kind == kActionLaunch) {
      StreamPutString("/S /Launch\r\n", s);
      if (a.launchGiven & (1u << kLaunchUnix)) {
        StreamPutString("/Unix ", s);
        PutBytes(a.launch[kLaunchUnix], kNewLineAfter);
      }
      if (a.launchGiven & (1u << kLaunchWinFile)) {
        // Indexed like launch. The Unix slot is empty because that command is written outside Win,
        // and the loop starts at the Windows file.
        static const char* const kWinKeys[kLaunchKeys] = {nullptr, "F", "D", "O", "P"};
        StreamPutString("/Win <<\r\n", s);
        for (int32_t i = kLaunchWinFile; i < kLaunchKeys; ++i) {
          if (!(a.launchGiven & (1u << i))) continue;
          StreamPrintf(s, "/%s ", kWinKeys[i]);
          PutBytes(a.launch[i], kNewLineAfter);
        }
        StreamPutString(">>\r\n", s);
      }
    } else {
      StreamPutString(a.kind == kActionThread ? "/S /Thread\r\n/D " : "/S /GoToR\r\n/D ", s);
      WritePdfmarkDest(a.dest);
      StreamPutString("\r\n", s);
    }
    // The two empty branches leave out the F entry. A GoToR without any file data does not get
    // this far from the reader, as ReadFileKeys has already raised an error.
    if (a.kind == kActionLaunch && a.filesGiven == 0 && a.isVolatile < 0 && !a.hasID) {
      // a command alone
    } else if (a.kind == kActionThread && a.filesGiven == 0 && a.isVolatile < 0 && !a.hasID) {
      // a thread of this file
    } else if (a.filesGiven == 1u << kFileF && a.isVolatile < 0 && !a.hasID) {
      // With File as the sole file datum, a plain string is enough.
      StreamPutString("/F ", s);
      PutBytes(a.files[kFileF], kNewLineAfter);
    } else {
      // Other combinations need a dictionary: File with URI gives bits 1 + 16 = 17, and so both an
      // F and a URI entry.
      StreamPutString("/F <<\r\n", s);
      for (int32_t i = 0; i < kFileKeys; ++i) {
        if (!(a.filesGiven & (1u << i))) continue;
        StreamPrintf(s, "/%s ", kFileSpecKeys[i]);
        PutBytes(a.files[i], kNewLineAfter);
      }
      if (a.isVolatile >= 0) StreamPutString(a.isVolatile ? "/Volatile true\r\n" : "/Volatile false\r\n", s);
      if (a.hasID) {
        StreamPutString("/ID [", s);
        PutBytes(a.id[0], kSpaceAfter);
        PutBytes(a.id[1], 0);
        StreamPutString("]\r\n", s);
      }
      StreamPutString(">>\r\n", s);
    }
  }
  StreamPutString(">>\r\n", s);
}

namespace {

PdfmarkValue Text(int32_t type, const std::string& text) {
  PdfmarkValue v;
  v.type = type;
  v.text = text;
  return v;
}

}  // namespace

// Follows WritePdfmarkAction case by case but builds values. When it returns false, key and value
// are left untouched.
bool ActionEntry(const PdfmarkAction& a, std::string* key, PdfmarkValue* value) {
  if (a.kind == kActionNone || (a.kind == kActionLaunch && !g_launchAllowed)) return false;
  if (a.kind == kActionUser && IsLaunchActionValue(a.user) && !g_launchAllowed) return false;
  if (a.kind == kActionGoTo) {
    *key = "Dest";
    *value = DestValue(a.dest);
    return true;
  }
  *key = "A";
  if (a.kind == kActionUser) {
    *value = a.user;
    return true;
  }
  PdfmarkValue d;
  d.type = kMarkDict;
  // The same three conditions as in the text writer: no file key, no Volatile and no ID.
  bool noFiles = a.filesGiven == 0 && a.isVolatile < 0 && !a.hasID;
  if (a.kind == kActionLaunch) {
    SetMarkEntry(&d, "S", Text(kMarkName, "Launch"));
    if (a.launchGiven & (1u << kLaunchUnix)) SetMarkEntry(&d, "Unix", Text(kMarkString, a.launch[kLaunchUnix]));
    if (a.launchGiven & (1u << kLaunchWinFile)) {
      static const char* const kWinKeys[kLaunchKeys] = {nullptr, "F", "D", "O", "P"};
      PdfmarkValue win;
      win.type = kMarkDict;
      // Starts past the Unix slot, whose key is null and must not reach SetMarkEntry.
      for (int32_t i = kLaunchWinFile; i < kLaunchKeys; ++i)
        if (a.launchGiven & (1u << i)) SetMarkEntry(&win, kWinKeys[i], Text(kMarkString, a.launch[i]));
      SetMarkEntry(&d, "Win", win);
    }
  } else {
    SetMarkEntry(&d, "S", Text(kMarkName, a.kind == kActionThread ? "Thread" : "GoToR"));
    SetMarkEntry(&d, "D", DestValue(a.dest));
  }
  if (a.filesGiven == 1u << kFileF && a.isVolatile < 0 && !a.hasID) {
    SetMarkEntry(&d, "F", Text(kMarkString, a.files[kFileF]));
  } else if (!((a.kind == kActionThread || a.kind == kActionLaunch) && noFiles)) {
    // Reached by a GoToR that has more than a lone File, and by a thread or launch that has at
    // least one file datum.
    PdfmarkValue f;
    f.type = kMarkDict;
    for (int32_t i = 0; i < kFileKeys; ++i)
      if (a.filesGiven & (1u << i)) SetMarkEntry(&f, kFileSpecKeys[i], Text(kMarkString, a.files[i]));
    if (a.isVolatile >= 0) {
      PdfmarkValue b;
      b.type = kMarkBoolean;
      b.number = a.isVolatile;
      SetMarkEntry(&f, "Volatile", b);
    }
    if (a.hasID) {
      PdfmarkValue id;
      id.type = kMarkArray;
      id.items = {Text(kMarkString, a.id[0]), Text(kMarkString, a.id[1])};
      SetMarkEntry(&f, "ID", id);
    }
    SetMarkEntry(&d, "F", f);
  }
  *value = d;
  return true;
}

void SetLaunchActionsAllowed(bool on) { g_launchAllowed = on; }
bool LaunchActionsAllowed() { return g_launchAllowed; }

// A missing S or a value that is not a dictionary gives false, so callers can pass a user action
// without testing it first.
bool IsLaunchActionValue(const PdfmarkValue& value) {
  if (value.type != kMarkDict) return false;
  const PdfmarkValue* s = FindMarkEntry(value, "S");
  return s && s->type == kMarkName && s->text == "Launch";
}
