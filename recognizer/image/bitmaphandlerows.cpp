// The row, window, palette and information functions by bitmap handle.
#include "recognizer/image/bitmapcache.h"

namespace {
// Records the error here, so that callers returning a pointer or a colour, which carry no status,
// still leave one behind. Accessors that call BGetBitmap directly report an unknown handle by
// their return value alone.
kwBitmap* Read(BitmapHandle h) {
  kwBitmap* b = BGetBitmap(h);
  if (!b) RecordError(kStatusWrongObject);
  return b;
}
}  // namespace

Status BLock(BitmapHandle h, bool wholeImage) {
  kwBitmap* b = Read(h);
  return b ? b->Lock(wholeImage) : kStatusWrongObject;
}
void BUnlock(BitmapHandle h) {
  if (kwBitmap* b = BGetBitmap(h)) b->Unlock();
}
Status BGetInfo(BitmapHandle h, kwBitmapInfo* info) {
  kwBitmap* b = Read(h);
  if (!b) return kStatusWrongObject;
  b->GetInfo(info);
  return kStatusOk;
}
Status BGetWindowInfo(BitmapHandle h, kwBitmapInfo* info) {
  kwBitmap* b = Read(h);
  if (!b) return kStatusWrongObject;
  b->GetWindowInfo(info);
  return kStatusOk;
}
uint16_t BGetXRes(BitmapHandle h) {
  kwBitmap* b = BGetBitmap(h);
  return b ? b->XResolution() : 0;
}
uint16_t BGetYRes(BitmapHandle h) {
  kwBitmap* b = BGetBitmap(h);
  return b ? b->YResolution() : 0;
}
Status BSetXRes(BitmapHandle h, uint16_t dpi) {
  // b has no value until BBeginWrite returns kStatusOk, so the status must be tested before b is
  // used. The other writing functions here keep the same order.
  kwBitmap* b;
  Status st = BBeginWrite(h, &b);
  if (st == kStatusOk) b->SetXResolution(dpi);
  return st;
}
Status BSetYRes(BitmapHandle h, uint16_t dpi) {
  kwBitmap* b;
  Status st = BBeginWrite(h, &b);
  if (st == kStatusOk) b->SetYResolution(dpi);
  return st;
}
Status BSetOrigin(BitmapHandle h, int16_t x, int16_t y) {
  kwBitmap* b;
  Status st = BBeginWrite(h, &b);
  if (st == kStatusOk) b->SetOrigin(x, y);
  return st;
}
// Changes the window and not the pixels, so it takes the bitmap from Read and not from
// BBeginWrite. rect is also an output: a right edge beyond the bitmap is cut in the caller's copy.
Status BSetWindow(BitmapHandle h, kwRect* rect, bool allowUnaligned, bool shift) {
  kwBitmap* b = Read(h);
  return b ? b->SetWindow(rect, allowUnaligned, shift) : kStatusWrongObject;
}
// Refuses edges that fall inside a byte: at 1 bit and a bitmap starting at 0, a left edge of 8
// passes and 3 does not. The shift argument has no effect then, as only unaligned windows are
// shifted.
Status BSetWindowStrict(BitmapHandle h, kwRect* rect) { return BSetWindow(h, rect, false, true); }
Status BSetMaskRects(BitmapHandle h, kwRectSet& set, bool allowUnaligned, bool shift) {
  kwBitmap* b = Read(h);
  return b ? b->SetMaskRects(set, allowUnaligned, shift) : kStatusWrongObject;
}
const BitmapPalette* BGetPalette(BitmapHandle h) {
  kwBitmap* b = Read(h);
  return b ? b->GetPalette() : nullptr;
}
Status BSetPalette(BitmapHandle h, const BitmapPalette& palette) {
  kwBitmap* b;
  Status st = BBeginWrite(h, &b);
  return st == kStatusOk ? b->SetPalette(palette) : st;
}
// 0 is also a valid index, so the result alone does not tell an unknown handle from a palette with
// white first.
uint8_t BGetWhiteIndex(BitmapHandle h) {
  kwBitmap* b = BGetBitmap(h);
  return b ? b->GetWhiteIndex() : 0;
}
bool BIsGrey(BitmapHandle h) {
  kwBitmap* b = BGetBitmap(h);
  return b && b->IsGrey();
}
bool BIsBlackZero(BitmapHandle h) {
  kwBitmap* b = BGetBitmap(h);
  return b && b->IsBlackZero();
}
// The row lies in a buffer of the bitmap that later row reads fill again, so copy it before asking
// for another. row is a page row: the first one equals the top edge of the bitmap, not of the
// window.
const uint8_t* BGetWindowRow(BitmapHandle h, int32_t row) {
  kwBitmap* b = Read(h);
  return b ? b->GetWindowRow(row) : nullptr;
}
const uint8_t* BGetRowPixels(BitmapHandle h, int32_t row) {
  kwBitmap* b = Read(h);
  return b ? b->GetRowValues(row) : nullptr;
}
const uint8_t* BGetRow(BitmapHandle h, int32_t row) {
  kwBitmap* b = Read(h);
  return b ? b->GetRowRGB(row) : nullptr;
}
const uint8_t* BGetRowRed(BitmapHandle h, int32_t row) {
  kwBitmap* b = Read(h);
  return b ? b->GetRowChannel(0, row) : nullptr;
}
const uint8_t* BGetRowGreen(BitmapHandle h, int32_t row) {
  kwBitmap* b = Read(h);
  return b ? b->GetRowChannel(1, row) : nullptr;
}
const uint8_t* BGetRowBlue(BitmapHandle h, int32_t row) {
  kwBitmap* b = Read(h);
  return b ? b->GetRowChannel(2, row) : nullptr;
}
// A colour fills the low 24 bits, red lowest, so the failure value with bit 31 set cannot be
// mistaken for one.
uint32_t BGetPixelRGB(BitmapHandle h, int32_t column, int32_t row) {
  kwBitmap* b = Read(h);
  return b ? b->GetPixelRGB(column, row) : 0x80000000u;
}
Status BPutMaskedRow(BitmapHandle h, int32_t row, const uint8_t* windowRow) {
  kwBitmap* b;
  Status st = BBeginWrite(h, &b);
  return st == kStatusOk ? b->PutMaskedRow(row, windowRow) : st;
}
Status BPutRow(BitmapHandle h, int32_t row, const uint8_t* rgb) {
  kwBitmap* b;
  Status st = BBeginWrite(h, &b);
  return st == kStatusOk ? b->PutRowRGB(row, rgb) : st;
}
// PutRowChannel reads the row back before it changes one channel, so this fails on a bitmap that
// is not locked.
static Status PutChannel(BitmapHandle h, int32_t c, int32_t row, const uint8_t* values) {
  kwBitmap* b;
  Status st = BBeginWrite(h, &b);
  return st == kStatusOk ? b->PutRowChannel(c, row, values) : st;
}
Status BPutRowRed(BitmapHandle h, int32_t row, const uint8_t* v) { return PutChannel(h, 0, row, v); }
Status BPutRowGreen(BitmapHandle h, int32_t row, const uint8_t* v) { return PutChannel(h, 1, row, v); }
Status BPutRowBlue(BitmapHandle h, int32_t row, const uint8_t* v) { return PutChannel(h, 2, row, v); }
// The source is looked up first, so a bad source handle fails before the destination is opened for
// writing.
Status BCopyRows(BitmapHandle destination, BitmapHandle source) {
  kwBitmap* src = Read(source);
  if (!src) return kStatusWrongObject;
  kwBitmap* b;
  Status st = BBeginWrite(destination, &b);
  return st == kStatusOk ? b->CopyRowsFrom(*src) : st;
}
