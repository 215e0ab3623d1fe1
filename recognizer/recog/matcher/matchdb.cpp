/*
 * Builds the match database from its file and finds prototypes by id. StartDoc frees everything
 * and loads again: each record fills the head of the next bucket, then copies of those templates
 * fill further buckets for accented and similar characters. bucketOfChar leads from a character
 * code to its bucket, since buckets follow file order and not codes. A load either completes or
 * leaves no prototypes at all.
 */
#include "recognizer/recog/matcher/matchdb.h"

#include <cstdio>
#include <cstring>

#include "recognizer/framework/dataarchive.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/pools.h"
#include "recognizer/recog/matcher/prototype.h"

namespace {

Pool* TablePool() { return PoolGlobals().utilPool ? PoolGlobals().utilPool : GetDefaultPool(); }

// Characters read only as what they look like: never confirmed by labelling.
bool NeverConfirmed(int32_t code) { return code > 0 && code < 128 && std::strchr("()1I[]l{}", code); }

// -1 marks a character that labelling never confirms, so 'l' gives -1, 'c' gives 3 and 'e' gives
// 0.
int16_t ConfirmationsFor(int32_t code) {
  if (NeverConfirmed(code)) return -1;
  return code == 'c' ? 3 : 0;
}

// The characters a template stands for besides its own (code page 1252).
struct DerivedRow {
  uint8_t base;
  const char* derived;
};
// Row order fixes the bucket, and so the id, of each derived character. The rows add 68 buckets
// and the load stops at 255, so a file may hold at most 187 records. Each base needs a record of
// its own in the file.
const DerivedRow kDerivedRows[] = {
    {'s', "\x8A\x9A"},
    {'M', "\x8C"},
    {'m', "\x9C"},
    {'Y', "\x9F\xDD\xA5"},
    {'L', "\xA3"},
    {'A', "\xC0\xC1\xC2\xC3\xC4\xC5"},
    {'M', "\xC6"},
    {'c', "\xC7"},
    {'E', "\xC8\xC9\xCA\xCB"},
    {'I', "\xCC\xCD\xCE\xCF"},
    {'D', "\xD0"},
    {'N', "\xD1"},
    {'o', "\xD2\xD3\xD4\xD5\xD6\xD8\xF8\xF2\xF3\xF4\xF5\xF6"},
    {'U', "\xD9\xDA\xDB\xDC\xF9\xFA\xFB\xFC"},
    {'Z', "%"},
    {'B', "\xDF"},
    {'a', "\xE0\xE1\xE2\xE3\xE4\xE5"},
    {'m', "\xE6"},
    {'c', "\xE7"},
    {'e', "\xE8\xE9\xEA\xEB"},
    {'i', "\xEC\xED\xEE\xEF"},
    {'d', "\xF0"},
    {'n', "\xF1"},
    {'y', "\xFD\xFF"},
};

struct PartnerRow {
  char code;
  const char* partners;
};
const PartnerRow kPartnerRows[] = {
    {'c', "eod"}, {'e', "co"}, {'o', "ecdb"}, {'h', "bn"}, {'1', "lI"}, {'l', "Ii"}, {'I', "li"},
    {'r', "nmi"}, {'i', "rltI"}, {'n', "urmh"}, {'u', "n"}, {'a', "dse"}, {'s', "ae"}, {'b', "h"},
    {'E', "FB"},  {'F', "EP"},  {'B', "E"},    {'8', "gB"},  {'P', "p"},  {'p', "P"},  {'w', "W"},
    {'W', "w"},   {'M', "NH"},  {'N', "MH"},   {'H', "MN"},  {'O', "0"},  {'0', "0"},
};

// Rows are one byte longer than kMaxPartners and start zeroed, so even a full row such as "ecdb"
// stays zero-ended after strncpy.
struct PartnerTable {
  uint8_t partners[256][kMaxPartners + 1] = {};
  PartnerTable() {
    for (const PartnerRow& r : kPartnerRows) {
      std::strncpy(reinterpret_cast<char*>(partners[static_cast<uint8_t>(r.code)]), r.partners, kMaxPartners);
    }
  }
};

int16_t I16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
// Put together byte by byte because the floats start at offset 22, which is not aligned, and the
// file is little-endian whatever the host is.
float F32(const uint8_t* p) {
  const uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                     (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}
void PutI16(uint8_t* p, int16_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
void PutF32(uint8_t* p, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  for (int32_t i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The template of one record (its bitmaps come with learning).
void FillTemplate(kwCharPrototype& p, const uint8_t* r) {
  p.charCode = I16(r + 2);
  p.keptFlags = r[4];
  std::memcpy(p.keptBytes, r + 6, 16);
  for (int32_t i = 0; i < 3 * kTolerances; ++i) p.coefficients[i] = F32(r + 22 + 4 * i);
  std::memcpy(p.keptTail, r + 358, 32);
  p.active = 1;
  p.learnedClass = -1;
  p.learnConfidence = 0;
  // -1 tells a bare template from a learned prototype; MakeFontSample refuses to copy such a one.
  p.seenCount = -1;
  p.requiredConfirmations = ConfirmationsFor(p.charCode);
}

// Leaves out the chain links, the id and the bitmaps: the copy heads a chain of its own, and
// LoadFrom numbers it at the end.
void CopyRecord(const kwCharPrototype& from, kwCharPrototype& to) {
  to.charCode = from.charCode;
  to.keptFlags = from.keptFlags;
  std::memcpy(to.keptBytes, from.keptBytes, sizeof to.keptBytes);
  std::memcpy(to.coefficients, from.coefficients, sizeof to.coefficients);
  std::memcpy(to.keptTail, from.keptTail, sizeof to.keptTail);
  to.active = from.active;
  to.learnedClass = from.learnedClass;
  to.learnConfidence = from.learnConfidence;
  to.seenCount = from.seenCount;
  to.requiredConfirmations = from.requiredConfirmations;
}

}  // namespace

// Only the low byte of the code counts, so the index stays in the table; a code without a row gets
// an empty string.
const uint8_t* kwCharMatchDB::PartnersOf(int32_t code) {
  static const PartnerTable table;
  return table.partners[code & 0xFF];
}

void EncodeMatchRecord(const MatchFileRecord& record, uint8_t* out) {
  std::memset(out, 0, kMatchRecordBytes);
  PutI16(out + 2, record.code);
  out[4] = record.keptFlags;
  std::memcpy(out + 6, record.kept, 16);
  // Three groups of 28 floats of 112 bytes each: 22, 134 and 246, ending at 358 where the tail
  // starts. FillTemplate reads them back as one run.
  for (int32_t i = 0; i < 28; ++i) {
    PutF32(out + 22 + 4 * i, record.base[i]);
    PutF32(out + 134 + 4 * i, record.slope1[i]);
    PutF32(out + 246 + 4 * i, record.slope2[i]);
  }
  std::memcpy(out + 358, record.tail, 32);
}

// Pointers are cleared as they are freed, because StartDoc's Free is followed by another in
// LoadFrom, and the destructor calls it again.
void kwCharMatchDB::Free() {
  for (kwCharPrototype*& b : buckets) {
    delete b;
    b = nullptr;
  }
  PoolFree(bucketOfChar);
  bucketOfChar = nullptr;
  bucketCount = 0;
}

Status kwCharMatchDB::StartDoc() {
  Free();
  return Load();
}

Status kwCharMatchDB::Load() {
  char path[kHostPathChars];
  const int n = std::snprintf(path, sizeof path, "%s/%s", GetModuleFolderText(), kMatchDBMember);
  // snprintf returns the length it wanted, so a value at or past the buffer size means a cut path,
  // which must not be opened.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof path) return kStatusWrongObject;
  return LoadFrom(path);
}

Status kwCharMatchDB::LoadFrom(const char* path) {
  Free();
  bucketOfChar = static_cast<int16_t*>(PoolAlloc(kMatchBuckets * sizeof(int16_t), 0, TablePool()));
  if (!bucketOfChar) return kStatusNoMemory;
  for (int32_t i = 0; i < kMatchBuckets; ++i) bucketOfChar[i] = -1;
  kwDataArchive* archive = new (TablePool()) kwDataArchive;
  if (!archive) return kStatusNoMemory;
  archive->Open(path);
  // From here s gates every step: after a failure the loops do nothing more, and control still
  // reaches the archive's deletion and the cleanup.
  Status s = TakeConstructionStatus();
  // All buckets get a prototype up front, so the filling loops below can use them unchecked.
  for (int32_t i = 0; s == kStatusOk && i < kMatchBuckets; ++i) {
    buckets[i] = new kwCharPrototype();
    if (!buckets[i]) s = kStatusNoMemory;
  }
  int16_t count = 0;
  if (s == kStatusOk) {
    uint8_t head[2];
    s = archive->Read(head, 2, 1);
    // The file stores the count plus 2: a stored 102 means 100 records.
    count = static_cast<int16_t>(I16(head) - 2);
    // A file is outside input: no more records than buckets, none negative.
    if (s == kStatusOk && (count < 0 || count > 255)) s = kStatusLimit;
  }
  for (int16_t i = 0; s == kStatusOk && i < count; ++i) {
    uint8_t record[kMatchRecordBytes];
    s = archive->Read(record, kMatchRecordBytes, 1);
    if (s != kStatusOk) break;
    const int16_t code = I16(record + 2);
    // The code indexes bucketOfChar, which has 256 entries.
    if (code < 0 || code > 255) {
      s = kStatusGenericText;
      break;
    }
    FillTemplate(*buckets[i], record);
    // If two records share a code, the later one takes the mapping; the earlier keeps its bucket.
    bucketOfChar[code] = i;
    bucketCount = static_cast<int16_t>(i + 1);
  }
  for (const DerivedRow& row : kDerivedRows) {
    for (const char* d = row.derived; s == kStatusOk && *d; ++d) {
      const int16_t base = bucketOfChar[row.base];
      if (base < 0) {
        s = kStatusGenericText;
        break;
      }
      if (bucketCount >= 255) {
        s = kStatusLimit;
        break;
      }
      kwCharPrototype& copy = *buckets[bucketCount];
      CopyRecord(*buckets[base], copy);
      copy.next = nullptr;
      copy.chainLength = 0;
      copy.charCode = static_cast<uint8_t>(*d);
      // Worked out anew, since the copied value belongs to the base: \xC7 gets 0 although its base
      // 'c' has 3.
      copy.requiredConfirmations = ConfirmationsFor(copy.charCode);
      // Replaces the mapping of a record the file may have had for this character.
      bucketOfChar[static_cast<uint8_t>(*d)] = bucketCount;
      ++bucketCount;
    }
  }
  PoolDelete(archive);
  if (s != kStatusOk) {
    // Nothing of a partly read file is kept.
    for (kwCharPrototype*& b : buckets) {
      delete b;
      b = nullptr;
    }
    for (int32_t i = 0; i < kMatchBuckets; ++i) bucketOfChar[i] = -1;
    bucketCount = 0;
    return s;
  }
  // A head's id is its bucket number; position k further down the chain adds 256 * k.
  for (int16_t i = 0; i < bucketCount; ++i) buckets[i]->prototypeId = i;
  return kStatusOk;
}

// Id 517 is bucket 5, position 2, so the chain must have a length of at least 3. A head with
// chainLength 0 is not found even at position 0, which hides templates without learned shapes.
// Negative ids give none.
kwCharPrototype* kwCharMatchDB::FindPrototype(int16_t id) const {
  const int32_t bucket = static_cast<uint16_t>(id) % 256, position = static_cast<uint16_t>(id) / 256;
  if (id < 0 || bucket >= bucketCount || !buckets[bucket]) return nullptr;
  kwCharPrototype* p = buckets[bucket];
  if (p->chainLength <= position) return nullptr;
  for (int32_t i = 0; i < position && p; ++i) p = p->next;
  return p;
}
