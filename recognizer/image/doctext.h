// The text of a document: text frames in reading order, text lines with
// their spaces, line end and dominant font, words with their confidence,
// suspect tests and editing, and characters.
#pragma once
#include <cstdint>

#include "recognizer/image/docobj.h"

// Word flags.
constexpr int16_t kWordFlagPositionTypes = 0x0001;
constexpr int16_t kWordFlagSuspect = 0x0002;
constexpr int16_t kWordFlagUnderlined = 0x0004;
// Character flags.
constexpr int16_t kCharFlagSmallCapital = 0x0001;
constexpr int16_t kCharFlagSubscript = 0x0002;
constexpr int16_t kCharFlagSuperscript = 0x0004;
// The longest text kwWord::GetText gives.
constexpr int32_t kWordTextChars = 1000;

// Suspect settings of a document: which words show as their image (low four
// bits) and which get a marker (next four), and the confidence threshold.
constexpr int16_t kSuspectImageLowConfidence = 0x01;
constexpr int16_t kSuspectImageSuspect = 0x02;
constexpr int16_t kSuspectImageFontFlagged = 0x04;
constexpr int16_t kSuspectImageMixed = 0x08;
constexpr int16_t kSuspectMarkLowConfidence = 0x10;
constexpr int16_t kSuspectMarkSuspect = 0x20;
constexpr int16_t kSuspectMarkFontFlagged = 0x40;
constexpr int16_t kSuspectMarkMixed = 0x80;
constexpr int16_t kDefaultSuspectFlags = 245;
constexpr int16_t kDefaultSuspectThreshold = 95;

class kwWord;

class kwTxtFrame : public kwDocObjParent {
 public:
  explicit kwTxtFrame(kwDocObjParent* parent);
  ~kwTxtFrame() override;
  // Reading order.
  bool Precedes(const kwDocObj& other) const override;
  Status DrawSelfOverlay(kwDocView* view) override;
  int16_t GetFrameNumber() const { return frameNumber_; }
  void SetFrameNumber(int16_t n) { frameNumber_ = n; }

 private:
  int16_t frameNumber_ = 0;
};

class kwDocTextLine : public kwDocObjParent {
 public:
  explicit kwDocTextLine(kwDocObjParent* parent);
  ~kwDocTextLine() override;
  // Reading order.
  bool Precedes(const kwDocObj& other) const override;
  // Baseline, spaces-made flag, space width, image rect, base record and
  // children; after reading the width follows the rect, spaces are made when
  // the record has none, and the dominant font is found.
  Status Read(kwDocReader& reader) override;
  Status Write(kwDataStream& stream) override;
  Status SetRect(kwDocView* view, const kwRect& rect) override;
  // This line when the other is a line on the same baseline overlapping it
  // horizontally; else the first match among the children.
  kwDocObj* FindMatching(const kwDocObj& other) override;
  // A word, a character of a word (the word goes with its last character),
  // or a space (the words on both sides become one).
  void RemoveChild(kwDocObj* child) override;
  bool NeedsLayout() const override { return !laidOut_; }
  // Fits the line's words into its width for drawing: its vertical extent
  // from the fonts, a horizontal scale, a space width and a letter spacing,
  // and the places of its children. Once, until an edit clears laidOut.
  Status Layout(kwDocView* view) override;
  // Lays out a visible line; a selected one is reported drawn while the view marks.
  Status DrawSelfOverlay(kwDocView* view) override;
  // Twice the gaps between words that a space parts (image pixels) are at
  // most the words' image widths.
  bool MeasureWordGaps() const;

  // A space after every word that has a following sibling, the space widths,
  // and a line end as the last child; 9011 when a space or the line end cannot be had.
  virtual Status MakeSpaces();
  // Two or more words: the gaps shared out, (width - word widths + 1) / (n - 1);
  // else a third of the line's height.
  void SetSpaceWidths();
  // The font most words use (the document font table's merged fonts
  // resolved); ties go to the font that reached the count first.
  void SetDominantFont();

  // The line in pixels of the page image, as kept (not worked out from the rect).
  const kwRect& GetImageRect() const { return imageRect_; }
  void SetImageRect(const kwRect& r) { imageRect_ = r; }
  int16_t GetWidth() const { return width_; }
  int16_t GetBaseline() const { return baseline_; }
  void SetBaseline(int16_t b) { baseline_ = b; }
  int16_t GetSpaceWidth() const { return spaceWidth_; }
  int16_t GetDominantFont() const { return dominantFont_; }
  bool AreSpacesMade() const { return spacesMade_ != 0; }
  bool IsLaidOut() const { return laidOut_ != 0; }
  void SetLaidOut(bool v) { laidOut_ = v ? 1 : 0; }
  // The horizontal text scale and the extra space between letters the layout found.
  double GetScale() const { return scale_; }
  int16_t GetLetterSpacing() const { return letterSpacing_; }
  void SetFit(double scale, int16_t letterSpacing) {
    scale_ = scale;
    letterSpacing_ = letterSpacing;
  }
  // Marks the line modified and, when it was laid out, has it laid out again.
  void Relayout(kwDocView* view);

 private:
  kwRect imageRect_;
  int16_t width_ = 0;
  int16_t baseline_ = 0;
  int16_t spaceWidth_ = 0;
  int16_t dominantFont_ = -1;
  double scale_ = 1.0;
  int16_t letterSpacing_ = 0;
  uint8_t laidOut_ = 0;
  uint8_t spacesMade_ = 0;
};

class kwWord : public kwDocObjParent {
 public:
  explicit kwWord(kwDocObjParent* parent);
  ~kwWord() override;
  // Confidence byte, font index, descent, image rect, then flags, colour and characters.
  Status Read(kwDocReader& reader) override;
  Status Write(kwDataStream& stream) override;
  bool HasRect() const override { return false; }
  // Shown as its image: the image rect's width in document units; else the rect's.
  Status GetScaledWidth(kwDocView* view, double factor, int16_t* out) override;
  // Removes a character; the word is then verified.
  void RemoveChild(kwDocObj* child) override;
  // Places the word at the cursor and its characters at the scale with the
  // letter spacing between them; out gets the word's rect.
  virtual Status LayoutWord(kwDocView* view, const kwRect& cursor, kwRect* out, double scale, int16_t letterSpacing);
  // The word's text (or image) and its selection or suspect marker.
  Status DrawSelf(kwDocView* view) override;
  Status DrawSelfOverlay(kwDocView* view) override;

  // The codes of the characters, at most 1000, in one shared buffer valid until the next call.
  const char* GetText() const;
  // 100 sets the verified bit, 0 clears it; the word is marked modified.
  void SetConfidence(int16_t value);
  // The other word's characters move to the end of this one, the other word
  // goes, and this one is verified.
  void Absorb(kwWord* other);
  void UpdateSelection(kwDocView* view);
  bool IsShownAsImage(kwDocView* view) const;
  bool IsShownAsImageWithoutImageRect(kwDocView* view) const;
  bool GetMarker(kwDocView* view, int16_t* kind, int16_t* style) const;
  bool MixesDigitsAndLetters() const;

  int16_t GetConfidence() const { return confidence_; }
  int16_t GetFontIndex() const override { return fontIndex_; }
  void SetFontIndex(int16_t f) { fontIndex_ = f; }
  int16_t GetDescent() const { return descent_; }
  void SetDescent(int16_t d) { descent_ = d; }
  // The word in pixels of the page image, as kept (not worked out from the rect).
  const kwRect& GetImageRect() const { return imageRect_; }
  void SetImageRect(const kwRect& r) { imageRect_ = r; }
  const kwRect& GetSelectionRect() const { return selectionRect_; }
  bool IsPartlySelected() const { return partlySelected_ != 0; }
  bool IsVerified() const { return (flags_ & kDocFlagVerified) != 0; }

 private:
  // The suspect settings of the word's document (the defaults outside one).
  void SuspectSettings(int16_t* flags, int16_t* threshold) const;
  // The tests of the settings' low bits that hold for this word.
  bool AnyImageTest(int16_t flags, int16_t threshold) const;
  bool FontFlagged() const;
  // Text longer than one character.
  bool LongerThanOne() const;
  kwDocTextLine* Line() const;

  int16_t confidence_ = 0;
  int16_t fontIndex_ = -1;
  int16_t descent_ = 0;
  kwRect imageRect_;
  kwRect selectionRect_;
  uint8_t partlySelected_ = 0;
};

class kwChar : public kwDocObj {
 public:
  explicit kwChar(kwDocObjParent* parent);
  ~kwChar() override;
  // Flags, code, a reserved byte.
  Status Read(kwDocReader& reader) override;
  Status Write(kwDataStream& stream) override;
  bool HasRect() const override { return false; }
  bool HasColor() const override { return false; }
  // Also repaints the word and recomputes its selection.
  void SetSelected(kwDocView* view, bool selected) override;
  uint8_t GetCode() const { return code_; }
  void SetCode(uint8_t c) { code_ = c; }

 private:
  uint8_t code_ = 0;
  uint8_t reserved_ = 0;
};

class kwSpace : public kwDocObj {
 public:
  explicit kwSpace(kwDocObjParent* parent);
  ~kwSpace() override;
  // Width; from 1.02 flags; from 1.03 colour. Written always in the last form.
  Status Read(kwDocReader& reader) override;
  Status Write(kwDataStream& stream) override;
  bool HasRect() const override { return false; }
  // Takes all four edges.
  Status PlaceAt(kwDocView* view, const kwRect& rect, kwRect* out, double scale) override;
  Status GetScaledWidth(kwDocView* view, double factor, int16_t* out) override;
  // Its selection frame and underline.
  Status DrawSelfOverlay(kwDocView* view) override;
  int16_t GetWidth() const { return width_; }
  void SetWidth(int16_t w) { width_ = w; }
  void SetSpaceColor(int32_t c) { color_ = c; }

 private:
  int16_t width_ = 0;
};

class kwLineEnd : public kwDocObj {
 public:
  explicit kwLineEnd(kwDocObjParent* parent);
  ~kwLineEnd() override;
  Status DrawSelfOverlay(kwDocView* view) override;
  bool HasRect() const override { return false; }
  bool HasColor() const override { return false; }
};
