/*
 * Holds the font database in memory as a linked list of entries, one per face and style, read from
 * a mapped .fdb file. Lookups load it on first use under the name given in the ini file, and a
 * non-null first entry is the sign that it is loaded. All functions share the one state behind
 * FontDatabaseGlobals. The list keeps the order of the file, and both the ids and the search for
 * bold variants depend on that.
 */
#include "recognizer/app/fontdb.h"

#include <cstring>
#include <strings.h>

#include "recognizer/app/appstatus.h"
#include "recognizer/app/w3util.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/image/mappedfile.h"
#include "recognizer/framework/messageargs.h"

namespace {

constexpr int16_t kFontDBKind = 6;  // the file kind of ".fdb"
constexpr const char* kDefaultDBName = "font_tt";
constexpr const char* kSymbolFaceChecked = "Wingdings";

// Faces the server names that are not ours, and the faces that stand for them.
struct FaceAlias {
  const char* asked;
  const char* face;
};
// The faces the server names that the font database and the printer know
// otherwise: the symbol face, and the stock fonts of the views
// (ANSI_VAR_FONT and SYSTEM_FONT), drawn in DejaVu Sans.
constexpr FaceAlias kFaceAliases[] = {
    {"Wingdings", "D050000L"}, {"MS Sans Serif", "DejaVu Sans"}, {"System", "DejaVu Sans"}};

// Each entry owns its chars, which come from the pool and go back on their own. The next pointer
// is read before the entry is deleted. The database name and default id are left as they are.
void FreeEntries(FontDatabaseState& g) {
  for (FontDBEntry* e = g.first; e;) {
    FontDBEntry* next = e->next;
    PoolFree(e->chars);
    delete e;
    e = next;
  }
  g.first = g.last = nullptr;
  g.count = 0;
}

// Kept outside the state, so that a reset does not clear it and the reset function is registered
// only once.
bool registered = false;

// Asks the ini file once. If the name is missing or empty, the default is used and also written
// back, so the ini file then shows the name in use.
void ReadDBName(FontDatabaseState& g) {
  if (g.nameRead) return;
  g.nameRead = true;
  if (ReadIniString("FontTable", "FontDBName", g.dbName, sizeof g.dbName) != kStatusOk || !g.dbName[0]) {
    std::strcpy(g.dbName, kDefaultDBName);
    WriteIniString("FontTable", "FontDBName", g.dbName);
  }
}

// The same 32 bits read as signed: 0xFFFFFFFF arrives as -1 and the cast restores it.
Status ReadUInt32(kwDataStream& s, uint32_t* v) {
  int32_t n = 0;
  Status st = ReadInt32(s, &n);
  if (st == kStatusOk) *v = static_cast<uint32_t>(n);
  return st;
}

Status ReadHead(kwDataStream& s, FontDBHead* h) {
  Status st = s.Read(h->face, 1, kFontDBFaceSize);
  h->face[kFontDBFaceSize - 1] = '\0';  // a face that fills the field stays bounded
  if (st == kStatusOk) st = ReadInt16(s, &h->style);
  if (st == kStatusOk) st = ReadUInt32(s, &h->flags);
  // The order of the file; the first read that fails skips the rest.
  int16_t* values[] = {&h->referenceSize, &h->firstMeasure, &h->secondMeasure, &h->value4, &h->value5};
  for (int16_t* v : values)
    if (st == kStatusOk) st = ReadInt16(s, v);
  return st;
}

// A measure of 0 gives 0 instead of a division by zero; size 10 and measure 4 give 2.5.
float Ratio(int16_t size, int16_t measure) {
  return measure != 0 ? static_cast<float>(size) / static_cast<float>(measure) : 0.0f;
}

Status ReadEntries(kwMappedFile& file, FontDatabaseState& g) {
  uint16_t version = 0;
  int16_t count = 0, defaultId = 0, unused = 0;
  Status st = ReadInt16(file, reinterpret_cast<int16_t*>(&version));
  if (st == kStatusOk) st = ReadInt16(file, &count);
  if (st == kStatusOk) st = ReadInt16(file, &defaultId);
  if (st == kStatusOk) st = ReadInt16(file, &unused);
  if (st != kStatusOk) return st;
  if (version != kFontDBVersion) return RecordError(kStatusBadFormat);
  // The count must be what the file holds.
  int64_t need = kFontDBHeaderSize + static_cast<int64_t>(count) * kFontDBEntrySize;
  if (count < 0 || need > file.GetLength()) return RecordError(kStatusBadFormat);
  g.defaultPointSize = 10;
  g.defaultId = defaultId;
  for (int16_t i = 0; i < count; ++i) {
    FontDBEntry* e = new FontDBEntry;
    if (!e) return RecordError(kStatusNoMemory);
    e->chars = static_cast<FontDBPair*>(PoolNew(sizeof(FontDBPair) * kFontDBCodes));
    if (!e->chars) {
      delete e;
      return RecordError(kStatusNoMemory);
    }
    st = ReadHead(file, &e->head);
    for (int32_t c = 0; c < kFontDBCodes && st == kStatusOk; ++c) {
      st = ReadInt16(file, &e->chars[c].height);
      if (st == kStatusOk) st = ReadInt16(file, &e->chars[c].width);
    }
    if (st != kStatusOk) {
      // The entry is not in the list yet, so nothing else would free it.
      PoolFree(e->chars);
      delete e;
      return st;
    }
    // The id is the position in the file, counted from 0; the default id of the header refers to
    // it.
    e->id = i;
    e->firstRatio = Ratio(e->head.referenceSize, e->head.firstMeasure);
    e->secondRatio = Ratio(e->head.referenceSize, e->head.secondMeasure);
    // Added at the end, so that styles of one face that are neighbours in the file stay neighbours
    // here.
    if (g.last)
      g.last->next = e;
    else
      g.first = e;
    g.last = e;
    ++g.count;
  }
  return kStatusOk;
}

Status ReadFrom(const kwFileSpec& fileName) {
  FontDatabaseState& g = FontDatabaseGlobals();
  kwMappedFile* file = new kwMappedFile;
  if (!file) return RecordError(kStatusNoMemory);
  Status st = file->OpenRead(fileName);
  if (st == kStatusOk) {
    st = ReadEntries(*file, g);
    file->Close();
  }
  delete file;
  return st;
}

}  // namespace

FontDatabaseState& FontDatabaseGlobals() {
  static FontDatabaseState state;
  if (!registered) {
    registered = true;
    RegisterStateReset(ResetFontDatabaseState);
  }
  return state;
}

// The entries must go before the assignment, which overwrites the only pointers to them.
void ResetFontDatabaseState() {
  FontDatabaseState& g = FontDatabaseGlobals();
  FreeEntries(g);
  g = FontDatabaseState();
}

// Looks only at the very next entry: same face, spelled the same, with style 1 or 3. A style 2
// entry in between gives null.
FontDBEntry* FontDBEntry::NextBoldVariant() const {
  if (!next || std::strcmp(next->head.face, head.face) != 0) return nullptr;
  return (next->head.style == 1 || next->head.style == 3) ? next : nullptr;
}

// Does nothing while a database is loaded, whatever the path; FreeFontDatabase has to come first
// to change to another file.
Status ReadFontDatabase(const char* path) {
  if (FontDatabaseGlobals().first) return kStatusOk;
  return ReadFrom(kwFileSpec(path));
}

Status LoadFontDatabase() {
  FontDatabaseState& g = FontDatabaseGlobals();
  if (g.first) return kStatusOk;
  ReadDBName(g);
  return ReadFrom(kwFileSpec(g.dbName, kFontDBKind, 0, GetModuleFolderText()));
}

// A failed load shows up as a missing entry, and the answer is then an empty string, never null.
const char* GetDefaultFontFace() {
  LoadFontDatabase();
  FontDBEntry* e = FindFontDatabaseEntry(FontDatabaseGlobals().defaultId);
  return e ? e->GetName() : "";
}

FontDBEntry* FindFontDatabaseEntry(int16_t id) {
  LoadFontDatabase();
  for (FontDBEntry* e = FontDatabaseGlobals().first; e; e = e->next)
    if (e->id == id) return e;
  return nullptr;
}

Status FreeFontDatabase() {
  FreeEntries(FontDatabaseGlobals());
  return kStatusOk;
}

// Case does not matter, so "system" gives "DejaVu Sans". A face without an alias comes back as the
// same pointer.
const char* InstalledFaceOf(const char* face) {
  for (const FaceAlias& a : kFaceAliases)
    if (strcasecmp(a.asked, face) == 0) return a.face;
  return face;
}

Status CheckFontDatabaseFaces() {
  Status st = LoadFontDatabase();
  if (st != kStatusOk) return st;
  const char* last = "";
  for (FontDBEntry* e = FontDatabaseGlobals().first; e; e = e->next) {
    // Neighbouring styles of one face are checked once.
    if (std::strcmp(e->GetName(), last) == 0) continue;
    last = e->GetName();
    if (!IsFontAvailable(last)) {
      SetErrorMessageArgs(last, nullptr, nullptr);
      return RecordError(kStatusFaceMissing);
    }
  }
  if (!IsFontAvailable(InstalledFaceOf(kSymbolFaceChecked))) {
    SetErrorMessageArgs(kSymbolFaceChecked, nullptr, nullptr);
    return RecordError(kStatusFaceMissing);
  }
  return kStatusOk;
}

void DumpFontStyle(void*, int16_t, const char*, int32_t) {}
