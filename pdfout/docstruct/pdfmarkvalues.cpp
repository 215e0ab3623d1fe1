// pdfmark's value model and named objects: PostScript operands copied into values, the {name} table, and their writing at file end.
#include "pdfout/docstruct/pdfmarkvalues.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "interp/access.h"
#include "interp/stream/format.h"
#include "interp/stream/stream.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/device/syntax.h"
#include "pdfout/docstruct/pdfmarkactions.h"
#include "pdfout/resources/pagetable.h"

namespace {

// Entries are map nodes, so a NamedObject pointer handed out stays valid while other names are
// entered, until ClearNamedObjects runs.
std::map<std::string, NamedObject> g_named;
// Holds each name once, from its first entry; a redefinition keeps its old place, and the file-end
// walk follows this order rather than the map's sorted one.
std::vector<std::string> g_order;  // names in the order they were entered

// Copies by length, not up to a terminator, so zero bytes inside a string survive.
std::string ValueTextOf(const PSObject& o) {
  const uint8_t* t = ObjectText(o);
  return std::string(reinterpret_cast<const char*>(t), ObjectLength(o));
}

bool IsArrayType(const PSObject& o) {
  return ObjType(o) == PSObjectType::Array || ObjType(o) == PSObjectType::PackedArray;
}

void Put(const char* text) { StreamPutString(text, PDFOutputStream()); }

NamedObject* Enter(const std::string& name) {
  auto [it, fresh] = g_named.try_emplace(name);
  if (fresh) g_order.push_back(name);
  return &it->second;
}

// Gives Catalog and DocInfo a fresh number, but a page the number the page table answers for it:
// "Page12" is read from offset 4 as page 12. Other names get null and enter nothing.
NamedObject* MakeSpecial(const std::string& name) {
  int32_t number = 0;
  if (name == "Catalog" || name == "DocInfo") {
    number = AllocPDFObjectNumber();
  } else if (IsSpecialPageName(name)) {
    number = PageObjectNumber(std::atoi(name.c_str() + 4));
  } else {
    return nullptr;
  }
  NamedObject* o = DefineNamedObject(kMarkDict, name, number);
  // Set after DefineNamedObject, which resets the whole record and would wipe the flag.
  o->flags |= kNamedSpecial;
  return o;
}

}  // namespace

// A repeated key keeps its first position and takes the last value: A=1, B=2, A=3 ends as A=3,
// B=2.
void SetMarkEntry(PdfmarkValue* dict, const std::string& key, PdfmarkValue value) {
  for (auto& e : dict->entries)
    if (e.first == key) {
      e.second = std::move(value);
      return;
    }
  dict->entries.push_back(PdfmarkEntry{key, std::move(value)});
}

// The result points into the entries vector, so a later SetMarkEntry that appends may invalidate
// it.
const PdfmarkValue* FindMarkEntry(const PdfmarkValue& dict, const char* key) {
  for (const auto& e : dict.entries)
    if (e.first == key) return &e.second;
  return nullptr;
}

bool IsSpecialPageName(const std::string& text) {
  // At most nine characters leaves one to five digits, so n cannot exceed 99999 or overflow below.
  if (text.size() < 5 || text.size() > 9 || text.compare(0, 4, "Page") != 0) return false;
  int32_t n = 0;
  for (size_t i = 4; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    n = n * 10 + (text[i] - '0');
  }
  return n >= 1 && n <= kMaxPageNumber;
}

bool IsSpecialName(const std::string& text) {
  return text == "Catalog" || text == "DocInfo" || IsSpecialPageName(text);
}

bool ResolveObjectRef(const PSObject& object, bool refuseSpecial, std::string* name) {
  // Only an executable array of exactly one element, a name, counts as a reference; on refusal the
  // caller's string is left untouched.
  if (!IsArrayType(object) || !IsExecutable(object) || ObjectLength(object) != 1) return false;
  PSObject element;
  ArrayGet(object, 0, &element);
  if (ObjType(element) != PSObjectType::Name) return false;
  std::string text = ValueTextOf(element);
  int32_t page = g_pdfCurrentPage.number;
  // On page 5, {ThisPage}, {PrevPage} and {NextPage} become Page5, Page4 and Page6. This runs
  // before the refusal test, so refuseSpecial catches the relative forms too.
  if (text == "ThisPage") text = "Page" + std::to_string(page);
  else if (text == "PrevPage") text = "Page" + std::to_string(page - 1);
  else if (text == "NextPage") text = "Page" + std::to_string(page + 1);
  if (refuseSpecial && IsSpecialName(text)) return false;
  *name = text;
  return true;
}

NamedObject* LookupNamedObject(const std::string& name) {
  auto it = g_named.find(name);
  if (it != g_named.end()) return &it->second;
  // Looking up a special name can therefore enter it and take an object number; an unknown
  // ordinary name gives null.
  return MakeSpecial(name);
}

// An existing entry is wiped, its flags, data and number included. References already made hold
// the old number, so a caller that wants them to reach the new object must pass that number
// instead of 0.
NamedObject* DefineNamedObject(int32_t type, const std::string& name, int32_t number) {
  NamedObject* o = Enter(name);
  *o = NamedObject{};
  o->number = number == 0 ? AllocPDFObjectNumber() : number;
  o->type = type;
  if (type != kMarkRefOnly) o->flags |= kNamedDefined;
  // A stream keeps its dictionary here, so every type but an array starts as a dictionary.
  o->value.type = type == kMarkArray ? kMarkArray : kMarkDict;
  return o;
}

// Allows forward references: an unknown name gets its number now and stays undefined until
// DefineNamedObject is called for it.
int32_t ReferenceNamedObject(const std::string& name) {
  if (NamedObject* o = LookupNamedObject(name)) return o->number;
  return DefineNamedObject(kMarkRefOnly, name, 0)->number;
}

int32_t PageReference(int32_t page) {
  // Checked first because the lookup can answer null for a page name out of range, and its result
  // is used without a test.
  if (page < 1 || page > kMaxPageNumber) PDFRaiseRangeCheck();
  return LookupNamedObject("Page" + std::to_string(page))->number;
}

namespace {

// Arrays and dictionaries nest at most this deep: deeper (or cyclic) values
// are a limitcheck, never a runaway recursion.
constexpr int32_t kMaxValueDepth = 100;
int32_t g_convertDepth = 0;

struct DepthGuard {
  DepthGuard() {
    // Tested before counting. Scalars take a level too: 99 nested arrays around an integer use all
    // 100, and one more array raises limitcheck.
    if (g_convertDepth >= kMaxValueDepth) PDFRaiseLimitCheck();
    ++g_convertDepth;
  }
  ~DepthGuard() { --g_convertDepth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

}  // namespace

PdfmarkValue ConvertPdfmarkValue(const PSObject& object) {
  DepthGuard depth;
  PdfmarkValue v;
  switch (ObjType(object)) {
    case PSObjectType::Null: break;
    case PSObjectType::Boolean:
      v.type = kMarkBoolean;
      v.number = object.value != 0;
      break;
    case PSObjectType::Integer:
      v.type = kMarkInteger;
      v.number = ObjectIntValue(object);
      break;
    case PSObjectType::Real:
      v.type = kMarkReal;
      ObjectFloatValue(object, &v.real);
      break;
    case PSObjectType::Name:
      v.type = kMarkName;
      v.text = ValueTextOf(object);
      break;
    case PSObjectType::String:
      v.type = kMarkString;
      v.text = ValueTextOf(object);
      break;
    case PSObjectType::Array:
    case PSObjectType::PackedArray: {
      // An executable array is never kept as an array: it is either a {name} reference, special
      // names included, or a typecheck.
      if (IsExecutable(object)) {
        std::string name;
        if (!ResolveObjectRef(object, false, &name)) PDFRaiseTypeCheck();
        v.type = kMarkReference;
        v.number = ReferenceNamedObject(name);
        break;
      }
      v.type = kMarkArray;
      for (uint32_t i = 0, n = ObjectLength(object); i < n; ++i) {
        PSObject e;
        ArrayGet(object, i, &e);
        v.items.push_back(ConvertPdfmarkValue(e));
      }
      break;
    }
    case PSObjectType::Dictionary: {
      v.type = kMarkDict;
      // The enumeration callback captures nothing, so the target dictionary and the error mark
      // travel through its data pointer.
      struct Walk {
        PdfmarkValue* dict;
        bool badKey;
      } walk{&v, false};
      DictEnumerate(
          object,
          [](const PSObject& key, const PSObject& value, void* data) -> int32_t {
            auto* w = static_cast<Walk*>(data);
            if (ObjType(key) != PSObjectType::Name) {
              // Only noted here; the typecheck is raised once DictEnumerate has returned.
              w->badKey = true;
              return 1;
            }
            SetMarkEntry(w->dict, ValueTextOf(key), ConvertPdfmarkValue(value));
            return 0;
          },
          &walk);
      if (walk.badKey) PDFRaiseTypeCheck();
      break;
    }
    default: PDFRaiseUndefined();
  }
  return v;
}

void WritePdfmarkValue(const PdfmarkValue& v) {
  StreamRecord* s = PDFOutputStream();
  switch (v.type) {
    case kMarkNull: Put("null "); break;
    case kMarkBoolean: Put(v.number ? "true " : "false "); break;
    case kMarkInteger: StreamPrintf(s, "%d ", v.number); break;
    case kMarkReference: StreamPrintf(s, "%d 0 R ", v.number); break;
    case kMarkReal: WritePDFValue(kPDFReal, PDFValueOf(&v.real), kSpaceAfter); break;
    case kMarkName: WritePDFValue(kPDFName, PDFValueOf(v.text.c_str()), kSpaceAfter); break;
    case kMarkString:
      // Passes the length along, so zero bytes in the string are written as well.
      WritePDFBytes(reinterpret_cast<const uint8_t*>(v.text.data()), static_cast<int32_t>(v.text.size()), kSpaceAfter);
      break;
    case kMarkArray:
      Put("[");
      for (const auto& e : v.items) WritePdfmarkValue(e);
      Put("] ");
      break;
    case kMarkDict:
      // Values nested in arrays and dictionaries recurse through this function, so a launch action
      // deeper down is also replaced by null.
      if (IsLaunchActionValue(v) && !LaunchActionsAllowed()) {
        Put("null ");
        break;
      }
      Put("<<\r\n");
      WritePdfmarkEntries(v);
      Put(">> ");
      break;
    default: break;
  }
}

void WritePdfmarkEntries(const PdfmarkValue& dict) {
  for (const auto& e : dict.entries) {
    WritePDFValue(kPDFName, PDFValueOf(e.first.c_str()), kSpaceAfter);
    WritePdfmarkValue(e.second);
    Put("\r\n");
  }
}

void WriteNamedObject(NamedObject* o) {
  BeginPDFObject(o->number);
  if (o->type == kMarkStream) {
    StreamRecord* s = PDFOutputStream();
    Put("<<\r\n");
    WritePdfmarkEntries(o->value);
    StreamPrintf(s, "/Length %d\r\n>>\r\nstream\r\n", static_cast<int32_t>(o->data.size()));
    // An empty stream skips the block write; a short count from it is an I/O error, since /Length
    // has already been written.
    if (!o->data.empty() &&
        s->procs->WriteBlock(o->data.data(), 1, static_cast<int32_t>(o->data.size()), s) !=
            static_cast<int32_t>(o->data.size()))
      PDFRaiseIOError();
    Put("\r\nendstream\r\n");
    o->closed = true;
  } else {
    WritePdfmarkValue(o->value);
    Put("\r\n");
  }
  EndPDFObject();
  CheckPDFFileError();
  // Keeps WritePendingNamedObjects from writing the object a second time.
  o->flags |= kNamedWritten;
}

void ClearNamedObjects() {
  g_named.clear();
  g_order.clear();
}

std::vector<std::pair<std::string, NamedObject*>> NamedObjectsInOrder() {
  std::vector<std::pair<std::string, NamedObject*>> out;
  // Every name in g_order has a map entry, so the subscript finds it and never inserts one.
  for (const auto& name : g_order) out.emplace_back(name, &g_named[name]);
  return out;
}

// --- the writers' entry points ---------------------------------------------------------------

int32_t NamedObjectNumber(const char* text) {
  // Searches the table directly instead of through LookupNamedObject, so asking for a special name
  // does not create it.
  auto it = g_named.find(text);
  return it == g_named.end() ? 0 : it->second.number;
}

void WriteNamedDictEntries(const char* text) {
  auto it = g_named.find(text);
  if (it == g_named.end() || !(it->second.flags & kNamedDefined)) return;
  if (it->second.type != kMarkDict) PDFRaiseTypeCheck();
  WritePdfmarkEntries(it->second.value);
  // The entries now stand inside an object the caller writes, so the file-end walk must pass this
  // one over.
  it->second.flags |= kNamedWritten;
}

// A form's name: the integer object holding its named object's number.
int32_t NamedObjectNumberOf(const PSObject& name) {
  return ObjType(name) == PSObjectType::Integer ? ObjectIntValue(name) : 0;
}

void WriteNamedDictEntriesOf(const PSObject& name) {
  int32_t number = NamedObjectNumberOf(name);
  // Zero means no named object, and -1 may be shared by several objects written inside others, so
  // neither can identify an entry.
  if (number <= 0) return;
  // The form carries only a number while the map is keyed by name, hence the linear search.
  for (auto& [text, o] : g_named) {
    if (o.number != number || !(o.flags & kNamedDefined)) continue;
    if (o.type != kMarkDict) PDFRaiseTypeCheck();
    WritePdfmarkEntries(o.value);
    o.flags |= kNamedWritten;
    return;
  }
}

void WritePendingNamedObjects() {
  for (auto& [name, o] : NamedObjectsInOrder()) {
    if ((o->flags & kNamedWritten) || o->number <= 0) continue;
    // Special objects and names referenced but never defined are not written here. If {Foo} took
    // number 12 and nothing was written under it, 12 is given back; either way the entry is marked
    // as dealt with.
    if ((o->flags & kNamedSpecial) || !(o->flags & kNamedDefined)) {
      if (PDFObjectOffset(o->number) == kObjectNotWritten) FreePDFObjectNumber(o->number);
      o->flags |= kNamedWritten;
      continue;
    }
    WriteNamedObject(o);
  }
}
