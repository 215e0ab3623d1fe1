// The page table and page tree: a record per output page, and the 10-way Pages tree built from the page counts.
#include "pdfout/resources/pagetable.h"

#include "interp/base/bytes.h"
#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/stream/format.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/device/syntax.h"
#include "pdfout/docstruct/pdfmarkvalues.h"
#include "pdfout/fatalids.h"
#include "pdfout/resources/pagewriters.h"

// Collects what is known of each output page and finally writes the page objects and the Pages
// tree. While a page is made, its values gather in g_pdfCurrentPage; RecordPage copies them into
// the page's record, writes content and resources, and hangs the page into the tree. Records can
// exist earlier, since annotations, beads and references may name pages still to come. At the end
// WritePageTree writes pages first and tree nodes after them. The table and the tree are freed
// separately, by FreePageTable and FreePageTree.
PDFCurrentPage g_pdfCurrentPage{};

namespace {

struct PageTable {
  // One pointer per block of kPageBlockRecords records. Growing this array moves the pointers but
  // not the records, so a PDFPageRecord address stays valid.
  PDFPageRecord** blocks;
  int32_t blockCount;
  // The largest number PageRecord was asked for; it can exceed lastRecorded when a later page is
  // only referred to.
  int32_t highest;
  int32_t lastRecorded;
  int32_t mediaWidth;
  int32_t mediaHeight;
};
PageTable g_pages{};
PageTreeNode* g_root = nullptr;

void CheckPageNumber(int32_t n) {
  if (n < 1 || n > kMaxPageNumber) PDFRaiseRangeCheck();
}

// Looks without creating anything. Page numbers start at 1, hence n - 1; n must already be
// checked.
PDFPageRecord* RecordIfAllocated(int32_t n) {
  int32_t block = (n - 1) / kPageBlockRecords;
  if (block >= g_pages.blockCount || !g_pages.blocks[block]) return nullptr;
  return &g_pages.blocks[block][(n - 1) % kPageBlockRecords];
}

int32_t NewPageObjectNumber(int32_t n) {
  // Holds "Page", up to 10 digits of a positive int32_t and the closing null, 15 bytes in all.
  char name[16];
  SPrintf(name, sizeof name, "Page%d", n);
  int32_t reserved = NamedObjectNumber(name);
  // A number already reserved under the page's name is taken over, so references made by that name
  // reach this page; 0 means none was reserved.
  return reserved ? reserved : AllocPDFObjectNumber();
}

void AppendNumber(int32_t** list, int32_t* count, int32_t number) {
  // No capacity is stored: a count that is a multiple of kPageListStep, 0 included, means the list
  // is full. Lists must therefore be extended only through this function.
  if (*count % kPageListStep == 0) {
    if (*count > INT32_MAX / static_cast<int32_t>(sizeof(int32_t)) - kPageListStep) PDFRaiseLimitCheck();
    *list = static_cast<int32_t*>(
        PDFResizeOrLimit(*list, static_cast<uint32_t>(*count + kPageListStep) * sizeof(int32_t)));
  }
  (*list)[(*count)++] = number;
}

void ResetCurrentValues() {
  // Size, rotation, plateColor and page number are left as they are and carry over to the next
  // page.
  FreePDFNameList(&g_pdfCurrentPage.names);
  g_pdfCurrentPage.cropSet = 0;
  g_pdfCurrentPage.originX = 0;
  g_pdfCurrentPage.originY = 0;
  for (int32_t& v : g_pdfCurrentPage.crop) v = 0;
  g_pdfCurrentPage.filtered = 0;
  g_pdfCurrentPage.copied = 0;
}

int16_t PageDimension(int32_t v) {
  // Raises instead of letting the cast change the value: 14400 passes, 40000 does not.
  if (v < INT16_MIN || v > INT16_MAX) PDFRaiseRangeCheck();
  return static_cast<int16_t>(v);
}

// --- the tree --------------------------------------------------------------------------------

PageTreeNode* NewNode(bool leaf) {
  auto* node = static_cast<PageTreeNode*>(PDFAllocZeroedOrLimit(1, sizeof(PageTreeNode)));
  node->leaf = leaf ? 1 : 0;
  // Gives the node back if allocating the number raises.
  RunGuarded([&] { node->objectNumber = AllocPDFObjectNumber(); }, [&] { PDFFree(node); });
  return node;
}

bool IsPowerOfTen(int32_t m) {
  // Also keeps 0 out of the loop, which it would never leave.
  if (m < 10) return false;
  while (m % 10 == 0) m /= 10;
  return m == 1;
}

int32_t LargestPowerOfTenBelow(int32_t m) {
  // Strictly below m: 100 gives 10, 101 gives 100.
  int32_t s = 1;
  while (s * 10 < m) s *= 10;
  return s;
}

void AddPage(PageTreeNode* leaf, int32_t pageObject) {
  if (!leaf->leaf || leaf->itemCount >= 10) FatalSystemError(kFatalPageTree);
  leaf->items.pages[leaf->itemCount++] = pageObject;
  // Counts the page in the leaf alone; the nodes above are counted by InsertIntoSubtree.
  ++leaf->pageCount;
}

// Adds a page to the subtree of node (M pages). The subtree of M + 1 pages
// keeps the decimal shape: for M <= 10 one leaf; otherwise, with S the
// largest power of ten below M, M / S full subtrees of S pages and one of
// the remaining M mod S. Answers the subtree's root (node, or a new node
// above it when node was full).
PageTreeNode* InsertIntoSubtree(PageTreeNode* node, int32_t pageObject, PageTreeNode** leafOut) {
  int32_t m = node->pageCount;
  if (node->leaf && m < 10) {
    AddPage(node, pageObject);
    *leafOut = node;
    return node;
  }
  // The subtree is full: a leaf of 10 pages, or an inner node of 100, 1000 and so on. It becomes
  // the first child of a new parent, and a new leaf the second.
  if (IsPowerOfTen(m)) {
    PageTreeNode* parent = NewNode(false);
    PageTreeNode* leaf = nullptr;
    // Both nodes exist before anything is linked, so a raise leaves the old tree intact.
    RunGuarded([&] { leaf = NewNode(true); }, [&] { PDFFree(parent); });
    parent->items.children[0] = node;
    parent->items.children[1] = leaf;
    parent->itemCount = 2;
    parent->pageCount = m;
    node->parent = parent;
    leaf->parent = parent;
    AddPage(leaf, pageObject);
    ++parent->pageCount;
    *leafOut = leaf;
    return parent;
  }
  if (node->leaf) FatalSystemError(kFatalPageTree);
  int32_t s = LargestPowerOfTenBelow(m);
  // All children are full, as with 20 pages (S = 10) or 200 (S = 100), so the new page starts a
  // leaf directly under this node. At most 9 children exist here, because 10 would make m a power
  // of ten.
  if (m % s == 0) {
    if (node->itemCount >= 10) FatalSystemError(kFatalPageTree);
    PageTreeNode* leaf = NewNode(true);
    leaf->parent = node;
    node->items.children[node->itemCount++] = leaf;
    AddPage(leaf, pageObject);
    *leafOut = leaf;
  } else {
    PageTreeNode*& last = node->items.children[node->itemCount - 1];
    // With 110 pages the last child is a full leaf of 10. The call wraps it in a new parent of 11
    // pages, which then takes the leaf's place; last is a reference into the children array.
    PageTreeNode* sub = InsertIntoSubtree(last, pageObject, leafOut);
    if (sub != last) {
      last = sub;
      sub->parent = node;
    }
  }
  // Reached only after the insertion succeeded, so counts never run ahead of the pages.
  ++node->pageCount;
  return node;
}

void FreeNode(PageTreeNode* node) {
  if (!node) return;
  if (!node->leaf)
    for (int32_t i = 0; i < node->itemCount; ++i) FreeNode(node->items.children[i]);
  PDFFree(node);
}

void WriteNodes(PageTreeNode* node) {
  if (!node->leaf)
    for (int32_t i = 0; i < node->itemCount; ++i) WriteNodes(node->items.children[i]);
  // Written after its children, so the root comes last.
  WritePagesNode(node);
}

}  // namespace

// --- the table -------------------------------------------------------------------------------------

void ResetPageRecord(int32_t pageNumber) {
  ResetCurrentValues();
  g_pdfCurrentPage.number = pageNumber;
}

void RecordPage(int32_t contentTempStream) {
  PDFCurrentPage& cur = g_pdfCurrentPage;
  PDFPageRecord* r = PageRecord(cur.number);
  g_pages.lastRecorded = cur.number;
  r->height = PageDimension(cur.height);
  r->width = PageDimension(cur.width);
  r->originX = cur.originX;
  r->originY = cur.originY;
  r->rotation = static_cast<int16_t>(cur.rotation);
  // Ownership passes to the record; clearing cur's pointer keeps FreePageTable from freeing the
  // same block twice.
  if (cur.plateColor) {
    PDFFree(r->plateColor);
    r->plateColor = cur.plateColor;
    cur.plateColor = nullptr;
  }
  for (int32_t i = 0; i < 4; ++i) r->crop[i] = cur.crop[i];
  r->flags = (cur.cropSet ? kPageCropSet : 0) | (cur.copied ? kPageContinues : 0);
  r->contentObject = AllocPDFObjectNumber();
  WritePageContentStream(r->contentObject, contentTempStream, cur.filtered != 0);
  r->resourcesObject = AllocPDFObjectNumber();
  // Needs the names gathered for the page, so it must run before ResetCurrentValues frees them.
  WriteResourcesDict(r->resourcesObject, &cur.names);
  // A nonzero parent marks the page as recorded, which WritePages checks. Each call appends a
  // page, so the order of the calls is the page order of the document.
  r->parent = InsertPageInTree(r->pageObject);
}

void BreakCopyChain() {
  if (g_pages.lastRecorded > 0) {
    // The last recorded page no longer counts as continued by the next one.
    if (PDFPageRecord* r = RecordIfAllocated(g_pages.lastRecorded)) r->flags &= ~kPageContinues;
  }
  ResetCurrentValues();
}

PDFPageRecord* PageRecord(int32_t n) {
  CheckPageNumber(n);
  if (n > g_pages.highest) g_pages.highest = n;
  int32_t block = (n - 1) / kPageBlockRecords;
  if (block >= g_pages.blockCount) {
    auto** grown = static_cast<PDFPageRecord**>(
        PDFResizeOrLimit(g_pages.blocks, static_cast<uint32_t>(block + 1) * sizeof(PDFPageRecord*)));
    // The added pointers are uninitialized, and null is what marks a block as not allocated. Going
    // from 1 block to block 3 clears entries 1 to 3.
    for (int32_t i = g_pages.blockCount; i <= block; ++i) grown[i] = nullptr;
    g_pages.blocks = grown;
    g_pages.blockCount = block + 1;
  }
  if (!g_pages.blocks[block])
    g_pages.blocks[block] = static_cast<PDFPageRecord*>(PDFAllocZeroedOrLimit(kPageBlockRecords, sizeof(PDFPageRecord)));
  PDFPageRecord* r = &g_pages.blocks[block][(n - 1) % kPageBlockRecords];
  // Object number 0 means the page was never asked for; other records of the same block stay at 0.
  if (r->pageObject == 0) r->pageObject = NewPageObjectNumber(n);
  return r;
}

PDFPageRecord* FindPageRecord(int32_t n) {
  CheckPageNumber(n);
  PDFPageRecord* r = RecordIfAllocated(n);
  // Null also for a page whose block exists only because of a neighbour.
  return r && r->pageObject ? r : nullptr;
}

int32_t PageObjectNumber(int32_t n) {
  CheckPageNumber(n);
  if (!RecordIfAllocated(n)) return NewPageObjectNumber(n);
  return PageRecord(n)->pageObject;
}

// Creates the record if needed, so repeated calls answer the same number.
int32_t PageObjectNumberOf(int32_t n) { return PageRecord(n)->pageObject; }

void AddPageAnnotation(int32_t n, int32_t objectNumber) {
  // The page need not be recorded yet; its record is made here and filled in later by RecordPage.
  PDFPageRecord* r = PageRecord(n);
  AppendNumber(&r->annotations, &r->annotationCount, objectNumber);
}

void AddPageBead(int32_t n, int32_t objectNumber) {
  PDFPageRecord* r = PageRecord(n);
  AppendNumber(&r->beads, &r->beadCount, objectNumber);
}

int32_t LastRecordedPage() { return g_pages.lastRecorded; }
int32_t HighestPageTouched() { return g_pages.highest; }

void WritePages() {
  int32_t runStart = 0;  // the first page of the run of continuing pages before this one
  for (int32_t p = 1; p <= g_pages.lastRecorded; ++p) {
    PDFPageRecord* r = RecordIfAllocated(p);
    // Every page from 1 to the last recorded must have gone through RecordPage; a gap is fatal.
    if (!r || r->parent == 0) FatalSystemError(kFatalPageTree);
    if (p == 1) {
      g_pages.mediaWidth = r->width;
      g_pages.mediaHeight = r->height;
    }
    // If pages 1 and 2 continue and page 3 does not, runStart is 0 for page 1 and 1 for pages 2
    // and 3, then 0 again for page 4.
    WritePageObject(r, runStart, p);
    if (r->flags & kPageContinues) {
      if (runStart == 0) runStart = p;
    } else {
      runStart = 0;
    }
  }
}

void FreePageTable() {
  for (int32_t b = 0; b < g_pages.blockCount; ++b) {
    PDFPageRecord* block = g_pages.blocks[b];
    if (!block) continue;
    for (int32_t i = 0; i < kPageBlockRecords; ++i) {
      PDFFree(block[i].annotations);
      PDFFree(block[i].beads);
      PDFFree(block[i].plateColor);
    }
    PDFFree(block);
  }
  PDFFree(g_pages.blocks);
  g_pages = PageTable{};
  FreePDFNameList(&g_pdfCurrentPage.names);
  PDFFree(g_pdfCurrentPage.plateColor);
  g_pdfCurrentPage = PDFCurrentPage{};
}

void ForgetPageTable() {
  // Frees nothing, the tree included, so it fits only where that memory is given back in another
  // way.
  g_pages = PageTable{};
  g_root = nullptr;
  g_pdfCurrentPage = PDFCurrentPage{};
}

// --- the tree ----------------------------------------------------------------------------------------

int32_t InsertPageInTree(int32_t pageObject) {
  PageTreeNode* leaf = nullptr;
  if (!g_root) {
    g_root = NewNode(true);
    AddPage(g_root, pageObject);
    return g_root->objectNumber;
  }
  // The root changes when the old one was full: the 11th page puts a new node above the first
  // leaf. Pages never move between leaves, so the leaf number answered here stays right as the
  // page's parent.
  PageTreeNode* root = InsertIntoSubtree(g_root, pageObject, &leaf);
  root->parent = nullptr;
  g_root = root;
  return leaf->objectNumber;
}

int32_t WritePageTree() {
  for (int32_t p = g_pages.lastRecorded + 1; p <= g_pages.highest; ++p) {
    PDFPageRecord* r = RecordIfAllocated(p);
    // These pages were referred to but never recorded and get no page object, so their numbers are
    // given back.
    if (r && r->pageObject) FreePDFObjectNumber(r->pageObject);
  }
  if (!g_root) FatalSystemError(kFatalPageTree);
  // Goes before the nodes, since it also sets the media size that DocumentMediaBox answers.
  WritePages();
  WriteNodes(g_root);
  return g_root->objectNumber;
}

void FreePageTree() {
  FreeNode(g_root);
  // The next InsertPageInTree then starts a new tree.
  g_root = nullptr;
}

// Null until the first page is inserted.
const PageTreeNode* PageTreeRoot() { return g_root; }

void DocumentMediaBox(int32_t* width, int32_t* height) {
  *width = g_pages.mediaWidth;
  *height = g_pages.mediaHeight;
}
