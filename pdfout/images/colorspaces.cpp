// PDF colour-space records: the PDF colour space of a colour or an image, kept as resources of kind 8.
#include "pdfout/images/colorspaces.h"

const char* ColorSpaceFamilyText(const PDFColorSpaceRecord* record) {
  switch (record->family) {
    case kFamilyDeviceGray: return "/DeviceGray";
    case kFamilyDeviceRGB: return "/DeviceRGB";
    case kFamilyDeviceCMYK: return "/DeviceCMYK";
    case kFamilyLab: return "/Lab";
    case kFamilyCalGray: return "/CalGray";
    case kFamilyCalRGB: return "/CalRGB";
    case kFamilyCalCMYK: return "/CalCMYK";
    default: return "";
  }
}
