// Colour operators in content: the PDF colour value of the current colour, its writer and the resources it needs.
#include "pdfout/content/colorops.h"

#include "interp/graphics/color.h"
#include "interp/graphics/gstate.h"
#include "interp/stream/format.h"
#include "interp/stream/stream.h"
#include "pdfout/device/outputdevice.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/images/colorspaces.h"

namespace {

// The device spaces, set implicitly by their colour operators.
PDFColorSpaceRecord MakeDeviceRecord(int32_t family, uint8_t components) {
  PDFColorSpaceRecord r{};
  r.family = family;
  r.components = components;
  return r;
}
const PDFColorSpaceRecord g_deviceGray = MakeDeviceRecord(kFamilyDeviceGray, 1);
const PDFColorSpaceRecord g_deviceRGB = MakeDeviceRecord(kFamilyDeviceRGB, 3);
const PDFColorSpaceRecord g_deviceCMYK = MakeDeviceRecord(kFamilyDeviceCMYK, 4);

}  // namespace

PDFColorValue* MakePDFColorValue(PDFDevice*) {
  auto* v = static_cast<PDFColorValue*>(PDFAllocZeroedOrLimit(1, sizeof(PDFColorValue)));
  const ColorRecord* c = GetCurrentColor();
  float comps[4] = {0, 0, 0, 0};
  int32_t kind = c ? GetColorSpaceKind(c) : -1;
  if (c) GetColorComponents(c, comps);
  switch (kind) {
    case -2:
      v->colorSpace = &g_deviceRGB;
      v->count = 3;
      break;
    case -3:
      v->colorSpace = &g_deviceCMYK;
      v->count = 4;
      break;
    case -1:
      v->colorSpace = &g_deviceGray;
      v->count = 1;
      break;
    default:
      // Other spaces are written as the black of DeviceGray until their writer exists.
      v->colorSpace = &g_deviceGray;
      v->count = 1;
      comps[0] = 0.0f;
      break;
  }
  for (int32_t i = 0; i < v->count; ++i) v->components[i] = comps[i];
  return v;
}

void FreePDFColorValue(PDFColorValue* value) { PDFFree(value); }

bool WritePDFColor(PDFDevice* device, const PDFColorValue* value, const PDFColorValue* previous, bool fill) {
  if (previous && previous->colorSpace == value->colorSpace && PDFColorValuesEqual(*value, *previous)) return false;
  StreamRecord* out = PDFDeviceContentStream(device);
  for (int32_t i = 0; i < value->count; ++i) StreamPrintf(out, "%^1.3f ", static_cast<double>(value->components[i]));
  const char* op;
  switch (value->colorSpace->family) {
    case kFamilyDeviceGray: op = fill ? "g" : "G"; break;
    case kFamilyDeviceRGB: op = fill ? "rg" : "RG"; break;
    default: op = fill ? "k" : "K"; break;
  }
  StreamPutString(op, out);
  StreamPutString("\r\n", out);
  return true;
}

void MarkResourceUsedHere(PDFDevice*, const PDFColorValue*) {}
