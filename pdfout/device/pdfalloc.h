// Memory of the PDF output: records, tables and work areas from the interpreter's default allocator.
#pragma once
#include <cstdint>

// Null when memory runs out.
void* PDFAlloc(uint32_t size);
// count x size zeroed bytes; null when memory runs out or the product overflows.
void* PDFAllocZeroed(uint32_t count, uint32_t size);
// The block moved as needed with its contents kept; null with the old block intact.
void* PDFResize(void* block, uint32_t size);
// Null is ignored.
void PDFFree(void* block);

// The same, raising limitcheck instead of answering null.
void* PDFAllocOrLimit(uint32_t size);
void* PDFAllocZeroedOrLimit(uint32_t count, uint32_t size);
void* PDFResizeOrLimit(void* block, uint32_t size);
// A NUL-terminated copy of length bytes of the text (limitcheck).
char* PDFCopyText(const char* text, uint32_t length);
