// The screen builder: threshold cells made from spot functions and threshold arrays by integer lattice reduction, shared by checksum, accounted against MaxScreenStorage.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "interp/initreason.h"

struct ScreenRequest;
struct StreamRecord;

// Evaluates a spot function at two 2.30 fractions in 0 to 1; a 2.30 result.
using SpotSampler = int32_t (*)(const ScreenRequest* request, int32_t a, int32_t b);

// Bits of ScreenRequest::flags.
constexpr uint32_t kRequestAccurate = 0x2;
constexpr uint32_t kRequestFromFile = 0x4;
constexpr uint32_t kRequestSpot = 0x8;
constexpr uint32_t kRequestType10 = 0x10;
constexpr uint32_t kRequestNoAccess = 0x20;
constexpr uint32_t kRequestDeviceShift = 16;
constexpr uint32_t kRequestIndexShift = 24;

// One component's cell as the halftone operators ask for it.
struct ScreenRequest {
  uint32_t flags;  // bits above; 16-23 device component number; 24-31 component index
  float u[2];      // spot: the two cell vectors in device pixels
  float v[2];
  int32_t width;   // threshold: width (or Xsquare) and height (or Ysquare)
  int32_t height;
  const uint8_t* thresholds;  // string contents, or null with a stream
  StreamRecord* stream;       // the thresholds file's stream
  SpotSampler sampler;
  PSObject spot;  // the spot function
};

// The cell specification the geometry works on.
struct CellSpec {
  uint32_t flags;      // bit 0 spot, bit 1 accurate, bit 2 from a file, bit 3 type 10
  double u[2], v[2];   // real cell vectors
  int32_t base[4];     // integer base vectors u.x, u.y, v.x, v.y
  int32_t super[4];    // integer supercell matrix, the identity until one is chosen
  bool accurate;
};

// Bits of ScreenCell::flags; bits 8 to 31 hold the storage size.
constexpr uint32_t kCellBuilt = 0x1;
constexpr uint32_t kCellChecksumValid = 0x4;
constexpr uint32_t kCellSpot = 0x8;
constexpr uint32_t kCellFromFile = 0x20;
constexpr uint32_t kCellType10 = 0x40;
constexpr uint32_t kCellNoAccess = 0x80;

// One component's thresholds, tiling device space by modular arithmetic.
struct ScreenCell {
  uint32_t flags;
  int32_t height;  // H
  int32_t width;   // W
  int32_t shift;   // S: row band y + H repeats row y moved left by S
  int32_t storedWidth;  // SW, a multiple of W
  uint8_t* data;        // the layout of CellAddress, storage bytes long
  int32_t xsquare, ysquare;
  uint32_t checksum;
  uint32_t id;
  uint32_t users;   // screen components that use it
  uint32_t serial;  // layout serial, renewed when W, H, S or SW change
  uint32_t storage; // bytes counted in CurScreenStorage
  uint8_t levels[256];
  uint16_t lowest, highest;
  CellSpec spec;
  ScreenCell* next;  // list of cells with data
};

// A screen: one cell per component.
struct ScreenHooks {
  void (*release)(void* argument);
  void* argument;
  void* words[2];
};
struct Screen {
  uint16_t components;
  uint8_t* deviceComponents;
  uint32_t holders;
  ScreenHooks hooks;
  uint32_t id;
  ScreenCell** cells;
  uint16_t built;
};

// The make-halftone-cell procedure's body: null when the screen cannot be
// made (*tooBig tells that one cell alone exceeds MaxScreenStorage). Errors
// of spot functions and threshold files are raised after the screen is freed.
Screen* BuildScreen(ScreenRequest* requests, int32_t requestCount, int32_t components, int32_t itemLimit,
                    int32_t options, int32_t* tooBig, const ScreenHooks* hooks);
void RetainScreen(Screen* screen);
void ReleaseScreen(Screen* screen);
// The screen of devices that make no screens of their own: one 1 x 1 cell
// of threshold 255 for every component; never freed.
Screen* DefaultScreen();

// The pixel's threshold byte, and the end of its contiguous run: an
// unshifted cell's run reaches 31 bytes past its stored row; a shifted
// cell's reaches 34 bytes past its segment, where two 32-bit words follow
// (unaligned) with the offsets in data of the next segment along the row and
// of that segment's last pixel plus one.
const uint8_t* CellAddress(const ScreenCell* cell, int32_t x, int32_t y, const uint8_t** runEnd);
// Where (x, y) repeats in the stored H x SW rectangle.
void CellStoredPosition(const ScreenCell* cell, int32_t x, int32_t y, int32_t* sx, int32_t* sy);
// Row-major thresholds of the cell's W x H rectangle (type 10: the two
// squares); the caller frees the copy with DefaultFree. Null without memory.
uint8_t* CopyCellThresholds(const ScreenCell* cell, uint32_t* length);
// A read-only stream over that copy, wrapping to its start after the last
// byte; invalidaccess for a cell made from an inaccessible file.
StreamRecord* OpenCellThresholds(const ScreenCell* cell);

// The integer geometry (exposed for tests): the lattice cell of base vectors.
void LatticeCell(int32_t ux, int32_t vx, int32_t uy, int32_t vy, int32_t* w, int32_t* h, int32_t* s);
int64_t LatticeMulMod(int64_t a, int64_t b, int64_t m);
// The two CRC-16s of bytes as the checksum word (BUYPASS << 16 | XMODEM).
uint32_t ScreenChecksum(const uint8_t* bytes, uint32_t length);

int32_t CurScreenStorage();
int32_t MaxScreenStorage();

// Reason 0: the system parameters, the CRC tables, the module's state
// (and the CIE conversions); reason 3 hides the parameters again.
void InitScreens(InitReason reason);
