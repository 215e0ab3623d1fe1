// The document font table: its fonts, aliases, requests and stored form.
#include "recognizer/app/fonttable.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "recognizer/app/fontdb.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/recstate.h"

namespace {

constexpr int16_t kAliasStart = 100;
// Used by both WriteRecord and ReadRecord; if the two differed, everything after it would be read
// from the wrong place.
constexpr int32_t kRecordSkipAfterFlags = 98;

// Both tables and the operations on their samples share one lifetime, because destroying a table's
// fonts needs the operations.
struct FontTableState {
  kwFontTable document;
  kwFontTable job;
  CharPrototypeOps prototypes{};
};
// Kept apart from State() so that a reset can see that no state was made yet without making one.
FontTableState*& StatePointer() {
  static FontTableState* state = nullptr;
  return state;
}
void ResetFontTables() {
  FontTableState*& s = StatePointer();
  if (!s) return;
  // The tables go before the operations on the samples they own.
  const CharPrototypeOps ops = s->prototypes;
  // The fonts must go while the state is whole: the destructor of a character entry fetches the
  // operations through State().
  s->document.Clear();
  s->job.Clear();
  s->~FontTableState();
  // Built again in the same storage, so the pointer to the state stays good.
  new (s) FontTableState();
  s->prototypes = ops;
}
FontTableState& State() {
  FontTableState*& s = StatePointer();
  if (!s) {
    static FontTableState state;
    s = &state;
    // Registered in the branch that runs once, so the reset is not entered again with later calls.
    RegisterStateReset(ResetFontTables);
  }
  return *s;
}

kwFontTable& Table(bool jobTable) { return jobTable ? JobFontTable() : DocumentFontTable(); }

// The six size statistics: count, 2 bytes passed over, total, mean, maximum, minimum.
Status WriteStatistic(kwDataStream& s, const kwSizeStatistic& st) {
  // The count has 32 bits in memory but 16 in the file, so 40000 is stored as 32767 instead of
  // wrapping negative.
  Status r = WriteInt16(s, static_cast<int16_t>(st.count > INT16_MAX ? INT16_MAX : st.count));
  if (r == kStatusOk) r = s.Skip(2);
  if (r == kStatusOk) r = WriteInt32(s, st.total);
  if (r == kStatusOk) r = s.Write(&st.mean, 4, 1);
  if (r == kStatusOk) r = WriteInt16(s, st.maximum);
  if (r == kStatusOk) r = WriteInt16(s, st.minimum);
  return r;
}
// Mirrors WriteStatistic field by field, 16 bytes in all; a change to one needs the same change in
// the other.
Status ReadStatistic(kwDataStream& s, kwSizeStatistic* st) {
  int16_t count = 0;
  Status r = ReadInt16(s, &count);
  st->count = count;
  if (r == kStatusOk) r = s.Skip(2);
  if (r == kStatusOk) r = ReadInt32(s, &st->total);
  if (r == kStatusOk) r = s.Read(&st->mean, 4, 1);
  if (r == kStatusOk) r = ReadInt16(s, &st->maximum);
  if (r == kStatusOk) r = ReadInt16(s, &st->minimum);
  return r;
}

}  // namespace

void RegisterCharPrototypeOps(const CharPrototypeOps& ops) { State().prototypes = ops; }
const CharPrototypeOps& CharPrototypes() { return State().prototypes; }

kwFontTable& DocumentFontTable() { return State().document; }
kwFontTable& JobFontTable() { return State().job; }

// ---- kwFontChar ---------------------------------------------------------------

void* kwFontChar::operator new(size_t size) noexcept { return PoolNew(size); }
void kwFontChar::operator delete(void* block) noexcept { PoolFree(block); }

// The entry owns its samples. Slots emptied by MergeSamples are null and are passed over.
kwFontChar::~kwFontChar() {
  const CharPrototypeOps& ops = CharPrototypes();
  for (int16_t i = 0; i < sampleCount; ++i)
    if (samples[i] && ops.destroy) ops.destroy(samples[i]);
  sampleCount = 0;
}

// ---- kwFontRecord -------------------------------------------------------------

void* kwFontRecord::operator new(size_t size) noexcept { return PoolNew(size); }
void kwFontRecord::operator delete(void* block) noexcept { PoolFree(block); }

kwFontRecord::~kwFontRecord() {
  for (kwFontChar*& c : chars) {
    delete c;
    c = nullptr;
  }
}

// Looks only, and gives null both for a code outside the table and for a character without an
// entry; MakeCharEntry creates the missing one.
kwFontChar* kwFontRecord::GetCharEntry(int32_t code) const {
  return code >= 0 && code < kFontChars ? chars[code] : nullptr;
}

kwFontChar* kwFontRecord::MakeCharEntry(int32_t code) {
  if (code < 0 || code >= kFontChars) return nullptr;
  // The class's operator new is noexcept, so running out of memory gives null here instead of an
  // exception, and null is what the caller gets.
  if (!chars[code]) chars[code] = new kwFontChar();
  return chars[code];
}

void kwFontRecord::SetFlagBit2(bool on) { flags = static_cast<int16_t>(on ? (flags | 4) : (flags & ~4)); }

// A merged font stays in the list; the alias at its own index is what marks it. The default font
// belongs to no table and so is never merged.
bool kwFontRecord::IsMerged() const { return table && table->AliasAt(index) != -1; }

kwFontRecord* kwFontRecord::NextUnmergedFont() const {
  kwFontRecord* f = next;
  while (f && f->IsMerged()) f = f->next;
  return f;
}

kwFontRecord* kwFontRecord::NextCurrentFont() const {
  // Only for fonts of a table's list, since the table pointer is used without a check.
  kwFontRecord* f = NextUnmergedFont();
  while (f && f->resolutionTag != table->ResolutionTag()) f = f->NextUnmergedFont();
  return f;
}

// ---- kwFontTable --------------------------------------------------------------

// The alias array is made with the first font (100 entries), so that a
// table made anew by the state's reset holds no block of the pools that go
// after it.
kwFontTable::kwFontTable() = default;

kwFontTable::~kwFontTable() {
  // Clear leaves the default font and the alias array in place, so both are released here.
  Clear();
  delete defaultFont_;
  PoolFree(aliases_);
}

Status kwFontTable::Clear() {
  while (fonts_) {
    kwFontRecord* f = fonts_;
    // The link is taken before the record is deleted, as it lies inside the record.
    fonts_ = f->next;
    delete f;
  }
  // The alias array is kept for reuse; with a count of 0 every index reads as unaliased.
  indexCount_ = 0;
  PoolFree(path_);
  path_ = nullptr;
  return kStatusOk;
}

int16_t kwFontTable::AliasAt(int32_t index) const {
  // -1 means both "not merged" and "no such index"; a caller that must tell them apart has to
  // check the index itself.
  return index >= 0 && index < indexCount_ && aliases_ ? aliases_[index] : -1;
}

void kwFontTable::SetAlias(int32_t index, int16_t to) {
  if (index >= 0 && index < indexCount_ && aliases_) aliases_[index] = to;
}

Status kwFontTable::EnsureAliasCapacity() {
  if (aliases_ && indexCount_ < aliasCapacity_) return kStatusOk;
  // Room doubles from 100 to 200, 400 and so on, up to 32767, the highest count a 16-bit index
  // allows. A table that is full at that size reports no memory.
  int32_t room = indexCount_ > 0 ? 2 * int32_t{indexCount_} : kAliasStart;
  if (room > INT16_MAX) room = INT16_MAX;
  if (room <= indexCount_) return kStatusNoMemory;
  // The new block is obtained before the old one is freed, so a failure leaves the table as it
  // was.
  auto* bigger = static_cast<int16_t*>(PoolNew(static_cast<size_t>(room) * sizeof(int16_t)));
  if (!bigger) return kStatusNoMemory;
  if (aliases_ && indexCount_ > 0) std::memcpy(bigger, aliases_, static_cast<size_t>(indexCount_) * sizeof(int16_t));
  PoolFree(aliases_);
  aliases_ = bigger;
  aliasCapacity_ = static_cast<int16_t>(room);
  return kStatusOk;
}

Status kwFontTable::NewRecord(kwFontRecord** out) {
  *out = new kwFontRecord();
  if (!*out) return kStatusNoMemory;
  (*out)->table = this;
  return kStatusOk;
}

Status kwFontTable::AddFont(kwFontRecord** out) {
  *out = nullptr;
  // Room comes first: once the record exists nothing can fail, so an error leaves neither an index
  // nor a list entry behind.
  Status st = EnsureAliasCapacity();
  if (st != kStatusOk) return st;
  kwFontRecord* f = nullptr;
  st = NewRecord(&f);
  if (st != kStatusOk) return st;
  // The index is also the font's place in the alias array, so the two must grow together.
  f->index = indexCount_;
  f->resolutionTag = resolutionTag_;
  aliases_[indexCount_++] = -1;
  // New fonts go to the front, so walks over the list meet the newest font first.
  f->next = fonts_;
  fonts_ = f;
  *out = f;
  return kStatusOk;
}

int16_t kwFontTable::ResolveIndex(int32_t index) const {
  const int16_t to = AliasAt(index);
  // One step only, not a chain; MergeFrom keeps that enough by redirecting older aliases.
  return static_cast<int16_t>(to == -1 ? index : to);
}

kwFontRecord* kwFontTable::FindFontNoAlias(int32_t index) {
  // Index -1 is the default font, made at the first request and kept until the table is destroyed.
  // Its face is copied then, so a later change of the database does not reach it.
  if (index == -1) {
    if (!defaultFont_) {
      defaultFont_ = new kwFontRecord();
      if (!defaultFont_) return nullptr;
      defaultFont_->index = -1;
      defaultFont_->pointSize = 10;
      std::snprintf(defaultFont_->faceName, sizeof defaultFont_->faceName, "%s", GetDefaultFontFace());
    }
    return defaultFont_;
  }
  for (kwFontRecord* f = fonts_; f; f = f->next)
    if (f->index == index) return f;
  return nullptr;
}

kwFontRecord* kwFontTable::GetFont(int32_t index) {
  // An index that was merged away gives the record it was merged into: with alias 5 at index 3,
  // asking for 3 returns font 5.
  return FindFontNoAlias(index == -1 ? -1 : ResolveIndex(index));
}

Status kwFontTable::FillLogFont(const kwFontRecord* font, dc::LogFont* out, bool smallSize) {
  *out = dc::LogFont{};
  out->height = out->width = out->escapement = out->orientation = 0;
  out->underline = out->strikeOut = 0;
  out->charSet = 1;  // DEFAULT_CHARSET
  out->outPrecision = out->clipPrecision = out->quality = out->pitchAndFamily = 0;
  if (font) {
    // Styles 1 and 3 are bold and 2 and 3 italic, so style 3 gets both weight 700 and the italic
    // mark.
    out->weight = font->style == 1 || font->style == 3 ? 700 : 400;
    out->italic = font->style == 2 || font->style == 3 ? 1 : 0;
    // The length is bounded by the field, so a name that fills it without a terminating zero is
    // not read past its end.
    out->face.assign(font->faceName, strnlen(font->faceName, sizeof font->faceName));
  } else {
    out->weight = 400;
    out->italic = 0;
    out->face = GetDefaultFontFace();
  }
  // Asked before the name is replaced, as the face that stands for it may have another name.
  const bool courier = out->face == "Courier";
  // A face the server names otherwise is asked for as the one that stands for it.
  out->face = InstalledFaceOf(out->face.c_str());
  if (smallSize && courier) {
    out->outPrecision = 7;  // TrueType only
    out->quality = 2;       // proof
    out->pitchAndFamily = 48;
  }
  return kStatusOk;
}

Status kwFontTable::GetLogFont(int32_t index, dc::LogFont* out, bool smallSize) {
  // An unknown index gives a null font, which FillLogFont turns into the database's default face
  // in regular style.
  return FillLogFont(GetFont(index), out, smallSize);
}

uint8_t kwFontTable::TestFontFlag(int32_t index) {
  kwFontRecord* f = index == -1 ? FindFontNoAlias(-1) : GetFont(index);
  return f ? f->flagB : 0;
}

int32_t kwFontTable::GetFontFlagBit0(int32_t index) {
  kwFontRecord* f = GetFont(index);
  return f ? (f->flags & 1) : 0;
}

kwFontRecord* kwFontTable::FirstUnmergedFont() const {
  kwFontRecord* f = fonts_;
  while (f && f->IsMerged()) f = f->next;
  return f;
}

kwFontRecord* kwFontTable::FirstCurrentFont() const {
  // Fonts made under another resolution tag stay in the table but are passed over here.
  kwFontRecord* f = FirstUnmergedFont();
  while (f && f->resolutionTag != resolutionTag_) f = f->NextUnmergedFont();
  return f;
}

int16_t kwFontTable::CountFonts() const {
  int16_t n = 0;
  for (kwFontRecord* f = FirstUnmergedFont(); f; f = f->NextUnmergedFont()) ++n;
  return n;
}

int16_t kwFontTable::NumberFonts() {
  int16_t n = 0;
  // Numbers run without gaps over the unmerged fonts in list order, unlike indices. If fonts 0, 1
  // and 2 were added and 1 was merged, 2 gets number 0 and 0 gets number 1; the merged font keeps
  // its old number.
  for (kwFontRecord* f = FirstUnmergedFont(); f; f = f->NextUnmergedFont()) f->number = n++;
  return n;
}

Status kwFontTable::SetPath(const char* path) {
  // The old path is freed before the new one is copied, so the argument must not be the table's
  // own path. If the copy fails the table has no path.
  PoolFree(path_);
  path_ = nullptr;
  const size_t n = std::strlen(path);
  path_ = static_cast<char*>(PoolNew(n + 1));
  if (!path_) return kStatusNoMemory;
  std::memcpy(path_, path, n + 1);
  return kStatusOk;
}

// Pairs and samples are not written; of a character only its three histograms reach the file.
// ReadRecord must follow this order exactly.
Status kwFontTable::WriteRecord(kwDataStream& s, kwFontRecord& f) {
  Status r = s.Skip(4);
  if (r == kStatusOk) r = WriteInt16(s, f.index);
  if (r == kStatusOk) r = WriteInt16(s, f.number);
  if (r == kStatusOk) r = s.Write(f.faceName, 1, sizeof f.faceName);
  if (r == kStatusOk) r = WriteInt32(s, f.style);
  if (r == kStatusOk) r = WriteInt16(s, f.pointSize);
  if (r == kStatusOk) r = WriteInt16(s, f.further);
  if (r == kStatusOk) r = WriteInt16(s, f.flags);
  if (r == kStatusOk) r = WriteInt16(s, f.resolutionTag);
  if (r == kStatusOk) r = WriteInt32(s, f.sampleCount);
  if (r == kStatusOk) r = s.Write(&f.flagA, 1, 1);
  if (r == kStatusOk) r = s.Write(&f.flagB, 1, 1);
  if (r == kStatusOk) r = s.Skip(kRecordSkipAfterFlags);
  if (r != kStatusOk) return r;
  // The statistics' writes are not judged; the next write tells.
  for (const kwSizeStatistic& st : f.s) (void)WriteStatistic(s, st);
  for (kwFontChar* c : f.chars) {
    // One word per code says which characters follow, so the reader knows them before the first
    // histogram arrives.
    r = WriteInt32(s, c ? 1 : 0);
    if (r != kStatusOk) return r;
  }
  if ((r = f.h1.WriteTo(s)) != kStatusOk || (r = f.h2.WriteTo(s)) != kStatusOk) return r;
  for (kwFontChar* c : f.chars) {
    if (!c) continue;
    if ((r = c->c0.WriteTo(s)) != kStatusOk || (r = c->c1.WriteTo(s)) != kStatusOk ||
        (r = c->c2.WriteTo(s)) != kStatusOk)
      return r;
  }
  return kStatusOk;
}

Status kwFontTable::Save(kwDataStream& stream) {
  // The first stream saved to gives the table its path; later saves leave it.
  if (!path_) {
    Status st = SetPath(stream.StreamPath());
    if (st != kStatusOk) return st;
  }
  // Merged fonts get no record, yet their indices still count. Three fonts with one merged are
  // stored as 2 fonts, 3 indices and 3 aliases, so an old index still resolves after loading.
  const int16_t fonts = CountFonts();
  if (WriteInt16(stream, kFontTableVersion) != kStatusOk || WriteInt16(stream, fonts) != kStatusOk ||
      WriteInt16(stream, indexCount_) != kStatusOk)
    return kStatusFileFailed;
  for (int16_t i = 0; i < indexCount_; ++i)
    if (WriteInt16(stream, aliases_[i]) != kStatusOk) return kStatusFileFailed;
  for (kwFontRecord* f = FirstUnmergedFont(); f; f = f->NextUnmergedFont()) {
    Status st = WriteRecord(stream, *f);
    if (st != kStatusOk) return st;
  }
  return kStatusOk;
}

Status kwFontTable::ReadRecord(kwDataStream& s, kwFontRecord& f) {
  // The chain stops at the first call that fails, so nothing more is read from a broken stream.
  bool ok = s.Skip(4) == kStatusOk && ReadInt16(s, &f.index) == kStatusOk && ReadInt16(s, &f.number) == kStatusOk &&
            s.Read(f.faceName, 1, sizeof f.faceName) == kStatusOk && ReadInt32(s, &f.style) == kStatusOk &&
            ReadInt16(s, &f.pointSize) == kStatusOk && ReadInt16(s, &f.further) == kStatusOk &&
            ReadInt16(s, &f.flags) == kStatusOk && ReadInt16(s, &f.resolutionTag) == kStatusOk &&
            ReadInt32(s, &f.sampleCount) == kStatusOk && s.Read(&f.flagA, 1, 1) == kStatusOk &&
            s.Read(&f.flagB, 1, 1) == kStatusOk && s.Skip(kRecordSkipAfterFlags) == kStatusOk;
  if (!ok) return kStatusFileFailed;
  // The stored field may lack its terminating zero, so the last byte is forced to one.
  f.faceName[sizeof f.faceName - 1] = 0;
  // An index the alias array does not cover would never be found.
  if (f.index < 0 || f.index >= indexCount_) return kStatusBadFormat;
  for (kwSizeStatistic& st : f.s) (void)ReadStatistic(s, &st);
  bool present[kFontChars];
  for (bool& p : present) {
    int32_t word = 0;
    if (ReadInt32(s, &word) != kStatusOk) return kStatusFileFailed;
    p = word != 0;
  }
  Status r;
  if ((r = f.h1.ReadFrom(s)) != kStatusOk || (r = f.h2.ReadFrom(s)) != kStatusOk) return r;
  for (int32_t code = 0; code < kFontChars; ++code) {
    if (!present[code]) continue;
    kwFontChar* c = f.MakeCharEntry(code);
    if (!c) return kStatusNoMemory;
    if ((r = c->c0.ReadFrom(s)) != kStatusOk || (r = c->c1.ReadFrom(s)) != kStatusOk ||
        (r = c->c2.ReadFrom(s)) != kStatusOk)
      return r;
  }
  return kStatusOk;
}

Status kwFontTable::Load(kwDataStream& stream) {
  const char* path = stream.StreamPath();
  // A table that already has this stream's path is taken as loaded: nothing is read and the stream
  // stays where it is.
  if (path_ && std::strcmp(path_, path) == 0) return kStatusOk;
  ClearFonts();
  int16_t version = 0, fonts = 0, indices = 0;
  if (ReadInt16(stream, &version) != kStatusOk || ReadInt16(stream, &fonts) != kStatusOk ||
      ReadInt16(stream, &indices) != kStatusOk)
    return kStatusFileFailed;
  // Every stored font needs an index of its own, so there cannot be more fonts than indices.
  if (version != kFontTableVersion || fonts < 0 || indices < 0 || fonts > indices) return kStatusBadFormat;
  while (aliasCapacity_ < indices || !aliases_) {
    // Setting the count to the capacity makes the table look full, so each call doubles the room:
    // from an empty table, 250 indices take it to 100, 200 and then 400.
    indexCount_ = aliasCapacity_;
    Status st = EnsureAliasCapacity();
    if (st != kStatusOk) {
      // The count was only borrowed for growing and covers no fonts, so it goes back to 0.
      indexCount_ = 0;
      return st;
    }
  }
  indexCount_ = indices;
  for (int16_t i = 0; i < indices; ++i) {
    if (ReadInt16(stream, &aliases_[i]) != kStatusOk) {
      ClearFonts();
      return kStatusFileFailed;
    }
    // An alias outside the indices would send a lookup nowhere.
    if (aliases_[i] < -1 || aliases_[i] >= indices) {
      ClearFonts();
      return kStatusBadFormat;
    }
  }
  // Appending at the tail keeps the file's order; putting each record in front, as AddFont does,
  // would reverse the list with every save and load.
  kwFontRecord** tail = &fonts_;
  for (int16_t n = 0; n < fonts; ++n) {
    kwFontRecord* f = nullptr;
    Status st = NewRecord(&f);
    if (st != kStatusOk) {
      ClearFonts();
      return st;
    }
    *tail = f;
    tail = &f->next;
    // The record is already linked into the list when it is read, so a failure here does not leave
    // it outside the table's ownership.
    st = ReadRecord(stream, *f);
    if (st != kStatusOk) {
      ClearFonts();
      return st;
    }
  }
  return kStatusOk;
}

// ---- the calls of the libraries below -----------------------------------------

bool FontTableFactsOf(bool jobTable, int32_t index, kwFontFacts* out) {
  // Aliases are followed, so the index given back may differ from the one asked for. Without a
  // font the result is false and out is left untouched.
  const kwFontRecord* f = Table(jobTable).GetFont(index);
  if (!f) return false;
  out->index = f->index;
  out->pointSize = f->pointSize;
  out->flags = f->flags;
  out->style = f->style;
  out->flagA = f->flagA;
  out->quoteExempt = f->quoteExempt;
  // Copies as many bytes as the target field has, so that field must not be larger than the
  // record's.
  std::memcpy(out->faceName, f->faceName, sizeof out->faceName);
  return true;
}
int16_t ResolveFontIndexOf(bool jobTable, int32_t index) { return Table(jobTable).ResolveIndex(index); }
uint8_t TestFontFlagOf(bool jobTable, int32_t index) { return Table(jobTable).TestFontFlag(index); }
Status SaveFontTableOf(bool jobTable, kwDataStream& stream) { return Table(jobTable).Save(stream); }
Status LoadFontTableOf(bool jobTable, kwDataStream& stream) { return Table(jobTable).Load(stream); }
Status FindDocumentFontForHeight(const kwRect& box, int16_t* index) {
  return DocumentFontTable().FindFontForHeight(box, index);
}
