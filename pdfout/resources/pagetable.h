// The page table and page tree: a record per output page, and the 10-way Pages tree built from the page counts.
#pragma once
#include <cstdint>

#include "pdfout/resources/namelists.h"

constexpr int32_t kMaxPageNumber = 32767;
constexpr int32_t kPageBlockRecords = 32;
constexpr int32_t kPageListStep = 16;

// Page flags.
constexpr uint32_t kPageCropSet = 0x1;
constexpr uint32_t kPageContinues = 0x2;  // output by copypage: its marks continue into the next page

struct PDFPageRecord {
  int16_t height;
  int16_t width;
  int16_t rotation;  // quarter turns: 0, 1, -1 or 2
  int32_t crop[4];   // llx lly urx ury in points
  int32_t annotationCount;
  int32_t* annotations;
  int32_t beadCount;
  int32_t* beads;
  int32_t pageObject;  // 0 until first needed
  int32_t contentObject;
  int32_t resourcesObject;
  int32_t parent;      // the Pages node that holds the page
  char* plateColor;    // owned, or null
  uint32_t flags;
  int32_t originX;     // the MediaBox's lower left corner: 0 0 but for an
  int32_t originY;     // EPS page that took its bounding box at its output
};

// The values of the page in progress (the page life sets them).
struct PDFCurrentPage {
  int32_t number;
  int32_t width;
  int32_t height;
  int32_t originX;  // the lower left corner of the page's box
  int32_t originY;
  int32_t rotation;
  int32_t cropSet;
  int32_t crop[4];
  int32_t filtered;  // the content stream has the page filters
  int32_t copied;    // output by copypage
  PDFNameList names;
  char* plateColor;  // owned until the page is recorded
};
extern PDFCurrentPage g_pdfCurrentPage;

// Start of a page: its number; origin 0 0; crop, filter and copy flags cleared; empty name list.
void ResetPageRecord(int32_t pageNumber);
// End of a page: records it, writes its content stream and Resources
// dictionary, and puts it into the tree.
void RecordPage(int32_t contentTempStream);
// Erasing: the last recorded page no longer continues; the current values
// are reset, the number kept.
void BreakCopyChain();
// Made on demand; rangecheck outside 1 to 32767, limitcheck without memory.
PDFPageRecord* PageRecord(int32_t pageNumber);
// The record when it exists and has a page object number, else null.
PDFPageRecord* FindPageRecord(int32_t pageNumber);
// The page's object number; for a page beyond the table no record is made.
int32_t PageObjectNumber(int32_t pageNumber);
int32_t PageObjectNumberOf(int32_t pageNumber);
void AddPageAnnotation(int32_t pageNumber, int32_t objectNumber);
void AddPageBead(int32_t pageNumber, int32_t objectNumber);
// The last recorded page's number (0: none) and the highest touched.
int32_t LastRecordedPage();
int32_t HighestPageTouched();
// Writes every Page object.
void WritePages();
void FreePageTable();
// Empties the table, the tree and the current values without freeing (a new interpreter run).
void ForgetPageTable();

// Page tree nodes: a leaf holds up to 10 pages; an inner node up to 10 children.
struct PageTreeNode {
  int32_t objectNumber;
  int32_t pageCount;  // below the node
  int32_t leaf;
  int32_t itemCount;  // leaf: pages; inner: children
  union {
    int32_t pages[10];
    PageTreeNode* children[10];
  } items;
  PageTreeNode* parent;
};
// Adds a page; answers the object number of its leaf.
int32_t InsertPageInTree(int32_t pageObject);
// The Page objects, then the nodes, children first; answers the root's number.
int32_t WritePageTree();
void FreePageTree();
const PageTreeNode* PageTreeRoot();
// Page 1's size: the tree's MediaBox.
void DocumentMediaBox(int32_t* width, int32_t* height);
