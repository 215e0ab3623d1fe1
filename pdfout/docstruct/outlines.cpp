// The document outline built by OUT pdfmarks: items nested by their Count, written pre-order at file end.
#include "pdfout/docstruct/outlines.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "interp/access.h"
#include "interp/stream/format.h"
#include "interp/stream/stream.h"
#include "pdfout/device/joblife.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/device/syntax.h"
#include "pdfout/docstruct/pdfmarkactions.h"
#include "pdfout/device/pdfnames.h"

namespace {

// Collects outline items in a flat vector as marks arrive and writes them as linked PDF
// dictionaries at the end. AddOutlineMark attaches an item to g_current or to the nearest ancestor
// still short of the children its Count announced, then makes the new item current. WriteOutlines
// computes the visible counts, writes the root and then the items, and clears the shared state.
// Items refer to each other by index, since the vector may move as it grows.
struct OutlineItem {
  std::string title;
  bool open = false;
  int32_t expected = 0;
  int32_t parent = -1;  // index; -1 for the root
  std::vector<int32_t> children;
  int32_t objectNumber = 0;
  PdfmarkAction action;
  int32_t visible = 0;
};

// Index 0 is the root.
std::vector<OutlineItem> g_items;
// The item added last, where the search for the next parent starts.
int32_t g_current = 0;

// The visible counts, children before their parents: an item counts each
// child, and the child's own visible descendants when the child is open.
void CountVisible() {
  // Going backwards works because an item is appended after its parent and so has the higher
  // index. If A holds B and C, and B is open with two leaves, B gets 2 and A gets 1 + 2 + 1 = 4;
  // with B closed, A gets 2.
  for (size_t i = g_items.size(); i-- > 0;) {
    OutlineItem& item = g_items[i];
    int64_t visible = 0;
    for (int32_t c : item.children) {
      const OutlineItem& child = g_items[static_cast<size_t>(c)];
      visible += 1 + (child.open ? child.visible : 0);
    }
    item.visible = visible > INT32_MAX ? INT32_MAX : static_cast<int32_t>(visible);
  }
}

void WriteItem(int32_t index, size_t at) {
  const OutlineItem& item = g_items[static_cast<size_t>(index)];
  const OutlineItem& parent = g_items[static_cast<size_t>(item.parent)];
  StreamRecord* s = PDFOutputStream();
  BeginPDFObject(item.objectNumber);
  BeginPDFDict();
  StreamPutString("/Title ", s);
  WritePDFBytes(reinterpret_cast<const uint8_t*>(item.title.data()), static_cast<int32_t>(item.title.size()),
                kNewLineAfter);
  WritePdfmarkAction(item.action, false);
  WritePDFKey("Parent", kPDFReference, parent.objectNumber);
  // Object numbers were given out when the marks were read, so Next, First and Last can name
  // objects not yet written.
  if (at > 0) WritePDFKey("Prev", kPDFReference, g_items[static_cast<size_t>(parent.children[at - 1])].objectNumber);
  if (at + 1 < parent.children.size())
    WritePDFKey("Next", kPDFReference, g_items[static_cast<size_t>(parent.children[at + 1])].objectNumber);
  if (!item.children.empty()) {
    WritePDFKey("First", kPDFReference, g_items[static_cast<size_t>(item.children.front())].objectNumber);
    WritePDFKey("Last", kPDFReference, g_items[static_cast<size_t>(item.children.back())].objectNumber);
    // The sign carries the state: three visible descendants give 3 when open and -3 when closed.
    // An item without children gets no Count, whatever its mark announced.
    WritePDFKey("Count", kPDFInteger, item.open ? item.visible : -item.visible);
  }
  EndPDFDict();
  EndPDFObject();
  CheckPDFFileError();
}

// Pre-order, children in order, without recursion: outlines may nest deeply.
void WriteItems() {
  std::vector<std::pair<int32_t, size_t>> stack;  // an item and the next child to write
  stack.emplace_back(0, 0);
  while (!stack.empty()) {
    auto& [index, next] = stack.back();
    const OutlineItem& item = g_items[static_cast<size_t>(index)];
    if (next == item.children.size()) {
      stack.pop_back();
      continue;
    }
    // Advanced before emplace_back below, which may move the stack and leave the references index
    // and next dangling.
    size_t at = next++;
    int32_t child = item.children[at];
    WriteItem(child, at);
    stack.emplace_back(child, 0);
  }
}

}  // namespace

void AddOutlineMark(const PSObject& dict) {
  EnsurePDFFileOpen();
  OutlineItem item;
  ReadPdfmarkAction(dict, kActionDefaultGoTo, &item.action);
  int32_t count = 0;
  PSObject v;
  if (MarkKey(dict, pdfname::Count, &v)) {
    if (ObjType(v) != PSObjectType::Integer) RaiseKeyError(kPDFObjectTypeCheck, "Count", v);
    count = ObjectIntValue(v);
  }
  if (!MarkKey(dict, pdfname::Title, &v)) RaiseKeyError(0, "Title", *GetProductNameObject());
  if (ObjType(v) != PSObjectType::String) RaiseKeyError(kPDFObjectTypeCheck, "Title", v);
  if (ObjectLength(v) >= 256) RaiseKeyError(kPDFObjectRangeCheck, "Title", v);
  item.title.assign(reinterpret_cast<const char*>(ObjectText(v)), ObjectLength(v));
  for (char& c : item.title)
    if (static_cast<uint8_t>(c) < 24) c = ' ';
  item.open = count > 0;
  // The size of Count is the number of children to wait for. INT32_MIN is handled apart because
  // negating it overflows.
  item.expected = count == INT32_MIN ? INT32_MAX : count < 0 ? -count : count;
  if (g_items.empty()) {
    g_items.emplace_back();
    g_current = 0;
  }
  // Taken after the checks above, so a rejected mark uses up no number.
  item.objectNumber = AllocPDFObjectNumber();
  int32_t parent = g_current;
  // Climbs past full items and stops at the root. After A with Count 2, B and C with no Count both
  // go under A; a fourth item finds A full and goes under the root.
  while (parent != 0 &&
         static_cast<int32_t>(g_items[static_cast<size_t>(parent)].children.size()) >=
             g_items[static_cast<size_t>(parent)].expected)
    parent = g_items[static_cast<size_t>(parent)].parent;
  item.parent = parent;
  int32_t index = static_cast<int32_t>(g_items.size());
  g_items.push_back(std::move(item));
  // Looked up by index again, since push_back may have moved the items.
  g_items[static_cast<size_t>(parent)].children.push_back(index);
  if (parent == 0 && g_items[0].expected < INT32_MAX) g_items[0].expected += 1;
  g_current = index;
}

void ClearOutlines() {
  g_items.clear();
  g_current = 0;
}

int32_t WriteOutlines() {
  if (g_items.empty()) return 0;
  CountVisible();
  OutlineItem& root = g_items[0];
  // Needed before WriteItems, because top-level items name the root as their Parent.
  root.objectNumber = AllocPDFObjectNumber();
  BeginPDFObject(root.objectNumber);
  BeginPDFDict();
  WritePDFKey("Count", kPDFInteger, root.visible);
  WritePDFKey("First", kPDFReference, g_items[static_cast<size_t>(root.children.front())].objectNumber);
  WritePDFKey("Last", kPDFReference, g_items[static_cast<size_t>(root.children.back())].objectNumber);
  EndPDFDict();
  EndPDFObject();
  CheckPDFFileError();
  WriteItems();
  // Saved first, because ClearOutlines destroys the item that root refers to.
  int32_t number = root.objectNumber;
  ClearOutlines();
  return number;
}
