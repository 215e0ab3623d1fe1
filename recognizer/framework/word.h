// The word object: a word of a text line whose children are its characters
// and whose results are word results; its metrics come from the line when
// unset, its font from the document's font table, and its shape rules
// propose other readings of its characters.
#pragma once
#include <cstdint>
#include <ostream>

#include "recognizer/framework/bbo.h"
#include "recognizer/framework/bboclassmem.h"

class kwKSTableEntry;

// The confidence levels of the shape rules.
constexpr int32_t kHighConfidence = 90;
constexpr int32_t kAcceptConfidence = 50;

class KW_WORD : public kwBBO {
 public:
  KW_WORD(int32_t type, const kwRect& position) : kwBBO(type, position) {}
  ~KW_WORD() override;
  uint32_t GetClassId() const override { return kClassWord; }
  const char* GetClassName() const override { return "KW_WORD"; }
  // False for another class; else the smaller left edge, then the smaller serial.
  bool IsLessThan(const kwObject& other) const override;
  bool IsSolved() const override { return HasSureResult(); }
  void PrintDetails(std::ostream& out) const override;
  kwBBOMemStats* GetMemStats() const override;
  void GetOwnSize(int32_t* size, int32_t* heapSize) const override;

  // The first result's current confidence is above 98.
  bool HasSureResult() const;

  void SetBaseline(int16_t v) { baseline_ = v; }
  void SetCapHeight(int16_t v) { capHeight_ = v; }
  void SetDescender(int16_t v) { descender_ = v; }
  void SetXHeight(int16_t v) { xHeight_ = v; }
  void SetEWidth(int16_t v) { eWidth_ = v; }
  // Unset (-1): the text line's value, kept from then on; -1 without a line.
  // The baseline follows the line's slant to the word's left edge.
  int16_t GetBaseline();
  int16_t GetCapHeight();
  int16_t GetDescender();
  int16_t GetXHeight();
  int16_t GetEWidth();
  int32_t GetForegroundColor() const { return foregroundColour_; }
  void SetForegroundColor(int32_t colour) { foregroundColour_ = colour; }
  // The id and size of the scanned font's record in the document's font table.
  int32_t GetFontId() const;
  int32_t GetFontSize() const;
  // Without a text line the word's own value; 0 when the line's and the
  // word's are 0; else line + own / 2 - 25 within 0 to 100.
  int32_t GetItalicness() const;
  // The alternative readings the shape rules give each character, added to
  // its results: -100, 9011, or the failing status of a result.
  Status AddShapeAlternatives();
  // The characters rebuilt from their best readings: a reading that spans
  // further characters (one -2 for each) replaces them all, and a reading
  // of several characters with boxes of their own splits its character;
  // the new characters take the ink of the ones they replace and one
  // reading each. -100, 9011.
  Status RebuildChars();

  // Raw fields (the getters fill the metrics from the line).
  int16_t RawBaseline() const { return baseline_; }
  int16_t RawCapHeight() const { return capHeight_; }
  int16_t RawXHeight() const { return xHeight_; }

  int32_t caseFlag = 12;
  int16_t scannedFontID = -1;
  kwRect extent;
  int16_t wordFlag = 1;
  int16_t italicValue = 50;
  // The word's own italicness (0 upright, 50 undecided, 100 italic) and the
  // style values FONT_CLASSIFIER gives it with it.
  int16_t ownItalic = 50;
  int32_t styleClass = 0;
  int16_t styleLevel = 0;

 private:
  int16_t baseline_ = -1;
  int16_t capHeight_ = -1;
  int16_t descender_ = -1;
  int16_t xHeight_ = -1;
  int16_t eWidth_ = -1;
  int32_t foregroundColour_ = 0;
};

// The entry exists and its current confidence is at least 90.
bool IsEntryConfident(const kwKSTableEntry* entry);

// The memory record of the word class ("kwWordBBO").
kwBBOClassMemStats& WordMemStats();
