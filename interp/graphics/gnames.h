// The graphics package's root array: the keys and colour-space families the graphics code looks up, one list for the image, the bootstrap VM and the slot enum.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"

constexpr uint32_t kGraphicsPackage = 2;
constexpr uint32_t kGraphicsRootLength = 139;

// Slot and text of every entry, in root order. The reserved slots at the end
// keep the root's length; nothing reads them.
#define GRAPHICS_ROOT_NAMES(X) \
  X(DeviceGray, "DeviceGray") \
  X(DeviceRGB, "DeviceRGB") \
  X(DeviceCMYK, "DeviceCMYK") \
  X(CIEBasedA, "CIEBasedA") \
  X(CIEBasedABC, "CIEBasedABC") \
  X(CIEBasedDEF, "CIEBasedDEF") \
  X(CIEBasedDEFG, "CIEBasedDEFG") \
  X(Indexed, "Indexed") \
  X(Separation, "Separation") \
  X(Pattern, "Pattern") \
  X(BeginPage, "BeginPage") \
  X(EndPage, "EndPage") \
  X(Install, "Install") \
  X(NumCopies, "NumCopies") \
  X(HWResolution, "HWResolution") \
  X(PageSize, "PageSize") \
  X(Orientation, "Orientation") \
  X(Policies, "Policies") \
  X(PolicyReport, "PolicyReport") \
  X(copies, "#copies") \
  X(WhitePoint, "WhitePoint") \
  X(BlackPoint, "BlackPoint") \
  X(RangeA, "RangeA") \
  X(RangeABC, "RangeABC") \
  X(RangeLMN, "RangeLMN") \
  X(RangeDEF, "RangeDEF") \
  X(RangeHIJ, "RangeHIJ") \
  X(RangeDEFG, "RangeDEFG") \
  X(RangeHIJK, "RangeHIJK") \
  X(MatrixA, "MatrixA") \
  X(MatrixABC, "MatrixABC") \
  X(MatrixLMN, "MatrixLMN") \
  X(DecodeA, "DecodeA") \
  X(DecodeABC, "DecodeABC") \
  X(DecodeLMN, "DecodeLMN") \
  X(DecodeDEF, "DecodeDEF") \
  X(DecodeDEFG, "DecodeDEFG") \
  X(Table, "Table") \
  X(ColorRenderingType, "ColorRenderingType") \
  X(RangePQR, "RangePQR") \
  X(MatrixPQR, "MatrixPQR") \
  X(EncodeABC, "EncodeABC") \
  X(EncodeLMN, "EncodeLMN") \
  X(TransformPQR, "TransformPQR") \
  X(RenderTable, "RenderTable") \
  X(FormType, "FormType") \
  X(BBox, "BBox") \
  X(Matrix, "Matrix") \
  X(PaintProc, "PaintProc") \
  X(XUID, "XUID") \
  X(PatternType, "PatternType") \
  X(PaintType, "PaintType") \
  X(TilingType, "TilingType") \
  X(XStep, "XStep") \
  X(YStep, "YStep") \
  X(Implementation, "Implementation") \
  X(HalftoneType, "HalftoneType") \
  X(Frequency, "Frequency") \
  X(Angle, "Angle") \
  X(SpotFunction, "SpotFunction") \
  X(TransferFunction, "TransferFunction") \
  X(AccurateScreens, "AccurateScreens") \
  X(ActualAngle, "ActualAngle") \
  X(ActualFrequency, "ActualFrequency") \
  X(Width, "Width") \
  X(Height, "Height") \
  X(Thresholds, "Thresholds") \
  X(Xsquare, "Xsquare") \
  X(Ysquare, "Ysquare") \
  X(Default, "Default") \
  X(Red, "Red") \
  X(Green, "Green") \
  X(Blue, "Blue") \
  X(Gray, "Gray") \
  X(Cyan, "Cyan") \
  X(Magenta, "Magenta") \
  X(Yellow, "Yellow") \
  X(Black, "Black") \
  X(RedFrequency, "RedFrequency") \
  X(RedAngle, "RedAngle") \
  X(RedSpotFunction, "RedSpotFunction") \
  X(RedWidth, "RedWidth") \
  X(RedHeight, "RedHeight") \
  X(RedThresholds, "RedThresholds") \
  X(GreenFrequency, "GreenFrequency") \
  X(GreenAngle, "GreenAngle") \
  X(GreenSpotFunction, "GreenSpotFunction") \
  X(GreenWidth, "GreenWidth") \
  X(GreenHeight, "GreenHeight") \
  X(GreenThresholds, "GreenThresholds") \
  X(BlueFrequency, "BlueFrequency") \
  X(BlueAngle, "BlueAngle") \
  X(BlueSpotFunction, "BlueSpotFunction") \
  X(BlueWidth, "BlueWidth") \
  X(BlueHeight, "BlueHeight") \
  X(BlueThresholds, "BlueThresholds") \
  X(GrayFrequency, "GrayFrequency") \
  X(GrayAngle, "GrayAngle") \
  X(GraySpotFunction, "GraySpotFunction") \
  X(GrayWidth, "GrayWidth") \
  X(GrayHeight, "GrayHeight") \
  X(GrayThresholds, "GrayThresholds") \
  X(ImageType, "ImageType") \
  X(ImageMatrix, "ImageMatrix") \
  X(MultipleDataSources, "MultipleDataSources") \
  X(DataSource, "DataSource") \
  X(BitsPerComponent, "BitsPerComponent") \
  X(Decode, "Decode") \
  X(Interpolate, "Interpolate") \
  X(StrokeWidth, "StrokeWidth") \
  X(Reserved110, ".graphicsroot110") \
  X(Reserved111, ".graphicsroot111") \
  X(Reserved112, ".graphicsroot112") \
  X(Reserved113, ".graphicsroot113") \
  X(Reserved114, ".graphicsroot114") \
  X(Reserved115, ".graphicsroot115") \
  X(Reserved116, ".graphicsroot116") \
  X(Reserved117, ".graphicsroot117") \
  X(Reserved118, ".graphicsroot118") \
  X(Reserved119, ".graphicsroot119") \
  X(Reserved120, ".graphicsroot120") \
  X(Reserved121, ".graphicsroot121") \
  X(Reserved122, ".graphicsroot122") \
  X(Reserved123, ".graphicsroot123") \
  X(Reserved124, ".graphicsroot124") \
  X(Reserved125, ".graphicsroot125") \
  X(Reserved126, ".graphicsroot126") \
  X(Reserved127, ".graphicsroot127") \
  X(Reserved128, ".graphicsroot128") \
  X(Reserved129, ".graphicsroot129") \
  X(Reserved130, ".graphicsroot130") \
  X(Reserved131, ".graphicsroot131") \
  X(Reserved132, ".graphicsroot132") \
  X(Reserved133, ".graphicsroot133") \
  X(Reserved134, ".graphicsroot134") \
  X(Reserved135, ".graphicsroot135") \
  X(Reserved136, ".graphicsroot136") \
  X(Reserved137, ".graphicsroot137") \
  X(Reserved138, ".graphicsroot138")

enum class GName : uint32_t {
#define GRAPHICS_NAME_SLOT(id, text) id,
  GRAPHICS_ROOT_NAMES(GRAPHICS_NAME_SLOT)
#undef GRAPHICS_NAME_SLOT
  Count
};
static_assert(static_cast<uint32_t>(GName::Count) == kGraphicsRootLength);

// The texts that the bootstrap VM gives the root array.
extern const char* const kGraphicsRootTexts[kGraphicsRootLength];

// Takes the root array from the VM (package init reason 1); fatal when it is
// missing or of the wrong length.
void FetchGraphicsRoot();
// Forgets it (package init reason 0).
void ForgetGraphicsRoot();
bool GraphicsRootFetched();
// The literal name of a slot; the null object before the root is fetched.
PSObject GraphicsName(GName n);
// Whether the object is the name of that slot.
bool IsGraphicsName(const PSObject& o, GName n);
