// The per-sample colour functions of images in Indexed and Separation spaces, and colour components as bytes.
#include <cmath>

#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/exec.h"
#include "interp/context.h"
#include "interp/graphics/color.h"
#include "interp/graphics/colorspace.h"
#include "interp/graphics/device.h"
#include "interp/graphics/fatalids.h"
#include "interp/graphics/gstate.h"
#include "interp/graphics/image.h"
#include "interp/graphics/transfer.h"
#include "interp/stacks.h"

namespace {

// Scales 0..1 to 0..255 with rounding to nearest: 0.5 gives 128.0 and so 128.
uint8_t ToByte(float v) {
  float scaled = v * 255.0f + 0.5f;
  // Written as a negated comparison so that NaN gives 0 as well as negative values. Both limits
  // are tested before the cast, which is undefined for a float outside the integer's range.
  if (!(scaled > 0.0f)) return 0;
  if (scaled >= 255.0f) return 255;
  return static_cast<uint8_t>(static_cast<int32_t>(scaled));
}

// The colour functions read the colour space from the current graphics state, not from the record,
// so an image that belongs to another state would get wrong colours. That is treated as a fatal
// error.
const ColorSpaceRecord* CheckedSpace(const ImageRecord* image) {
  if (image->gstate != g_gstate) FatalSystemError(kFatalImageGState);
  return g_gstate->color->space;
}

// The largest sample value: 1 for 1 bit, 255 for 8 bits, 4095 for 12 bits. It maps to the upper
// Decode limit.
float DecodeMax(const ImageRecord* image) {
  return static_cast<float>((1 << image->samples->bits) - 1);
}

// The components into the destination: as bytes, or mapped by the device.
void Deliver(const ColorSpaceRecord* s, const float* components, uint8_t* destination, int32_t toDevice) {
  if (!toDevice) {
    ColorToBytes(s->kind, components, destination);
    return;
  }
  GState* g = g_gstate;
  DeviceRecord* d = g->device;
  // Tables and rendering may both be null; the device is then called without them.
  const TransferTables* tables = g->renderedTransfer ? g->renderedTransfer->tables : nullptr;
  const void* rendering = g->colorRendering ? g->colorRendering->parsed : nullptr;
  uint32_t color = 0;
  d->procs->mapColor(d, &s->cie, components, tables, rendering, &g->hostWord, &color);
  // Unpacked by shifts, so the order does not depend on the host: 0x11223344 is stored as 11 22 33
  // 44.
  destination[0] = static_cast<uint8_t>(color >> 24);
  destination[1] = static_cast<uint8_t>(color >> 16);
  destination[2] = static_cast<uint8_t>(color >> 8);
  destination[3] = static_cast<uint8_t>(color);
}

// Runs a lookup procedure in the middle of an image. On failure the interrupt code is fetched
// before it is cleared, then raised again as an ordinary error of the operator.
void RunLookup(const PSObject& proc) {
  if (ExecuteObject(proc) != 0) {
    int32_t code = PendingInterrupt();
    SetPendingInterrupt(0);
    RaiseError(code);
  }
}

// The range pairs that table bytes are spread over in CIE-based spaces. Null means that the
// components simply run from 0 to 1.
const float* BaseRanges(const ColorSpaceRecord* s) {
  switch (s->kind) {
    case kSpaceCIEBasedA:
    case kSpaceCIEBasedABC: return s->cie.rangeABC;
    case kSpaceCIEBasedDEF:
    case kSpaceCIEBasedDEFG: return s->cie.rangeDEFG;
    default: return nullptr;
  }
}

}  // namespace

// Packs components into four bytes: three-component kinds use the first three, one-component kinds
// the last, four-component kinds all of them.
void ColorToBytes(int32_t kind, const float* c, uint8_t* out) {
  switch (kind) {
    case kSpaceDeviceRGB:
    case kSpaceCIEBasedABC:
    case kSpaceCIEBasedDEF:
      out[0] = ToByte(c[0]), out[1] = ToByte(c[1]), out[2] = ToByte(c[2]), out[3] = 0;
      return;
    case kSpaceDeviceGray:
    case kSpaceCIEBasedA:
      out[0] = out[1] = out[2] = 0, out[3] = ToByte(c[0]);
      return;
    case kSpaceDeviceCMYK:
    case kSpaceCIEBasedDEFG:
      for (int i = 0; i < 4; ++i) out[i] = ToByte(c[i]);
      return;
    case kSpaceNone: FatalSystemError(kFatalColorKind);
    default:
      // Other kinds use one component, inverted and repeated: 0.25 becomes 64 and is stored as 191
      // four times.
      out[0] = out[1] = out[2] = out[3] = static_cast<uint8_t>(255 - ToByte(c[0]));
      return;
  }
}

// Maps the sample linearly onto the Decode range, 0 to 1 by default, and runs the space's
// procedure on the result. With 8 bits and no Decode, sample 51 becomes 0.2. It also serves
// Indexed spaces whose lookup is a procedure. Here s->kind gives the kind of the resulting
// components.
void SeparationSampleColor(int32_t sample, uint8_t* destination, const ImageRecord* image, int32_t toDevice) {
  const ColorSpaceRecord* s = CheckedSpace(image);
  const float* decode = image->samples->decode;
  const float d0 = decode ? decode[0] : 0.0f, d1 = decode ? decode[1] : 1.0f;
  const float v = d0 + (d1 - d0) / DecodeMax(image) * static_cast<float>(sample);
  // What the procedure leaves below its results goes.
  const uint32_t depth = StackDepth(g_operandStack);
  float components[4] = {};
  // An Indexed procedure expects an integer index, a Separation procedure a real tint.
  if (IsIndexedColorSpace(s)) PushOperand(MakeInteger(static_cast<int32_t>(v)));
  else PushOperand(MakeReal(v));
  PSObject proc;
  ColorSpaceArrayElement(s, 3, &proc);
  RunLookup(proc);
  PopColorComponents(s, components);
  // The depth was taken before the operand was pushed, and the results must be popped before the
  // stack is cut back to it.
  SetStackDepth(g_operandStack, depth);
  Deliver(s, components, destination, toDevice);
}

// Turns the sample into an index, clamps it to 0..hival and reads that entry from the lookup
// string. In an RGB table <ff000000ff00>, index 1 starts at byte 3 and gives 0 255 0.
void IndexedSampleColor(int32_t sample, uint8_t* destination, const ImageRecord* image, int32_t toDevice) {
  const ColorSpaceRecord* s = CheckedSpace(image);
  const float* decode = image->samples->decode;
  int32_t index = sample;
  if (decode) {
    const float v = decode[0] + (decode[1] - decode[0]) / DecodeMax(image) * static_cast<float>(sample) + 0.5f;
    // Limits the value before the cast, since converting NaN or a huge float to an integer is
    // undefined. The clamp to hival follows below.
    index = std::isnan(v) ? 0 : v > 1e6f ? 1000000 : v < -1e6f ? -1000000 : static_cast<int32_t>(v);
  }
  PSObject hivalObj, lookup;
  ColorSpaceArrayElement(s, 2, &hivalObj);
  ColorSpaceArrayElement(s, 3, &lookup);
  const int32_t hival = ObjInt(hivalObj);
  index = index < 0 ? 0 : index > hival ? hival : index;
  const int32_t n = ComponentsOfKind(s->kind);
  const float* ranges = BaseRanges(s);
  float components[4] = {};
  const uint8_t* bytes = RefTo<uint8_t>(lookup.value);
  for (int32_t i = 0; i < n && i < 4; ++i) {
    const int32_t at = index * n + i;
    // A lookup string shorter than the table needs reads as zeros past its end.
    const float byte = at < ObjLength(lookup) ? static_cast<float>(bytes[at]) : 0.0f;
    // With a range of -1 to 1, byte 0 gives -1 and byte 255 gives 1.
    components[i] = ranges ? ranges[2 * i] + byte / 255.0f * (ranges[2 * i + 1] - ranges[2 * i])
                           : byte * 0.00392156862745098f;
  }
  Deliver(s, components, destination, toDevice);
}
