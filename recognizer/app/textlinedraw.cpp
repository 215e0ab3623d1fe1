// Text line drawing of the normal PDF output: a line as runs of one font,
// colour, position and underline, measured, then fitted to the width the
// line had on the page (a narrower font when the text is wider, spaces and
// then characters spread when it is narrower); suspect words as their
// image with their text hidden behind.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "recognizer/app/appstatus.h"
#include "recognizer/app/escapes.h"
#include "recognizer/app/fonttable.h"
#include "recognizer/app/pagedraw.h"
#include "recognizer/app/pdfexporter.h"
#include "recognizer/app/w3util.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/bitmapdraw.h"
#include "recognizer/image/bitmaptransforms.h"
#include "recognizer/image/docgraphic.h"
#include "recognizer/image/docpage.h"
#include "recognizer/image/doctext.h"
#include "recognizer/framework/messageargs.h"

namespace {

constexpr const char* kTextLineDrawSource = "EXPORT/PDF/LINE";
// A macro and not a function, so that __LINE__ records the place that reports the error; it is
// undefined again at the end.
#define LineError(code) SetErrorStatus((code), kTextLineDrawSource, __LINE__)
// The colour of a run that has none yet.
constexpr uint32_t kNoRunColour = 0xFFFFFFFFu;

// The first character's flags stand for the whole word; a word without characters gives 0, the
// plain position. Words flagged kWordFlagPositionTypes are split by character in LinePass instead.
int16_t FirstCharFlags(kwWord* word) {
  for (kwDocObj* c = word->Children().First(); c; c = c->GetNext())
    if (c->GetType() == kDocTypeChar) return c->GetFlags();
  return 0;
}

// Words that pass the first test are drawn as an image by LinePass; words that pass only the
// second are left out of the line, in both passes, so they take neither width nor run index.
// Either kind makes IsSimpleLine refuse the line.
bool IsSuspect(kwWord* word) { return word->IsShownAsImage(nullptr); }
bool IsSuspectWithoutBox(kwWord* word) { return word->IsShownAsImageWithoutImageRect(nullptr); }

// The run's state at the start of a line's pass.
void StartPass(PDFPageDrawing& d, kwDocTextLine* line) {
  d.runIndex = 0;
  d.x = DevX(d, line->GetRect().left);
  d.baseline = static_cast<int16_t>(DevY(d, line->GetBaseline()));
  d.ResetRun();
  d.colour = kNoRunColour;  // none yet
  kwDocObj* first = line->Children().First();
  d.underline = first && (first->GetFlags() & kWordFlagUnderlined) ? 1 : 0;
}

// The open run measured or drawn, then the next one begun at x on the
// line's baseline (a run's position moved it).
Status EndRun(PDFPageDrawing& d, kwDocTextLine* line, bool measuring) {
  if (d.textLength == 0) return kStatusOk;
  Status s = DrawRun(d);
  if (s != kStatusOk) return s;
  // While drawing, widths[] holds the fitted width, so the next run begins where this one was
  // meant to end, whatever width the text really took. While measuring, x stays at the line's left
  // edge because nothing is placed.
  if (!measuring) d.x += d.widths[d.runIndex];
  ++d.runIndex;
  d.ResetRun();
  d.colour = kNoRunColour;
  d.baseline = static_cast<int16_t>(DevY(d, line->GetBaseline()));
  return kStatusOk;
}

// The colour under a suspect word: the first colour rectangle of the
// picture layer that overlaps it, else the line's colour (white for none).
uint32_t BackgroundOf(PDFPageDrawing& d, kwWord* word, kwDocTextLine* line) {
  const kwRect& w = word->GetRect();
  if (kwPageLayer* layer = d.page ? d.page->GetLayer(1) : nullptr)
    for (kwDocObj* o = layer->Children().First(); o; o = o->GetNext()) {
      if (o->GetType() != kDocTypeColorRect) continue;
      const kwRect& r = o->GetRect();
      // The comparisons are strict, so rectangles that merely share an edge do not count: a colour
      // rectangle ending at 100 does not colour a word starting at 100.
      if (r.left < w.right && w.left < r.right && r.top < w.bottom && w.top < r.bottom)
        return static_cast<uint32_t>(o->GetColor()) & 0xFFFFFF;
    }
  return line->GetColor() == kDocNoColor ? 0xFFFFFFu : static_cast<uint32_t>(line->GetColor()) & 0xFFFFFF;
}

void PutColour(BitmapPalette& palette, int32_t entry, uint32_t colour) {
  palette.rgb[entry][0] = static_cast<uint8_t>(dc::Red(colour));
  palette.rgb[entry][1] = static_cast<uint8_t>(dc::Green(colour));
  palette.rgb[entry][2] = static_cast<uint8_t>(dc::Blue(colour));
}

// The word cut from the page image as a 1-bit picture in its own colours
// over the background, drawn into the run's place.
Status DrawWordImage(PDFPageDrawing& d, BitmapHandle image, kwWord* word, kwDocTextLine* line,
                     const kwRect& destination) {
  kwBitmapInfo info;
  Status s = BGetInfo(image, &info);
  if (s != kStatusOk) return LineError(s);
  // The window limits BDuplicate to the word's rectangle, so only that part of the page is copied.
  // The previous window is kept in whole.
  kwRect window = word->GetImageRect();
  kwRect whole = info.rect;
  BitmapHandle cut = 0;
  s = BSetWindow(image, &window, true, false);
  if (s == kStatusOk) s = BDuplicate(image, &cut);
  // Put back before the status is looked at, so that a failed copy does not leave the page image
  // narrowed to this word for the words that follow.
  BSetWindow(image, &whole, true, false);
  if (s != kStatusOk) return LineError(s);
  // The two-colour palette below needs a 1-bit picture, so a deeper cut is converted first. The
  // deeper one is freed whether or not the conversion worked; from here on cut is the only bitmap
  // to free.
  if (info.depth != 1) {
    BitmapHandle bilevel = 0;
    s = BToBilevel(cut, &bilevel);
    BFree(cut);
    if (s != kStatusOk) return LineError(s);
    cut = bilevel;
  }
  const kwRect& source = word->GetImageRect();
  // Gives the cut the word's page coordinates, so that the same source rectangle addresses it in
  // BDraw.
  s = BSetOrigin(cut, source.left, source.top);
  if (s == kStatusOk) {
    BitmapPalette palette;
    if (const BitmapPalette* p = BGetPalette(cut)) palette = *p;
    palette.count = 2;
    // Ink takes the word's colour, paper the background's, whichever entry is which.
    const bool blackZero = BIsBlackZero(cut);
    PutColour(palette, blackZero ? 1 : 0, BackgroundOf(d, word, line));
    PutColour(palette, blackZero ? 0 : 1, static_cast<uint32_t>(word->GetColor()) & 0xFFFFFF);
    s = BSetPalette(cut, palette);
  }
  if (s == kStatusOk) s = BDraw(cut, 0, d.exporter.Context(), source, destination);
  BFree(cut);
  return s == kStatusOk ? kStatusOk : LineError(s);
}

Status DrawSuspectWord(PDFPageDrawing& d, kwWord* word, kwDocTextLine* line) {
  // SelectPage comes first because the resolutions read next belong to the page image it selects.
  // They convert the word's pixel rectangle to device units: a top of 300 at 300 dpi becomes 600
  // on a 600 dpi device.
  BitmapHandle image = d.exporter.SelectPage(word);
  const int32_t xRes = d.exporter.GetXResolution(), yRes = d.exporter.GetYResolution();
  if (image <= 0 || xRes <= 0 || yRes <= 0) return LineError(kStatusWrongObject);
  // The measured width was scaled into the line's: it is no longer negative.
  const int32_t width = d.widths[d.runIndex] < 0 ? -d.widths[d.runIndex] : d.widths[d.runIndex];
  const kwRect& source = word->GetImageRect();
  const kwRect destination(static_cast<int16_t>(source.top * d.deviceYRes / yRes),
                           static_cast<int16_t>(source.bottom * d.deviceYRes / yRes), static_cast<int16_t>(d.x),
                           static_cast<int16_t>(d.x + width));
  Status s = DrawWordImage(d, image, word, line, destination);
  if (s != kStatusOk) return s;
  // The word's text hidden behind its image, as wide as the image.
  d.ResetRun();
  d.runFont = word->GetFontId(true);
  d.colour = static_cast<uint32_t>(word->GetColor());
  const char* text = word->GetText();
  s = d.Append(text ? text : "", text ? static_cast<int32_t>(std::strlen(text)) : 0);
  if (s != kStatusOk || d.textLength == 0) return s;
  // The text is output twice. The first call, with scale -1, only measures the natural width w;
  // the second draws with the font narrowed or widened by width / w. A natural width of 200 behind
  // an image 150 wide gives 0.75. An empty text has already returned, with just the image drawn.
  int32_t w = 0, at = d.x;
  s = SetUpRunFont(d);
  if (s == kStatusOk) s = OutputRun(d, &w, &at, 0, -1.0f);
  if (s != kStatusOk) return s;
  s = SendHiddenTextSwitch(d.exporter.Context(), 0);
  if (s != kStatusOk) return s;
  at = d.x;
  int32_t drawn = 0;
  // With a target of 0 the room left over is not positive, so OutputRun adds no spacing and the
  // width comes from the font scale alone.
  s = OutputRun(d, &drawn, &at, 0, width != 0 && w != 0 ? static_cast<float>(width) / static_cast<float>(w) : 1.0f);
  // Sent even when the text failed, or the text after it would stay hidden. The text's own error
  // takes precedence over the switch's.
  Status off = SendHiddenTextSwitch(d.exporter.Context(), 1);
  return s != kStatusOk ? s : off;
}

// One pass over the line's children: runs measured (measuring) or drawn.
Status LinePass(PDFPageDrawing& d, kwDocTextLine* line, bool measuring) {
  StartPass(d, line);
  for (kwDocObj* o = line->Children().First(); o; o = o->GetNext()) {
    Status s = kStatusOk;
    if (o->GetType() == kDocTypeSpace) {
      const bool under = (o->GetFlags() & kWordFlagUnderlined) != 0;
      // A space without a colour of its own takes the run's.
      const uint32_t colour = o->GetColor() == kDocNoColor ? d.colour : static_cast<uint32_t>(o->GetColor());
      if (d.textLength > 0 && (under != (d.underline != 0) || colour != d.colour)) s = EndRun(d, line, measuring);
      if (s != kStatusOk) return s;
      // Tests the length again because EndRun may just have emptied the run. The local colour can
      // then still hold the old run's colour, so a space without a colour goes back to
      // kNoRunColour and leaves the choice to the next word.
      if (d.textLength == 0) {
        d.underline = under ? 1 : 0;
        d.colour = o->GetColor() == kDocNoColor ? kNoRunColour : colour;
      }
      s = d.Append(" ", 1);
      ++d.spaceCount;
    } else if (o->GetType() == kDocTypeWord) {
      auto* word = static_cast<kwWord*>(o);
      if (IsSuspect(word)) {
        // Text gathered so far has to be closed first, so that the image gets a run index and an x
        // position of its own.
        s = EndRun(d, line, measuring);
        if (s != kStatusOk) return s;
        Status w = d.EnsureWidths(d.runIndex + 1);
        if (w != kStatusOk) return w;
        // The image width is converted from page pixels to device units: 150 pixels at 300 dpi are
        // 300 units at 600 dpi. It is stored negated to mark an image among the text runs, and
        // added to the total here because DrawRun, which adds the text widths, is not called for
        // it. An unknown resolution counts as width 0.
        if (measuring) {
          const kwRect& r = word->GetImageRect();
          d.exporter.SelectPage(word);
          const int32_t xRes = d.exporter.GetXResolution();
          const int32_t width = xRes > 0 ? (r.right - r.left) * d.deviceXRes / xRes : 0;
          d.widths[d.runIndex] = static_cast<int16_t>(-width);
          d.measuredTotal += width;
        } else {
          s = DrawSuspectWord(d, word, line);
          if (s != kStatusOk) return s;
          d.x += d.widths[d.runIndex];
        }
        ++d.runIndex;
        d.ResetRun();
        d.colour = kNoRunColour;
        continue;
      }
      if (IsSuspectWithoutBox(word)) continue;
      const int16_t font = word->GetFontId(true);
      const uint32_t colour = static_cast<uint32_t>(word->GetColor());
      const bool under = (word->GetFlags() & kWordFlagUnderlined) != 0;
      const bool ownPositions = (word->GetFlags() & kWordFlagPositionTypes) != 0;
      const int16_t position = FirstCharFlags(word);
      // A run of spaces without a colour takes the word's.
      if (d.textLength > 0 && d.colour == kNoRunColour && under == (d.underline != 0)) {
        d.colour = colour;
        d.runFont = font;
        // The value -100 tells SetUpRunFont that the font must be looked up again; without it the
        // run would keep the settings of the font set up before.
        d.fontSetUp = -100;
        if (!ownPositions) d.positionFlags = position;
      }
      // A word that carries its own positions is not compared by position here, since its
      // characters are checked one by one below.
      if (d.textLength > 0 && (font != d.runFont || colour != d.colour || under != (d.underline != 0) ||
                               (!ownPositions && position != d.positionFlags)))
        s = EndRun(d, line, measuring);
      if (s != kStatusOk) return s;
      if (d.textLength == 0) {
        d.runFont = font;
        d.colour = colour;
        d.underline = under ? 1 : 0;
        d.fontSetUp = -100;
        if (!ownPositions) d.positionFlags = position;
      }
      if (!ownPositions) {
        const char* text = word->GetText();
        s = d.Append(text ? text : "", text ? static_cast<int32_t>(std::strlen(text)) : 0);
      } else {
        // Splits the word wherever the position flags change: an "H2O" whose 2 is a subscript
        // becomes the three runs "H", "2" and "O", each with its own height and baseline. After a
        // split the run's font, colour and underline must be set again, because EndRun cleared
        // them.
        for (kwDocObj* c = word->Children().First(); c && s == kStatusOk; c = c->GetNext()) {
          if (c->GetType() != kDocTypeChar) continue;
          if (d.textLength > 0 && c->GetFlags() != d.positionFlags) s = EndRun(d, line, measuring);
          if (s != kStatusOk) break;
          if (d.textLength == 0) {
            d.runFont = font;
            d.colour = colour;
            d.underline = under ? 1 : 0;
            d.positionFlags = c->GetFlags();
            d.fontSetUp = -100;
          }
          const char code = static_cast<char>(static_cast<kwChar*>(c)->GetCode());
          s = d.Append(&code, 1);
        }
      }
    }
    if (s != kStatusOk) return s;
  }
  // The last run has no following change to close it; an empty one takes no index.
  return EndRun(d, line, measuring);
}

}  // namespace

// Besides testing the line, this gathers its text and space count in d, and DrawSimpleLine draws
// just that, so nothing may touch the run between the two calls. On false the text may be partly
// gathered; DrawFormattedLine starts over through StartPass.
bool IsSimpleLine(PDFPageDrawing& d, kwDocTextLine* line) {
  d.runIndex = 0;
  d.fontSetUp = -100;
  d.runFont = -1;
  d.textLength = 0;
  d.spaceCount = 0;
  bool first = true;
  uint32_t lineColour = 0;
  int16_t lineFont = -1;
  for (kwDocObj* o = line->Children().First(); o; o = o->GetNext()) {
    if (o->GetType() == kDocTypeWord) {
      auto* word = static_cast<kwWord*>(o);
      const int16_t font = word->GetFontId(true);
      if (first) {
        lineFont = font;
        lineColour = static_cast<uint32_t>(word->GetColor());
        d.runFont = font;
        first = false;
      }
      d.positionFlags = FirstCharFlags(word);
      if (IsSuspect(word) || IsSuspectWithoutBox(word) ||
          (word->GetFlags() & (kWordFlagPositionTypes | kWordFlagUnderlined)) || font != lineFont ||
          static_cast<uint32_t>(word->GetColor()) != lineColour)
        return false;
      const char* text = word->GetText();
      if (d.Append(text ? text : "", text ? static_cast<int32_t>(std::strlen(text)) : 0) != kStatusOk) return false;
    } else if (o->GetType() == kDocTypeSpace) {
      if (d.Append(" ", 1) != kStatusOk) return false;
      ++d.spaceCount;
    }
  }
  return true;
}

Status DrawSimpleLine(PDFPageDrawing& d, kwDocTextLine* line) {
  if (d.textLength == 0) return kStatusOk;
  d.justify = MeasureWordGaps(line) ? 1 : 0;
  // The line's rectangle is in 1/1200 of an inch: a width of 2400 at 300 dpi gives 600 device
  // units.
  const int32_t w = (line->GetRect().right - line->GetRect().left) * d.deviceXRes / 1200;
  kwDocObj* first = line->Children().First();
  d.colour = first ? static_cast<uint32_t>(first->GetColor()) : 0;
  d.fontSetUp = -100;
  d.baseline = static_cast<int16_t>(DevY(d, line->GetBaseline()));
  d.x = DevX(d, line->GetRect().left);
  d.runIndex = 0;
  d.measuredTotal = 0;
  Status s = d.EnsureWidths(1);
  if (s != kStatusOk) return s;
  d.widths[0] = 0;
  // The scale -1 makes DrawRun measure and store the natural width; the second DrawRun call below
  // is the one that draws.
  d.scale = -1.0f;
  s = DrawRun(d);
  if (s != kStatusOk) return s;
  // Text too wide gets a narrower font: 800 measured for 600 available gives 0.75. Text too
  // narrow, say 500 for 600, keeps scale 1, and OutputRun spreads the missing 100 over spaces and
  // characters.
  d.scale = d.measuredTotal == 0 ? 1.0f : std::fabs(static_cast<float>(w) / static_cast<float>(d.measuredTotal));
  if (d.scale > 1.0f) d.scale = 1.0f;
  d.widths[0] = static_cast<int16_t>(w);
  // The font must be set up again because its height may differ between measuring and drawing, as
  // SetUpRunFont shrinks it only for drawing.
  d.fontSetUp = -100;
  s = DrawRun(d);
  d.ResetRun();
  return s;
}

Status DrawFormattedLine(PDFPageDrawing& d, kwDocTextLine* line) {
  // A first allowance only: a word split by character can need more runs than this, so DrawRun and
  // the suspect branch ask again for the index they use.
  Status s = d.EnsureWidths(2 * (line->Children().Count() + 1));
  if (s != kStatusOk) return s;
  d.justify = MeasureWordGaps(line) ? 1 : 0;
  d.measuredTotal = 0;
  d.scale = -1.0f;
  s = LinePass(d, line, true);
  if (s != kStatusOk) return s;
  const int32_t count = d.runIndex;
  int32_t suspect = 0;
  for (int32_t i = 0; i < count; ++i)
    if (d.widths[i] < 0) suspect -= d.widths[i];
  // Copied now, because DrawRun goes on adding to measuredTotal during the drawing pass.
  const int32_t total = d.measuredTotal;
  const int32_t w = (line->GetRect().right - line->GetRect().left) * d.deviceXRes / 1200;
  float scale = 1.0f, factor = 1.0f;
  if (total != 0) {
    scale = std::fabs(static_cast<float>(w) / static_cast<float>(total));
    // A line that is too wide shrinks text and images alike: 800 into 600 gives 0.75 for both. In
    // a line that is too narrow the images keep their size and the text takes all the room: for
    // 1000 available, 800 measured and 200 of it images, the factor is (1000 - 200) / (800 - 200)
    // = 1.33, so 600 of text becomes 800. With images alone there is no text to widen, and the
    // division by zero is avoided.
    if (static_cast<float>(w) / static_cast<float>(total) <= 1.0f) factor = scale;
    else if (total == suspect) factor = 1.0f;
    else factor = static_cast<float>(w - suspect) / static_cast<float>(total - suspect);
  }
  const float narrow = scale < 1.0f ? scale : 1.0f;
  // Afterwards no width is negative any more, which the drawing pass relies on when it moves x.
  // Fractions are cut off, so a run may end up to one unit short.
  for (int32_t i = 0; i < count; ++i) {
    if (d.widths[i] > 0) d.widths[i] = static_cast<int16_t>(d.widths[i] * factor);
    else if (d.widths[i] < 0) d.widths[i] = static_cast<int16_t>(-d.widths[i] * narrow);
  }
  // Held to at most 1, so fonts are narrowed but not widened; wider targets are reached by
  // spacing. It cannot be taken for the measuring mark -1, since scale comes from fabs.
  d.scale = narrow;
  s = LinePass(d, line, false);
  d.ResetRun();
  return s;
}

// Serves both passes. With scale -1 the run is measured and its width stored; otherwise
// widths[runIndex] is the target to fill. The font must be set up before the position is applied,
// because the setup restores the full height that AdjustForPosition then reduces. The caller moves
// d.x, as OutputRun only gets a copy.
Status DrawRun(PDFPageDrawing& d) {
  Status s = SetUpRunFont(d);
  if (s != kStatusOk) return s;
  AdjustForPosition(d);
  s = d.EnsureWidths(d.runIndex + 1);
  if (s != kStatusOk) return s;
  int32_t width = d.widths[d.runIndex];
  int32_t x = d.x;
  s = OutputRun(d, &width, &x, d.widths[d.runIndex], d.scale);
  if (s != kStatusOk) return s;
  if (d.scale == -1.0f) d.widths[d.runIndex] = static_cast<int16_t>(width);
  d.measuredTotal += d.widths[d.runIndex];
  return kStatusOk;
}

Status SetUpRunFont(PDFPageDrawing& d) {
  if (d.fontSetUp != -100) return kStatusOk;
  d.fontSetUp = d.runFont;
  kwFontTable& table = JobFontTable();
  kwFontRecord* font = table.GetFont(d.runFont);
  if (!font || table.GetLogFont(d.runFont, &d.logFont, false) != kStatusOk) return LineError(kStatusWrongObject);
  d.pointSize = font->pointSize;
  // The height is kept negative, and OutputRun counts on that sign for the underline's thickness.
  // A size of 10 with pointsY 2.5 gives -25.
  d.logFont.height = static_cast<int32_t>(-(d.pointSize * d.pointsY));
  // The shrink to nine tenths is left out while measuring; a forced height replaces either result.
  if (d.exporter.ImageWithText() && d.scale != -1.0f) d.logFont.height = static_cast<int32_t>(d.logFont.height * 0.9);
  if (d.forcedHeight != -1) d.logFont.height = d.forcedHeight;
  d.positionAdjusted = 0;
  d.logFont.underline = d.underline;
  return kStatusOk;
}

void AdjustForPosition(PDFPageDrawing& d) {
  // The flag keeps a second call from shrinking the same font setup again; SetUpRunFont clears it.
  // Flags of -1 mean that no position is known.
  if (d.positionFlags == -1 || d.positionAdjusted) return;
  d.positionAdjusted = 1;
  if (d.positionFlags & kCharFlagSmallCapital) d.logFont.height = static_cast<int32_t>(d.logFont.height * 0.75);
  // The reductions multiply: a small capital subscript goes from -100 to -75 to -33. Subscripts
  // sink by a fifth of the point size and superscripts rise by half of it: at 12 points and 600
  // dpi that is 20 and 50 units.
  if (d.positionFlags & kCharFlagSubscript) {
    d.logFont.height = static_cast<int32_t>(d.logFont.height * 0.45);
    d.baseline = static_cast<int16_t>(d.baseline + d.deviceYRes * d.pointSize / 360);
  }
  if (d.positionFlags & kCharFlagSuperscript) {
    d.logFont.height = static_cast<int32_t>(d.logFont.height * 0.45);
    d.baseline = static_cast<int16_t>(d.baseline - d.deviceYRes * d.pointSize / 144);
  }
}

// With scale -1 only the text's natural width is returned. Otherwise the text is drawn at x,
// fitted to target by font width and spacing, and width returns what it took, spacing included.
Status OutputRun(PDFPageDrawing& d, int32_t* width, int32_t* x, int32_t target, float scale) {
  dc::DeviceContext* dcx = d.exporter.Context();
  dc::LogFont request = d.logFont;
  const bool underline = request.underline != 0;
  // The underline is not left to the font but drawn below as a rule, so that it spans the spread
  // text in one piece.
  request.underline = 0;
  request.width = 0;
  dc::FontHandle font = 0;
  Status s = GetCachedFont(d, request, d.runFont, &font);
  if (s != kStatusOk) return s;
  const dc::FontHandle previous = dcx->SelectFont(font);
  if (scale != -1.0f) {
    dc::TextMetrics m;
    dcx->GetTextMetrics(&m);
    // The wanted width follows from the natural font's average, which is why that font is selected
    // first: an average of 10 at scale 0.75 asks for 7. Under a forced height an unscaled font
    // keeps width 0, its natural proportions.
    request.width = d.forcedHeight != -1 && scale == 1.0f ? 0 : -static_cast<int32_t>(m.aveCharWidth * scale);
    // A negative width is the absolute one, as the font mapper takes it.
    if (request.width < 0) request.width = -request.width;
    s = GetCachedFont(d, request, d.runFont, &font);
    if (s != kStatusOk) {
      dcx->SelectFont(previous);
      return s;
    }
    dcx->SelectFont(font);
  }
  const std::string text(d.text ? d.text : "", static_cast<size_t>(d.textLength));
  dc::Size extent;
  dcx->GetTextExtentPoint(text, &extent);
  *width = extent.cx;
  if (scale != -1.0f) {
    const dc::Colour oldColour = dcx->SetTextColor(d.colour & 0xFFFFFF);
    const int32_t oldMode = dcx->SetBkMode(dc::kTransparent);
    dc::Size space;
    dcx->GetTextExtentPoint(" ", &space);
    const int32_t extra = target - *width;
    const int32_t spaces = d.spaceCount;
    // Spaces may grow by up to 1.1 times their own width before characters are spread too. With
    // 100 to fill, two spaces of width 10 take 22; the other 78 over the 10 gaps of 11 characters
    // give 7 each, and the remainder of 8 goes to the spaces: 30 + 70 = 100. If justify is 0, the
    // spaces take everything.
    int32_t c = static_cast<int32_t>(spaces * space.cx * 1.1);
    const int32_t length = d.textLength;
    if (length >= 2 && d.justify && c < extra) {
      const int32_t perChar = (extra - c) / (length - 1);
      c += (extra - c) % (length - 1);
      if (c >= 0 && spaces >= 1) dcx->SetTextJustification(c, spaces);
      dcx->SetTextCharacterExtra(perChar);
    } else {
      if (extra >= 0 && spaces >= 1) dcx->SetTextJustification(extra, spaces);
      dcx->SetTextCharacterExtra(0);
    }
    dcx->SetTextAlign(d.centred ? dc::kTaBaseline | dc::kTaCenter : dc::kTaBaseline);
    const bool written = dcx->TextOut(*x, d.baseline, text);
    // Measured again while the spacing is still in force, so that the underline gets the spread
    // width; the resets after it keep the spacing out of later measurements.
    dcx->GetTextExtentPoint(text, &extent);
    *width = extent.cx;
    dcx->SetTextJustification(0, 0);
    dcx->SetTextCharacterExtra(0);
    if (!written) s = LineError(kStatusPrintFailed);
    if (s == kStatusOk && underline) {
      // The rule is a sixteenth of the font height thick, at least 1, and starts that far below
      // the baseline: a height of -160 puts it from 10 to 20 units below.
      int32_t t = -d.logFont.height / 16;
      if (t < 1) t = 1;
      const dc::Rect r{*x, d.baseline + t, *x + *width, d.baseline + 2 * t};
      s = DrawRule(d, nullptr, &r, d.colour);
    }
    *x += target;
    dcx->SetBkMode(oldMode);
    dcx->SetTextColor(oldColour);
  }
  dcx->SelectFont(previous);
  return s;
}

Status GetCachedFont(PDFPageDrawing& d, const dc::LogFont& font, int32_t fontIndex, dc::FontHandle* out) {
  *out = 0;
  char key[160];
  // The table index is part of the key so that fonts differing only in something not listed here
  // are kept apart.
  std::snprintf(key, sizeof key, ":%s:%d:%d%d:%d:%d:", font.face.c_str(), font.underline, font.italic,
                static_cast<int>(font.height), static_cast<int>(font.width), static_cast<int>(fontIndex));
  for (kwKeyedNode* n = d.fontCache.GetHead(); n; n = n->GetNext()) {
    if (std::strcmp(n->GetName(), key) != 0) continue;
    // Moving a hit to the head keeps the list in order of last use, so the tail is the font to
    // drop when the cache is full. The node is taken out without being freed, as it goes straight
    // back in.
    d.fontCache.Remove(n, false);
    d.fontCache.AddHeadNode(n);
    *out = static_cast<dc::FontHandle>(n->GetKey());
    return kStatusOk;
  }
  dc::DeviceContext* dcx = d.exporter.Context();
  if (d.fontCache.GetCount() >= kRunFontCacheSize) {
    kwKeyedNode* last = d.fontCache.GetTail();
    dcx->DeleteFont(static_cast<dc::FontHandle>(last->GetKey()));
    d.fontCache.Remove(last, true);
  }
  const dc::FontHandle made = dcx->CreateFontIndirect(font);
  // The mapper may answer with another face. Such a font is deleted and the missing face's name
  // given to the error message, since measuring with a substitute would spoil the fit.
  if (!made || !FontGivesFace(dcx, made, font.face.c_str())) {
    if (made) dcx->DeleteFont(made);
    SetErrorMessageArgs(font.face.c_str(), nullptr, nullptr);
    return LineError(kStatusFaceMissing);
  }
  if (!d.fontCache.AddHead(made, key, nullptr)) {
    dcx->DeleteFont(made);
    return LineError(kStatusNoMemory);
  }
  *out = made;
  return kStatusOk;
}

void FreeFontCache(PDFPageDrawing& d) {
  dc::DeviceContext* dcx = d.exporter.Context();
  // Handles are deleted before the nodes that hold them. Without a context just the list is
  // emptied.
  for (kwKeyedNode* n = d.fontCache.GetHead(); n; n = n->GetNext())
    if (dcx) dcx->DeleteFont(static_cast<dc::FontHandle>(n->GetKey()));
  d.fontCache.FreeAll();
  d.fontCache = kwKeyedList();
}

#undef LineError
