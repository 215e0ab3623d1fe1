#include "recognizer/standins/fonttable.h"

#include "recognizer/framework/recstate.h"

namespace {

kwFontTable& Table() {
  static kwFontTable table;
  return table;
}

void ResetFontTable() { Table() = kwFontTable(); }

}  // namespace

kwFontTable& DocumentFontTable() {
  static bool registered = (RegisterStateReset(ResetFontTable), true);
  (void)registered;
  return Table();
}

const kwFontRecord* kwFontTable::GetFont(int32_t index) {
  if (index != -1) return nullptr;
  if (!defaultMade_) {
    defaultFont_ = kwFontRecord();
    defaultMade_ = true;
  }
  return &defaultFont_;
}

int32_t kwFontTable::GetFontFlagBit0(int32_t index) {
  const kwFontRecord* f = GetFont(index);
  return f ? (f->flags & 1) : 0;
}
