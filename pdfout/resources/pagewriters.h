// The page writers: content streams, Resources dictionaries, Page objects and Pages nodes, and the shared stream forms.
#pragma once
#include <cstdint>

struct PDFNameList;
struct PDFPageRecord;
struct PageTreeNode;

// "/Filter" of a stream that carried the page filters.
void WriteStreamFilterEntry();
// Copies a closed temporary stream through ASCII85 (when on) and Flate or
// LZW (always) into a new one of the kind, then writes Length, Filter, ">>"
// and the data with CR LF; the copy is removed.
void WriteFilteredStreamFromTemp(int32_t tempStream, char kind);
// A page's content stream object.
void WritePageContentStream(int32_t objectNumber, int32_t tempStream, bool filtered);
// A Resources dictionary: ProcSet from the list's flags, then each listed
// kind's category with its resources.
void WriteResourcesDict(int32_t objectNumber, const PDFNameList* names);
// A Page; continuation start c (0: none) makes Contents an array of pages c
// to p - 1 and the page's own stream.
void WritePageObject(PDFPageRecord* page, int32_t continuationStart, int32_t pageNumber);
// A Pages node (its children are written before it by the caller).
void WritePagesNode(const PageTreeNode* node);
// A crop box made consistent: corners ordered, lower-left not below 0,
// clipped to width x height when clip is set, then 72 to 3240 points wide and high.
void ConsistentCropBox(const int32_t in[4], bool clip, int32_t width, int32_t height, int32_t out[4]);
