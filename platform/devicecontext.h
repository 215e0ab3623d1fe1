// The device context the recognition server draws on: a print job of pages, private escapes, band transfers of bitmaps, fills, lines and text, in the shape of the Windows calls its drawing code was made for.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace dc {

// An RGB colour as 0x00BBGGRR (red in the low byte).
using Colour = uint32_t;
constexpr Colour Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; }
constexpr uint32_t Red(Colour c) { return c & 0xFF; }
constexpr uint32_t Green(Colour c) { return c >> 8 & 0xFF; }
constexpr uint32_t Blue(Colour c) { return c >> 16 & 0xFF; }

// Device units: the device's pixels, x to the right, y down from the page's top left.
struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// GetDeviceCaps indexes.
enum DeviceCap : int32_t {
  kTechnology = 2,      // kRasterDisplay or kRasterPrinter
  kHorzSize = 4,        // page width in millimetres
  kVertSize = 6,
  kHorzRes = 8,         // printable width in device units
  kVertRes = 10,
  kBitsPixel = 12,
  kPlanes = 14,
  kNumColors = 24,      // the colours of the device's default palette
  kRasterCaps = 38,     // kRcDibToDev | kRcStretchDib ...
  kLogPixelsX = 88,     // device units an inch
  kLogPixelsY = 90,
  kPhysicalWidth = 110, // the whole paper in device units
  kPhysicalHeight = 111,
  kPhysicalOffsetX = 112,
  kPhysicalOffsetY = 113,
  kSizePalette = 104,   // entries of the system palette (devices with kRcPalette)
};
constexpr int32_t kRasterDisplay = 1;  // bit 0 set: a screen
constexpr int32_t kRasterPrinter = 2;
constexpr int32_t kRcDibToDev = 0x0200;
constexpr int32_t kRcStretchDib = 0x2000;
constexpr int32_t kRcPalette = 0x0100;

// The screens' default palette: the 20 colours every context answers with
// kNumColors 20 unless it has a palette of its own.
constexpr int32_t kDefaultPaletteSize = 20;
// Entry i of the default palette (black for an index outside it).
Colour DefaultPaletteColour(int32_t index);

// Background modes, text alignment flags.
constexpr int32_t kTransparent = 1;
constexpr int32_t kOpaque = 2;
constexpr uint32_t kTaLeft = 0, kTaRight = 2, kTaCenter = 6;
constexpr uint32_t kTaTop = 0, kTaBottom = 8, kTaBaseline = 24;
// The one raster operation of the band transfers.
constexpr uint32_t kSrcCopy = 0x00CC0020;
// The escape that asks whether another escape is known (input: its int32 number).
constexpr int32_t kQueryEscSupport = 8;

// A picture's rows for a band transfer: height rows of width pixels, the
// first row the top one, each row rowBytes apart (at least the row's bits
// rounded up to whole bytes). Depth 1 and 8 index the palette (2 and 256
// entries at most); depth 24 is blue, green, red per pixel, without palette.
// 1-bit rows hold the leftmost pixel in the high bit.
struct Band {
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 1;
  int32_t rowBytes = 0;
  const uint8_t* bits = nullptr;
  std::vector<Colour> palette;
};

// The page set-up of ResetDC: paper in tenths of a millimetre.
struct DevMode {
  std::string deviceName;
  uint32_t fields = 0;
  int16_t orientation = 1;  // 1 portrait
  int16_t paperSize = 256;  // 256: the width and length below
  int16_t paperLength = 0;
  int16_t paperWidth = 0;
  int16_t scale = 100;
  int16_t printQuality = 300;
  int16_t yResolution = 300;
};
// DevMode fields.
constexpr uint32_t kDmOrientation = 0x1, kDmPaperSize = 0x2, kDmPaperLength = 0x4, kDmPaperWidth = 0x8,
                   kDmScale = 0x10, kDmPrintQuality = 0x400, kDmYResolution = 0x2000;

// A font request. height < 0: the character height (em) in device units;
// > 0: the cell height (ascent + descent); 0: a default size. width: the
// average character width asked for (0: the face's own).
struct LogFont {
  int32_t height = 0;
  int32_t width = 0;
  int32_t escapement = 0;
  int32_t orientation = 0;
  int32_t weight = 400;
  uint8_t italic = 0;
  uint8_t underline = 0;
  uint8_t strikeOut = 0;
  uint8_t charSet = 1;  // DEFAULT_CHARSET
  uint8_t outPrecision = 0;
  uint8_t clipPrecision = 0;
  uint8_t quality = 0;
  uint8_t pitchAndFamily = 0;
  std::string face;
};

struct TextMetrics {
  int32_t height = 0, ascent = 0, descent = 0;
  int32_t aveCharWidth = 0, maxCharWidth = 0;
  int32_t weight = 400;
  uint8_t italic = 0;
};

struct Size {
  int32_t cx = 0, cy = 0;
};

// A font made by CreateFontIndirect; 0 is none.
using FontHandle = int32_t;

// The device context. Calls answer as their Windows models do: StartDoc a
// job number > 0, StartPage, EndPage and EndDoc > 0 on success (0 or less
// on failure); the transfers the rows drawn (0 on failure); ExtEscape the
// escape's own answer. Text is single-byte (cp1252).
class DeviceContext {
 public:
  virtual ~DeviceContext() = default;

  // --- the print job ---
  virtual int32_t StartDoc(const std::string& docName) = 0;
  virtual int32_t EndDoc() = 0;
  virtual int32_t AbortDoc() = 0;
  virtual int32_t StartPage() = 0;
  virtual int32_t EndPage() = 0;
  // A new page set-up for the pages that start after it; false when refused.
  virtual bool ResetDC(const DevMode& mode) = 0;
  virtual int32_t ExtEscape(int32_t escape, int32_t inSize, const void* in, int32_t outSize, void* out) = 0;
  virtual int32_t GetDeviceCaps(int32_t index) = 0;
  // Entries first.. of the device's default palette into out; answers how
  // many were filled (the default palette's 20 colours unless overridden).
  virtual int32_t GetDefaultPaletteEntries(int32_t first, int32_t count, Colour* out);
  // The part of the device that drawing reaches now (a view's update area
  // while it paints); the whole printable area unless overridden.
  virtual bool GetClipBox(Rect* out);

  // --- bitmaps ---
  // Draws the w x h pixels of the band from (srcX, srcY) at (x, y), one
  // pixel a device unit; answers h.
  virtual int32_t SetDIBitsToDevice(int32_t x, int32_t y, int32_t w, int32_t h, int32_t srcX, int32_t srcY,
                                    const Band& band) = 0;
  // Draws the srcW x srcH pixels from (srcX, srcY) scaled into the w x h
  // rectangle at (x, y); answers srcH.
  virtual int32_t StretchDIBits(int32_t x, int32_t y, int32_t w, int32_t h, int32_t srcX, int32_t srcY,
                                int32_t srcW, int32_t srcH, const Band& band, uint32_t rop) = 0;

  // The display path (views): the w x h pixels of the band from column
  // srcX, scaled by sx and sy and placed at (x, y), all four in 16.16 fixed
  // point, in one paint that gives each device pixel its nearest source
  // pixel; false where the device has no such paint (printers).
  virtual bool PaintImage(const Band& band, int32_t srcX, int32_t w, int32_t h, int32_t x, int32_t y, int32_t sx,
                          int32_t sy) {
    return false;
  }

  // --- fills and lines ---
  // Fills [left, right) x [top, bottom).
  virtual bool FillRect(const Rect& rect, Colour colour) = 0;
  // The pen lines are drawn with: width in device units (0 draws 1 unit).
  virtual void SetPen(int32_t width, Colour colour) = 0;
  virtual void MoveTo(int32_t x, int32_t y) = 0;
  virtual bool LineTo(int32_t x, int32_t y) = 0;

  // --- text ---
  virtual int32_t SetBkMode(int32_t mode) = 0;  // answers the previous mode
  virtual Colour SetBkColor(Colour colour) = 0;
  virtual Colour SetTextColor(Colour colour) = 0;
  virtual uint32_t SetTextAlign(uint32_t align) = 0;
  virtual uint32_t GetTextAlign() = 0;
  // extra device units spread over the next text's breaks (spaces).
  virtual bool SetTextJustification(int32_t extra, int32_t breaks) = 0;
  // Device units added after every character; answers the previous value.
  virtual int32_t SetTextCharacterExtra(int32_t extra) = 0;
  virtual FontHandle CreateFontIndirect(const LogFont& font) = 0;
  // Answers the font selected before (0 when none or the handle is unknown).
  virtual FontHandle SelectFont(FontHandle font) = 0;
  virtual bool DeleteFont(FontHandle font) = 0;
  // The request as the font holds it (GetObject); false for an unknown handle.
  virtual bool GetFontRequest(FontHandle font, LogFont* out) = 0;
  // The face of the selected font.
  virtual std::string GetTextFace() = 0;
  virtual bool GetTextMetrics(TextMetrics* out) = 0;
  virtual bool GetTextExtentPoint(const std::string& text, Size* out) = 0;
  // Advance widths of codes first..last into widths (last - first + 1 entries).
  virtual bool GetCharWidth(uint32_t first, uint32_t last, int32_t* widths) = 0;
  virtual bool TextOut(int32_t x, int32_t y, const std::string& text) = 0;
  // With dx: the advance of each character in device units (null: the font's).
  virtual bool ExtTextOut(int32_t x, int32_t y, const std::string& text, const int32_t* dx) = 0;
};

}  // namespace dc
