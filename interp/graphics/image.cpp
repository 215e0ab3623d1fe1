// The image operators: image, imagemask and colorimage in both forms, the image record and sample description handed to the PDF output, and the driver that delivers strips in chunks of rows.
#include "interp/graphics/image.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "interp/base/errors.h"
#include "interp/entries.h"
#include "interp/graphics/color.h"
#include "interp/graphics/colorspace.h"
#include "interp/graphics/device.h"
#include "interp/graphics/forms.h"
#include "interp/graphics/gnames.h"
#include "interp/graphics/gsave.h"
#include "interp/graphics/gstate.h"
#include "interp/graphics/imagedata.h"
#include "interp/graphics/matrixops.h"
#include "interp/graphics/pdfoperands.h"
#include "interp/graphics/transfer.h"
#include "interp/memory/heaps.h"
#include "interp/operands.h"
#include "interp/paths/pagedtables.h"
#include "interp/paths/painting.h"
#include "interp/pdfdevice.h"
#include "interp/stacks.h"

namespace {

// Number of the latest image, shared by all calls of ImageDriver. It wraps at 16 bits and skips 0:
// after 65535 comes 1.
uint16_t g_serial = 0;

// What the operand form and the dictionary form have in common once parsed, so that ImageDriver
// needs no knowledge of the stack. It is passed by reference: decode may point at decodeValues in
// the same object, and a copy would still point into the first one.
struct ImageArgs {
  int32_t width = 0, height = 0, bits = 0;
  Matrix imageMatrix{};
  bool mask = false;
  bool polarity = false;
  int32_t components = 1;
  int32_t sourceCount = 1;
  PSObject sources[kMaxImageSources]{};
  const float* decode = nullptr;
  bool interpolate = false;
  bool dictForm = false;
  bool drawNothing = false;  // consume the data only
  // ColorImageOperator reads this after an error to decide whether its own two operands go back on
  // the stack.
  bool consumed = false;     // the operands are popped
  float decodeValues[2 * kMaxImageSources]{};
};

using ImageRowProc = void (*)(DeviceRecord* device, ImageRecord* image);

// The dictionary form lets any integer from 1 to 12 through its range check, so values such as 3
// or 10 are turned down here.
bool ValidBits(int32_t bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 12; }

// Written as a negated comparison so that NaN fails as well. Only the four scale and skew terms
// are tested, not the translation.
void CheckFixedRange(const Matrix& m) {
  for (float v : {m.a, m.b, m.c, m.d})
    if (!(std::fabs(v) < 32767.0f)) RaiseLimitCheck();
}

// The device-to-image matrix of a strip whose first row is `first`.
void StripMatrices(const Matrix& imageMatrix, int32_t first, Matrix* stripImage, Matrix* imageToDevice,
                   Matrix* deviceToImage) {
  *stripImage = imageMatrix;
  // The image matrix leads from user space to image rows, so lowering ty makes row `first` the new
  // row 0. For the second strip, row 8192 of the image becomes row 0.
  stripImage->ty -= static_cast<float>(first);
  Matrix inverse;
  InvertMatrix(stripImage, &inverse);
  // Image space to user space by the inverse, then on to device space by the CTM.
  ConcatMatrices(&inverse, GetCTMRef(), imageToDevice);
  InvertMatrix(imageToDevice, deviceToImage);
}

// Checks the arguments, describes the samples, then reads and paints the image in strips of at
// most kMaxImageStripRows rows, each cut into chunks as large as the buffer granted. The caller
// has already popped the operands, so an error from here on does not bring them back.
void ImageDriver(ImageArgs& a) {
  if (a.width < 0 || a.height < 0) RaiseRangeCheck();
  // An empty image, or one met while a character path is collected, ends here without its data
  // sources being read.
  if (a.width == 0 || a.height == 0 || InCharPath()) return;
  Matrix stripImage, imageToDevice, deviceToImage;
  StripMatrices(a.imageMatrix, 0, &stripImage, &imageToDevice, &deviceToImage);
  if (!ValidBits(a.bits) || (a.mask && a.bits != 1)) RaiseRangeCheck();
  // Counts one source's row. At 8 bits and 100 samples, RGB from one source takes 300 bytes, from
  // three sources 100 bytes each.
  const int32_t bpr = ImageBytesPerRow(a.width, a.bits, a.sourceCount == 1 ? a.components : 1);
  if (bpr < 0) RaiseLimitCheck();

  GState* g = g_gstate;
  ColorSpaceRecord* space = g->color ? g->color->space : nullptr;
  ImageSamples samples{};
  samples.decode = a.decode;
  samples.components = a.components;
  samples.sources = a.sourceCount;
  // Taken only after the checks, so a rejected image uses up no number.
  if (++g_serial == 0) g_serial = 1;
  samples.serial = g_serial;
  samples.bytesPerRow = bpr;
  samples.width = a.width;
  // One row of the data before is kept in front of each buffer, unless the PDF class is active or
  // there is just one row.
  samples.overlapRows = (PDFClassIsActive() || a.height == 1) ? 0 : 1;
  samples.bits = static_cast<uint8_t>(a.bits);
  if (a.sourceCount == 1 && a.components > 1) samples.flags |= kImageInterleaved;
  if (a.interpolate) samples.flags |= kImageInterpolate;
  if (space) {
    samples.spaceKind = space->kind;
    samples.cie = space->cie;
    if (space->kind == kSpaceDeviceCMYK || (IsSeparationColorSpace(space) && !space->separation))
      samples.flags |= kImageDeviceSpace;
  }

  // Must come before GetRenderedTransferTables below, which hands the rendered tables to the
  // record.
  if (!g->renderedTransfer || !(g->renderedTransfer->flags & kTransferInstalled)) RenderTransfer(g->transfer);
  ImageRecord rec{};
  // The record points at the local matrix and at the local samples. Later strips and chunks change
  // those in place, and the record needs no update.
  rec.deviceToImage = &deviceToImage;
  rec.width = a.width;
  rec.maskFlag = a.mask ? 1 : 0;
  rec.polarity = a.polarity ? 1 : 0;
  rec.transferTables = GetRenderedTransferTables();
  rec.samples = &samples;
  rec.colorRendering = g->colorRendering ? g->colorRendering->parsed : nullptr;
  rec.gstate = g;
  if (a.dictForm && space && !a.mask && (IsIndexedColorSpace(space) || IsSeparationColorSpace(space))) {
    // Element 3 of an Indexed space array is its lookup. A string is read by IndexedSampleColor;
    // an Indexed space with another kind of lookup, and a Separation space, for which this stays
    // null, use SeparationSampleColor.
    PSObject lookup = MakeNull();
    if (IsIndexedColorSpace(space)) ColorSpaceArrayElement(space, 3, &lookup);
    rec.colorFunction = IsType(lookup, PSObjectType::String) ? IndexedSampleColor : SeparationSampleColor;
  }

  // The sources stay reachable on the execution stack while the data is read.
  for (int32_t i = 0; i < a.sourceCount; ++i) {
    PSObject kept = a.sources[i];
    // An executable object on the execution stack would be run when the interpreter came to it.
    // Only the copy is made literal; a.sources keeps the attribute for reading.
    SetExecutable(kept, false);
    PushExec(kept);
  }
  ImageSourceState state{};
  void* buffer = nullptr;
  void* handle = nullptr;
  uint8_t* lastRows = nullptr;  // the last row of the strip before, one per source
  DeviceRecord* device = g->device;
  void* endProc = nullptr;
  // Serves both ways out, the error path through RunGuarded and the normal end below. It takes
  // exactly a.sourceCount objects off the execution stack, matching the pushes above. The buffer
  // is tested first because an error can come between two strips, when none is held.
  auto cleanup = [&] {
    if (buffer) FreePagedTable(buffer, static_cast<int32_t>(reinterpret_cast<intptr_t>(handle)));
    buffer = nullptr;
    DefaultFree(lastRows);
    lastRows = nullptr;
    EndImageSources(&state);
    for (int32_t i = 0; i < a.sourceCount; ++i) PopExec();
  };
  RunGuarded(
      [&] {
        StartImageSources(&state, a.sources, a.sourceCount);
        const int32_t rowBytes = bpr * a.sourceCount;
        int32_t delivered = 0;
        while (delivered < a.height) {
          // A height of 20000 gives strips of 8192, 8192 and 3616 rows.
          const int32_t stripRows = a.height - delivered < kMaxImageStripRows ? a.height - delivered : kMaxImageStripRows;
          // Rows from the start of this strip to the end of the image, not just those of the
          // strip; PDFImage gets it together with the rows done so far.
          const int32_t total = a.height - delivered;
          if (delivered > 0) {
            StripMatrices(a.imageMatrix, delivered, &stripImage, &imageToDevice, &deviceToImage);
            samples.flags |= kImageContinuation;
          }
          // Cleared for each strip, so a device without imageBegin has no row procedure. endProc
          // lives outside the loop because it is called after the last strip.
          void* rowProc = nullptr;
          if (!a.drawNothing && device->procs->imageBegin)
            device->procs->imageBegin(device, &rec, 0, &g->hostWord, &rowProc, &endProc);
          // Asks for the whole strip, while one row plus the overlap is the least that will do.
          // The call may lower this figure, and the chunk size follows from what it leaves here.
          int32_t granted = stripRows + samples.overlapRows;
          int32_t pages = 0;
          buffer = AllocPagedTable(samples.overlapRows + 1, &granted, &pages, rowBytes, 0);
          handle = reinterpret_cast<void*>(static_cast<intptr_t>(pages));
          const int32_t chunkRows = granted - samples.overlapRows;
          auto* base = static_cast<uint8_t*>(buffer);
          // The buffers of the sources lie one after another, each `granted` rows long with its
          // overlap row first. With three sources, 11 rows granted and an overlap of 1, the data
          // starts at rows 1, 12 and 23.
          for (int32_t i = 0; i < a.sourceCount; ++i)
            samples.rows[i] = base + (static_cast<size_t>(i) * granted + samples.overlapRows) * bpr;
          // A strip after the first starts with the last row of the one before.
          if (lastRows)
            for (int32_t i = 0; i < a.sourceCount; ++i)
              std::memcpy(samples.rows[i] - bpr, lastRows + static_cast<size_t>(i) * bpr, static_cast<size_t>(bpr));
          int32_t done = 0;
          int32_t lastChunk = 0;
          while (done < stripRows) {
            const int32_t n = stripRows - done < chunkRows ? stripRows - done : chunkRows;
            // Saves the last row of the chunk before into the overlap slot before FetchImageRows
            // overwrites it. That chunk was a full chunkRows long, since only the last one of a
            // strip can be shorter.
            if (samples.overlapRows && done > 0)
              for (int32_t i = 0; i < a.sourceCount; ++i)
                std::memmove(samples.rows[i] - bpr, samples.rows[i] + static_cast<size_t>(chunkRows - 1) * bpr,
                             static_cast<size_t>(bpr));
            FetchImageRows(&samples, n, &state);
            // Row numbers count from the start of the strip, whose limit of 8192 rows lets them
            // fit in 16 bits.
            rec.chunkFirstRow = static_cast<uint16_t>(done);
            rec.chunkEndRow = static_cast<uint16_t>(done + n);
            rec.chunkFirstRowWord = done;
            // Looks at the whole image, so the flag stays set on the last chunk of a strip when
            // another strip follows.
            if (delivered + done + n < a.height) samples.flags |= kImageMoreRows;
            else samples.flags &= ~kImageMoreRows;
            if (!a.drawNothing) {
              // Read afresh for each chunk: fetching rows runs the data source.
              if (g_currentPDFDevice && CurrentPDFProcs()->PDFImage) {
                PDFPaintOperands paint;
                ReadPDFPaintOperands(&paint);
                PDFImage(&rec, total, done + n, &stripImage, &paint);
              }
              if (rowProc) reinterpret_cast<ImageRowProc>(rowProc)(device, &rec);
              CheckFixedRange(deviceToImage);
              // The rectangle is in image space of this strip: the full width, from row `done` for
              // n rows.
              FillImageArea(0.0f, static_cast<float>(done), static_cast<float>(a.width), static_cast<float>(n),
                            &imageToDevice, nullptr, nullptr, nullptr, nullptr, nullptr);
              IgnoreRegionPair(nullptr, nullptr);
            }
            done += n;
            lastChunk = n;
          }
          // The buffer is freed with the strip, so its last row is set aside for the next one.
          // lastChunk is needed because the final chunk may not fill the buffer.
          if (samples.overlapRows && delivered + stripRows < a.height) {
            if (!lastRows) {
              lastRows = static_cast<uint8_t*>(DefaultAllocZeroed(static_cast<uint32_t>(rowBytes)));
              if (!lastRows) RaiseLimitCheck();
            }
            for (int32_t i = 0; i < a.sourceCount; ++i)
              std::memcpy(lastRows + static_cast<size_t>(i) * bpr,
                          samples.rows[i] + static_cast<size_t>(lastChunk - 1) * bpr, static_cast<size_t>(bpr));
          }
          FreePagedTable(buffer, static_cast<int32_t>(reinterpret_cast<intptr_t>(handle)));
          // Keeps cleanup from freeing the same buffer again if the next strip fails before it has
          // one.
          buffer = nullptr;
          delivered += stripRows;
        }
      },
      cleanup);
  cleanup();
  // Reached only when every strip went through; an error leaves at RunGuarded.
  if (endProc) reinterpret_cast<ImageRowProc>(endProc)(device, &rec);
}

// Called for images but not for masks: while a character is being built for the cache, a glyph may
// set shapes but no colours of its own.
void CheckNoCacheDeviceForImage() {
  if (g_gstate->flags & kGSCacheDevice) RaiseUndefined();
}

// The operand form: width height bits-or-polarity matrix sources.
void ImageFromOperands(int32_t components, int32_t sourceCount, bool mask, ImageArgs& a) {
  if (!StackHasAtLeast(g_operandStack, static_cast<uint32_t>(sourceCount + 4))) RaiseStackUnderflow();
  PSObject sources[kMaxImageSources];
  // The last source is on top, so counting down gives them in the order they were pushed: with
  // three, sources[0] comes from position 2.
  for (int32_t i = 0; i < sourceCount; ++i) sources[i] = *StackPositionOf(g_operandStack, sourceCount - 1 - i);
  CheckImageSources(sources, sourceCount);
  const PSObject matrix = *StackPositionOf(g_operandStack, sourceCount);
  const PSObject third = *StackPositionOf(g_operandStack, sourceCount + 1);
  const PSObject height = *StackPositionOf(g_operandStack, sourceCount + 2);
  const PSObject width = *StackPositionOf(g_operandStack, sourceCount + 3);
  ArrayToMatrix(matrix, &a.imageMatrix);
  if (mask) {
    if (!IsType(third, PSObjectType::Boolean)) RaiseTypeCheck();
    a.polarity = ObjBool(third);
    a.bits = 1;
  } else {
    if (!IsType(third, PSObjectType::Integer)) RaiseTypeCheck();
    a.bits = ObjInt(third);
    CheckNoCacheDeviceForImage();
  }
  if (!IsType(height, PSObjectType::Integer) || !IsType(width, PSObjectType::Integer)) RaiseTypeCheck();
  a.width = ObjInt(width);
  a.height = ObjInt(height);
  a.mask = mask;
  a.components = components;
  a.sourceCount = sourceCount;
  for (int32_t i = 0; i < sourceCount; ++i) a.sources[i] = sources[i];
  // Popping waits until the types have been checked, so a typecheck leaves the operands where they
  // were.
  for (int32_t i = 0; i < sourceCount + 4; ++i) PopOperand();
  a.consumed = true;
  ImageDriver(a);
}

// Indexed and Separation samples are a single number whatever the base or alternative space, so
// they are sorted out before the kind is looked at. A mask has one component without regard to
// colour.
int32_t ComponentsForDict(bool mask) {
  if (mask) return 1;
  const ColorSpaceRecord* s = g_gstate->color->space;
  if (IsIndexedColorSpace(s) || IsSeparationColorSpace(s)) return 1;
  switch (s->kind) {
    case kSpaceDeviceCMYK:
    case kSpaceCIEBasedDEFG: return 4;
    case kSpaceDeviceRGB:
    case kSpaceCIEBasedABC:
    case kSpaceCIEBasedDEF: return 3;
    default: return 1;
  }
}

// The dictionary stays on the operand stack while its entries are checked and is popped just
// before the data is read, so a bad entry leaves it in place.
void ImageFromDict(bool mask, ImageArgs& a) {
  const PSObject dict = TopOperand();
  if (!IsType(dict, PSObjectType::Dictionary)) RaiseTypeCheck();
  PSObject v;
  RequireDictEntry(dict, GraphicsName(GName::ImageType), &v);
  if (!IsType(v, PSObjectType::Integer)) RaiseTypeCheck();
  if (ObjInt(v) != 1) RaiseRangeCheck();
  if (!mask) CheckNoCacheDeviceForImage();
  a.width = RequireIntEntry(dict, GraphicsName(GName::Width), 0, 0x7FFFFFFF);
  a.height = RequireIntEntry(dict, GraphicsName(GName::Height), 0, 0x7FFFFFFF);
  a.bits = RequireIntEntry(dict, GraphicsName(GName::BitsPerComponent), 1, 12);
  if (mask && a.bits != 1) RaiseRangeCheck();
  RequireDictEntry(dict, GraphicsName(GName::ImageMatrix), &v);
  ArrayToMatrix(v, &a.imageMatrix);
  const bool multiple = GetBoolEntryOrDefault(dict, GraphicsName(GName::MultipleDataSources), false);
  if (multiple && mask) RaiseRangeCheck();
  a.components = ComponentsForDict(mask);
  // With several sources each one carries a single component, so an RGB space needs an array of
  // three; otherwise one source carries them interleaved.
  a.sourceCount = multiple ? a.components : 1;
  RequireDictEntry(dict, GraphicsName(GName::DataSource), &v);
  if (multiple) {
    // An executable array would be a procedure, that is, one data source and not a list of them.
    if (!IsArrayLike(v) || IsExecutable(v)) RaiseTypeCheck();
    if (ObjLength(v) != a.sourceCount) RaiseRangeCheck();
    for (int32_t i = 0; i < a.sourceCount; ++i) ArrayGet(v, static_cast<uint32_t>(i), &a.sources[i]);
  } else {
    a.sources[0] = v;
  }
  CheckImageSources(a.sources, a.sourceCount);
  a.interpolate = GetBoolEntryOrDefault(dict, GraphicsName(GName::Interpolate), false);
  RequireDictEntry(dict, GraphicsName(GName::Decode), &v);
  if (!IsArrayLike(v)) RaiseTypeCheck();
  // A minimum and a maximum for each component, so six numbers for RGB.
  if (ObjLength(v) != 2 * a.components) RaiseRangeCheck();
  float* local = a.decodeValues;
  for (int32_t i = 0; i < 2 * a.components; ++i) {
    PSObject e;
    ArrayGet(v, static_cast<uint32_t>(i), &e);
    if (!IsNumber(e)) RaiseTypeCheck();
    local[i] = NumberValue(e);
  }
  // Decode [1 0] makes a mask paint its 1 bits, [0 1] its 0 bits. A mask therefore needs no decode
  // array, and gets null below.
  a.polarity = local[1] < local[0];
  a.mask = mask;
  a.dictForm = true;
  a.decode = mask ? nullptr : a.decodeValues;
  PopOperand();
  a.consumed = true;
  // The dictionary stays reachable while its sources are read.
  PSObject kept = dict;
  PushExec(kept);
  RunGuarded(
      [&] { ImageDriver(a); },
      [] { PopExec(); });
  PopExec();
}

void RunMask(ImageArgs& a) {
  if (IsType(TopOperand(), PSObjectType::Dictionary)) ImageFromDict(true, a);
  else ImageFromOperands(1, 1, true, a);
}

}  // namespace

// The driver checks the bits first, so the product stays far below 64 bits. Rows are padded to
// whole bytes: 3 samples of 12 bits in 3 components are 108 bits, or 14 bytes. A 1-bit row of
// 256000 samples is exactly 32000 bytes and passes; 256001 samples give -1.
int32_t ImageBytesPerRow(int32_t width, int32_t bits, int32_t components) {
  if (width < 0 || bits < 0 || components < 0) return -1;
  const uint64_t bitsPerRow = static_cast<uint64_t>(width) * static_cast<uint64_t>(bits) * static_cast<uint64_t>(components);
  const uint64_t bytes = (bitsPerRow + 7) / 8;
  return bytes > static_cast<uint64_t>(kMaxImageBytesPerRow) ? -1 : static_cast<int32_t>(bytes);
}

// The dictionary form reads its samples in the current colour space. The operand form is gray by
// definition, so it switches to gray inside a gsave, and the grestore on both ways out gives the
// caller's colour back.
void ImageOperator() {
  ImageArgs a;
  if (IsType(TopOperand(), PSObjectType::Dictionary)) {
    ImageFromDict(false, a);
    return;
  }
  GSave();
  RunGuarded(
      [&] {
        SetGrayLevel(0.0f);
        ImageFromOperands(1, 1, false, a);
      },
      [] { GRestore(); });
  GRestore();
}

void ColorImageOperator() {
  // Covers only the two operands read here; ImageFromOperands checks the depth again for the rest
  // once these are gone.
  if (!StackHasAtLeast(g_operandStack, 2)) RaiseStackUnderflow();
  const PSObject ncompObj = *StackPositionOf(g_operandStack, 0);
  const PSObject multiObj = *StackPositionOf(g_operandStack, 1);
  if (!IsType(ncompObj, PSObjectType::Integer) || !IsType(multiObj, PSObjectType::Boolean)) RaiseTypeCheck();
  const int32_t ncomp = ObjInt(ncompObj);
  if (ncomp != 1 && ncomp != 3 && ncomp != 4) RaiseRangeCheck();
  const int32_t sources = ObjBool(multiObj) ? ncomp : 1;
  PopOperand();
  PopOperand();
  // Declared outside the guarded part so that the error handler can read a.consumed.
  ImageArgs a;
  GSave();
  RunGuarded(
      [&] {
        if (ncomp == 1) {
          SetGrayLevel(0.0f);
        } else {
          // The colour operators take their values from the operand stack, so zeros are pushed for
          // them; what counts is the colour space they select.
          for (int32_t i = 0; i < ncomp; ++i) PushReal(0.0f);
          if (ncomp == 3) SetRGBColorOperator();
          else SetCMYKColorOperator();
        }
        ImageFromOperands(ncomp, sources, false, a);
      },
      [&] {
        GRestore();
        // Once the image operands are popped nothing is put back. Before that the two objects
        // return in their old order, component count on top, so that the stack looks as it did at
        // the call.
        if (a.consumed) return;
        PushObject(multiObj);
        PushObject(ncompObj);
      });
  GRestore();
}

void ImageMaskOperator() {
  ImageArgs a;
  const ColorRecord* c = g_gstate->color;
  if (c && c->space && c->space->pattern) {
    if (IsType(c->pattern, PSObjectType::Null)) {
      // No pattern to paint with: the operands and the data are consumed.
      a.drawNothing = true;
      RunMask(a);
      return;
    }
    // While a cell device is held it must be released on both ways out, which is why the call
    // below is guarded; without one the mask is painted directly.
    DeviceRecord* cell = GetPatternCellDeviceForUse();
    if (!cell) {
      RunMask(a);
      return;
    }
    RunGuarded([&] { RunMask(a); }, [&] { cell->procs->release(cell); });
    cell->procs->release(cell);
    return;
  }
  RunMask(a);
}
