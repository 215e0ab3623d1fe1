// Font data blocks: reference-held byte ranges of font programs, and the font-file seam that gives bytes kept in files.
#include "interp/fonts/datablocks.h"

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/memory/heaps.h"

// With a buffer the block only borrows the bytes, which must outlive it; without one it gets
// zeroed bytes of its own, freed on release. Length 0 without a buffer leaves data null.
FontDataBlock* NewFontDataBlock(uint32_t length, const uint8_t* buffer) {
  auto* b = static_cast<FontDataBlock*>(DefaultAllocZeroed(sizeof(FontDataBlock)));
  if (!b) RaiseLimitCheck();
  b->length = length;
  b->data = buffer;
  if (!buffer && length > 0) {
    auto* bytes = static_cast<uint8_t*>(DefaultAllocZeroed(length));
    if (!bytes) {
      // Raising leaves this function, so the half-made block is freed first.
      DefaultFree(b);
      RaiseLimitCheck();
    }
    b->data = bytes;
    b->flags = kBlockOwnsData;
  }
  return b;
}

void ReleaseFontFileBlock(FontDataBlock* block) {
  if (!block) return;
  if (block->flags & kBlockOwnsData) DefaultFree(const_cast<uint8_t*>(block->data));
  DefaultFree(block);
}

// Has no file source to read from: every call raises invalidfont.
FontDataBlock* GetFontFileBlock(const PSObject&, uint32_t, uint32_t) { RaiseInvalidFont(); }

PSObject FontFileRecordKey() {
  PSObject name;
  NameFromText(".fontfilerecord", 15, &name);
  return name;
}
