// The interim font tables.
#include "recognizer/standins/fonttable.h"

#include <cstdio>

#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/recstate.h"

namespace {

struct FontTableState {
  kwFontTable document;
  kwFontTable job;
};
FontTableState& Tables() {
  static FontTableState tables;
  return tables;
}

// Assigns fresh tables in place, so references handed out earlier stay valid, while the default
// font is made again on its next use.
void ResetFontTables() { Tables() = FontTableState(); }

FontTableState& RegisteredTables() {
  // The static's initialiser registers the reset once, on the first access to either table.
  static bool registered = (RegisterStateReset(ResetFontTables), true);
  (void)registered;
  return Tables();
}

}  // namespace

kwFontTable& DocumentFontTable() { return RegisteredTables().document; }
kwFontTable& JobFontTable() { return RegisteredTables().job; }

// The default record is cached, so a later change of the default face shows only after a reset.
const kwFontRecord* kwFontTable::GetFont(int32_t index) {
  if (index >= 0 && index < testFontCount_) return &testFonts_[index];
  if (index != -1) return nullptr;
  if (!defaultMade_) {
    defaultFont_ = kwFontRecord();
    // A face name longer than 63 characters is cut to leave room for the terminator.
    std::snprintf(defaultFont_.faceName, sizeof defaultFont_.faceName, "%s", DefaultFontFace());
    defaultMade_ = true;
  }
  return &defaultFont_;
}

int32_t kwFontTable::GetFontFlagBit0(int32_t index) {
  const kwFontRecord* f = GetFont(index);
  return f ? (f->flags & 1) : 0;
}

Status kwFontTable::Save(kwDataStream& stream) const {
  if (WriteInt16(stream, kFontTableVersion) != kStatusOk || WriteInt16(stream, 0) != kStatusOk ||
      WriteInt16(stream, 0) != kStatusOk)
    return kStatusFileFailed;
  return kStatusOk;
}

Status kwFontTable::Load(kwDataStream& stream) {
  int16_t version = 0, fonts = 0, indices = 0;
  if (ReadInt16(stream, &version) != kStatusOk || ReadInt16(stream, &fonts) != kStatusOk ||
      ReadInt16(stream, &indices) != kStatusOk)
    return kStatusFileFailed;
  // Any non-zero font count is refused, negative ones included, before an alias is read.
  if (version != kFontTableVersion || fonts != 0 || indices < 0) return kStatusBadFormat;
  for (int16_t i = 0; i < indices; ++i) {
    int16_t alias = 0;
    // The aliases are read and dropped: this moves the stream past them and finds a table that
    // breaks off early.
    if (ReadInt16(stream, &alias) != kStatusOk) return kStatusFileFailed;
  }
  return kStatusOk;
}
