// Name lists: the sorted (kind, index) references from which a Resources dictionary is written.
#pragma once
#include <cstdint>

struct PDFResource;
struct PDFResourceKind;

struct NameListItem {
  const PDFResourceKind* kind;
  int32_t index;
};

// Sorted by kind number, then index; a pair at most once. The flags collect
// the bits the content writers set (ProcSet: 1 Text, 2 ImageB, 4 ImageC, 8 ImageI).
struct PDFNameList {
  NameListItem* items;
  int32_t count;
  int32_t capacity;
  int32_t flags;
};

// Empties without freeing.
void InitPDFNameList(PDFNameList* list);
// Frees the items and empties.
void FreePDFNameList(PDFNameList* list);
// Room for 10 items at first, 10 more when full (limitcheck).
void AddToNameList(const PDFResourceKind* kind, int32_t index, PDFNameList* list);
void AddResourceToNameList(const PDFResource* resource, PDFNameList* list);
// Every pair of from into to; from's flags ORed into to's.
void MergePDFNameLists(PDFNameList* to, const PDFNameList* from);
// A copy with items of its own (limitcheck).
void CopyPDFNameList(PDFNameList* to, const PDFNameList* from);
