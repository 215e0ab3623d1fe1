// The document font table: the fonts found in the recognized document, each
// with its face, style and size, the statistics of the character images
// assigned to it and an entry per character code; fonts merged into others
// resolve through the alias array. The stored form (version 4) sits in the
// document file at the offset its header gives. The document's table and
// the job's (the document being exported) are process-wide values, reset
// with the recognizer's state.
#pragma once
#include <cstdint>

#include "platform/devicecontext.h"
#include "recognizer/framework/datastream.h"
#include "recognizer/framework/histogram.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/protoimage.h"
#include "recognizer/framework/rect.h"
#include "recognizer/framework/status.h"

constexpr int16_t kFontTableVersion = 4;
constexpr int32_t kFontChars = 128;
constexpr int32_t kFontCharPairs = 5;
constexpr int32_t kFontCharSamples = 5;
constexpr int32_t kFontFaceChars = 64;

// A character sample of a font: a prototype of the character matcher, which
// alone makes them; an entry owns the samples it holds. The matcher
// registers what the font table does with them.
class kwCharPrototype;
struct CharPrototypeOps {
  // The prototypes' likeness, 0 to 100, and the offset at which other lies
  // on one; a status other than -100 when they do not match.
  Status (*compare)(kwCharPrototype* one, kwCharPrototype* other, int16_t* dx, int16_t* dy, int16_t* score);
  kwProtoImage* (*image)(kwCharPrototype* prototype);
  void (*destroy)(kwCharPrototype* prototype);
  // A new sample of the prototype a pair key names (the caller owns it);
  // -100 with none when the key names no learned prototype, 9011.
  Status (*sampleOf)(int16_t key, kwCharPrototype** sample);
};
void RegisterCharPrototypeOps(const CharPrototypeOps& ops);

// One size statistic of a font: its values' count, total, mean and range.
// The count is 32 bits, so that the mean follows every value however many
// a document brings; the stored form keeps 16 bits of it (saturated).
struct kwSizeStatistic {
  int32_t count = 0;
  int32_t total = 0;
  float mean = 0;
  int16_t maximum = -32768;
  int16_t minimum = 32767;
  bool HasValues() const { return count > 0; }
  void Add(int16_t value) {
    ++count;
    total += value;
    mean = static_cast<float>(total) / static_cast<float>(count);
    if (value > maximum) maximum = value;
    if (value < minimum) minimum = value;
  }
};

struct kwFontPair {
  int16_t key = 0;
  int16_t count = 0;
};

// One character of one font.
class kwFontChar {
 public:
  kwFontChar() = default;
  ~kwFontChar();
  kwFontChar(const kwFontChar&) = delete;
  kwFontChar& operator=(const kwFontChar&) = delete;
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  // Adds n to the key's pair (at most 32000); a new key takes the place of
  // the pair with the lowest count when 5 are held.
  void AddToPair(int16_t key, int16_t n);
  // The pair at the index in count order, highest first; 9012 past the pairs.
  Status GetSortedPair(int32_t index, int16_t* key, int16_t* count);
  // The sample at the index and its weight; 9012 (no sample) past the samples.
  Status GetSample(int32_t index, kwCharPrototype** sample, int16_t* weight);
  // Removes the other entry's keys from this entry.
  void MergePairs(kwFontChar& other);
  // Moves the source's samples into the target: a sample more than 90 alike
  // to one of the target is added into it, another one joins the target
  // while it holds fewer than 5; the rest are destroyed.
  static void MergeSamples(kwFontChar& source, kwFontChar& target);
  // Takes one sample the same way (the entry owns it afterwards).
  void JoinSample(kwCharPrototype* sample);
  bool HasKey(int16_t key) const;
  // Pairs by count, highest first, when they are not sorted yet.
  void Sort();

  kwHistogram c0, c1, c2;
  uint8_t pairsSorted = 1;
  int16_t pairCount = 0;
  kwFontPair pairs[kFontCharPairs];
  int16_t sampleCount = 0;
  kwCharPrototype* samples[kFontCharSamples] = {};
};

class kwFontTable;

// One font.
class kwFontRecord {
 public:
  kwFontRecord() = default;
  ~kwFontRecord();
  kwFontRecord(const kwFontRecord&) = delete;
  kwFontRecord& operator=(const kwFontRecord&) = delete;
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  // The entry for a code 0-127; none above 127 or without an entry.
  kwFontChar* GetCharEntry(int32_t code) const;
  // The entry for the code, made when missing (none when out of memory or above 127).
  kwFontChar* MakeCharEntry(int32_t code);
  bool HasFewSamples() const { return sampleCount < 5; }
  void SetFlagBit2(bool on);
  kwFontRecord* NextUnmergedFont() const;
  kwFontRecord* NextCurrentFont() const;
  bool IsMerged() const;

  // One sample of the code: its three values go to C0, C1 and C2, the key
  // (unless -1) to a pair; a key new to the entry also brings the matcher's
  // sample of its prototype. A code above 127 only counts. 9011 when the
  // entry or the sample cannot be made.
  Status AddCharSample(int32_t code, int32_t first, int32_t second, int32_t third, int16_t key);
  bool IsLargeFont() const;
  // 1 when S0's mean is above the large or small font's limit, 0 at most
  // half of it, else 2 (also without values).
  int32_t ClassOfFirstStatistic() const;
  // How alike the fonts are; -1 when they cannot be compared. Always -100.
  Status Compare(kwFontRecord& other, int32_t* score);
  // Takes the other font's samples, statistics and entries; every index
  // that resolved to the other now resolves to this one. 9011 when an entry
  // cannot be made.
  Status MergeFrom(kwFontRecord& other);

  kwFontRecord* next = nullptr;
  kwFontTable* table = nullptr;
  int16_t index = 0;
  int16_t number = 0;
  char faceName[kFontFaceChars] = {};
  int32_t style = 0;  // 0 regular, 1 bold, 2 italic, 3 bold italic
  int16_t pointSize = 5;
  int16_t further = 0;
  int16_t flags = 0;  // 1 found by its x-height, 2 complete, 4 the caller's
  int16_t spare = 0;
  int32_t sampleCount = 0;
  uint8_t flagA = 0;
  uint8_t flagB = 1;
  // 1: words in the font keep straight quotes (not stored).
  uint8_t quoteExempt = 0;
  kwHistogram h1, h2;
  kwSizeStatistic s[6];
  int16_t resolutionTag = 0;
  kwFontChar* chars[kFontChars] = {};
};

// Sets or clears the complete flag (bit 1): 250 samples or more and a pair
// for each of "etoianshrdlu" (in capitals when S2 has fewer than 25 values).
void MarkFontComplete(kwFontRecord& font);

class kwFontTable {
 public:
  kwFontTable();
  ~kwFontTable();
  kwFontTable(const kwFontTable&) = delete;
  kwFontTable& operator=(const kwFontTable&) = delete;

  // Frees every font and forgets the document path; the aliases' room and
  // the default font stay. -100.
  Status Clear();
  void ClearFonts() { Clear(); }
  // A new font at the front of the chain under the next index; 9011 (none) when out of memory.
  Status AddFont(kwFontRecord** out);
  // -1: the default font; another index through the aliases; none when there is no such font.
  kwFontRecord* GetFont(int32_t index);
  kwFontRecord* FindFontNoAlias(int32_t index);
  // The request for the index's font (weight, italic and face; -100). With
  // the small-size flag "Courier" asks for TrueType proof quality, modern.
  Status GetLogFont(int32_t index, dc::LogFont* out, bool smallSize);
  static Status FillLogFont(const kwFontRecord* font, dc::LogFont* out, bool smallSize);
  int16_t ResolveIndex(int32_t index) const;
  uint8_t TestFontFlag(int32_t index);
  int32_t GetFontFlagBit0(int32_t index);
  int16_t CountFonts() const;
  int16_t NumberFonts();
  kwFontRecord* FirstUnmergedFont() const;
  kwFontRecord* FirstCurrentFont() const;
  // Doubles the alias array when every entry is taken; 9011 when it cannot.
  Status EnsureAliasCapacity();
  // The font of the box's x-height among the current fonts (an "a" whose
  // mean height lies within 4 of it), else a new one; its flags become 1
  // and the height is added. 9011 when out of memory.
  Status FindFontForHeight(const kwRect& box, int16_t* index);
  // The stored form at the stream's position: 9016 when the header cannot
  // be written or read or a record cannot be read, the stream's status when
  // a record cannot be written, 9014 for another version or counts the
  // table cannot hold, 9011 when out of memory. Loading the file the table
  // was last saved to reads nothing.
  Status Save(kwDataStream& stream);
  Status Load(kwDataStream& stream);
  void FontHook(kwFontRecord*) {}

  int16_t IndexCount() const { return indexCount_; }
  int16_t AliasAt(int32_t index) const;
  void SetAlias(int32_t index, int16_t to);
  int16_t ResolutionTag() const { return resolutionTag_; }
  void SetResolutionTag(int16_t dpi) { resolutionTag_ = dpi; }
  const char* DocumentPath() const { return path_ ? path_ : ""; }

 private:
  Status NewRecord(kwFontRecord** out);
  Status SetPath(const char* path);
  Status WriteRecord(kwDataStream& stream, kwFontRecord& font);
  Status ReadRecord(kwDataStream& stream, kwFontRecord& font);

  kwFontRecord* fonts_ = nullptr;
  int16_t indexCount_ = 0;
  kwFontRecord* defaultFont_ = nullptr;
  int16_t* aliases_ = nullptr;
  int16_t aliasCapacity_ = 0;
  char* path_ = nullptr;
  int16_t resolutionTag_ = 0;
};

// The document's font table and the job's.
kwFontTable& DocumentFontTable();
kwFontTable& JobFontTable();
// Answers the font table calls of the libraries below the application.
bool FontTableFactsOf(bool jobTable, int32_t index, kwFontFacts* out);
int16_t ResolveFontIndexOf(bool jobTable, int32_t index);
uint8_t TestFontFlagOf(bool jobTable, int32_t index);
Status SaveFontTableOf(bool jobTable, kwDataStream& stream);
Status LoadFontTableOf(bool jobTable, kwDataStream& stream);
Status FindDocumentFontForHeight(const kwRect& box, int16_t* index);
