// Font data blocks: reference-held byte ranges of font programs, and the font-file seam that gives bytes kept in files.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"

struct FontDataBlock {
  FontDataBlock* link;
  const uint8_t* data;
  uint32_t length;
  uint32_t flags;  // kBlockOwnsData
  void* source;
};

constexpr uint32_t kBlockOwnsData = 0x1;

// With a buffer (or length 0) the block shows the buffer; otherwise it owns
// a new buffer of length bytes (limitcheck when there is no memory).
FontDataBlock* NewFontDataBlock(uint32_t length, const uint8_t* buffer);
void ReleaseFontFileBlock(FontDataBlock* block);
// Bytes kept in a font file: by (offset, length), or the item by index when
// length is 0. Files are not read yet: invalidfont.
FontDataBlock* GetFontFileBlock(const PSObject& fontFile, uint32_t offset, uint32_t length);
// The font dictionary's font-file record entry.
PSObject FontFileRecordKey();
