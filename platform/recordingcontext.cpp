// The recording device context.
#include "platform/recordingcontext.h"

#include <cstdio>
#include <cstdlib>

namespace dc {
namespace {

// Builds the text form of a call: the name, then each value after a blank, so MoveTo with 3 and 4
// becomes "MoveTo 3 4".
std::string Join(const char* name, std::initializer_list<int64_t> values) {
  std::string line = name;
  for (int64_t v : values) line += " " + std::to_string(v);
  return line;
}

// The text starts with a blank because it is appended to a joined line; a band 640 wide, 16 high
// and 24 deep gives " band 640x16x24".
std::string BandText(const Band& band) {
  return " band " + std::to_string(band.width) + "x" + std::to_string(band.height) + "x" + std::to_string(band.depth);
}

std::string Hex6(Colour c) {
  char text[8];
  // Red comes first whatever the layout of Colour: red 255, green 128, blue 0 gives "ff8000". Six
  // digits and the terminator fit in the eight bytes.
  std::snprintf(text, sizeof text, "%06x", static_cast<unsigned>(Red(c) << 16 | Green(c) << 8 | Blue(c)));
  return text;
}

}  // namespace

std::vector<std::string> RecordingContext::LinesOf(const std::string& call) const {
  std::vector<std::string> found;
  // The blank after the name makes this a match of whole names: "SetText" does not find a
  // "SetTextColor" line, while "StartDoc" finds the call with or without a document name.
  for (const std::string& line : lines_)
    if (line == call || line.compare(0, call.size() + 1, call + " ") == 0) found.push_back(line);
  return found;
}

// Answers scripted for a call are used up from the front, one per call. With 0 and 5 scripted, the
// first call gets 0, the second 5 and later ones the default given by the caller.
int32_t RecordingContext::Answer(const std::string& call, int32_t otherwise) {
  auto it = script_.find(call);
  if (it == script_.end() || it->second.empty()) return otherwise;
  int32_t answer = it->second.front();
  it->second.pop_front();
  return answer;
}

int32_t RecordingContext::StartDoc(const std::string& docName) {
  Line(docName.empty() ? "StartDoc" : "StartDoc " + docName);
  return Answer("StartDoc", 1);
}
int32_t RecordingContext::EndDoc() {
  Line("EndDoc");
  return Answer("EndDoc", 1);
}
int32_t RecordingContext::AbortDoc() {
  Line("AbortDoc");
  return Answer("AbortDoc", 1);
}
int32_t RecordingContext::StartPage() {
  Line("StartPage");
  return Answer("StartPage", 1);
}
int32_t RecordingContext::EndPage() {
  Line("EndPage");
  return Answer("EndPage", 1);
}

bool RecordingContext::ResetDC(const DevMode& mode) {
  Line(Join("ResetDC", {mode.paperWidth, mode.paperLength}));
  bool ok = Answer("ResetDC", 1) > 0;
  // The new paper counts only when the reset succeeded and both sides are positive; otherwise
  // GetDeviceCaps goes on reporting the old size.
  if (ok && mode.paperWidth > 0 && mode.paperLength > 0) {
    paperWidth_ = mode.paperWidth;
    paperLength_ = mode.paperLength;
  }
  return ok;
}

int32_t RecordingContext::ExtEscape(int32_t escape, int32_t inSize, const void* in, int32_t outSize, void* out) {
  Line(Join("ExtEscape", {escape, inSize}));
  Escape e{escape, {}};
  // The input bytes are copied, so they can be examined after the caller's buffer is gone. A null
  // or empty input is still kept as an escape, with no bytes. The recorded line holds only the
  // escape's number and the input size.
  if (in && inSize > 0) {
    const uint8_t* bytes = static_cast<const uint8_t*>(in);
    e.input.assign(bytes, bytes + inSize);
  }
  escapes_.push_back(std::move(e));
  return Answer("ExtEscape", 0);
}

int32_t RecordingContext::GetDeviceCaps(int32_t index) {
  switch (index) {
    case kTechnology: return technology_;
    // The paper is kept in tenths of a millimetre, so a width of 2100 is reported as 210 mm.
    case kHorzSize: return paperWidth_ / 10;
    case kVertSize: return paperLength_ / 10;
    case kHorzRes:
    // An inch is 254 tenths of a millimetre and the device has 300 dots to the inch: 2100 * 300 /
    // 254 gives 2480 dots, rounded down. Printable and physical size share one result, so this
    // device has no unprintable margins.
    case kPhysicalWidth: return paperWidth_ * 300 / 254;
    case kVertRes:
    case kPhysicalHeight: return paperLength_ * 300 / 254;
    case kLogPixelsX:
    case kLogPixelsY: return 300;
    case kBitsPixel: return 24;
    case kPlanes: return 1;
    case kRasterCaps: return kRcDibToDev | kRcStretchDib;
    case kNumColors: return palette_.empty() ? kDefaultPaletteSize : static_cast<int32_t>(palette_.size());
    default: return 0;
  }
}

int32_t RecordingContext::GetDefaultPaletteEntries(int32_t first, int32_t count, Colour* out) {
  if (palette_.empty()) return DeviceContext::GetDefaultPaletteEntries(first, count, out);
  int32_t n = 0;
  // Copying stops at the end of the palette, and the return value says how many entries were
  // written: with 4 colours, first 2 and count 8, that is 2. A negative first gives 0.
  for (; n < count && first + n >= 0 && first + n < static_cast<int32_t>(palette_.size()); ++n)
    out[n] = palette_[first + n];
  return n;
}

bool RecordingContext::GetClipBox(Rect* out) {
  if (!clipSet_) return DeviceContext::GetClipBox(out);
  *out = clip_;
  return true;
}

int32_t RecordingContext::SetDIBitsToDevice(int32_t x, int32_t y, int32_t w, int32_t h, int32_t srcX, int32_t srcY,
                                            const Band& band) {
  Line(Join("SetDIBitsToDevice", {x, y, w, h, srcX, srcY}) + BandText(band));
  // Unless scripted otherwise, all h rows are reported as drawn.
  return Answer("SetDIBitsToDevice", h);
}

int32_t RecordingContext::StretchDIBits(int32_t x, int32_t y, int32_t w, int32_t h, int32_t srcX, int32_t srcY,
                                        int32_t srcW, int32_t srcH, const Band& band, uint32_t rop) {
  Line(Join("StretchDIBits", {x, y, w, h, srcX, srcY, srcW, srcH}) + BandText(band));
  // The default answer counts rows of the source, not of the stretched target.
  return Answer("StretchDIBits", srcH);
}

bool RecordingContext::PaintImage(const Band& band, int32_t srcX, int32_t w, int32_t h, int32_t x, int32_t y,
                                  int32_t sx, int32_t sy) {
  Line(Join("PaintImage", {srcX, w, h, x, y, sx, sy}) + BandText(band));
  // By default only a raster display paints the image itself; other technologies answer false. A
  // scripted answer overrides this either way.
  return Answer("PaintImage", technology_ & kRasterDisplay ? 1 : 0) > 0;
}

bool RecordingContext::FillRect(const Rect& r, Colour colour) {
  Line(Join("FillRect", {r.left, r.top, r.right, r.bottom}) + " " + Hex6(colour));
  return Answer("FillRect", 1) > 0;
}
void RecordingContext::SetPen(int32_t width, Colour colour) { Line(Join("SetPen", {width}) + " " + Hex6(colour)); }
void RecordingContext::MoveTo(int32_t x, int32_t y) { Line(Join("MoveTo", {x, y})); }
bool RecordingContext::LineTo(int32_t x, int32_t y) {
  Line(Join("LineTo", {x, y}));
  return Answer("LineTo", 1) > 0;
}

int32_t RecordingContext::SetBkMode(int32_t mode) {
  Line(Join("SetBkMode", {mode}));
  // The previous mode is returned so that a caller can put it back; the colour, alignment and
  // character spacing setters below do the same.
  int32_t old = bkMode_;
  bkMode_ = mode;
  return old;
}
Colour RecordingContext::SetBkColor(Colour colour) {
  Line("SetBkColor " + Hex6(colour));
  Colour old = bkColour_;
  bkColour_ = colour;
  return old;
}
Colour RecordingContext::SetTextColor(Colour colour) {
  Line("SetTextColor " + Hex6(colour));
  Colour old = textColour_;
  textColour_ = colour;
  return old;
}
uint32_t RecordingContext::SetTextAlign(uint32_t align) {
  Line(Join("SetTextAlign", {align}));
  uint32_t old = align_;
  align_ = align;
  return old;
}
bool RecordingContext::SetTextJustification(int32_t extra, int32_t breaks) {
  Line(Join("SetTextJustification", {extra, breaks}));
  // A break count of 0 or less switches justification off. The values are stored even when the
  // scripted answer is a failure.
  justifyExtra_ = breaks > 0 ? extra : 0;
  justifyBreaks_ = breaks > 0 ? breaks : 0;
  return Answer("SetTextJustification", 1) > 0;
}
int32_t RecordingContext::SetTextCharacterExtra(int32_t extra) {
  Line(Join("SetTextCharacterExtra", {extra}));
  int32_t old = charExtra_;
  charExtra_ = extra;
  return old;
}

FontHandle RecordingContext::CreateFontIndirect(const LogFont& font) {
  Line(Join("CreateFontIndirect", {font.height, font.width, font.weight, font.italic}) + " " + font.face);
  // A scripted failure returns 0 before a handle is taken, so nothing is added to fonts_.
  if (Answer("CreateFontIndirect", 1) <= 0) return 0;
  FontHandle h = nextFont_++;
  fonts_[h] = font;
  return h;
}
FontHandle RecordingContext::SelectFont(FontHandle font) {
  Line(Join("SelectFont", {font}));
  // An unknown handle leaves the selection as it was. A result of 0 can also follow a successful
  // selection, when no font was selected before, for instance after DeleteFont removed the
  // selected one.
  if (!fonts_.count(font)) return 0;
  FontHandle old = selected_;
  selected_ = font;
  return old;
}
bool RecordingContext::DeleteFont(FontHandle font) {
  Line(Join("DeleteFont", {font}));
  // The selection must not keep a deleted handle. With 0 selected, GetTextFace answers an empty
  // name and the text height becomes 0.
  if (selected_ == font) selected_ = 0;
  return fonts_.erase(font) > 0;
}
bool RecordingContext::GetFontRequest(FontHandle font, LogFont* out) {
  auto it = fonts_.find(font);
  if (it == fonts_.end()) return false;
  *out = it->second;
  return true;
}
std::string RecordingContext::GetTextFace() {
  auto it = fonts_.find(selected_);
  if (it == fonts_.end()) return std::string();
  // A substitute changes only the face reported here; the metrics still come from the requested
  // font.
  auto sub = substitutes_.find(it->second.face);
  return sub == substitutes_.end() ? it->second.face : sub->second;
}

int32_t RecordingContext::CharUnits() const {
  // A fixed width set for the context wins, then the font's own width, then half its height. A
  // height of -20 gives 10, and a height of 0 or 1 gives 1, so the result is always positive.
  if (charWidth_ > 0) return charWidth_;
  auto it = fonts_.find(selected_);
  if (it != fonts_.end() && it->second.width > 0) return it->second.width;
  int32_t h = it == fonts_.end() ? 0 : std::abs(it->second.height);
  return h > 1 ? h / 2 : 1;
}

bool RecordingContext::GetTextMetrics(TextMetrics* out) {
  auto it = fonts_.find(selected_);
  // A font's height may be negative, so its size is taken without the sign.
  int32_t h = it == fonts_.end() ? 0 : std::abs(it->second.height);
  *out = TextMetrics{};
  out->height = h;
  out->ascent = h * 4 / 5;
  // The descent is what the ascent leaves, so rounding never loses a unit: a height of 12 gives 9
  // and 3.
  out->descent = h - out->ascent;
  out->aveCharWidth = out->maxCharWidth = CharUnits();
  if (it != fonts_.end()) {
    out->weight = it->second.weight;
    out->italic = it->second.italic;
  }
  return true;
}

bool RecordingContext::GetTextExtentPoint(const std::string& text, Size* out) {
  TextMetrics m;
  GetTextMetrics(&m);
  // The length is counted in bytes, each as wide as CharUnits plus the extra spacing.
  out->cx = static_cast<int32_t>(text.size()) * (CharUnits() + charExtra_);
  if (justifyBreaks_ > 0) {
    int32_t spaces = 0;
    for (char c : text) spaces += c == ' ';
    // No more spaces than the announced breaks share the extra width. With an extra of 10 over 4
    // breaks, two spaces add 5, and six spaces are capped at four and add 10. The check above
    // keeps the division away from zero.
    if (spaces > justifyBreaks_) spaces = justifyBreaks_;
    out->cx += justifyExtra_ * spaces / justifyBreaks_;
  }
  out->cy = m.height;
  return true;
}

bool RecordingContext::GetCharWidth(uint32_t first, uint32_t last, int32_t* widths) {
  if (last < first) return false;
  // Both ends are included, so widths needs room for last - first + 1 values.
  for (uint32_t c = first; c <= last; ++c) widths[c - first] = CharUnits();
  return true;
}

bool RecordingContext::TextOut(int32_t x, int32_t y, const std::string& text) {
  Line(Join("TextOut", {x, y}) + " " + text);
  return Answer("TextOut", 1) > 0;
}
bool RecordingContext::ExtTextOut(int32_t x, int32_t y, const std::string& text, const int32_t* dx) {
  // The line has the same form as that of TextOut; the distances in dx are not part of it.
  Line(Join("ExtTextOut", {x, y}) + " " + text);
  return Answer("ExtTextOut", 1) > 0;
}

}  // namespace dc
