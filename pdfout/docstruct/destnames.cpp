// Named destinations: the DEST pdfmark, the sorted index of names, and its writing as a name tree or a Dests dictionary.
#include "pdfout/docstruct/destnames.h"

#include <algorithm>
#include <map>
#include <vector>

#include "interp/access.h"
#include "interp/stream/format.h"
#include "interp/stream/stream.h"
#include "pdfout/device/attach.h"
#include "pdfout/device/joblife.h"
#include "pdfout/device/params.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/device/pdfnames.h"
#include "pdfout/device/syntax.h"
#include "pdfout/docstruct/pdfmarkactions.h"
#include "pdfout/docstruct/pdfmarkvalues.h"

namespace {

// Collects destination names with the objects that define them and writes them as a balanced name
// tree or as one flat dictionary. The first name met, whether referred to or defined, picks the
// form, which then holds until ClearDestNames. References and DEST marks go through
// FindOrAddDestName into one sorted map, and a name without an object number counts as undefined.
// At the end WriteNameTree and WriteDestsDictionary each return 0 unless their own form was
// picked, and both report undefined and repeated names first.
constexpr int32_t kMaxDestsNames = 4000;
// Bounds both the names in a leaf and the children of an inner node.
constexpr int32_t kTreeFanOut = 64;

struct DestNameEntry {
  int32_t definitions = 0;
  int32_t objectNumber = 0;  // 0 while only referred to
  // False for names past the limit of the flat form: they stay in the map for counting and
  // reporting but are left out of the dictionary.
  bool kept = true;
};

enum class Mode { Unset, Tree, Dests };

// std::string orders byte-wise, a prefix before the longer name.
std::map<std::string, DestNameEntry> g_names;
Mode g_mode = Mode::Unset;
int32_t g_count = 0;

DestNameEntry* FindOrAddDestName(const std::string& name) {
  if (g_mode == Mode::Unset) g_mode = IsLevel12OrLater() ? Mode::Tree : Mode::Dests;
  auto it = g_names.find(name);
  if (it != g_names.end()) return &it->second;
  DestNameEntry entry;
  if (g_mode == Mode::Dests && g_count >= kMaxDestsNames) {
    // The count is equal for one new name only, the 4001st, so the warning comes once. The tree
    // form has no such limit.
    if (g_count == kMaxDestsNames)
      PDFMessage("%%%% [ Warning: Maximum number of named destinations reached. Ignoring future named destinations ] %%%%\n");
    entry.kept = false;
  }
  ++g_count;
  // Map entries don't move when others are added, so the pointer stays good until the names are
  // cleared.
  return &g_names.emplace(name, entry).first->second;
}

void Report() {
  bool heading = false;
  for (const auto& [name, e] : g_names) {
    if (e.objectNumber != 0) continue;
    if (!heading) PDFMessage("%%%% [ Warning: The following Named Destinations were not defined ] %%%%\n");
    heading = true;
    PDFMessage("       %s\n", name.c_str());
  }
  heading = false;
  for (const auto& [name, e] : g_names) {
    if (e.definitions <= 1) continue;
    if (!heading) PDFMessage("%%%% [ Warning: The following Named Destinations were defined more than once ] %%%%\n");
    heading = true;
    PDFMessage("       %s\n", name.c_str());
  }
}

void WriteString(const std::string& text, int32_t flags) {
  WritePDFBytes(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()), flags);
}

struct TreeNode {
  std::vector<int32_t> children;  // node indexes
  int32_t first = 0, count = 0;   // the names below, as a range of the sorted defined names
  int32_t objectNumber = 0;
};

struct Tree {
  std::vector<TreeNode> nodes;
  // The pointers lead to the keys of g_names, which must not be changed while the tree is in use.
  std::vector<std::pair<const std::string*, int32_t>> names;  // sorted: name, object number
};

// Walks the leaves from left to right and hands out the sorted names in runs of 64, with next as
// the shared position. 130 names over three leaves give 64, 64 and 2.
void AssignNames(Tree* t, int32_t node, int32_t* next) {
  TreeNode& n = t->nodes[static_cast<size_t>(node)];
  if (n.children.empty()) {
    int32_t total = static_cast<int32_t>(t->names.size());
    n.first = *next;
    n.count = std::min(kTreeFanOut, total - *next);
    *next += n.count;
    return;
  }
  for (int32_t c : std::vector<int32_t>(n.children)) AssignNames(t, c, next);
  TreeNode& again = t->nodes[static_cast<size_t>(node)];
  const TreeNode& a = t->nodes[static_cast<size_t>(again.children.front())];
  const TreeNode& b = t->nodes[static_cast<size_t>(again.children.back())];
  again.first = a.first;
  // The children's ranges join without gaps, so the first start and the last end cover everything
  // below this node.
  again.count = b.first + b.count - a.first;
}

void WriteNode(Tree* t, int32_t node, bool root) {
  // Children go first because a node gets its object number when it is written, and the Kids array
  // below needs those numbers.
  for (int32_t c : std::vector<int32_t>(t->nodes[static_cast<size_t>(node)].children)) WriteNode(t, c, false);
  TreeNode& n = t->nodes[static_cast<size_t>(node)];
  StreamRecord* s = PDFOutputStream();
  n.objectNumber = AllocPDFObjectNumber();
  BeginPDFObject(n.objectNumber);
  BeginPDFDict();
  // The least and greatest name below a node let a reader skip it in a search; the root has no
  // Limits.
  if (!root) {
    StreamPutString("/Limits [", s);
    WriteString(*t->names[static_cast<size_t>(n.first)].first, kSpaceAfter);
    WriteString(*t->names[static_cast<size_t>(n.first + n.count - 1)].first, 0);
    StreamPutString("]\r\n", s);
  }
  if (n.children.empty()) {
    StreamPutString("/Names [", s);
    for (int32_t i = 0; i < n.count; ++i) {
      const auto& [name, number] = t->names[static_cast<size_t>(n.first + i)];
      WriteString(*name, kSpaceAfter);
      StreamPrintf(s, "%d 0 R", number);
      // No separator after the last pair, otherwise a line end after every eighth.
      StreamPutString(i + 1 == n.count ? "" : (i % 8 == 7 ? "\r\n" : " "), s);
    }
    StreamPutString("]\r\n", s);
  } else {
    StreamPutString("/Kids [", s);
    for (size_t i = 0; i < n.children.size(); ++i) {
      StreamPrintf(s, "%d 0 R", t->nodes[static_cast<size_t>(n.children[i])].objectNumber);
      StreamPutString(i + 1 == n.children.size() ? "" : (i % 16 == 15 ? "\r\n" : " "), s);
    }
    StreamPutString("]\r\n", s);
  }
  EndPDFDict();
  EndPDFObject();
  CheckPDFFileError();
}

}  // namespace

bool DestNamesAsStrings() { return IsLevel12OrLater(); }

// Leaves an entry with no definition, which Report lists unless a DEST mark defines the name
// later.
void ReferDestName(const std::string& name) { FindOrAddDestName(name); }

void AddDestMark(const PSObject& dict) {
  EnsurePDFFileOpen();
  PSObject v;
  if (!MarkKey(dict, pdfname::Dest, &v)) RaiseKeyError(0, "Dest", *GetProductNameObject());
  if (ObjType(v) != PSObjectType::Name) RaiseKeyError(0, "Dest", v);
  std::string name(reinterpret_cast<const char*>(ObjectText(v)), ObjectLength(v));
  PdfmarkDest dest;
  ReadPdfmarkDest(dict, false, &dest);
  PdfmarkValue others = ConvertPdfmarkValue(dict);
  std::vector<PdfmarkEntry> kept;
  // These keys are dealt with separately; what remains is carried over into the destination's
  // dictionary.
  for (auto& e : others.entries)
    if (e.first != "Dest" && e.first != "Page" && e.first != "View" && e.first != "_objdef")
      kept.push_back(std::move(e));
  others.entries = std::move(kept);
  DestNameEntry* entry = FindOrAddDestName(name);
  // The first definition wins; later ones are only counted, for the report.
  if (++entry->definitions > 1) return;
  if (MarkKey(dict, pdfname::_objdef, &v)) {
    std::string objName;
    if (!ResolveObjectRef(v, true, &objName)) RaiseKeyError(kPDFObjectTypeCheck, "_objdef", v);
    NamedObject* o = LookupNamedObject(objName);
    if (o && (o->flags & kNamedDefined)) {
      ++entry->definitions;  // a repeated definition
      return;
    }
    // An object already known by this name keeps its number, so references made to it earlier
    // still lead to it.
    o = DefineNamedObject(kMarkDict, objName, o ? o->number : 0);
    SetMarkEntry(&others, "D", DestValue(dest));
    // Brings the last entry to the front and keeps the order of the rest: A, B, D becomes D, A, B.
    std::rotate(others.entries.begin(), others.entries.end() - 1, others.entries.end());
    o->value = std::move(others);
    // Nothing is written here: the destination lives in the named object, and the name just
    // records its number.
    entry->objectNumber = o->number;
    return;
  }
  entry->objectNumber = AllocPDFObjectNumber();
  StreamRecord* s = PDFOutputStream();
  BeginPDFObject(entry->objectNumber);
  BeginPDFDict();
  StreamPutString("/D ", s);
  WritePdfmarkDest(dest);
  StreamPutString("\r\n", s);
  WritePdfmarkEntries(others);
  EndPDFDict();
  EndPDFObject();
  CheckPDFFileError();
}

int32_t WriteNameTree() {
  if (g_mode != Mode::Tree || g_names.empty()) return 0;
  // Comes before the test for defined names, so the warnings appear even when no tree is written.
  Report();
  Tree t;
  // Names used but never defined are left out.
  for (const auto& [name, e] : g_names)
    if (e.objectNumber != 0) t.names.emplace_back(&name, e.objectNumber);
  if (t.names.empty()) return 0;
  int32_t total = static_cast<int32_t>(t.names.size());
  t.nodes.emplace_back();
  if (total >= kTreeFanOut) {
    int32_t leaves = 1;
    size_t expand = 0;
    // Adds one node at a time until the leaves can hold all names: 130 names need three leaves,
    // since two hold 128.
    while (leaves * kTreeFanOut < total) {
      // Nodes are filled in the order they were made, which keeps the depths of the leaves within
      // one level of each other.
      if (t.nodes[expand].children.size() == static_cast<size_t>(kTreeFanOut)) ++expand;
      // A node's first child takes over its place as a leaf, so the number of leaves grows only
      // from the second child on. With 4097 names the root's 64 leaves are one too few, so its
      // first child gets two children, making 65.
      if (!t.nodes[expand].children.empty()) ++leaves;
      t.nodes[expand].children.push_back(static_cast<int32_t>(t.nodes.size()));
      t.nodes.emplace_back();
    }
  }
  int32_t next = 0;
  AssignNames(&t, 0, &next);
  WriteNode(&t, 0, true);
  // The number returned belongs to this enclosing dictionary, not to the root of the tree.
  int32_t number = AllocPDFObjectNumber();
  BeginPDFObject(number);
  BeginPDFDict();
  WritePDFKey("Dests", kPDFReference, t.nodes[0].objectNumber);
  EndPDFDict();
  EndPDFObject();
  CheckPDFFileError();
  return number;
}

int32_t WriteDestsDictionary() {
  if (g_mode != Mode::Dests || g_names.empty()) return 0;
  Report();
  bool any = false;
  // Looks ahead so that no empty dictionary is written when each name is undefined or past the
  // limit.
  for (const auto& [name, e] : g_names) any = any || (e.kept && e.objectNumber != 0);
  if (!any) return 0;
  int32_t number = AllocPDFObjectNumber();
  StreamRecord* s = PDFOutputStream();
  BeginPDFObject(number);
  BeginPDFDict();
  for (const auto& [name, e] : g_names) {
    if (!e.kept || e.objectNumber == 0) continue;
    WritePDFValue(kPDFName, PDFValueOf(name.c_str()), kSpaceAfter);
    StreamPrintf(s, "%d 0 R\r\n", e.objectNumber);
  }
  EndPDFDict();
  EndPDFObject();
  CheckPDFFileError();
  return number;
}

void ClearDestNames() {
  g_names.clear();
  // Lets the next first name choose the form anew; without this the old choice would carry over.
  g_mode = Mode::Unset;
  g_count = 0;
}
