// Resource database files: headers read at the first scan, sections of a type read when asked for.
#include "interp/stream/resources.h"

#include "interp/base/bytes.h"
#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/base/wildcard.h"
#include "interp/memory/heaps.h"
#include "interp/stream/format.h"
#include "interp/stream/hostfile.h"
#include "interp/stream/stream.h"

// Entry texts are offsets into their type's text block, which may move as it grows.
struct ResourceEntry {
  int32_t name;
  // Any directory prefix is already joined on when the text is stored, so readers use it as it
  // stands.
  int32_t value;
};

// One type named in the header. A zeroed item means "section not looked for yet", which works
// because the header comes first in the file, so no section can start at offset 0.
struct ResourceTypeItem {
  char* name;
  int32_t offset;  // of its section in the file: 0 not yet known, -1 absent
  ResourceEntry* entries;
  int32_t count;
  int32_t capacity;
  char* texts;
  int32_t used;
  int32_t size;
  // Set only once the section's closing "." line has been read. An absent section keeps it false
  // and is told by offset -1.
  bool fullyRead;
};

// Owns path, prefix and items with their blocks; FreeFile releases them all.
struct ResourceFileRecord {
  ResourceFileRecord* next;
  char* path;
  bool exclusive;
  int32_t sectionsOffset;  // 0 when the header ended at the end of the file
  char* prefix;            // the directory that relative values are joined to, ending in "/"
  int32_t typeCount;
  ResourceTypeItem* items;
};

static char* g_fileName = nullptr;
// The directory list and base the loaded files were read for. Lookup compares against them to
// decide whether g_files can be used again.
static char** g_savedDirs = nullptr;
static int32_t g_savedCount = 0;
static char* g_savedBase = nullptr;
static bool g_haveSaved = false;
// Loaded files in the order of the directory list, which is also the order of matches and visits.
static ResourceFileRecord* g_files = nullptr;
static ResourceFileRecord* g_graveyard = nullptr;  // emptied while an enumeration ran
// Depth of nested ResourceDatabaseEnumerate calls. Above 0, a file record may still be in use
// further up the stack and must not be freed.
static int32_t g_enumerations = 0;
static int32_t g_lastStop = 0;
// Static because the pointer to it travels with the raised error, after the frames that wrote it
// are gone.
static char g_message[kMessageTextSize];

static const char kMalformedHeader[] = "Malformed header";
static const char kFileChanged[] = "File changed during execution";

// --- memory and errors -------------------------------------------------------------------

static void* Alloc(int32_t bytes) {
  Allocator* a = DefaultAllocator();
  void* p = a && bytes > 0 ? a->ops->Alloc(a, static_cast<uint32_t>(bytes)) : nullptr;
  if (!p) RaiseError(kErrLimitCheck);
  return p;
}

// A null block stands for a first allocation, as with the zeroed items, entries and texts fields.
// The block may move, so callers must store the result and drop older pointers into it.
static void* Grow(void* block, int32_t bytes) {
  Allocator* a = DefaultAllocator();
  void* p = a->ops->Resize(a, block, static_cast<uint32_t>(bytes));
  if (!p) RaiseError(kErrLimitCheck);
  return p;
}

static char* Copy(const char* text) {
  char* c = static_cast<char*>(Alloc(StringLength(text) + 1));
  CopyString(c, text);
  return c;
}

// The error carries the pointer itself, so text must be static, as the two constants and g_message
// are.
[[noreturn]] static void Report(const char* text) { RaiseError(kErrIOError, reinterpret_cast<intptr_t>(text)); }

[[noreturn]] static void ReportTrouble(const char* type) {
  SPrintf(g_message, kMessageTextSize, "Trouble parsing resource type %s", type);
  Report(g_message);
}

// Null and "" compare as equal.
static bool Same(const char* a, const char* b) { return CompareStrings(a ? a : "", b ? b : "") == 0; }

// --- lines -------------------------------------------------------------------------------

char* ReadResourceLine(char* buffer, int32_t size, StreamRecord* s) {
  if (size < 2) return nullptr;
  for (;;) {
    int32_t n = 0;
    bool comment = false;
    bool cut = false;
    for (;;) {
      int32_t c = StreamGetChar(s);
      // An end of file inside a line also gives nullptr, even with text already gathered, so the
      // last line needs its newline.
      if (c < 0) return nullptr;
      if (c == '\n' || c == '\r') {
        // The backslash counts only if it really was the last character of the line, which is not
        // known after a comment or a cut. "Foo\" followed by "Bar" gives "FooBar".
        if (!comment && !cut && n > 0 && buffer[n - 1] == '\\') {
          --n;  // the line goes on
          continue;
        }
        break;
      }
      if (comment || cut) continue;
      // A percent sign after a backslash is text; any other starts a comment that runs to the end
      // of the line.
      if (c == '%' && !(n > 0 && buffer[n - 1] == '\\')) {
        comment = true;
        continue;
      }
      // One byte is kept for the terminator: with size 5, "abcdefg" gives "abcd". The rest of the
      // line is still consumed, so that it is not taken for the next line.
      if (n >= size - 1) {
        cut = true;
        continue;
      }
      buffer[n++] = static_cast<char>(c);
    }
    while (n > 0 && (buffer[n - 1] == ' ' || buffer[n - 1] == '\t')) --n;
    buffer[n] = 0;
    if (n > 0) return buffer;
  }
}

// Removes backslash escapes in place; true when a lone backslash ended the
// text (it is removed too).
static bool Unescape(char* text) {
  int32_t w = 0;
  bool lone = false;
  for (int32_t r = 0; text[r];) {
    if (text[r] == '\\') {
      if (!text[r + 1]) {
        lone = true;
        break;
      }
      text[w++] = text[r + 1];
      r += 2;
    } else {
      text[w++] = text[r++];
    }
  }
  text[w] = 0;
  return lone;
}

// --- file records --------------------------------------------------------------------------

static void FreeFile(ResourceFileRecord* f) {
  for (int32_t i = 0; i < f->typeCount; ++i) {
    DefaultFree(f->items[i].name);
    DefaultFree(f->items[i].entries);
    DefaultFree(f->items[i].texts);
  }
  DefaultFree(f->items);
  DefaultFree(f->path);
  DefaultFree(f->prefix);
  DefaultFree(f);
}

static void FreeList(ResourceFileRecord* f) {
  while (f) {
    ResourceFileRecord* next = f->next;
    FreeFile(f);
    f = next;
  }
}

// During an enumeration the records go to the end of g_graveyard instead of being freed, since
// VisitEntries may still be walking one of them. The outermost enumeration frees them when it
// ends.
static void EmptyDatabase() {
  if (g_enumerations > 0) {
    ResourceFileRecord** tail = &g_graveyard;
    while (*tail) tail = &(*tail)->next;
    *tail = g_files;
  } else {
    FreeList(g_files);
  }
  g_files = nullptr;
}

static void Append(ResourceFileRecord* f) {
  ResourceFileRecord** tail = &g_files;
  while (*tail) tail = &(*tail)->next;
  *tail = f;
}

// Null when the header does not name the type; the first of two equal names wins. The result stays
// valid once the header is parsed, as items no longer grows.
static ResourceTypeItem* FindItem(ResourceFileRecord* f, const char* category) {
  for (int32_t i = 0; i < f->typeCount; ++i) {
    if (Same(f->items[i].name, category)) return &f->items[i];
  }
  return nullptr;
}

static void AddType(ResourceFileRecord* f, const char* name, int32_t* capacity) {
  if (f->typeCount == *capacity) {
    *capacity = *capacity ? *capacity * 2 : 8;
    f->items = static_cast<ResourceTypeItem*>(Grow(f->items, *capacity * static_cast<int32_t>(sizeof(ResourceTypeItem))));
  }
  ResourceTypeItem* item = &f->items[f->typeCount];
  // Sets offset to 0 and fullyRead to false, the state LoadCategory expects of a section not yet
  // looked for.
  ZeroBytes(item, sizeof *item);
  item->name = Copy(name);
  // Counted last: if Copy raises, FreeFile does not look at the unfinished item.
  ++f->typeCount;
}

// Stores a and b joined as one text and returns its offset. Neither may point into item->texts,
// because Grow can move that block before they are copied.
static int32_t AddText(ResourceTypeItem* item, const char* a, const char* b) {
  int32_t need = StringLength(a) + StringLength(b) + 1;
  if (item->used + need > item->size) {
    // The first block has at least 2000 bytes, later steps at least 1000. With size 2000, used
    // 1990 and need 30, the block grows to 3000; an empty item with need 2500 also gets 3000.
    int32_t grow = item->size ? 1000 : 2000;
    while (item->used + need > item->size + grow) grow += 1000;
    item->texts = static_cast<char*>(Grow(item->texts, item->size + grow));
    // Changed only after Grow succeeds, so size never exceeds the real block when an error is
    // raised.
    item->size += grow;
  }
  int32_t at = item->used;
  CopyString(item->texts + at, a);
  AppendString(item->texts + at, b);
  item->used += need;
  return at;
}

static void AddEntry(ResourceTypeItem* item, const char* name, const char* prefix, const char* value) {
  if (item->count == item->capacity) {
    int32_t capacity = item->capacity ? item->capacity * 2 : 16;
    item->entries = static_cast<ResourceEntry*>(Grow(item->entries, capacity * static_cast<int32_t>(sizeof(ResourceEntry))));
    item->capacity = capacity;
  }
  ResourceEntry e;
  // Kept as offsets because the second AddText may move the block that holds the first text.
  e.name = AddText(item, name, "");
  e.value = AddText(item, prefix, value);
  item->entries[item->count++] = e;
}

static const char* EntryName(const ResourceTypeItem* item, int32_t i) { return item->texts + item->entries[i].name; }
static const char* EntryValue(const ResourceTypeItem* item, int32_t i) { return item->texts + item->entries[i].value; }

// --- sections ------------------------------------------------------------------------------

static bool TakesPrefix(const char* type) {
  return !Same(type, "FontFamily") && !Same(type, "FontBDFSizes") && !Same(type, "mkpsresPrivate");
}

// Expects the stream just after the section's title line. With prefix "/res/", "A=a.x" is stored
// as "/res/a.x", while "A==a.x" gives "a.x" and "A=/b/a.x" gives "/b/a.x".
static void ReadEntries(ResourceFileRecord* f, ResourceTypeItem* item, StreamRecord* s) {
  char line[kResourceLineSize];
  bool prefixed = TakesPrefix(item->name);
  for (;;) {
    // The section must be closed by a line starting with "."; reaching the end of the file first
    // is an error.
    if (!ReadResourceLine(line, kResourceLineSize, s)) ReportTrouble(item->name);
    if (line[0] == '.') break;
    char* eq = const_cast<char*>(FindChar(line, '='));
    // Lines without "=" or without a name before it are passed over.
    if (!eq || eq == line) continue;
    *eq = 0;
    const char* value = eq + 1;
    bool raw = !prefixed;
    if (*value == '=') {
      raw = true;
      ++value;
    }
    if (*value == '\\' || *value == '/') raw = true;
    AddEntry(item, line, raw ? "" : f->prefix, value);
  }
  item->fullyRead = true;
}

static void SkipSection(ResourceTypeItem* item, StreamRecord* s) {
  char line[kResourceLineSize];
  for (;;) {
    if (!ReadResourceLine(line, kResourceLineSize, s)) ReportTrouble(item->name);
    if (line[0] == '.') return;
  }
}

static void SeekOrReport(StreamRecord* s, int32_t offset) {
  if (s->procs->Seek(s, offset, 0) != 0) Report(kFileChanged);
}

// Reads the section of category from the stream, which stands at the first
// section; the sections before it are found (or found absent) on the way.
static void LoadCategory(ResourceFileRecord* f, StreamRecord* s, const char* category) {
  // Nothing to do if the type is not in the header, was read before, is known to be absent, or no
  // sections follow the header.
  ResourceTypeItem* wanted = FindItem(f, category);
  if (!wanted || wanted->fullyRead || wanted->offset == -1 || f->sectionsOffset == 0) return;
  char line[kResourceLineSize];
  // Sections are expected in header order. If the header lists A, B, C and the file holds only A
  // and C, a request for C skips A, marks B absent, then matches C.
  for (int32_t i = 0; i < f->typeCount; ++i) {
    ResourceTypeItem* item = &f->items[i];
    if (item->offset == -1) continue;
    if (item->offset > 0) {
      SeekOrReport(s, item->offset);
      // A known offset must still lead to the section's title. If not, the file no longer fits
      // what was recorded.
      if (!ReadResourceLine(line, kResourceLineSize, s) || !Same(line, item->name)) ReportTrouble(item->name);
    } else {
      // Taken before the title is read, both to record the section's start and to be able to go
      // back to it.
      int32_t here = s->procs->Tell(s);
      if (here < 0) Report(kFileChanged);
      if (!ReadResourceLine(line, kResourceLineSize, s) || !Same(line, item->name)) {
        item->offset = -1;
        // The line read may be the title of the next type, so it is given back. At the end of the
        // file the remaining types are marked absent in the same way.
        SeekOrReport(s, here);
        continue;
      }
      item->offset = here;
    }
    if (item == wanted) {
      ReadEntries(f, item, s);
      return;
    }
    SkipSection(item, s);
  }
}

// Runs work on the file opened for reading (nothing when it does not open);
// the file is closed on every path.
template <class Work>
static bool WithFile(const char* path, Work&& work) {
  StreamRecord* s = OpenOSFileStream(path, "r");
  if (!s) return false;
  // The guard closes the stream only when work raises an error; the call after it covers the
  // normal return.
  RunGuarded([&] { work(s); }, [&] { s->procs->Close(s); });
  s->procs->Close(s);
  return true;
}

static void ParseHeader(ResourceFileRecord* f, StreamRecord* s, const char* ownDirectory) {
  char line[kResourceLineSize];
  float version = 0;
  if (!ReadResourceLine(line, kResourceLineSize, s)) Report(kMalformedHeader);
  if (ScanString(line, "PS-Resources-Exclusive-%f", &version) == 1) {
    f->exclusive = true;
  } else if (ScanString(line, "PS-Resources-%f", &version) != 1) {
    Report(kMalformedHeader);
  }
  // Written as a negation so that a value that is not a number is refused too.
  if (!(version >= 1.0f)) Report(kMalformedHeader);

  int32_t capacity = 0;
  char name[kResourceLineSize];
  name[0] = 0;
  for (;;) {
    if (!ReadResourceLine(line, kResourceLineSize, s)) Report(kMalformedHeader);
    // Tested before Unescape, so "\." names a type instead of ending the list. After a continued
    // name, "." is part of that name.
    if (Same(line, ".") && !name[0]) break;
    bool lone = Unescape(line);
    // A part that would leave no room for the terminator is dropped.
    if (StringLength(name) + StringLength(line) < kResourceLineSize) AppendString(name, line);
    // A backslash followed by blanks gets here, since ReadResourceLine joins only lines that end
    // directly in one. The name then goes on with the next line.
    if (lone) continue;
    AddType(f, name, &capacity);
    name[0] = 0;
  }

  const char* directory = ownDirectory;
  // The next line may be the first section's title instead of a directory, so its start is kept to
  // return to.
  int32_t here = s->procs->Tell(s);
  if (here < 0) Report(kFileChanged);
  if (!ReadResourceLine(line, kResourceLineSize, s)) {
    f->sectionsOffset = 0;
  } else if (line[0] == '/') {
    Unescape(line + 1);
    // The first slash only marks the line: "//usr/res" gives "/usr/res". This points into line,
    // which must not be read into again before the copy to f->prefix.
    directory = line + 1;
    f->sectionsOffset = s->procs->Tell(s);
    if (f->sectionsOffset < 0) Report(kFileChanged);
  } else {
    SeekOrReport(s, here);
    f->sectionsOffset = here;
  }
  int32_t n = StringLength(directory);
  bool slash = n > 0 && directory[n - 1] != '/';
  // Room for an added slash and the terminator. An empty directory gets no slash, so its values
  // stay relative instead of starting at the root.
  f->prefix = static_cast<char*>(Alloc(n + 2));
  CopyString(f->prefix, directory);
  if (slash) AppendString(f->prefix, "/");
}

// Reads the resource list file of a directory and the section of category.
static ResourceFileRecord* ReadFile(const char* directory, const char* category) {
  if (!g_fileName) return nullptr;
  int32_t n = StringLength(directory);
  bool slash = n > 0 && directory[n - 1] != '/';
  char* path = static_cast<char*>(Alloc(n + 1 + StringLength(g_fileName) + 1));
  CopyString(path, directory);
  if (slash) AppendString(path, "/");
  AppendString(path, g_fileName);
  ResourceFileRecord* f = nullptr;
  RunGuarded(
      [&] {
        f = static_cast<ResourceFileRecord*>(Alloc(sizeof(ResourceFileRecord)));
        ZeroBytes(f, sizeof *f);
        f->path = path;
        bool opened = WithFile(path, [&](StreamRecord* s) {
          ParseHeader(f, s, directory);
          // Listed only after the header proved good, and before the section is read. An error in
          // the section therefore leaves the file listed.
          Append(f);
          LoadCategory(f, s, category);
        });
        if (!opened) {
          FreeFile(f);
          f = nullptr;
        }
      },
      [&] {
        // Before f is allocated, path has no other owner. Afterwards FreeFile releases it with the
        // record, unless the record was listed and must stay.
        if (!f) {
          DefaultFree(path);
          return;
        }
        bool listed = false;
        for (ResourceFileRecord* g = g_files; g; g = g->next) listed = listed || g == f;
        if (!listed) FreeFile(f);
      });
  return f;
}

// Reads one more section without parsing the header again. If the file no longer opens, the item
// simply stays unread.
static void Reload(ResourceFileRecord* f, const char* category) {
  WithFile(f->path, [&](StreamRecord* s) {
    SeekOrReport(s, f->sectionsOffset);
    LoadCategory(f, s, category);
  });
}

// The directory of list position i: an empty entry stands for base.
static const char* DirectoryAt(const DirectoryList* directories, int32_t i, const char* base) {
  const char* d = directories && directories->texts ? directories->texts[i] : nullptr;
  return d && *d ? d : (base ? base : "");
}

// At least 1, so a missing or empty list still reads the file in base. With the list "", "/a" and
// base "/b", the directories are "/b" and "/a".
static int32_t DirectoryCount(const DirectoryList* directories) {
  return directories && directories->count > 0 ? directories->count : 1;
}

static bool DirectoriesChanged(const DirectoryList* directories, const char* base) {
  if (!g_haveSaved || !Same(base, g_savedBase)) return true;
  int32_t n = directories ? directories->count : 0;
  if (n > g_savedCount) n = g_savedCount;
  for (int32_t i = 0; i < n; ++i) {
    const char* d = directories->texts ? directories->texts[i] : nullptr;
    if (!Same(d, g_savedDirs[i])) return true;
  }
  return false;
}

static void ForgetDirectories() {
  for (int32_t i = 0; i < g_savedCount; ++i) DefaultFree(g_savedDirs[i]);
  DefaultFree(g_savedDirs);
  DefaultFree(g_savedBase);
  g_savedDirs = nullptr;
  g_savedBase = nullptr;
  g_savedCount = 0;
  g_haveSaved = false;
}

static void SaveDirectories(const DirectoryList* directories, const char* base) {
  ForgetDirectories();
  int32_t n = directories ? directories->count : 0;
  if (n > 0) {
    g_savedDirs = static_cast<char**>(Alloc(n * static_cast<int32_t>(sizeof(char*))));
    ZeroBytes(g_savedDirs, n * static_cast<int32_t>(sizeof(char*)));
    // Set once the array is zeroed, so ForgetDirectories can free it even if a later Copy raises.
    g_savedCount = n;
    for (int32_t i = 0; i < n; ++i) {
      const char* d = directories->texts ? directories->texts[i] : nullptr;
      g_savedDirs[i] = Copy(d ? d : "");
    }
  }
  g_savedBase = Copy(base ? base : "");
  // Set last: after an error on the way, the next lookup counts the directories as changed.
  g_haveSaved = true;
}

// --- interfaces ------------------------------------------------------------------------------

void ResourceDatabaseSetFileName(const char* name) {
  DefaultFree(g_fileName);
  g_fileName = nullptr;
  if (name) g_fileName = Copy(name);
}

// Only drops the pointers and frees nothing, unlike EmptyDatabase and ForgetDirectories.
void ResetResourceDatabase() {
  g_fileName = nullptr;
  g_savedDirs = nullptr;
  g_savedCount = 0;
  g_savedBase = nullptr;
  g_haveSaved = false;
  g_files = nullptr;
  g_graveyard = nullptr;
  g_enumerations = 0;
  g_lastStop = 0;
}

static bool Matches(const char* name, const char* pattern) { return !pattern || MatchWildcard(name, pattern); }

// Returns the number of matches. The arrays belong to the caller, but the strings lie in the text
// blocks of the loaded files and last only until those records are freed.
int32_t ResourceDatabaseLookup(const DirectoryList* directories, const char* base, const char* category,
                               const char* pattern, const char*** names, const char*** values) {
  *names = nullptr;
  *values = nullptr;
  // The first pass uses loaded files where it can. If it finds no match, the second reads
  // everything afresh, so entries added to the files since then are found.
  for (int32_t pass = 0; pass < 2; ++pass) {
    if (pass == 1 || DirectoriesChanged(directories, base)) {
      SaveDirectories(directories, base);
      EmptyDatabase();
      for (int32_t i = 0; i < DirectoryCount(directories); ++i) ReadFile(DirectoryAt(directories, i, base), category);
    } else {
      for (ResourceFileRecord* f = g_files; f; f = f->next) {
        ResourceTypeItem* item = FindItem(f, category);
        if (item && item->offset != -1 && !item->fullyRead) Reload(f, category);
      }
    }
    int32_t count = 0;
    for (ResourceFileRecord* f = g_files; f; f = f->next) {
      ResourceTypeItem* item = FindItem(f, category);
      for (int32_t i = 0; item && i < item->count; ++i) count += Matches(EntryName(item, i), pattern) ? 1 : 0;
    }
    if (count > 0) {
      // One block: the names, then the values.
      const char** n = static_cast<const char**>(Alloc(2 * count * static_cast<int32_t>(sizeof(char*))));
      // With 3 matches, names fill slots 0 to 2 and values slots 3 to 5.
      const char** v = n + count;
      int32_t k = 0;
      // Must choose the same entries as the counting loop, or k would run past the block. Nothing
      // is loaded in between, so the texts do not move.
      for (ResourceFileRecord* f = g_files; f; f = f->next) {
        ResourceTypeItem* item = FindItem(f, category);
        for (int32_t i = 0; item && i < item->count; ++i) {
          if (!Matches(EntryName(item, i), pattern)) continue;
          n[k] = EntryName(item, i);
          v[k] = EntryValue(item, i);
          ++k;
        }
      }
      *names = n;
      *values = v;
      return count;
    }
    // Inside an enumeration there is no second pass, so a lookup without matches does not empty
    // the list again.
    if (g_enumerations > 0) break;
  }
  return 0;
}

// Frees the one block that holds both arrays; the strings stay with the database.
void ResourceDatabaseFreeMatches(const char** names, const char**) { DefaultFree(const_cast<char**>(names)); }

// Returns the first nonzero result of visit, or 0 at the end. The pattern is matched against the
// name without prefix.
static int32_t VisitEntries(ResourceFileRecord* f, const char* category, const char* pattern, const char* prefix,
                            ResourceVisitProc visit, void* data) {
  char name[2 * kResourceLineSize];
  int32_t prefixLength = StringLength(prefix ? prefix : "");
  for (int32_t i = 0;; ++i) {
    // Looked up again each time: a visit may make the texts move.
    ResourceTypeItem* item = FindItem(f, category);
    if (!item || i >= item->count) return 0;
    const char* entry = EntryName(item, i);
    if (!Matches(entry, pattern)) continue;
    // Names that do not fit with prefix and terminator are passed over, not cut.
    if (prefixLength + StringLength(entry) >= static_cast<int32_t>(sizeof name)) continue;
    // The visitor gets a copy, which stays valid even if its own calls make the texts move.
    CopyString(name, prefix ? prefix : "");
    AppendString(name, entry);
    int32_t r = visit(name, data);
    if (r) return r;
  }
}

int32_t ResourceDatabaseEnumerate(const DirectoryList* directories, const char* base, const char* category,
                                  const char* pattern, const char* prefix, ResourceVisitProc visit, void* data) {
  int32_t result = 0;
  // Runs on both the error path and the normal one. Only the outermost call frees the graveyard,
  // when no caller can still hold a record from it.
  auto leave = [] {
    if (--g_enumerations == 0) {
      FreeList(g_graveyard);
      g_graveyard = nullptr;
    }
  };
  ++g_enumerations;
  RunGuarded(
      [&] {
        // The outermost call reads every directory afresh and visits each file before reading the
        // next, so a nonzero result saves reading the rest. A nested call walks the files already
        // loaded and does not look at directories or base.
        if (g_enumerations == 1) {
          SaveDirectories(directories, base);
          EmptyDatabase();
          for (int32_t i = 0; i < DirectoryCount(directories) && !result; ++i) {
            ResourceFileRecord* f = ReadFile(DirectoryAt(directories, i, base), category);
            if (f) result = VisitEntries(f, category, pattern, prefix, visit, data);
          }
        } else {
          for (ResourceFileRecord* f = g_files; f && !result; f = f->next) {
            ResourceTypeItem* item = FindItem(f, category);
            if (item && item->offset != -1 && !item->fullyRead) Reload(f, category);
            result = VisitEntries(f, category, pattern, prefix, visit, data);
          }
        }
      },
      leave);
  leave();
  g_lastStop = result;
  return result;
}
