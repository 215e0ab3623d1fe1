// Text frames, text lines, words, characters, spaces and line ends.
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/image/doctext.h"

#include "recognizer/framework/object.h"
#include "recognizer/framework/wrap16.h"
#include "recognizer/image/doc.h"
#include "recognizer/image/docpage.h"
#include "recognizer/image/docview.h"
#include "recognizer/image/mappedfile.h"

namespace {

// Halved toward zero, as C++ divides.
int32_t RoundedMiddle(int32_t a, int32_t b) { return (a + b + 1) / 2; }

// Reading order of frames and lines: this comes first when its middle lies
// above the other's top, or when the other's middle is at or below this top
// and this starts further left.
bool ReadsBefore(const kwRect& a, const kwRect& b) {
  // A frame from 0 to 10 has its middle at (0 + 10 + 1) / 2 = 5, so it comes before one whose top
  // is 6, wherever the two stand sideways.
  if (RoundedMiddle(a.top, a.bottom) < b.top) return true;
  // With this at 0 to 10 and the other at 2 to 12, the other's middle is 7, not above this top, so
  // the left edges decide. Equal left edges give false both ways.
  return RoundedMiddle(b.top, b.bottom) >= a.top && a.left < b.left;
}

// The view of the document the object belongs to, or none.
kwDocView* ViewOf(const kwDocObj* object) {
  const kwDoc* doc = static_cast<const kwDoc*>(object->FindAncestorOfType(kDocTypeDocument));
  return doc ? doc->GetView() : nullptr;
}

// Zero width or zero height is enough. The word methods use this to tell whether a word has an
// image area to show.
bool IsEmptyRect(const kwRect& r) { return r.left == r.right || r.top == r.bottom; }

}  // namespace

// ---- kwTxtFrame -------------------------------------------------------------

kwTxtFrame::kwTxtFrame(kwDocObjParent* parent) : kwDocObjParent(parent) {
  SetTypeCode(kDocTypeFrame);
  CountObjectCreated(kCountTxtFrame);
}

kwTxtFrame::~kwTxtFrame() { CountObjectDestroyed(kCountTxtFrame); }

bool kwTxtFrame::Precedes(const kwDocObj& other) const { return ReadsBefore(rect_, other.Rect()); }

// ---- kwDocTextLine ----------------------------------------------------------

kwDocTextLine::kwDocTextLine(kwDocObjParent* parent) : kwDocObjParent(parent) {
  SetTypeCode(kDocTypeLine);
  CountObjectCreated(kCountDocTextLine);
}

kwDocTextLine::~kwDocTextLine() { CountObjectDestroyed(kCountDocTextLine); }

bool kwDocTextLine::Precedes(const kwDocObj& other) const { return ReadsBefore(rect_, other.Rect()); }

Status kwDocTextLine::Read(kwDocReader& reader) {
  kwMappedFile& s = reader.stream;
  Status st = ReadInt16(s, &baseline_);
  if (st == kStatusOk) st = s.Read(&spacesMade_, 1, 1);
  if (st == kStatusOk) st = ReadInt16(s, &spaceWidth_);
  if (st == kStatusOk) st = imageRect_.ReadFrom(s);
  if (st == kStatusOk) st = ReadBaseAndChildren(reader);
  if (st != kStatusOk) return st;
  // The width is not in the record; it follows from the rect, which ReadBaseAndChildren has just
  // filled.
  width_ = Wrap16(static_cast<int32_t>(rect_.right) - rect_.left);
  // A line saved without its spaces gets them now, which needs the words already read. The
  // dominant font is worked out even when this fails, and the failure is still returned.
  if (!spacesMade_) st = MakeSpaces();
  SetDominantFont();
  return st;
}

Status kwDocTextLine::Write(kwDataStream& stream) {
  Status st = WriteInt16(stream, baseline_);
  if (st == kStatusOk) st = stream.Write(&spacesMade_, 1, 1);
  if (st == kStatusOk) st = WriteInt16(stream, spaceWidth_);
  if (st == kStatusOk) st = imageRect_.WriteTo(stream);
  if (st == kStatusOk) st = WriteBaseAndChildren(stream);
  return st;
}

Status kwDocTextLine::SetRect(kwDocView* view, const kwRect& rect) {
  Status st = kwDocObj::SetRect(view, rect);
  if (st == kStatusOk) width_ = Wrap16(static_cast<int32_t>(rect_.right) - rect_.left);
  return st;
}

kwDocObj* kwDocTextLine::FindMatching(const kwDocObj& other) {
  if (other.GetType() == kDocTypeLine) {
    const kwDocTextLine& line = static_cast<const kwDocTextLine&>(other);
    const kwRect& o = other.Rect();
    // Lines match on an equal baseline and a real overlap sideways. Edges that just touch do not
    // count: 10 to 50 against 50 to 80 fails because 50 < 50 is false.
    if (line.baseline_ == baseline_ && rect_.left < o.right && o.left < rect_.right) return this;
  }
  for (kwDocObj* c = children_.First(); c; c = c->GetNext())
    if (kwDocObj* m = c->FindMatching(other)) return m;
  return nullptr;
}

void kwDocTextLine::Relayout(kwDocView* view) {
  SetModified(true);
  // The mark is cleared first, so a run of changes invalidates the line once until it is laid out
  // again. The modified mark is set in either case.
  if (laidOut_) {
    laidOut_ = 0;
    Invalidate(view);
  }
}

void kwDocTextLine::RemoveChild(kwDocObj* child) {
  if (!child) return;
  kwDocView* view = ViewOf(this);
  bool removed = false;
  switch (child->GetType()) {
    case kDocTypeWord:
      if (child->GetParent() == this) {
        children_.RemoveAndDelete(child);
        removed = true;
      }
      break;
    case kDocTypeChar: {
      // A character is a grandchild of the line, so its word must be checked to belong to this
      // line before anything is removed.
      kwDocObjParent* word = child->GetParent();
      if (!word || word->GetType() != kDocTypeWord || word->GetParent() != this) break;
      word->RemoveChild(child);
      removed = true;
      // A word left without characters is removed as well; neighbouring spaces stay. Otherwise the
      // word counts as verified, and its selection is worked out again because the removed
      // character may have been part of it.
      if (!word->Children().First()) {
        children_.RemoveAndDelete(word);
      } else {
        static_cast<kwWord*>(word)->SetConfidence(100);
        static_cast<kwWord*>(word)->UpdateSelection(view);
      }
      break;
    }
    case kDocTypeSpace: {
      if (child->GetParent() != this) break;
      kwDocObj* before = child->GetPrevious();
      kwDocObj* after = child->GetNext();
      // Taking out the space between two words joins them: "ab" and "cd" become "abcd" in the
      // earlier word. Absorb then calls this method again to delete the emptied word, while the
      // space itself stays linked until the line below.
      if (before && after && before->GetType() == kDocTypeWord && after->GetType() == kDocTypeWord) {
        kwWord* earlier = static_cast<kwWord*>(before);
        earlier->Absorb(static_cast<kwWord*>(after));
        earlier->SetConfidence(100);
      }
      children_.RemoveAndDelete(child);
      removed = true;
      break;
    }
    default:
      break;
  }
  // Whatever was taken out, the line has changed and is saved with its page.
  if (removed) Relayout(view);
}


Status kwDocTextLine::MakeSpaces() {
  // Spaces are made once per line. Later calls just spread the widths again, so no second set of
  // spaces or line end is added.
  if (spacesMade_) {
    SetSpaceWidths();
    return kStatusOk;
  }
  Status result = kStatusOk;
  for (kwDocObj* c = children_.First(); c;) {
    // Taken before the insertion, so the loop steps over the new space and goes on with the old
    // neighbour.
    kwDocObj* next = c->GetNext();
    // The last child gets no space after it: three words in a row give two spaces.
    if (c->GetType() == kDocTypeWord && next) {
      kwDocObj* made = nullptr;
      Status st = CreateChildOfType(kDocTypeSpace, &made);
      if (st == kStatusOk) {
        kwSpace* space = static_cast<kwSpace*>(made);
        space->SetWidth(0);
        space->SetSpaceColor(c->GetColor());
        // A space the list refuses has no owner and is deleted here. The loop goes on with the
        // next word, and the last failure is what the caller gets.
        if (!children_.InsertAfter(space, c)) {
          delete space;
          st = RecordError(kStatusLimit);
        }
      }
      if (st != kStatusOk) result = st;
    }
    c = next;
  }
  // The spaces were made with width 0 and get their real one here, now that all words are in
  // place.
  SetSpaceWidths();
  kwDocObj* made = nullptr;
  Status st = CreateChildOfType(kDocTypeLineEnd, &made);
  if (st == kStatusOk) {
    // The line end has no width and starts at the line's left edge, with the line's full height.
    made->CopyRect(kwRect(rect_.top, rect_.bottom, rect_.left, rect_.left));
    if (!AppendChild(made)) {
      delete made;
      st = RecordError(kStatusLimit);
    }
  }
  if (st != kStatusOk) result = st;
  // Set even after a failure, so a later call does not add the spaces that did succeed a second
  // time.
  spacesMade_ = 1;
  return result;
}

void kwDocTextLine::SetSpaceWidths() {
  // The width follows the rect however it was set.
  width_ = Wrap16(static_cast<int32_t>(rect_.right) - rect_.left);
  int32_t n = 0, w = 0;
  for (kwDocObj* c = children_.First(); c; c = c->GetNext()) {
    if (c->GetType() != kDocTypeWord) continue;
    ++n;
    w += static_cast<int32_t>(c->Rect().right) - c->Rect().left;
  }
  // The room the words leave is shared among the gaps, one fewer than the words: width 100 with
  // words of 30, 25 and 20 gives (100 - 75 + 1) / 2 = 13. Below two words there is no gap to
  // divide by, so a third of the height serves: 30 high gives 10.
  int32_t width = n >= 2 ? (static_cast<int32_t>(width_) - w + 1) / (n - 1)
                         : (static_cast<int32_t>(rect_.bottom) - rect_.top) / 3;
  spaceWidth_ = Wrap16(width);
  for (kwDocObj* c = children_.First(); c; c = c->GetNext())
    if (c->GetType() == kDocTypeSpace) static_cast<kwSpace*>(c)->SetWidth(spaceWidth_);
}

void kwDocTextLine::SetDominantFont() {
  // Up to 20 different fonts are counted; words in a further font find no entry and have no say.
  constexpr int kEntries = 20;
  int16_t font[kEntries];
  int32_t count[kEntries];
  for (int i = 0; i < kEntries; ++i) {
    font[i] = -1;
    count[i] = 0;
  }
  int32_t highest = 0;
  dominantFont_ = -1;
  for (kwDocObj* c = children_.First(); c; c = c->GetNext()) {
    if (c->GetType() != kDocTypeWord) continue;
    int16_t f = c->GetFontId(false);
    for (int i = 0; i < kEntries; ++i) {
      // Stops at the font's own entry or at the first free one. A count of 0 marks an entry as
      // free, so the -1 it starts with is not mistaken for a font.
      if (count[i] != 0 && font[i] != f) continue;
      font[i] = f;
      // A tie goes to the font that reached the count first: words in fonts 3, 5, 5, 3 give 5. A
      // line without words keeps -1.
      if (++count[i] > highest) {
        highest = count[i];
        dominantFont_ = f;
      }
      break;
    }
  }
}

// ---- kwWord -------------------------------------------------------------------

kwWord::kwWord(kwDocObjParent* parent) : kwDocObjParent(parent) {
  SetTypeCode(kDocTypeWord);
  CountObjectCreated(kCountWord);
}

kwWord::~kwWord() { CountObjectDestroyed(kCountWord); }

kwDocTextLine* kwWord::Line() const {
  kwDocObjParent* p = GetParent();
  return p && p->GetType() == kDocTypeLine ? static_cast<kwDocTextLine*>(p) : nullptr;
}

Status kwWord::Read(kwDocReader& reader) {
  kwMappedFile& s = reader.stream;
  uint8_t confidence = 0;
  Status st = s.Read(&confidence, 1, 1);
  if (st == kStatusOk) {
    confidence_ = confidence;
    st = ReadInt16(s, &fontIndex_);
  }
  if (st == kStatusOk) st = ReadInt16(s, &descent_);
  if (st == kStatusOk) st = imageRect_.ReadFrom(s);
  if (st == kStatusOk) st = ReadBaseAndChildren(reader);
  return st;
}

Status kwWord::Write(kwDataStream& stream) {
  // The record has one byte for the confidence, so the value is held to 0 to 100 before it is
  // narrowed: 130 is written as 100.
  uint8_t confidence = static_cast<uint8_t>(confidence_ < 0 ? 0 : confidence_ > 100 ? 100 : confidence_);
  Status st = stream.Write(&confidence, 1, 1);
  if (st == kStatusOk) st = WriteInt16(stream, fontIndex_);
  if (st == kStatusOk) st = WriteInt16(stream, descent_);
  if (st == kStatusOk) st = imageRect_.WriteTo(stream);
  if (st == kStatusOk) st = WriteBaseAndChildren(stream);
  return st;
}

const char* kwWord::GetText() const {
  // The text lies in a buffer shared by all words, so the next GetText overwrites it; copy it to
  // keep it. Characters beyond kWordTextChars are left out, and the closing zero may need one
  // place more than that.
  char* text = DocGlobals().wordText;
  int32_t n = 0;
  for (const kwDocObj* c = children_.First(); c && n < kWordTextChars; c = c->GetNext())
    if (c->GetType() == kDocTypeChar) text[n++] = static_cast<char>(static_cast<const kwChar*>(c)->GetCode());
  text[n] = 0;
  return text;
}

void kwWord::SetConfidence(int16_t value) {
  confidence_ = value;
  // 100 means verified and 0 takes that back. Values between change the confidence and leave the
  // flag as it was.
  if (value == 100)
    flags_ = static_cast<int16_t>(flags_ | kDocFlagVerified);
  else if (value == 0)
    flags_ = static_cast<int16_t>(flags_ & ~kDocFlagVerified);
  SetModified(true);
  Invalidate(ViewOf(this));
}

void kwWord::RemoveChild(kwDocObj* child) {
  if (!child || child->GetParent() != this || child->GetType() != kDocTypeChar) return;
  // May leave the word without characters. The word stays in place then; it is the line's
  // RemoveChild that takes an empty word out.
  children_.RemoveAndDelete(child);
  SetConfidence(100);
  if (kwDocTextLine* line = Line()) line->Relayout(ViewOf(this));
}


void kwWord::Absorb(kwWord* other) {
  if (!other || other == this) return;
  while (kwDocObj* c = other->children_.First()) {
    // Each character is unlinked before it is appended here, so it is in one list at a time. What
    // is no character, or finds no room, is discarded rather than left without an owner.
    other->children_.UnlinkNode(c);
    if (c->GetType() != kDocTypeChar || !AppendChild(c)) DiscardDocObj(c, kStatusLimit);
  }
  // The parent must do the deleting while it still links the word; a line also marks itself
  // changed that way.
  if (kwDocObjParent* p = other->GetParent())
    p->RemoveChild(other);
  else
    delete other;
  SetConfidence(100);
  // Two words have become one, so the count of words per font has shifted.
  if (kwDocTextLine* line = Line()) line->SetDominantFont();
}

void kwWord::UpdateSelection(kwDocView*) {
  selected_ = 0;
  bool anySelected = false, anyUnselected = false;
  for (kwDocObj* c = children_.First(); c; c = c->GetNext()) {
    if (c->GetType() != kDocTypeChar) continue;
    if (!c->IsSelected()) {
      anyUnselected = true;
      continue;
    }
    // The rect starts as that of the first selected character and takes its right edge from each
    // later one. This relies on the characters standing from left to right; top and bottom stay
    // those of the first.
    if (!anySelected)
      selectionRect_ = c->Rect();
    else
      selectionRect_.right = c->Rect().right;
    anySelected = true;
  }
  // With "abc" and just b and c selected, the word is partly selected and not selected. A word
  // without characters counts as selected.
  if (!anyUnselected) selected_ = 1;
  partlySelected_ = anySelected && anyUnselected ? 1 : 0;
}

// Both pointers must be given. A word outside a document is judged by the default settings.
void kwWord::SuspectSettings(int16_t* flags, int16_t* threshold) const {
  const kwDoc* doc = static_cast<const kwDoc*>(FindAncestorOfType(kDocTypeDocument));
  *flags = doc ? doc->GetSuspectFlags() : kDefaultSuspectFlags;
  *threshold = doc ? doc->GetSuspectThreshold() : kDefaultSuspectThreshold;
}

bool kwWord::FontFlagged() const { return TestFontFlag(false, fontIndex_) != 0; }

bool kwWord::LongerThanOne() const {
  int32_t n = 0;
  for (const kwDocObj* c = children_.First(); c && n < 2; c = c->GetNext())
    if (c->GetType() == kDocTypeChar) ++n;
  return n > 1;
}

bool kwWord::AnyImageTest(int16_t flags, int16_t threshold) const {
  // Each test counts only when its bit is set in the document's flags. A word of one character
  // does not pass as suspect here, though GetMarker may still mark it.
  if ((flags & kSuspectImageSuspect) && (flags_ & kWordFlagSuspect) && LongerThanOne()) return true;
  if ((flags & kSuspectImageFontFlagged) && FontFlagged()) return true;
  if ((flags & kSuspectImageMixed) && MixesDigitsAndLetters()) return true;
  // Strictly below: a confidence equal to the threshold passes as good.
  return (flags & kSuspectImageLowConfidence) && confidence_ < threshold;
}

bool kwWord::IsShownAsImage(kwDocView* view) const {
  // A word without an image area has nothing to show and stays text;
  // IsShownAsImageWithoutImageRect picks out those that would have been images. The two cannot
  // both be true for one word.
  if (IsEmptyRect(imageRect_)) return false;
  if ((view && view->ShowsWordsAsText()) || IsVerified()) return false;
  int16_t flags, threshold;
  SuspectSettings(&flags, &threshold);
  return AnyImageTest(flags, threshold);
}

bool kwWord::IsShownAsImageWithoutImageRect(kwDocView* view) const {
  if (!IsEmptyRect(imageRect_)) return false;
  if ((view && view->ShowsWordsAsText()) || IsVerified()) return false;
  int16_t flags, threshold;
  SuspectSettings(&flags, &threshold);
  return AnyImageTest(flags, threshold);
}

bool kwWord::GetMarker(kwDocView*, int16_t* kind, int16_t* style) const {
  // These values are handed out even when the answer is false, as 7 and 0. Either pointer may be
  // null.
  int16_t k = 7, s = 0;
  bool marked = false;
  if (!IsVerified()) {
    int16_t flags, threshold;
    SuspectSettings(&flags, &threshold);
    marked = true;
    // The first test that holds decides the style, so low confidence wins over the others. It is
    // also the one case that changes the kind, to 11.
    if ((flags & kSuspectMarkLowConfidence) && confidence_ < threshold) {
      s = 1;
      k = 11;
    } else if ((flags & kSuspectMarkFontFlagged) && FontFlagged()) {
      s = 3;
    } else if ((flags & kSuspectMarkSuspect) && (flags_ & kWordFlagSuspect)) {
      s = 2;
    } else if ((flags & kSuspectMarkMixed) && MixesDigitsAndLetters()) {
      s = 4;
    } else {
      marked = false;
    }
  }
  if (kind) *kind = k;
  if (style) *style = s;
  return marked;
}

bool kwWord::MixesDigitsAndLetters() const {
  bool digit = false, letter = false;
  for (const kwDocObj* c = children_.First(); c; c = c->GetNext()) {
    if (c->GetType() != kDocTypeChar) continue;
    uint8_t code = static_cast<const kwChar*>(c)->GetCode();
    // The signs $ and % count as digits, so "$a" is mixed just as "5a" is, while "50%" is not.
    // Codes outside A to Z and a to z are no letters here.
    if ((code >= '0' && code <= '9') || code == '$' || code == '%') digit = true;
    if ((code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z')) letter = true;
  }
  return digit && letter;
}

Status kwWord::GetScaledWidth(kwDocView* view, double factor, int16_t* out) {
  if (IsShownAsImage(view)) {
    const kwPage* page = static_cast<const kwPage*>(FindAncestorOfType(kDocTypePage));
    if (page && page->GetXResolution() > 0) {
      int32_t pixels = static_cast<int32_t>(imageRect_.right) - imageRect_.left;
      // Image pixels become 1200ths of an inch: 150 pixels at 300 dpi give 150 * 1200 / 300 = 600.
      // The factor is not applied on this path. A page whose resolution is still 0 falls through
      // to the text width.
      if (out) *out = Wrap16(pixels * 1200 / page->GetXResolution());
      return kStatusOk;
    }
  }
  // Text is measured on the drawing surface; without one the word keeps its own width.
  return kwDocObj::GetScaledWidth(view, factor, out);
}

// ---- kwChar, kwSpace, kwLineEnd -------------------------------------------------

kwChar::kwChar(kwDocObjParent* parent) : kwDocObj(parent) {
  SetTypeCode(kDocTypeChar);
  CountObjectCreated(kCountChar);
}

kwChar::~kwChar() { CountObjectDestroyed(kCountChar); }

Status kwChar::Read(kwDocReader& reader) {
  Status st = ReadBase(reader);
  uint8_t bytes[2] = {};
  // The code takes two bytes in the record, of which the second is skipped; Write puts a 0 there.
  // Both sides must keep the pair, or the next object is read one byte off.
  if (st == kStatusOk) st = reader.stream.Read(bytes, 1, 2);
  if (st == kStatusOk) code_ = bytes[0];
  return st;
}

Status kwChar::Write(kwDataStream& stream) {
  Status st = WriteBase(stream);
  uint8_t bytes[2] = {code_, 0};
  if (st == kStatusOk) st = stream.Write(bytes, 1, 2);
  return st;
}

void kwChar::SetSelected(kwDocView* view, bool selected) {
  uint8_t before = selected_;
  kwDocObj::SetSelected(view, selected);
  // An unchanged selection ends here, so the word is neither redrawn nor scanned again. Past this
  // point a character in a word needs a view.
  if (selected_ == before) return;
  kwDocObjParent* word = GetParent();
  if (word && word->GetType() == kDocTypeWord) {
    view->InvalidateObject(word);
    static_cast<kwWord*>(word)->UpdateSelection(view);
  }
}

kwSpace::kwSpace(kwDocObjParent* parent) : kwDocObj(parent) {
  SetTypeCode(kDocTypeSpace);
  CountObjectCreated(kCountSpace);
}

kwSpace::~kwSpace() { CountObjectDestroyed(kCountSpace); }

Status kwSpace::Read(kwDocReader& reader) {
  Status st = ReadInt16(reader.stream, &width_);
  // Flags came with 102 and the colour with 103; for older records the members keep their values.
  // Write puts in all three, so its output has to be read as 103 or later.
  if (st == kStatusOk && reader.version >= 102) st = ReadInt16(reader.stream, &flags_);
  if (st == kStatusOk && reader.version >= 103) st = ReadInt32(reader.stream, &color_);
  return st;
}

Status kwSpace::Write(kwDataStream& stream) {
  Status st = WriteInt16(stream, width_);
  if (st == kStatusOk) st = WriteInt16(stream, flags_);
  if (st == kStatusOk) st = WriteInt32(stream, color_);
  return st;
}

Status kwSpace::PlaceAt(kwDocView*, const kwRect& rect, kwRect* out, double) {
  // Layout that puts the space where it already is leaves the modified mark alone.
  if (!rect.SameEdges(rect_)) {
    rect_ = rect;
    SetModified(true);
  }
  if (out) *out = rect_;
  return kStatusOk;
}

Status kwSpace::GetScaledWidth(kwDocView*, double factor, int16_t* out) {
  double v = width_ * factor;
  // Out-of-range widths are held at the ends of 16 bits: 40000 gives 32767. The negated test also
  // sends a value that is not a number to -32768. Fractions are cut off, so 10.9 gives 10.
  if (out) *out = !(v > -32768.0) ? -32768 : v >= 32767.0 ? 32767 : static_cast<int16_t>(v);
  return kStatusOk;
}

kwLineEnd::kwLineEnd(kwDocObjParent* parent) : kwDocObj(parent) {
  SetTypeCode(kDocTypeLineEnd);
  CountObjectCreated(kCountLineEnd);
}

kwLineEnd::~kwLineEnd() { CountObjectDestroyed(kCountLineEnd); }
