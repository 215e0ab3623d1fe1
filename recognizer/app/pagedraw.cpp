// Page drawing of the PDF export: the page's three forms, its pictures,
// rules, captions and hidden text lines, and the driver's font priming.
#include "recognizer/app/pagedraw.h"

#include <cstdio>
#include <cstring>

#include "recognizer/app/appstatus.h"
#include "recognizer/app/escapes.h"
#include "recognizer/app/fonttable.h"
#include "recognizer/app/pdfexporter.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/messages.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/userstop.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/bitmapdraw.h"
#include "recognizer/image/docgraphic.h"
#include "recognizer/image/docpage.h"
#include "recognizer/image/doctext.h"

namespace {

constexpr const char* kDrawSource = "EXPORT/PDF/DRAW";
// A macro, so that __LINE__ is the line of the failing call and not that of a shared helper.
#define DrawError(code) SetErrorStatus((code), kDrawSource, __LINE__)
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr int32_t kLayerPicture = 1, kLayerRule = 2, kLayerText = 3;

// The edges are converted one by one, so two rectangles that share an edge on the page share it on
// the device too.
dc::Rect DeviceRect(const PDFPageDrawing& d, const kwRect& r) {
  return {DevX(d, r.left), DevY(d, r.top), DevX(d, r.right), DevY(d, r.bottom)};
}

Status Fill(PDFPageDrawing& d, const dc::Rect& r, uint32_t colour) {
  return d.exporter.Context()->FillRect(r, colour & 0xFFFFFF) ? kStatusOk : DrawError(kStatusPrintFailed);
}

// Counts direct children only: an image zone with several rectangles is one, just as NormalPage
// takes one step for it.
int32_t CountChildren(kwDocObj* layer) {
  return layer ? static_cast<kwDocObjParent*>(layer)->Children().Count() : 0;
}

// With drawImage false only the caption is drawn, and a missing image is then no error.
Status DrawImageRect(PDFPageDrawing& d, kwImageRect* rect, bool drawImage) {
  BitmapHandle image = d.exporter.SelectPage(rect);
  const dc::Rect to = DeviceRect(d, rect->GetRect());
  if (drawImage) {
    if (image <= 0) return DrawError(kStatusWrongObject);
    // kwRect takes top, bottom, left, right, while dc::Rect takes left, top, right, bottom.
    const kwRect destination(static_cast<int16_t>(to.top), static_cast<int16_t>(to.bottom),
                             static_cast<int16_t>(to.left), static_cast<int16_t>(to.right));
    Status s = BDraw(image, 0, d.exporter.Context(), rect->GetPictureRect(), destination);
    if (s != kStatusOk) return DrawError(s);
  }
  const char* caption = rect->GetName().GetText();
  if (caption && *caption)
    return DrawCaption(d, to.left + (to.right - to.left) / 2, to.top + (to.bottom - to.top) / 2, caption);
  return kStatusOk;
}

// Each image rectangle of the layer, directly or inside an image zone, until one fails.
Status DrawImageRects(PDFPageDrawing& d, kwDocObj* layer, bool drawImage) {
  if (!layer) return kStatusOk;
  for (kwDocObj* o = static_cast<kwDocObjParent*>(layer)->Children().First(); o; o = o->GetNext()) {
    Status s = kStatusOk;
    if (o->GetType() == kDocTypeImageRect) {
      s = DrawImageRect(d, static_cast<kwImageRect*>(o), drawImage);
    } else if (o->GetType() == kDocTypeImageZone) {
      for (kwDocObj* r = static_cast<kwDocObjParent*>(o)->Children().First(); r && s == kStatusOk; r = r->GetNext())
        if (r->GetType() == kDocTypeImageRect) s = DrawImageRect(d, static_cast<kwImageRect*>(r), drawImage);
    }
    if (s != kStatusOk) return s;
  }
  return kStatusOk;
}

// Pixels of an image at the resolution in 1/1200 inch, rounded up so that
// they give the pixels back, within the units' range.
int16_t PixelsToUnits(int32_t pixels, int32_t resolution) {
  // At 204 pixels per inch 1000 pixels are 5882.35 units. Rounded up to 5883 they convert back to
  // 1000, while 5882 would give 999. The product is taken in 64 bits, and 9000 pixels at 300,
  // which are 36000 units, are held at 32767.
  const int64_t units = (static_cast<int64_t>(pixels) * 1200 + resolution - 1) / resolution;
  return static_cast<int16_t>(units < 32767 ? units : 32767);
}

}  // namespace

// Widens the page's rectangle to the whole image if both start at the origin and the page does not
// reach beyond the image. A page 9900 units wide with an image of 2550 pixels at 300 per inch
// becomes 10200 wide. In other cases the page's own rectangle is returned.
kwRect ImagePageArea(PDFExporter& exporter, kwPage* page) {
  const kwRect r = page->GetRect();
  BitmapHandle image = exporter.SelectPage(page);
  const int32_t xRes = exporter.GetXResolution(), yRes = exporter.GetYResolution();
  kwBitmapInfo info;
  // A missing image or resolution is no error here; DrawPageImage tests for them again and reports
  // them.
  if (image <= 0 || xRes <= 0 || yRes <= 0 || BGetInfo(image, &info) != kStatusOk) return r;
  const int16_t right = PixelsToUnits(info.rect.right, xRes), bottom = PixelsToUnits(info.rect.bottom, yRes);
  if (info.rect.top != 0 || info.rect.left != 0 || r.top != 0 || r.left != 0 || r.right > right || r.bottom > bottom)
    return r;
  return kwRect(r.top, bottom, r.left, right);
}

namespace {

// The page image over the whole page, then the pictures' captions.
Status DrawPageImage(PDFPageDrawing& d, kwPage* page) {
  const kwRect r = ImagePageArea(d.exporter, page);
  BitmapHandle image = d.exporter.SelectPage(page);
  const int32_t xRes = d.exporter.GetXResolution(), yRes = d.exporter.GetYResolution();
  if (image <= 0 || xRes <= 0 || yRes <= 0) return DrawError(kStatusWrongObject);
  // Page units become image pixels first, and the device rectangle is then derived from those
  // whole pixels. A right edge of 10200 units is pixel 2550 at 300 per inch and device position
  // 5100 at 600.
  const kwRect source(static_cast<int16_t>(r.top * yRes / 1200), static_cast<int16_t>(r.bottom * yRes / 1200),
                      static_cast<int16_t>(r.left * xRes / 1200), static_cast<int16_t>(r.right * xRes / 1200));
  const kwRect destination(static_cast<int16_t>(source.top * d.deviceYRes / yRes),
                           static_cast<int16_t>(source.bottom * d.deviceYRes / yRes),
                           static_cast<int16_t>(source.left * d.deviceXRes / xRes),
                           static_cast<int16_t>(source.right * d.deviceXRes / xRes));
  Status s = BDraw(image, 0, d.exporter.Context(), source, destination);
  if (s != kStatusOk) return DrawError(s);
  // The pictures are already part of the page image, so only their captions are added.
  s = DrawImageRects(d, page->GetLayer(kLayerPicture), false);
  if (s != kStatusOk) return s;
  // One step for the whole image, the one DrawPDFPage adds to the total for it.
  d.Step();
  return kStatusOk;
}

// Paints from the bottom up: page colour, pictures, rules, then text, so a later layer covers an
// earlier one. A status that is already a failure passes through with nothing drawn, and the first
// failure ends all the loops.
Status NormalPage(PDFPageDrawing& d, kwPage* page, Status status) {
  if (status == kStatusOk && (static_cast<uint32_t>(page->GetColor()) & 0xFFFFFF) != kWhite &&
      page->GetColor() != kDocNoColor)
    status = Fill(d, DeviceRect(d, page->GetRect()), static_cast<uint32_t>(page->GetColor()));
  // Progress advances only for an object that succeeded, and the user's stop is looked for after
  // each one, so a long page can be left between two objects.
  auto stepAndCheck = [&](Status s) {
    if (s != kStatusOk) return s;
    d.Step();
    return CheckUserStop(true) ? DrawError(kStatusUserStop) : kStatusOk;
  };
  if (kwPageLayer* layer = page->GetLayer(kLayerPicture)) {
    for (kwDocObj* o = layer->Children().First(); o && status == kStatusOk; o = o->GetNext()) {
      Status s = kStatusOk;
      switch (o->GetType()) {
        case kDocTypeImageZone:
          for (kwDocObj* r = static_cast<kwDocObjParent*>(o)->Children().First(); r && s == kStatusOk; r = r->GetNext())
            if (r->GetType() == kDocTypeImageRect) s = DrawImageRect(d, static_cast<kwImageRect*>(r), true);
          break;
        case kDocTypeImageRect: s = DrawImageRect(d, static_cast<kwImageRect*>(o), true); break;
        case kDocTypeColorRect: s = Fill(d, DeviceRect(d, o->GetRect()), static_cast<uint32_t>(o->GetColor())); break;
        case kDocTypeGraphicLine: s = DrawRule(d, static_cast<kwGraphicLine*>(o), nullptr, 0); break;
        default: break;
      }
      status = stepAndCheck(s);
    }
  }
  if (kwPageLayer* layer = page->GetLayer(kLayerRule)) {
    // Objects that are not lines draw nothing but still take a step, because the total counts
    // every child of this layer.
    for (kwDocObj* o = layer->Children().First(); o && status == kStatusOk; o = o->GetNext())
      status = stepAndCheck(o->GetType() == kDocTypeGraphicLine ? DrawRule(d, static_cast<kwGraphicLine*>(o), nullptr, 0)
                                                                 : kStatusOk);
  }
  if (kwPageLayer* layer = page->GetLayer(kLayerText)) {
    for (kwDocObj* f = layer->Children().First(); f && status == kStatusOk; f = f->GetNext()) {
      if (f->GetType() != kDocTypeFrame) continue;
      for (kwDocObj* l = static_cast<kwDocObjParent*>(f)->Children().First(); l && status == kStatusOk;
           l = l->GetNext()) {
        if (l->GetType() != kDocTypeLine) continue;
        auto* line = static_cast<kwDocTextLine*>(l);
        status = stepAndCheck(IsSimpleLine(d, line) ? DrawSimpleLine(d, line) : DrawFormattedLine(d, line));
      }
      // The frame's own step: a frame with three lines takes four, as DrawPDFPage counted it.
      if (status == kStatusOk) status = stepAndCheck(kStatusOk);
    }
  }
  return status;
}

// Walks frames and lines as NormalPage does but draws each line as hidden text. It runs after the
// page image, and a status that is already a failure comes back unchanged.
Status HiddenTextPage(PDFPageDrawing& d, kwPage* page, Status status) {
  kwPageLayer* layer = page->GetLayer(kLayerText);
  if (!layer) return status;
  for (kwDocObj* f = layer->Children().First(); f && status == kStatusOk; f = f->GetNext()) {
    if (f->GetType() != kDocTypeFrame) continue;
    for (kwDocObj* l = static_cast<kwDocObjParent*>(f)->Children().First(); l && status == kStatusOk; l = l->GetNext()) {
      if (l->GetType() != kDocTypeLine) continue;
      status = DrawHiddenTextLine(d, static_cast<kwDocTextLine*>(l));
      if (status == kStatusOk) {
        d.Step();
        if (CheckUserStop(true)) status = DrawError(kStatusUserStop);
      }
    }
    if (status == kStatusOk) d.Step();
  }
  return status;
}

}  // namespace

// ---- the drawing state --------------------------------------------------------

void* PDFPageDrawing::operator new(size_t size) noexcept { return PoolNew(size); }
void PDFPageDrawing::operator delete(void* block) noexcept { PoolFree(block); }

PDFPageDrawing::~PDFPageDrawing() {
  FreeFontCache(*this);
  PoolFree(widths);
  PoolFree(text);
}

// Empties the run but keeps the text buffer and its capacity, so the next run can use the memory
// again.
void PDFPageDrawing::ResetRun() {
  textLength = 0;
  if (text) text[0] = 0;
  fontSetUp = -100;
  positionFlags = -1;
  spaceCount = 0;
}

// Adds to the run's text and keeps it terminated. The text must not come from the run's own
// buffer, because that is freed before the copy when it has to grow. When memory runs out, the old
// text stays as it was.
Status PDFPageDrawing::Append(const char* more, int32_t length) {
  if (textLength + length + 1 > textCapacity) {
    // 500 bytes beyond the need include the terminator: four characters added to an empty run
    // allocate 504.
    const int32_t room = textLength + length + 500;
    auto* bigger = static_cast<char*>(PoolNew(static_cast<size_t>(room)));
    if (!bigger) return DrawError(kStatusNoMemory);
    if (text && textLength) std::memcpy(bigger, text, static_cast<size_t>(textLength));
    PoolFree(text);
    text = bigger;
    textCapacity = room;
  }
  std::memcpy(text + textLength, more, static_cast<size_t>(length));
  textLength += length;
  text[textLength] = 0;
  return kStatusOk;
}

// Makes room for n widths, so using index i takes a call with i + 1. The capacity starts at 100
// and doubles: 250 widths give 400. Old entries are kept and new ones are zero.
Status PDFPageDrawing::EnsureWidths(int32_t n) {
  if (n <= widthCapacity) return kStatusOk;
  int32_t room = widthCapacity > 0 ? widthCapacity : 100;
  while (room < n) room *= 2;
  auto* bigger = static_cast<int16_t*>(PoolNew(static_cast<size_t>(room) * sizeof(int16_t)));
  if (!bigger) return DrawError(kStatusNoMemory);
  std::memset(bigger, 0, static_cast<size_t>(room) * sizeof(int16_t));
  if (widths && widthCapacity) std::memcpy(bigger, widths, static_cast<size_t>(widthCapacity) * sizeof(int16_t));
  PoolFree(widths);
  widths = bigger;
  widthCapacity = room;
  return kStatusOk;
}

void PDFPageDrawing::Step() {
  ++stepsDone;
  if (totalSteps == 0) return;
  // The page's steps are spread over its share of the whole progress. With a base of 40, a share
  // of 50 and 5 of 20 steps done, 12 is added and 52 reported.
  const int32_t at = exporter.ProgressBase() + static_cast<int32_t>(stepsDone) * exporter.ProgressShare() / totalSteps;
  ReportMessage(static_cast<Status>(at), 12);
}

// ---- the parts ----------------------------------------------------------------

Status DrawRule(PDFPageDrawing& d, kwGraphicLine* rule, const dc::Rect* rect, uint32_t colour) {
  // Without a rule the rectangle is already in device units and its right and bottom edges belong
  // to it, hence the added 1.
  if (!rule) {
    if (!rect) return kStatusOk;
    return Fill(d, {rect->left, rect->top, rect->right + 1, rect->bottom + 1}, colour);
  }
  int16_t x1, y1, x2, y2;
  rule->GetEndPoints(&x1, &y1, &x2, &y2);
  const int32_t dx1 = DevX(d, x1), dy1 = DevY(d, y1), dx2 = DevX(d, x2), dy2 = DevY(d, y2);
  const int32_t t = DevX(d, rule->GetThickness());
  const uint32_t c = static_cast<uint32_t>(rule->GetColor()) & 0xFFFFFF;
  dc::DeviceContext* dcx = d.exporter.Context();
  // A slanted rule cannot be a filled rectangle, so it is drawn with a pen as wide as the rule.
  if (dx1 != dx2 && dy1 != dy2) {
    dcx->SetPen(t, c);
    dcx->MoveTo(dx1, dy1);
    return dcx->LineTo(dx2, dy2) ? kStatusOk : DrawError(kStatusPrintFailed);
  }
  // Filled as GDI's rectangles are: the right and bottom edges outside.
  const int32_t odd = t % 2;
  // The odd pixel goes below the line: a thickness of 5 fills from y - 2 up to but not including y
  // + 3, one of 4 from y - 2 to y + 2. The 1 added to the far end takes in the end point itself.
  if (dy1 == dy2) return Fill(d, {dx1, dy1 - t / 2, dx2 + 1, dy1 + t / 2 + odd}, c);
  return Fill(d, {dx1 - t / 2, dy1, dx1 + t / 2 + odd, dy2 + 1}, c);
}

// Draws one run centred on the point. It overwrites the position, font and colour fields of the
// shared drawing state, so a caption must not be drawn in the middle of another run.
Status DrawCaption(PDFPageDrawing& d, int32_t x, int32_t y, const char* text) {
  d.baseline = static_cast<int16_t>(y);
  d.x = x;
  d.runFont = -1;
  d.fontSetUp = -100;
  d.colour = 0;
  d.scale = 1.0f;
  // Six points in device pixels, negated: at 720 pixels per inch pointsY is 10 and the height -60.
  d.forcedHeight = static_cast<int16_t>(-(d.pointsY * 6));
  d.positionFlags = -1;
  d.textLength = 0;
  Status s = SendHiddenTextSwitch(d.exporter.Context(), 0);
  if (s == kStatusOk) s = d.Append(text, static_cast<int32_t>(std::strlen(text)));
  if (s == kStatusOk) {
    // A caption is not justified: its width is its own.
    Status w = d.EnsureWidths(d.runIndex + 1);
    if (w == kStatusOk) d.widths[d.runIndex] = 0;
    d.spaceCount = 0;
    d.centred = 1;
    s = w == kStatusOk ? DrawRun(d) : w;
    d.centred = 0;
  }
  // Sent after a failure too, so that the switch made above does not stay on for what follows. The
  // earlier failure is the one returned.
  Status off = SendHiddenTextSwitch(d.exporter.Context(), 1);
  // The caption's height must not carry over to the next run.
  d.forcedHeight = -1;
  d.ResetRun();
  return s != kStatusOk ? s : off;
}

// Places the words one at a time, each where its image lies on the page. A word is measured
// several times with a fit of -1, which gives widths only, and then drawn once with a space behind
// it and stretched if needed.
Status DrawHiddenTextLine(PDFPageDrawing& d, kwDocTextLine* line) {
  d.colour = 0;
  d.scale = 1.0f;
  d.positionFlags = -1;
  d.baseline = static_cast<int16_t>(DevY(d, line->GetBaseline()));
  d.ResetRun();
  Status s = SendHiddenTextSwitch(d.exporter.Context(), 0);
  if (s != kStatusOk) return s;
  d.justify = MeasureWordGaps(line) ? 1 : 0;
  d.x = DevX(d, line->GetRect().left);
  const int32_t imageXRes = d.exporter.GetXResolution();
  for (kwDocObj* o = line->Children().First(); o && s == kStatusOk; o = o->GetNext()) {
    if (o->GetType() != kDocTypeWord) continue;
    auto* word = static_cast<kwWord*>(o);
    const char* text = word->GetText();
    if (!text || !*text) continue;
    d.runFont = word->GetFontId(true);
    const kwRect& image = word->GetImageRect();
    // A word whose image rectangle is all zero, or a page without a resolution, cannot be placed
    // by the image; the word then starts where the previous one ended.
    const bool placed = (image.left | image.right | image.top | image.bottom) != 0 && imageXRes > 0;
    if (placed) d.x = image.left * d.deviceXRes / imageXRes;
    // Measured as the word, drawn as the word and a space.
    d.ResetRun();
    s = d.Append(text, static_cast<int32_t>(std::strlen(text)));
    if (s != kStatusOk) break;
    // Measuring works on a copy of the position, so d.x still holds the word's start when it is
    // drawn.
    int32_t width = 0, at = d.x;
    d.scale = -1.0f;
    s = SetUpRunFont(d);
    if (s == kStatusOk) s = OutputRun(d, &width, &at, 0, -1.0f);
    if (s != kStatusOk) break;
    // The hidden font is smaller than the page's and its face only the
    // nearest one the printer has: at its own width the word can end short
    // of its image. A gap behind it wider than a space is taken by text
    // extraction for a column break, so such a word is drawn as wide as
    // its image instead.
    d.scale = 1.0f;
    // The scale has changed since the measuring pass, so its font must not be taken for the one
    // needed now.
    d.fontSetUp = -100;
    float fit = 1.0f;
    int32_t hidden = 0, spaced = 0;
    if (placed) {
      at = d.x;
      s = SetUpRunFont(d);
      if (s == kStatusOk) s = OutputRun(d, &hidden, &at, 0, -1.0f);
      if (s != kStatusOk) break;
    }
    s = d.Append(" ", 1);
    if (s != kStatusOk) break;
    d.spaceCount = 1;
    if (placed) {
      at = d.x;
      s = OutputRun(d, &spaced, &at, 0, -1.0f);
      if (s != kStatusOk) break;
      const int32_t target = (image.right - image.left) * d.deviceXRes / imageXRes;
      // With a hidden width of 80, 90 with the space and a target of 100, the gap of 20 exceeds
      // the space of 10 and the fit is 1.25. A target of 88 leaves a gap of 8, and the word keeps
      // its width.
      if (hidden > 0 && target - hidden > spaced - hidden)
        fit = static_cast<float>(target) / static_cast<float>(hidden);
    }
    int32_t drawn = 0, x = d.x;
    if (s == kStatusOk) s = SetUpRunFont(d);
    if (s == kStatusOk) s = OutputRun(d, &drawn, &x, 0, fit);
    // Advances by the width from the first measurement, without the space. A following word with
    // an image rectangle sets its own start.
    d.x += width;
  }
  d.ResetRun();
  Status off = SendHiddenTextSwitch(d.exporter.Context(), 1);
  return s != kStatusOk ? s : off;
}

// Tells whether the words together are at least twice as wide as the gaps between them. Word
// widths of 600 allow gaps of up to 300, and a line without words answers true. A gap counts only
// if a space object lies between the two words.
bool MeasureWordGaps(kwDocTextLine* line) {
  int32_t words = 0, gaps = 0;
  kwDocObj* previous = nullptr;
  bool spaced = false;
  for (kwDocObj* o = line->Children().First(); o; o = o->GetNext()) {
    if (o->GetType() == kDocTypeSpace) {
      spaced = true;
    } else if (o->GetType() == kDocTypeWord) {
      const kwRect& r = o->GetRect();
      words += r.right - r.left;
      if (previous && spaced) gaps += r.left - previous->GetRect().right;
      previous = o;
      spaced = false;
    }
  }
  return words >= 2 * gaps;
}

// Writes a short text in each distinct face, weight and slant of the job's fonts, between the
// priming switches. Returns 0 when a font cannot be made, written or remembered, which DrawPDFPage
// turns into an error. The pending mark is cleared first, so a failed attempt is not repeated on
// its own.
int32_t SetDriverFontEscape(PDFExporter& exporter) {
  exporter.ClearFontPriming();
  if (!IsWindowsNT()) return 1;
  dc::DeviceContext* context = exporter.Context();
  if (!context) return 0;
  SendFontPrimingSwitch(context, 1);
  kwKeyedList seen;
  int32_t result = 1;
  for (kwFontRecord* font = JobFontTable().FirstCurrentFont(); font && result; font = font->NextCurrentFont()) {
    dc::LogFont request;
    // The length is bounded by the array, since a name that fills it may have no terminator.
    request.face.assign(font->faceName, strnlen(font->faceName, sizeof font->faceName));
    request.weight = font->style == 1 || font->style == 3 ? 700 : 400;
    request.italic = font->style == 2 || font->style == 3 ? 1 : 0;
    char key[96];
    // Table entries that differ in other ways, such as size, share a key like Serif:700:0 and are
    // written once.
    std::snprintf(key, sizeof key, "%s:%d:%d", request.face.c_str(), static_cast<int>(request.weight),
                  static_cast<int>(request.italic));
    if (seen.FindByName(key)) continue;
    // A height of 100 points: at 600 pixels per inch this is -833.
    request.height = -(exporter.DeviceYResolution() * 100 / 72);
    dc::FontHandle made = context->CreateFontIndirect(request);
    if (!made) {
      result = 0;
      break;
    }
    dc::FontHandle previous = context->SelectFont(made);
    const bool written = context->TextOut(0, 0, "Hack");
    // The earlier font goes back first, because a font still selected into a context must not be
    // deleted.
    context->SelectFont(previous);
    context->DeleteFont(made);
    if (!written || !seen.AddHead(0, key, nullptr)) result = 0;
  }
  seen.FreeAll();
  if (result) SendFontPrimingSwitch(context, 0);
  return result;
}

// Draws one page in the exporter's mode: the image alone, the image with hidden text over it, or
// the page's objects. Fonts are primed before anything is drawn, and the steps are counted
// beforehand so that Step can report a share of the total.
Status DrawPDFPage(PDFExporter& exporter, kwDocObj* object) {
  if (!object || object->GetType() != kDocTypePage || !exporter.Context()) return DrawError(kStatusWrongObject);
  kwPage* page = static_cast<kwPage*>(object);
  PDFPageDrawing* d = exporter.Drawing();
  if (!d) return DrawError(kStatusNoMemory);
  if (exporter.FontPrimingPending() && SetDriverFontEscape(exporter) == 0) return DrawError(kStatusFaceMissing);
  // When both flags are set, the text wins: the page gets its image and the hidden lines.
  const bool imageOnly = exporter.ImageOnly() && !exporter.ImageWithText();
  const bool withImage = exporter.ImageOnly() || exporter.ImageWithText();
  d->stepsDone = 0;
  d->page = page;
  d->deviceXRes = exporter.DeviceXResolution();
  d->deviceYRes = exporter.DeviceYResolution();
  int32_t total = 0;
  if (!imageOnly) {
    // Two pictures, one rule and a frame with three lines make 2 + 1 + 4 = 7 steps, and the page
    // image makes it 8.
    total = CountChildren(page->GetLayer(kLayerPicture)) + CountChildren(page->GetLayer(kLayerRule));
    if (kwPageLayer* text = page->GetLayer(kLayerText))
      for (kwDocObj* o = text->Children().First(); o; o = o->GetNext())
        total += 1 + (o->GetType() == kDocTypeFrame ? CountChildren(o) : 0);
  }
  if (withImage) ++total;
  d->totalSteps = static_cast<uint16_t>(total);
  if (total == 0) return kStatusOk;
  d->pointsX = d->deviceXRes / 72.0f;
  d->pointsY = d->deviceYRes / 72.0f;
  Status status = CheckUserStop(true) ? DrawError(kStatusUserStop) : kStatusOk;
  if (status == kStatusOk && withImage) {
    status = DrawPageImage(*d, page);
    if (status != kStatusOk || imageOnly) return status;
  }
  // Catches a stop asked for while the page image was being drawn, before any text is sent.
  if (status == kStatusOk && CheckUserStop(true)) status = DrawError(kStatusUserStop);
  if (exporter.ImageWithText()) return HiddenTextPage(*d, page, status);
  return NormalPage(*d, page, status);
}

// Hands the exporter its page drawer as a function pointer, so this has to run before pages are
// exported.
void RegisterPDFPageDrawing() { SetPDFPageDrawer(DrawPDFPage); }

#undef DrawError
