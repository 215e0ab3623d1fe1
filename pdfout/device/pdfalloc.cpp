// Memory of the PDF output: records, tables and work areas from the interpreter's default allocator.
#include "pdfout/device/pdfalloc.h"

#include <cstring>

#include "interp/memory/heaps.h"
#include "pdfout/device/pdferrors.h"

// Passes each request to the interpreter's default allocator, looked up anew on each call, and
// answers null when there is none; the OrLimit forms turn a null answer into limitcheck.
void* PDFAlloc(uint32_t size) {
  Allocator* a = DefaultAllocator();
  return a ? a->ops->Alloc(a, size) : nullptr;
}

void* PDFAllocZeroed(uint32_t count, uint32_t size) {
  Allocator* a = DefaultAllocator();
  return a ? a->ops->AllocZeroed(a, count, size) : nullptr;
}

void* PDFResize(void* block, uint32_t size) {
  Allocator* a = DefaultAllocator();
  return a ? a->ops->Resize(a, block, size) : nullptr;
}

void PDFFree(void* block) {
  if (!block) return;
  Allocator* a = DefaultAllocator();
  if (a) a->ops->Free(a, block);
}

void* PDFAllocOrLimit(uint32_t size) {
  void* p = PDFAlloc(size);
  if (!p) PDFRaiseLimitCheck();
  return p;
}

void* PDFAllocZeroedOrLimit(uint32_t count, uint32_t size) {
  void* p = PDFAllocZeroed(count, size);
  if (!p) PDFRaiseLimitCheck();
  return p;
}

// After a limitcheck the old block still belongs to the caller, who has to free it while the error
// unwinds.
void* PDFResizeOrLimit(void* block, uint32_t size) {
  void* p = PDFResize(block, size);
  if (!p) PDFRaiseLimitCheck();
  return p;
}

// Allocates one byte more than the text for the closing NUL: a length of 3 takes 4 bytes. The
// caller frees the copy with PDFFree.
char* PDFCopyText(const char* text, uint32_t length) {
  char* copy = static_cast<char*>(PDFAllocOrLimit(length + 1));
  // A length of 0 never touches the text pointer and gives an empty string.
  if (length) std::memcpy(copy, text, length);
  copy[length] = 0;
  return copy;
}
