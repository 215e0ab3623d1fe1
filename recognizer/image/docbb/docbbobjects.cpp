// The document classes built from blackboard objects: their making.
#include <cstring>

#include "recognizer/framework/graphics.h"
#include "recognizer/framework/object.h"
#include "recognizer/framework/page.h"
#include "recognizer/framework/rectset.h"
#include "recognizer/framework/word.h"
#include "recognizer/framework/wrap16.h"
#include "recognizer/image/docbb/docbb.h"
#include "recognizer/layout/structure/objects/region.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/recog/core/wordresult.h"

namespace {

// Pixels of the page object in document units.
int16_t ToUnits(int32_t pixels, int16_t resolution) {
  // The product is formed in 64 bits, so a large pixel count cannot overflow before the division,
  // which cuts off any fraction. The resolution must not be zero; the kwPageBB constructor tests
  // that before it calls this. 850 pixels at 100 become 850 * 1200 / 100 = 10200 units.
  return Wrap16(static_cast<int32_t>(static_cast<int64_t>(pixels) * 1200 / resolution));
}

// A colour rectangle of the colour, its rect empty, in layer 1 of the page
// being built; one the layer refuses is left out.
void AddBackgroundRect(kwDocObjParent* maker, uint32_t colour) {
  kwDocObj* made = nullptr;
  // A failure here ends the matter quietly: the function returns nothing, so the status the
  // calling constructor reports does not change because of it.
  if (maker->CreateChildOfType(kDocTypeColorRect, &made) != kStatusOk) return;
  made->CopyRect(kwRect());
  static_cast<kwColorRect*>(made)->SetColor(nullptr, static_cast<int32_t>(colour));
  kwDocBB* doc = DocBBGlobals().doc;
  // With no document in the context the rectangle takes the same way out as one the layer refuses,
  // with kStatusWrongObject as the reason.
  Status st = doc ? doc->AttachToParent(made) : RecordError(kStatusWrongObject);
  if (st != kStatusOk) DiscardDocObj(made, st);
}

// Character flags of a position type.
int16_t PositionFlags(int32_t type) {
  switch (type) {
    case kPositionSuperscript: return kCharFlagSuperscript;
    case kPositionSubscript: return kCharFlagSubscript;
    case kPositionSmallCapital: return kCharFlagSmallCapital;
    default: return 0;
  }
}

// One coordinate from the page object's resolution to the own image's, rounded.
int32_t Rescale(int32_t v, int32_t to, int32_t from) {
  // An unknown resolution on either side leaves the value as it is, which also keeps the division
  // below from meeting a zero.
  if (to <= 0 || from <= 0 || to == from) return v;
  // Rounds halves away from zero by working in doubled terms and giving the added half the sign of
  // v. With v = 5, to = 300 and from = 200: (3000 + 200) / 400 = 8 for the exact 7.5, and -5 gives
  // -8.
  const int64_t scaled = (2 * static_cast<int64_t>(v) * to + (v >= 0 ? from : -from)) / (2 * int64_t{from});
  return static_cast<int32_t>(scaled);
}

}  // namespace

// Reads the source resolution from the shared context, where the kwPageBB constructor puts it, so
// the page must be made before lines, words or picture zones call this. Vertical edges scale by
// the Y resolutions and horizontal ones by the X resolutions: from 200 to 300, an edge at 100
// moves to 150.
kwRect ToImagePixels(const kwRect& r) {
  const DocBBState& c = DocBBGlobals();
  const int32_t fromX = c.xResolution, fromY = c.yResolution;
  const int32_t toX = c.imageXResolution, toY = c.imageYResolution;
  if (toX <= 0 || toY <= 0 || (toX == fromX && toY == fromY)) return r;
  return kwRect(Wrap16(Rescale(r.top, toY, fromY)), Wrap16(Rescale(r.bottom, toY, fromY)),
                Wrap16(Rescale(r.left, toX, fromX)), Wrap16(Rescale(r.right, toX, fromX)));
}

// Must run before the frames, lines and words of the page are made: it leaves the page object and
// its resolutions in the shared context their constructors read. A constructor returns no value,
// so the outcome goes to ConstructionStatus().
kwPageBB::kwPageBB(kwPageBBO* page) : kwPage(nullptr) {
  CountObjectCreated(kCountPageBB);
  // The texts of the page's image file that could not be had.
  Status st = TakeConstructionStatus();
  DocBBState& context = DocBBGlobals();
  context.page = page;
  SetTransform(page->Transform());
  int16_t x = page->XResolution(), y = page->YResolution();
  // These are the page object's own resolutions, not the image's. ToImagePixels scales from them
  // and kwWordBB turns its descent into units with them.
  context.xResolution = x;
  context.yResolution = y;
  // The page's resolution is its own image's: the one its pixels are read at.
  if (context.imageXResolution > 0 && context.imageYResolution > 0)
    SetResolution(context.imageXResolution, context.imageYResolution);
  else
    SetResolution(x, y);
  // Zero resolutions must be caught here, since ToUnits divides by them just below. An earlier
  // error is kept rather than replaced.
  if (st == kStatusOk && (x == 0 || y == 0)) st = RecordError(kStatusWrongObject);
  if (st == kStatusOk) {
    const kwRect& r = page->Position();
    // The position is in pixels of the page object, so it is converted with x and y and not with
    // the image resolution that may have been set above. A bottom edge of 2200 at 200 becomes
    // 13200.
    rect_ = kwRect(ToUnits(r.top, y), ToUnits(r.bottom, y), ToUnits(r.left, x), ToUnits(r.right, x));
    color_ = page->GetBackgroundColor();
    st = MakeLayers();
  }
  ConstructionStatus() = st;
}

kwPageBB::~kwPageBB() { CountObjectDestroyed(kCountPageBB); }

// Needs both the document and the page in the context; without them the frame keeps its initial
// rect and colour and reports kStatusWrongObject.
kwTxtFrameBB::kwTxtFrameBB(kwRegion* region) : kwTxtFrame(nullptr) {
  CountObjectCreated(kCountTxtFrameBB);
  const DocBBState& context = DocBBGlobals();
  Status st = kStatusOk;
  if (!context.doc || !context.page) {
    st = RecordError(kStatusWrongObject);
  } else {
    color_ = static_cast<int32_t>(region->GetBackgroundColor());
    // A background rectangle is made just where the region's colour differs from the page's, as
    // the page fill already shows the same colour elsewhere.
    if (region->GetBackgroundColor() != static_cast<uint32_t>(context.page->GetBackgroundColor()))
      AddBackgroundRect(this, region->GetBackgroundColor());
    rect_ = region->GetLocationRect();
  }
  ConstructionStatus() = st;
}

kwTxtFrameBB::~kwTxtFrameBB() { CountObjectDestroyed(kCountTxtFrameBB); }

// Relies on the document's current frame being the one this line belongs to, because the line's
// colour is compared with that frame's. No document and no current frame fail alike.
kwTxtLineBB::kwTxtLineBB(kwTextLine* line) : kwDocTextLine(nullptr) {
  CountObjectCreated(kCountTxtLineBB);
  const DocBBState& context = DocBBGlobals();
  kwTxtFrame* frame = context.doc ? context.doc->GetCurrentFrame() : nullptr;
  Status st = kStatusOk;
  if (!frame) {
    st = RecordError(kStatusWrongObject);
  } else {
    // Two rects are kept: the image rect comes from the pixel position and is rescaled to the
    // image, while the document rect comes from the location rect and is taken without conversion.
    SetImageRect(ToImagePixels(line->Position()));
    // The width follows the rect.
    if (!line->GetLocationRect().SameEdges(rect_)) SetRect(nullptr, line->GetLocationRect());
    SetBaseline(line->GetBaselineUnits());
    color_ = static_cast<int32_t>(line->GetBackgroundColor());
    if (line->GetBackgroundColor() != static_cast<uint32_t>(frame->GetColor()))
      AddBackgroundRect(this, line->GetBackgroundColor());
  }
  ConstructionStatus() = st;
}

kwTxtLineBB::~kwTxtLineBB() { CountObjectDestroyed(kCountTxtLineBB); }

// Builds the word from its first KS entry: confidence, flags, then one character object for each
// byte of the text. A word without a usable result is still a valid object, but without
// characters.
kwWordBB::kwWordBB(KW_WORD* word) : kwWord(nullptr) {
  CountObjectCreated(kCountWordBB);
  const DocBBState& context = DocBBGlobals();
  Status st = kStatusOk;
  // The Y resolution is the divisor for the descent below, so a zero must stop the work here.
  if (!::FindAncestorOfType(word, BBO_TEXT_LINE) || context.yResolution == 0) {
    ConstructionStatus() = RecordError(kStatusWrongObject);
    return;
  }
  SetImageRect(ToImagePixels(word->Position()));
  rect_ = word->extent;
  // The distance from the baseline to the bottom edge, in pixels, becomes the descent in units: 6
  // pixels at 300 give 6 * 1200 / 300 = 24.
  int32_t below = static_cast<int32_t>(word->Position().bottom) - word->GetBaseline();
  SetDescent(Wrap16(below * 1200 / context.yResolution));
  color_ = word->GetForegroundColor();
  SetFontIndex(word->scannedFontID);
  // The cast gives null both when there is no entry and when the entry is of another class. Either
  // way the word is marked suspect with confidence 0 and the status stays good.
  auto* result = dynamic_cast<kwWordResult*>(word->FirstKSEntry());
  if (!result) {
    flags_ = static_cast<int16_t>(flags_ | kWordFlagSuspect);
    SetConfidence(0);
    ConstructionStatus() = st;
    return;
  }
  SetConfidence(ClampConfidence(result->WeightedConfidence()));
  const char* text = result->GetString().GetText();
  size_t length = std::strlen(text);
  // A single character that does not spell as a word is not held against it; the mark needs at
  // least two.
  if (!result->GetWordSpells() && length > 1) flags_ = static_cast<int16_t>(flags_ | kWordFlagSuspect);
  bool positions = result->HasPositionTypes();
  if (positions) flags_ = static_cast<int16_t>(flags_ | kWordFlagPositionTypes);
  const int32_t* types = positions ? result->GetPositionTypes() : nullptr;
  int16_t typeCount = result->GetPositionTypeCount();
  for (size_t i = 0; i < length; ++i) {
    kwCharBB* c = new kwCharBB(this, static_cast<uint8_t>(text[i]));
    if (!c) {
      st = RecordError(kStatusNoMemory);
      break;
    }
    // The type list may be shorter than the text; characters past its end keep the flags they were
    // made with.
    if (types && i < static_cast<size_t>(typeCount)) c->SetFlags(PositionFlags(types[i]));
    // The word owns a character only once AppendChild has taken it, so a refused one is deleted
    // here. Those appended before it stay in the word.
    if (!AppendChild(c)) {
      delete c;
      st = RecordError(kStatusLimit);
      break;
    }
  }
  ConstructionStatus() = st;
}

kwWordBB::~kwWordBB() { CountObjectDestroyed(kCountWordBB); }

// Naming the word as parent does not put the character among its children; the caller does that
// with AppendChild.
kwCharBB::kwCharBB(kwDocObjParent* word, uint8_t code) : kwChar(word) {
  CountObjectCreated(kCountCharBB);
  SetCode(code);
}

kwCharBB::~kwCharBB() { CountObjectDestroyed(kCountCharBB); }

// The ends, width and extent are copied without conversion, and the colour is read from the line's
// user data.
kwGraphicLineBB::kwGraphicLineBB(kwGrLine* line) : kwGraphicLine(nullptr) {
  CountObjectCreated(kCountGraphicLineBB);
  SetEndPoints(line->GetStart(), line->GetEnd());
  SetThickness(line->GetWidth());
  rect_ = line->extent;
  color_ = line->GetUserData();
  ConstructionStatus() = kStatusOk;
}

kwGraphicLineBB::~kwGraphicLineBB() { CountObjectDestroyed(kCountGraphicLineBB); }

// Makes one picture child for each rectangle of the region's area. A region without an area gives
// a zone with no pictures and a good status.
kwImageZoneBB::kwImageZoneBB(kwRegion* region) : kwImageZone(nullptr) {
  CountObjectCreated(kCountImageZoneBB);
  Status st = kStatusOk;
  kwRectSet* area = region->GetArea();
  if (area) {
    int16_t n = area->GetCount();
    const kwRect* locations = region->GetLocationRects();
    int16_t known = region->GetLocationRectCount();
    for (int16_t i = 0; i < n && st == kStatusOk; ++i) {
      kwDocObj* made = nullptr;
      st = CreateChildOfType(kDocTypeImageRect, &made);
      if (st != kStatusOk) {
        // Whatever kept the picture from being made, the zone reports kStatusNoMemory.
        st = RecordError(kStatusNoMemory);
        break;
      }
      auto* picture = static_cast<kwImageRect*>(made);
      // A rectangle the layout gave no place to has an empty rect.
      picture->CopyRect(locations && i < known ? locations[i] : kwRect());
      if (const kwRect* pixels = area->GetAt(i)) picture->SetPictureRect(ToImagePixels(*pixels));
      if (!AppendChild(picture)) {
        delete picture;
        st = RecordError(kStatusLimit);
      }
    }
    // The zone gets its rect after its pictures are complete; a zone that failed midway keeps its
    // initial one.
    if (st == kStatusOk) rect_ = region->GetLocationRect();
  }
  ConstructionStatus() = st;
}

kwImageZoneBB::~kwImageZoneBB() { CountObjectDestroyed(kCountImageZoneBB); }

// The colour is carried in the block's data value, and the extent is used as it stands.
kwColorRectBB::kwColorRectBB(kwGrBlock* block) : kwColorRect(nullptr) {
  CountObjectCreated(kCountColorRectBB);
  color_ = block->GetData();
  rect_ = block->extent;
  ConstructionStatus() = kStatusOk;
}

kwColorRectBB::~kwColorRectBB() { CountObjectDestroyed(kCountColorRectBB); }
