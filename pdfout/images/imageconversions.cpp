// Conversions of an image's finished samples: the palette of a reduced image, CMYK rows to RGB and the colour-space copies the conversions leave.
#include "pdfout/images/imageconversions.h"

#include <cstring>
#include <vector>

#include "interp/base/errors.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/device/pdfnames.h"
#include "pdfout/images/cmyktorgb.h"
#include "pdfout/images/colorspaces.h"
#include "pdfout/images/imagechoice.h"
#include "pdfout/images/imagerecord.h"
#include "pdfout/images/samplememory.h"

namespace {

// A copy of the record's colour space changed by edit, matched in the cache.
template <class Edit>
void ReplaceColorSpace(PDFImageRecord* r, Edit&& edit) {
  // The edit works on a copy, so the record's present space stays untouched until the exchange at
  // the end. If edit raises, the copy's contents and then the copy itself are freed before the
  // error goes on, and r still points at its old space.
  PDFColorSpaceRecord* copy = CopyPDFColorSpaceRecord(r->colorSpace);
  HandlerFrame f;
  if (!RunProtected(f, [&] { edit(copy); })) {
    FreePDFColorSpaceRecord(&copy->head);
    FreePDFResource(&copy->head);
    Reraise(f);
  }
  r->colorSpace = FindEqualPDFColorSpace(copy, 1);
}

// The row size shared by the bands, found by comparing a band with the one before it. It is -1
// when two bands differ and also when there are no bands.
int32_t Uniform(const PDFImageRecord* r) {
  int32_t bytes = -1;
  for (const ImageBand* b = r->bands; b; b = b->next) {
    if (bytes >= 0 && b->bytesPerRow != bytes) return -1;
    bytes = b->bytesPerRow;
  }
  return bytes;
}

}  // namespace

// Clears the palette, hival and the index flags but leaves family and components, so the space
// then describes direct samples of the base space. Without the Indexed flag nothing happens.
void DropExpandedIndexed(PDFImageRecord* r) {
  if (!r->colorSpace || !(r->colorSpace->flags & kColorSpaceIndexed)) return;
  ReplaceColorSpace(r, [](PDFColorSpaceRecord* c) {
    PDFFree(c->palette);
    c->palette = nullptr;
    c->hival = 0;
    c->flags &= ~(kColorSpaceIndexed | kColorSpaceIndexedGray | kColorSpaceIndexedLarge | kColorSpaceStaysIndexed |
                  kColorSpaceKeepsIndexed);
  });
}

// Here the flag that asks for the alternate space is cleared as well, so a second call returns at
// once.
void DropConvertedSeparation(PDFImageRecord* r) {
  if (!r->colorSpace || !(r->colorSpace->flags & kColorSpaceToAlternate)) return;
  ReplaceColorSpace(r, [](PDFColorSpaceRecord* c) {
    PDFFree(c->colorant);
    c->colorant = nullptr;
    c->tintTransform = MakeNull();
    c->tintTransformRef = nullptr;
    c->flags &= ~kColorSpaceToAlternate;
  });
}

int32_t ReduceToIndexed(PDFImageRecord* r) {
  const PDFColorSpaceRecord* cs = r->colorSpace;
  if ((r->flags & kImageMask) || !cs || (cs->flags & (kColorSpaceIndexed | kColorSpaceSeparation)) || r->bits < 4 ||
      cs->components < 3)
    return 0;
  const int32_t comps = cs->components;
  PaletteBuilder build = SelectPaletteBuilder(comps, r->bits);
  // One buffer and one row size serve the whole loop below, so bands with differing row sizes are
  // not reduced.
  const int32_t rowBytes = Uniform(r);
  if (!build || rowBytes <= 0) return 0;
  const int32_t width = r->outputWidth;
  int64_t rows = 0;
  for (ImageBand* b = r->bands; b; b = b->next) rows += b->rows;
  // Tiny images stay as they are: 5 by 6 gives 30 samples and returns, 8 by 4 gives 32 and goes
  // on.
  if (int64_t(width) * rows < 32) return 0;
  SampleBlock* block = AllocSampleBlock(uint64_t(width) * uint64_t(rows));
  uint8_t* palette = static_cast<uint8_t*>(PDFAllocZeroed(256, uint32_t(comps)));
  std::vector<uint8_t> buffer(size_t(rowBytes) + 8), indices(size_t(width) + 8);
  if (!block || !palette) {
    ReleaseSampleBlock(block);
    PDFFree(palette);
    PDFRaiseLimitCheck();
  }
  int32_t count = 0;
  bool fits = true;
  // The indices go to a new block while the old bands stay intact, so an error or a failed fit can
  // simply drop the block and the palette.
  RunGuarded(
      [&] {
        // Counts rows across the bands, while y starts again at 0 in every band.
        uint32_t out = 0;
        for (ImageBand* b = r->bands; b && fits; b = b->next)
          for (int32_t y = 0; y < b->rows && fits; ++y) {
            const uint8_t* row = GetSampleBlockRow(b->block, uint32_t(rowBytes), uint32_t(y), buffer.data());
            // A false from the builder ends both loops through fits. The palette and count carry
            // over from row to row, so the indices of the whole image refer to one table.
            if (!build(row, indices.data(), width, palette, &count)) fits = false;
            else PutSampleBlockRow(block, uint32_t(width), out++, indices.data());
          }
      },
      [&] {
        ReleaseSampleBlock(block);
        PDFFree(palette);
      });
  if (!fits) {
    ReleaseSampleBlock(block);
    PDFFree(palette);
    return 0;
  }
  // The first band's node is kept and takes the new block; the other nodes are freed with their
  // samples. Bands of 10, 10 and 4 rows become one band of 24 rows.
  ImageBand* first = r->bands;
  for (ImageBand* b = first; b;) {
    ImageBand* n = b->next;
    ReleaseSampleBlock(b->block);
    if (b != first) PDFFree(b);
    b = n;
  }
  first->next = nullptr;
  r->lastBand = first;
  first->block = block;
  // An index takes one byte, so a row is as long as the image is wide.
  first->bytesPerRow = width;
  first->rows = int32_t(rows);
  HandlerFrame f;
  if (!RunProtected(f, [&] {
        ReplaceColorSpace(r, [&](PDFColorSpaceRecord* c) {
          PDFFree(c->palette);
          c->palette = palette;
          // The copy owns the palette from here. Clearing the local pointer keeps the failure path
          // below from freeing it a second time.
          palette = nullptr;
          // hival is the highest index, not the number of colours: 17 colours give 16.
          c->hival = uint16_t(count - 1);
          c->flags |= kColorSpaceIndexed | kColorSpaceKeepsIndexed | kColorSpaceStaysIndexed;
        });
      })) {
    PDFFree(palette);
    Reraise(f);
  }
  r->bits = 8;
  r->components = 1;
  // DCT is lossy, and an index that changes slightly picks an unrelated palette entry, so the
  // indices need another filter.
  if (r->encoding == pdfname::DCTEncode) {
    r->encoding = DefaultImageEncoding();
    r->filterParams = MakeNull();
    SetImageFilterNames(r);
  }
  return 1;
}

int32_t ConvertCMYKImageToRGB(PDFImageRecord* r) {
  const PDFColorSpaceRecord* cs = r->colorSpace;
  if ((r->flags & kImageMask) || !cs || r->bits < 4 || cs->components != 4 || cs->family != kFamilyDeviceCMYK ||
      (cs->flags & kColorSpaceSeparation))
    return 0;
  // With a palette the samples are indices and stay unchanged; converting the entries is enough. A
  // hival of 16 means 17 entries, so 51 bytes of RGB.
  if (cs->palette && (cs->flags & kColorSpaceIndexed)) {
    const int32_t entries = cs->hival + 1;
    uint8_t* rgb = static_cast<uint8_t*>(PDFAllocZeroed(uint32_t(entries), 3));
    if (!rgb) PDFRaiseLimitCheck();
    ConvertCMYKRow(cs->palette, rgb, entries, 8);
    HandlerFrame f;
    if (!RunProtected(f, [&] {
          ReplaceColorSpace(r, [&](PDFColorSpaceRecord* c) {
            PDFFree(c->palette);
            c->palette = rgb;
            rgb = nullptr;
            c->family = kFamilyDeviceRGB;
            c->components = 3;
          });
        })) {
      PDFFree(rgb);
      Reraise(f);
    }
    r->components = 3;
    return 1;
  }
  if (r->bits != 4 && r->bits != 8) return 0;
  const int32_t width = r->outputWidth;
  // Bits rounded up to whole bytes: 5 samples of 4 bits in 3 components are 60 bits, and 59 / 8 +
  // 1 gives 8 bytes.
  const int32_t newBytes = (r->bits * width * 3 - 1) / 8 + 1;
  for (ImageBand* b = r->bands; b; b = b->next) {
    SampleBlock* block = AllocSampleBlock(uint64_t(b->rows) * uint64_t(newBytes));
    if (!block) PDFRaiseLimitCheck();
    std::vector<uint8_t> in(size_t(b->bytesPerRow) + 8), out(size_t(newBytes) + 8);
    RunGuarded(
        [&] {
          for (int32_t y = 0; y < b->rows; ++y) {
            const uint8_t* row = GetSampleBlockRow(b->block, uint32_t(b->bytesPerRow), uint32_t(y), in.data());
            // Clears what the last row left, so that padding bits after the last sample are zero.
            std::memset(out.data(), 0, out.size());
            ConvertCMYKRow(row, out.data(), width, r->bits);
            PutSampleBlockRow(block, uint32_t(newBytes), uint32_t(y), out.data());
          }
        },
        [&] { ReleaseSampleBlock(block); });
    // The old samples go once the whole band has been converted, since the rows are read from them
    // until then.
    ReleaseSampleBlock(b->block);
    b->block = block;
    b->bytesPerRow = newBytes;
  }
  ReplaceColorSpace(r, [](PDFColorSpaceRecord* c) {
    c->family = kFamilyDeviceRGB;
    c->components = 3;
    c->flags &= ~kColorSpaceTransfers;
  });
  r->components = 3;
  return 1;
}
