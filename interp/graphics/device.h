// Device records and their 41 procedure slots: the default, null, forwarding and callback devices, installation in the graphics state and release.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/base/objects.h"
#include "interp/initreason.h"

struct CIEParams;
struct DeviceRecord;
struct PageDeviceState;
struct PatternCellRequest;
struct PDFDevice;
struct ScreenRequest;
struct RegionList;
struct TransferTables;

// The client hooks called, with their data, on free, uninstall and install.
struct DeviceHooks {
  void (*free)(void* data);
  void (*uninstall)(void* data);
  void (*install)(void* data);
};

// What slot 17 is asked for: a derived raster device (a glyph cache) of a
// width and height in pixels under a matrix.
struct DerivedDeviceRequest {
  int32_t width;
  int32_t height;
  uint32_t glyphsInUse[2];
  Matrix matrix;
  int32_t* cacheCandidate;
  FloatPoint* origin;
};

// A device rectangle x0, x1, y0, y1.
struct DeviceRect {
  int32_t x0, x1, y0, y1;
};

// What a device's form-drawing procedure may use while it copies a cached
// form; zeroed by the caller.
struct FormDrawWork {
  void* words[4];
};

// The procedure slots of a device; a device that does not provide one gets
// the default. Callers test slot 0 and the optional slots before calling.
struct DeviceProcs {
  void (*mark)(DeviceRecord* d, void* work);                                                // 0
  int32_t (*dataWord)(DeviceRecord* d);                                                     // 1
  void (*defaultMatrix)(DeviceRecord* d, Matrix* out);                                      // 2
  void (*slot3)(DeviceRecord* d);                                                           // 3
  void (*initialClip)(DeviceRecord* d, int32_t box[4]);                                     // 4
  void (*bounds)(DeviceRecord* d, int32_t box[4]);                                          // 5
  void* (*halftoneQuery)(DeviceRecord* d);                                                  // 6
  void* (*makeHalftoneCell)(DeviceRecord* d, ScreenRequest* requests, int32_t count, int32_t components,
                            int32_t itemLimit, int32_t options);                            // 7
  void (*mapColor)(DeviceRecord* d, const CIEParams* cie, const float components[4], const TransferTables* tables,
                   const void* rendering, uint32_t* hostWord, uint32_t* deviceColor);       // 8
  int32_t (*imageBegin)(DeviceRecord* d, void* image, int32_t zero, uint32_t* hostWord, void** rowProc,
                        void** endProc);                                                    // 9
  int32_t (*separation)(DeviceRecord* d, const uint8_t* colorant, int32_t length, CIEParams* cie,
                        uint32_t* hostWord);                                                // 10
  void (*twoIntegers)(DeviceRecord* d, int32_t* a, int32_t* b);                            // 11
  DeviceRecord* (*free)(DeviceRecord* d, int32_t flag);                                     // 12
  void (*uninstall)(DeviceRecord* d);                                                       // 13
  void (*install)(DeviceRecord* d);                                                         // 14
  int32_t (*acquire)(DeviceRecord* d);                                                      // 15
  void (*release)(DeviceRecord* d);                                                         // 16
  DeviceRecord* (*makeDerived)(DeviceRecord* d, DerivedDeviceRequest* request);             // 17
  DeviceRecord* (*makeSubDevice)(DeviceRecord* d, const DeviceRect* rect);                  // 18
  DeviceRecord* (*makeSubDeviceWithMatrix)(DeviceRecord* d, const DeviceRect* rect, const Matrix* m);  // 19
  int32_t (*drawForm)(DeviceRecord* d, DeviceRecord* cache, RegionList* clip, const int32_t offset[2],
                      FormDrawWork* work);                                                  // 20
  DeviceRecord* (*nullVariant)(DeviceRecord* d);                                            // 21
  void (*slot22)(DeviceRecord* d);                                                          // 22
  void (*erasePage)(DeviceRecord* d, uint32_t deviceColor);                                 // 23
  int32_t (*outputPage)(DeviceRecord* d, int32_t showpage, int32_t sheet, int32_t copies, int32_t hookResult,
                        int32_t first, int32_t second, int32_t third);                      // 24
  int32_t (*takesWholePaths)(DeviceRecord* d);                                              // 25
  void* (*dotProvider)(DeviceRecord* d);                                                    // 26
  void* slot27;                                                                             // 27
  DeviceRecord* (*makeFormCache)(DeviceRecord* d, const DeviceRect* box);                  // 28
  int32_t (*slot29)(DeviceRecord* d, void* a, void* b);                                     // 29
  DeviceRecord* (*makePatternCell)(DeviceRecord* d, const PatternCellRequest* request);     // 30
  int32_t (*slot31)(DeviceRecord* d, void* a, void* b);                                     // 31
  void (*setHooks)(DeviceRecord* d, const DeviceHooks* hooks, DeviceHooks* oldHooks, void* data,
                   void** oldData);                                                         // 32
  int32_t (*query33)(DeviceRecord* d);                                                      // 33
  int32_t (*query34)(DeviceRecord* d);                                                      // 34
  void (*slot35)(DeviceRecord* d);                                                          // 35
  int32_t (*query36)(DeviceRecord* d);                                                      // 36
  int32_t (*query37)(DeviceRecord* d);                                                      // 37
  void (*slot38)(DeviceRecord* d);                                                          // 38
  void* slot39;                                                                             // 39
  int32_t (*query40)(DeviceRecord* d);                                                      // 40
};
static_assert(sizeof(DeviceProcs) == 41 * sizeof(void*));

// What every device holds; the callback and raster devices add their own
// fields after it.
struct DeviceRecord {
  const DeviceProcs* procs;
  DeviceRecord* target;        // a forwarding device's, counted; null when unbound
  PageDeviceState* pageState;  // non-null exactly for page devices
  uint32_t refCount;
  uint16_t kindWord;        // 8192 for raster devices, a forwarding device's target's, else 0
  uint8_t deviceFlag;       // bits 0-1: whole pixels added to line widths; picks the glyph offsets
  uint8_t showFlag;         // the show contexts' device byte
  uint8_t glyphCacheFlag;   // a glyph cache device
  uint8_t roundTo4;         // coordinates rounded to 4 pixels
  uint8_t colorModel;       // the colorants it renders: 0 gray, 1 RGB, 2 RGB and gray, 3 CMY, 4 CMYK
  uint8_t quarterResolution;  // screens are laid out at a quarter of the resolution
  uint32_t rasterValue;     // the creator's value of a raster device
  PDFDevice* pdfDevice;     // destroyed with the device
  uint32_t gridMode;        // bit 0: the fixed widening below is in force
  Fixed fixedWidening;      // device pixels, 16.16
  int32_t penExtentX;       // whole pixels added to the pen
  int32_t penExtentY;
  uint32_t rasterTolerance[2];
  uint32_t renderingWord;
  DeviceHooks hooks;
  void* hookData;
};

// A device whose marking and page-output slots call a procedure that does
// not return (a use of the device is an error).
using DeviceCallback = void (*)(DeviceRecord* device);
struct CallbackDevice : DeviceRecord {
  DeviceCallback callback;
};

// The null device: shared, never freed.
DeviceRecord* NullDevice();
// A forwarding device, counted on its target (null: unbound); limitcheck
// when it cannot be had.
DeviceRecord* NewForwardingDevice(DeviceRecord* target);
DeviceRecord* NewUnboundForwardingDevice();
DeviceRecord* NewCallbackDevice(DeviceCallback callback);
// The default (forwarding) table every table starts from.
const DeviceProcs* DefaultDeviceProcs();
void InitDeviceProcTables();

// References: one more, and one less (at zero ReleaseDevice).
void AddDeviceRef(DeviceRecord* d);
void DropDeviceRef(DeviceRecord* d);
// Frees a device whose count reached zero, and its target when that was the
// target's last reference.
void ReleaseDevice(DeviceRecord* d);

// Installs the device in the current graphics state.
void SetGStateDevice(DeviceRecord* device);
// The glyph cache device: empty dash, no rendered transfer, black, colour
// operators forbidden.
void InstallCacheDevice(DeviceRecord* device);
void NulldeviceOperator();

// The device's install and uninstall slots with the PDF output told: select
// after an install, clear before an uninstall.
void InstallAndSelect(DeviceRecord* d);
void ClearAndUninstall(DeviceRecord* d);

// Small queries of the font code.
int32_t HasPreparedGlyph(const void* glyph);
void GetBitmapCacheStatus(int32_t* size, int32_t* limit);
void SetBitmapCacheLimit(int32_t bytes);
int32_t FindDeviceFont(const PSObject& font, const uint8_t* name, int32_t length);

// Reason 0: the null device's table and record.
void InitNullDevice(InitReason reason);
// The executive context's start-up of the device module.
void InitDeviceModule();
