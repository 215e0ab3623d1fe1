/*
 * Looks up character classes in two constant tables, one from row index to row and one from byte
 * code to class index, and tests classes against each other. Index lookups go through GetClassRow,
 * whose null result marks an index without a row; SetClass copies a row into a descriptor, which
 * Compare and the flag tests then read without the table. EnsureBuiltinTableResource puts a
 * class-table object on the blackboard, built by the maker set beforehand or, without one, an
 * empty table.
 */
#include "recognizer/framework/charclass.h"
#include "recognizer/framework/emptyclasstable.h"

#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/pools.h"

namespace {

const kwClassRow kClassRows[kClassRowCount] = {
#include "recognizer/charclass_rows.inc"
};

const int32_t kCodeToClass[256] = {
#include "recognizer/charclass_map.inc"
};

// Bits 4 and 5 exclude each other, as do 6 and 7; testing both orders keeps the result symmetric.
// A mark on one side alone is no conflict, so 128 against 144 passes.
bool HasOpposite(int16_t a, int16_t b) {
  auto bit = [](int16_t v, int n) { return (v >> n) & 1; };
  return (bit(a, 4) && bit(b, 5)) || (bit(a, 5) && bit(b, 4)) || (bit(a, 6) && bit(b, 7)) ||
         (bit(a, 7) && bit(b, 6));
}

}  // namespace

const kwClassRow* GetClassRow(int32_t index) {
  return index >= 0 && index < kClassRowCount ? &kClassRows[index] : nullptr;
}

// The cast keeps the subscript inside the 256 entries even for a negative char: -23 becomes 233.
int32_t CharToClassIndex(int32_t code) { return kCodeToClass[static_cast<uint8_t>(code)]; }

int32_t ClassIndexToChar(int32_t index) {
  const kwClassRow* row = GetClassRow(index);
  return row ? row->code : -1;
}

int32_t ClassCharCode(int32_t index) {
  if (const kwClassRow* row = GetClassRow(index)) return row->code;
  // Indices 319 to 403 have no row, so the map is searched in reverse for the code; 381 gives 233.
  if (index < kClassRowCount || index >= kClassIndexCount) return -1;
  for (int32_t code = 0; code < 256; ++code)
    if (kCodeToClass[code] == index) return code;
  return -1;
}

void kwCharClass::Init() {
  index = -1;
  character = 0;
  sizeA = sizeB = 0;
  variant = 0;
  flags = 0;
}

Status kwCharClass::SetClass(int32_t i) {
  // Callers pass 0 to 318; anything else leaves the row fields as they were.
  if (const kwClassRow* row = GetClassRow(i)) {
    character = row->code;
    sizeA = row->sizeA;
    sizeB = row->sizeB;
    variant = row->variant;
    flags = row->flags;
  }
  index = i;
  return kStatusOk;
}

bool kwCharClass::IsUnambiguous() const {
  if (flags & kClassPunct) return false;
  if ((index >= 70 && index <= 74) || (index >= 98 && index <= 100) || (index >= 213 && index <= 215) ||
      (index >= 221 && index <= 228))
    return false;
  return true;
}

bool kwCharClass::Compare(const kwCharClass& other) const {
  if (character != other.character) return false;
  if (HasOpposite(variant, other.variant)) return false;
  // The mask drops the mark bits already tested, so variants 1 and 129 both give 1 and match.
  int32_t a = variant & 0x0F;
  int32_t b = other.variant & 0x0F;
  if (a == b) return true;
  // A subset either way is compatible; each with a bit the other lacks is not.
  return (a & ~b) == 0 || (b & ~a) == 0;
}

bool IsUpperClass(const kwCharClass& c) { return (c.flags & kClassUpper) != 0; }
bool IsUpperClass2(const kwCharClass& c) { return (c.flags & kClassUpper) != 0; }
bool IsLowerClass(const kwCharClass& c) { return (c.flags & kClassLower) != 0; }
bool IsPunctClass(const kwCharClass& c) { return (c.flags & kClassPunct) != 0; }

bool SameCharClasses(int32_t a, int32_t b) {
  if (a < 0 || b < 0) return a == b;
  // Indices without rows (319 to 403) hold no character: only the same index matches.
  const kwClassRow* ra = GetClassRow(a);
  const kwClassRow* rb = GetClassRow(b);
  if (!ra || !rb) return a == b;
  return ra->code == rb->code;
}

bool ClassIsChar(int32_t code, int32_t index) {
  if (index < 0) return false;
  const kwClassRow* row = GetClassRow(index);
  return row && row->code == static_cast<uint8_t>(code);
}

namespace {
CharClassTableMaker tableMaker = nullptr;
}  // namespace

void SetCharClassTableMaker(CharClassTableMaker maker) { tableMaker = maker; }

Status EnsureBuiltinTableResource() {
  kwBlackboard& bb = TheBlackboard();
  if (bb.GetResource(0)) return kStatusOk;
  kwBBResource* table = tableMaker ? tableMaker() : new (PoolGlobals().utilPool) kwEmptyClassTable();
  if (!table) return kStatusNoMemory;
  // A non-null object can still have failed in its constructor, so the status is taken before the
  // table is registered.
  Status s = TakeConstructionStatus();
  if (s != kStatusOk) {
    delete table;
    return s;
  }
  s = bb.RegisterResource(table);
  // A refused registration leaves the object with its maker.
  if (s != kStatusOk) delete table;
  return s;
}
