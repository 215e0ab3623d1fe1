// The interim font tables.
#include "recognizer/standins/fonttable.h"

#include "recognizer/framework/recstate.h"

FontTableState& FontTableGlobals() {
  static FontTableState state;
  static bool registered = (RegisterStateReset(ResetFontTableState), true);
  (void)registered;
  return state;
}

void ResetFontTableState() { FontTableGlobals() = FontTableState(); }

Status kwFontTable::Clear() { return kStatusOk; }

const kwFontRecord* kwFontTable::GetFont(int16_t index) const { return index == -1 ? &defaultFont_ : nullptr; }

uint8_t kwFontTable::TestFontFlag(int16_t index) const { return index == -1 ? 1 : 0; }

bool kwFontTable::GetFontFlagBit0(int16_t index) const { return index == -1 && (defaultFont_.flags & 1) != 0; }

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
  if (version != kFontTableVersion || fonts != 0 || indices < 0) return kStatusBadFormat;
  for (int16_t i = 0; i < indices; ++i) {
    int16_t alias = 0;
    if (ReadInt16(stream, &alias) != kStatusOk) return kStatusFileFailed;
  }
  return kStatusOk;
}
