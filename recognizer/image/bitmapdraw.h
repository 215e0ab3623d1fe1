// Drawing part of a bitmap into a device context: on displays in one scaled
// paint, on printers in bands of at most 32,767 bytes through the same-size
// or the stretched transfer; printing a whole bitmap as one page; the start
// and stop of the image rendering.
#pragma once
#include <cstdint>

#include "platform/devicecontext.h"
#include "recognizer/framework/rect.h"
#include "recognizer/framework/status.h"
#include "recognizer/image/bitmap.h"

constexpr Status kStatusRenderFailed = 9067;
constexpr Status kStatusTransferFailed = 9078;
// The most pixel bytes one band transfer carries.
constexpr int32_t kMaxBandBytes = 32767;
constexpr const char* kPrintDocumentName = "Quorinth Scrivan";

// Draws the source part (page coordinates: the bitmap's bounds place it)
// scaled into the destination (device units). 9019 for a handle without a
// bitmap, a source that starts left of or above the bitmap or is empty;
// 9078 when a transfer fails; a lock's failure as it is. A source beyond
// the bitmap's edge is clipped and the destination shrinks with it.
Status BDraw(BitmapHandle handle, int32_t unused, dc::DeviceContext* context, const kwRect& source,
             const kwRect& destination);
// Prints the whole bitmap as one page at the printer's resolution, as a
// document of its own when asked. 9019 without a bitmap, 9078 when the
// document or the page is refused.
Status BPrintPage(BitmapHandle handle, dc::DeviceContext* context, bool ownDocument);

// The rendering's start count and its shared colour table (256 entries).
struct ImageRenderState {
  int16_t starts = 0;
  uint8_t* colourTable = nullptr;
};
ImageRenderState& ImageRenderGlobals();
void ResetImageRenderState();
// -100, or 9067 when the rendering does not start.
Status StartImageRender();
void StopImageRender();
