// The font-outline device "genericresource" and the PFB segment stream.
#include "interp/stream/fontdevice.h"

#include "interp/base/bytes.h"
#include "interp/base/errors.h"
#include "interp/memory/heaps.h"
#include "interp/stream/devices.h"
#include "interp/stream/hostfile.h"
#include "interp/stream/resources.h"
#include "interp/stream/stream.h"
#include "platform/hostfs.h"

// Finds OS font files for resource names such as "Font/Name" and presents them as a file device,
// with a stream that takes the segment headers out of PFB files. Open and Exists resolve a name
// through the cache, the resource database, the lookup hook, the directories and finally the
// substitute hook; Status takes the same path without the cache. Open then looks at the first two
// bytes and puts the PFB stream in front of the file if they call for it. NewFontOutlineDevice
// must run first, and as it clears the lookup and enumerator hooks, those are set after it.
static int32_t g_fontDeviceBusy = 0;
static FontFileLookupProc g_lookup = nullptr;
static FontFileEnumeratorProc g_enumerator = nullptr;
static FontOutlineResolverProc g_resolver = nullptr;
static FileDevice g_device;
static DirectoryList g_directories = {0, nullptr};

void SetFontDeviceBusy(int32_t value) { g_fontDeviceBusy = value; }
void SetFontFileLookup(FontFileLookupProc proc) { g_lookup = proc; }
void SetFontFileEnumerator(FontFileEnumeratorProc proc) { g_enumerator = proc; }
// Unlike the lookup and enumerator hooks, this one is kept when NewFontOutlineDevice runs.
void SetFontOutlineResolver(FontOutlineResolverProc proc) { g_resolver = proc; }
FileDevice* FontOutlineDevice() { return &g_device; }

// --- the name cache ----------------------------------------------------------------------

struct NameCacheEntry {
  bool fontOutline;
  char* name;
  char* path;
  // Set when the entry is made and not renewed by a lookup, so the entry made earliest is replaced
  // first, however often it is used.
  uint32_t stamp;
};

static NameCacheEntry g_fontNameCache[kFontNameCacheSize];
// Entries from this index on hold nothing that may be read.
static int32_t g_fontNameCacheUsed = 0;
static uint32_t g_stamp = 0;

static NameCacheEntry* CacheFind(const char* name) {
  for (int32_t i = 0; i < g_fontNameCacheUsed; ++i) {
    if (CompareStrings(g_fontNameCache[i].name, name) == 0) return &g_fontNameCache[i];
  }
  return nullptr;
}

// Makes both copies before touching the table, so running out of memory raises limitcheck and
// leaves the cache as it was.
static void CacheEnter(const char* name, const char* path, bool fontOutline) {
  char* nameCopy = CopyHostText(name);
  char* pathCopy = nameCopy ? CopyHostText(path) : nullptr;
  if (!pathCopy) {
    FreeHostText(nameCopy);
    RaiseError(kErrLimitCheck);
  }
  NameCacheEntry* e;
  if (g_fontNameCacheUsed < kFontNameCacheSize) {
    e = &g_fontNameCache[g_fontNameCacheUsed++];
  } else {
    // The table is full: the entry with the lowest stamp gives up its place.
    e = &g_fontNameCache[0];
    for (NameCacheEntry& c : g_fontNameCache) {
      if (c.stamp < e->stamp) e = &c;
    }
    FreeHostText(e->name);
    FreeHostText(e->path);
  }
  if (++g_stamp == 0xFFFFFFFFu) {
    for (int32_t i = 0; i < g_fontNameCacheUsed; ++i) g_fontNameCache[i].stamp = 0;
  }
  e->fontOutline = fontOutline;
  e->name = nameCopy;
  e->path = pathCopy;
  e->stamp = g_stamp;
}

// --- names ---------------------------------------------------------------------------------

constexpr int32_t kCategorySize = 128;

// Splits "Category/Name" into category (kCategorySize bytes) and the name
// after it; false when the category does not fit.
static bool SplitResourceName(const char* name, char* category, const char** resource) {
  const char* slash = FindChar(name, '/');
  if (!slash) {
    // A bare name counts as a font, so "Abc" and "Font/Abc" lead to the same category and
    // resource.
    CopyString(category, "FontOutline");
    *resource = name;
    return true;
  }
  int32_t n = static_cast<int32_t>(slash - name);
  // At most 127 characters fit, as the last byte is needed for the terminating zero.
  if (n >= kCategorySize) return false;
  CopyStringPadded(category, name, n);
  category[n] = 0;
  // "Font" is the outside name of the category; the database and the hooks know it as
  // "FontOutline".
  if (CompareStrings(category, "Font") == 0) CopyString(category, "FontOutline");
  *resource = slash + 1;
  return true;
}

// A resource name that may be joined to a font directory: one path part.
static bool IsPlainFileName(const char* name) {
  // A slash, "." or ".." would lead to something other than a file lying directly in one of the
  // directories.
  if (FindChar(name, '/') || CompareStrings(name, ".") == 0 || CompareStrings(name, "..") == 0) return false;
  return true;
}

// The path from the resource database, the lookup hook or the directories.
static char* FindPath(const char* category, const char* resource, bool* callerFrees) {
  const char** names = nullptr;
  const char** values = nullptr;
  int32_t n = ResourceDatabaseLookup(&g_directories, ".", category, resource, &names, &values);
  if (n > 0) {
    // The match list is freed on the next line, so the path has to be copied first.
    char* path = CopyHostText(values[0]);
    ResourceDatabaseFreeMatches(names, values);
    if (!path) RaiseError(kErrLimitCheck);
    *callerFrees = true;
    return path;
  }
  // Set beforehand, so that a lookup that finds nothing and reports no error of its own still
  // leaves "no such file" for the caller.
  HostSetError(kHostNoSuchFile);
  if (g_lookup) {
    // Starts as owned; a hook that keeps its path must set this to 0, or the caller will free it.
    int32_t owned = 1;
    char* path = g_lookup(resource, category, &owned);
    if (path) {
      *callerFrees = owned != 0;
      return path;
    }
  }
  if (IsPlainFileName(resource)) {
    // The hook may have left another error behind, so it is set again before the directories are
    // searched.
    HostSetError(kHostNoSuchFile);
    char* path = LocateOSFile(resource, &g_directories);
    if (path) {
      *callerFrees = true;
      return path;
    }
  }
  return nullptr;
}

// Answers the path, or null with the host error set. The caller frees the path only if callerFrees
// is set: a cached path stays the property of the cache, and a substitute that of its hook.
const char* ResolveResourceName(const char* name, bool* callerFrees, bool* fontOutline, bool* cacheHit) {
  *callerFrees = false;
  *fontOutline = false;
  *cacheHit = false;
  // The key is the name as given, so "Abc" and "Font/Abc" get separate entries.
  if (NameCacheEntry* e = CacheFind(name)) {
    *fontOutline = e->fontOutline;
    *cacheHit = true;
    return e->path;
  }
  char category[kCategorySize];
  const char* resource = nullptr;
  if (!SplitResourceName(name, category, &resource) || !*resource) {
    HostSetError(kHostNoSuchFile);
    return nullptr;
  }
  *fontOutline = CompareStrings(category, "FontOutline") == 0;
  bool frees = false;
  char* path = FindPath(category, resource, &frees);
  if (path) {
    // Entering the cache can raise an error, and then nobody would receive the path, so it is
    // freed on the way out if it is ours.
    RunGuarded([&] { CacheEnter(name, path, *fontOutline); },
               [&] {
                 if (frees) FreeHostText(path);
               });
    *callerFrees = frees;
    return path;
  }
  // The substitute hook may change the host error, so the code from the search is kept and put
  // back if there is no substitute.
  int32_t code = HostLastError();
  if (*fontOutline && g_resolver) {
    // Substitutes are not put in the cache, so the hook is asked again each time.
    if (const char* substitute = g_resolver(resource)) return substitute;
  }
  HostSetError(code);
  return nullptr;
}

// --- the PFB segment stream ------------------------------------------------------------------

using SegmentHeaderProc = int32_t (*)(StreamRecord* underlying, int32_t* length);

static StreamRecord* Under(StreamRecord* s) { return *static_cast<StreamRecord**>(StreamPrivate(s)); }

// -2 no header, -1 the end segment, else 0 and the segment's length.
static int32_t ReadPfbSegmentHeader(StreamRecord* u, int32_t* length) {
  if (StreamGetChar(u) != 0x80) return -2;
  int32_t type = StreamGetChar(u);
  if (type == 3) return -1;
  if (type != 1 && type != 2) return -2;
  uint32_t n = 0;
  for (int32_t i = 0; i < 4; ++i) {
    int32_t b = StreamGetChar(u);
    if (b < 0) return -2;
    // The length is stored with its low byte first: 0x10, 0x02, 0, 0 gives 16 + 512 = 528.
    n |= static_cast<uint32_t>(b) << (8 * i);
  }
  // A length with the top bit set would turn negative as int32_t, so it counts as no header.
  if (n & 0x80000000u) return -2;
  *length = static_cast<int32_t>(n);
  return 0;
}

// Reads the next header and sets classWord1, the number of bytes left in the segment. False means
// there is nothing more to deliver.
static bool NextSegment(StreamRecord* s) {
  s->count = 0;
  StreamRecord* u = Under(s);
  // Reading the header uses up bytes, so the position is needed to go back if they prove to be
  // data.
  int32_t p = u->procs->Tell(u);
  if (p < 0) return false;
  int32_t length = 0;
  int32_t r = reinterpret_cast<SegmentHeaderProc>(s->classWord2)(u, &length);
  if (r == -2) {
    // No header here: the rest is delivered as it is.
    if (u->procs->Seek(u, p, 0) != 0) return false;
    // The largest count stands in for a segment length, so the rest of the file passes without a
    // search for headers.
    s->classWord1 = 2147483647;
    return true;
  }
  if (r == -1) {
    // The end segment ends the underlying stream too: its buffered bytes are dropped, so nothing
    // after the mark is read.
    u->count = 0;
    u->flags |= kStreamEOF;
    return false;
  }
  s->classWord1 = length;
  return true;
}

static int32_t PfbEnd(StreamRecord* s) {
  s->flags |= kStreamEOF;
  s->count = 0;
  return -1;
}

// Delivers one byte and leaves count at 0, so the next read comes back here and the segment count
// stays exact.
static int32_t PfbFill(StreamRecord* s) {
  s->count = 0;
  if (s->flags & kStreamEOF) return -1;
  // The byte about to be delivered is counted first. With 0 left this gives -1 and fetches a
  // header; a segment of 5 then leaves 4. An empty segment gives -1 again, so the loop moves on to
  // the next one.
  --s->classWord1;
  while (s->classWord1 < 0) {
    if (!NextSegment(s)) return PfbEnd(s);
    --s->classWord1;
  }
  int32_t c = StreamGetChar(Under(s));
  if (c < 0) return PfbEnd(s);
  return c;
}

static int32_t PfbReadBlock(void* destination, int32_t size, int32_t items, StreamRecord* s) {
  s->count = 0;
  if (size <= 0 || items <= 0 || (s->flags & kStreamEOF)) return 0;
  int64_t total = static_cast<int64_t>(size) * items;
  // Cuts an oversized request to a whole number of items: for size 4 the limit becomes 2147483644.
  if (total > INT32_MAX) total = INT32_MAX - (INT32_MAX % size);
  uint8_t* d = static_cast<uint8_t*>(destination);
  int32_t got = 0;
  StreamRecord* u = Under(s);
  while (got < total) {
    if (s->classWord1 <= 0) {
      bool more = true;
      while (more && s->classWord1 <= 0) more = NextSegment(s);
      if (!more) {
        s->flags |= kStreamEOF;
        break;
      }
    }
    int32_t want = static_cast<int32_t>(total - got);
    // Stops at the end of the segment, since the bytes after it are a header and not data.
    if (want > s->classWord1) want = s->classWord1;
    int32_t r = u->procs->ReadBlock(d + got, 1, want, u);
    if (r < 0) r = 0;
    got += r;
    s->classWord1 -= r;
    // Fewer bytes than the segment promises means that the file has ended, so the stream ends as
    // well.
    if (r < want) {
      s->flags |= kStreamEOF;
      break;
    }
  }
  // Only whole items count; bytes of an incomplete last item are in the destination but not in the
  // result.
  return got / size;
}

static int32_t PfbUnget(int32_t byte, StreamRecord* s) {
  StreamRecord* u = Under(s);
  if (byte < 0 || u->procs->UngetChar(byte, u) < 0) return PfbEnd(s);
  // The byte will be read again, so it has to count as part of the segment again.
  ++s->classWord1;
  s->flags &= ~kStreamEOF;
  return byte & 0xFF;
}

static int32_t PfbFlush(StreamRecord* s) { return Under(s)->procs->Flush(Under(s)); }

static int32_t PfbBytesAvailable(StreamRecord* s) {
  if (s->flags & kStreamEOF) return -1;
  int32_t n = Under(s)->procs->BytesAvailable(Under(s));
  if (n > s->classWord1 && s->classWord1 > 0) n = s->classWord1;
  return n;
}

static int32_t PfbSeek(StreamRecord* s, int32_t offset, int32_t origin) {
  // Back at the start of the file a header comes next, so the old segment count must go. Offsets
  // are those of the underlying file, headers included, which matches what Tell answers.
  if (offset == 0 && origin == 0) s->classWord1 = 0;
  s->flags &= ~kStreamEOF;
  return Under(s)->procs->Seek(Under(s), offset, origin);
}

static int32_t PfbTell(StreamRecord* s) { return Under(s)->procs->Tell(Under(s)); }

static int32_t PfbClose(StreamRecord* s) {
  // The pointer lies in the private part of s, so it is fetched before s is freed. Closing this
  // stream closes the file below it too.
  StreamRecord* u = Under(s);
  FreeStream(s);
  u->procs->Close(u);
  return 0;
}

const StreamProcs kPfbStreamProcs = WithDefaultProcs(
    {
        .FillBuffer = PfbFill,
        .ReadBlock = PfbReadBlock,
        .UngetChar = PfbUnget,
        .Flush = PfbFlush,
        .Close = PfbClose,
        .BytesAvailable = PfbBytesAvailable,
        .Seek = PfbSeek,
        .Tell = PfbTell,
        .name = "Pfb",
    },
    kFailingStreamProcs);

// Takes over the underlying stream, which Close will close. On null the caller still has it and
// must close it.
StreamRecord* OpenPfbStream(StreamRecord* underlying) {
  StreamRecord* s = NewStream(&kPfbStreamProcs, sizeof(StreamRecord*));
  if (!s) return nullptr;
  *static_cast<StreamRecord**>(StreamPrivate(s)) = underlying;
  s->flags = kStreamReadable | kStreamReopenable;
  // With no bytes left in a segment, the first read begins by looking for a header.
  s->classWord1 = 0;
  s->classWord2 = reinterpret_cast<uintptr_t>(&ReadPfbSegmentHeader);
  return s;
}

// --- device procedures -----------------------------------------------------------------------

static void FreeIfOwned(const char* path, bool owned) {
  if (owned) FreeHostText(const_cast<char*>(path));
}

// A resolved name does not prove that the file is there, as a cached path may be out of date, so
// the file is opened and closed again.
static int32_t FontExists(FileDevice*, const char* name) {
  bool frees, fontOutline, hit;
  const char* path = ResolveResourceName(name, &frees, &fontOutline, &hit);
  if (!path) return 0;
  StreamRecord* s = OpenOSFileStream(path, "r");
  FreeIfOwned(path, frees);
  if (!s) return 0;
  s->procs->Close(s);
  return 1;
}

static StreamRecord* FontOpen(FileDevice*, const char* name, const char* access) {
  // The device is read-only: "r" and "rb" pass, while "w" and "r+" raise invalidfileaccess.
  if (access[0] != 'r' || access[1] == '+') RaiseError(kErrInvalidFileAccess);
  bool frees, fontOutline, hit;
  HostClearError();
  const char* path = ResolveResourceName(name, &frees, &fontOutline, &hit);
  StreamRecord* s = nullptr;
  if (path) {
    // Clears what the search left behind, so that the code checked below comes from opening the
    // file.
    HostClearError();
    s = OpenOSFileStream(path, access);
    FreeIfOwned(path, frees);
  }
  if (!s) {
    int32_t code = HostLastError();
    // A missing file answers null without raising an error, and so does a cached path that no
    // longer opens, whatever its code; other failures are raised.
    if (hit || code == kHostNoSuchFile) return nullptr;
    RaiseHostError(code);
  }
  if (!fontOutline) return s;
  int32_t first = StreamGetChar(s);
  if (first != 0x80) {
    if (first >= 0) s->procs->UngetChar(first, s);
    return s;
  }
  int32_t second = StreamGetChar(s);
  if (second >= 0) s->procs->UngetChar(second, s);
  // The bytes go back in reverse order, so the next reader gets 0x80 first and the PFB stream
  // finds its header complete.
  s->procs->UngetChar(first, s);
  if (second != 0x01) return s;
  StreamRecord* pfb = OpenPfbStream(s);
  if (!pfb) {
    // The caller will not receive s after the error is raised, so it is closed here.
    s->procs->Close(s);
    RaiseError(kErrLimitCheck);
  }
  return pfb;
}

static void FontUndefined(FileDevice*, const char*) { RaiseUndefined(); }
static void FontRename(FileDevice*, const char*, const char*) { RaiseUndefined(); }
static void FontFormat(FileDevice*, int32_t, int32_t) { RaiseUndefined(); }

static void FontStatus(FileDevice*, const char* name, FileStatusRecord* out) {
  char category[kCategorySize];
  const char* resource = nullptr;
  if (!SplitResourceName(name, category, &resource) || !*resource) RaiseError(kErrUndefinedFilename);
  bool frees = false;
  const char* path = FindPath(category, resource, &frees);
  // A substitute outline is found as Open finds it, so that the resource
  // machinery's status check before loading sees it too.
  if (!path && g_resolver && CompareStrings(category, "FontOutline") == 0) {
    int32_t code = HostLastError();
    path = g_resolver(resource);
    frees = false;
    if (!path) HostSetError(code);
  }
  if (!path) RaiseHostError(HostLastError());
  int32_t words[3];
  int32_t r = OSFileStatus(path, words);
  // Saved before the path is freed, so that freeing cannot change the code that is raised.
  int32_t code = HostLastError();
  FreeIfOwned(path, frees);
  if (r != 0) RaiseHostError(code);
  out->bytes = words[0];
  // Rounds up to pages of 1024 bytes: 1024 bytes give 1 page and 1025 give 2. The sum is done in
  // 64 bits because adding 1023 could overflow near the largest size.
  out->pages = static_cast<int32_t>((static_cast<int64_t>(words[0]) + 1023) / 1024);
  out->referenced = words[1];
  out->created = words[2];
}

constexpr int32_t kEnumerateBufferSize = 1024;

// Lists matching names, first from the resource database and then, if the result so far is 0,
// through the enumerator hook. A nonzero result ends the listing and is returned.
static int32_t FontEnumerate(FileDevice*, const char* pattern, FileVisitProc visit, void* data) {
  char* work = AllocHostText(kEnumerateBufferSize);
  if (!work) RaiseError(kErrLimitCheck);
  int32_t result = 0;
  RunGuarded(
      [&] {
        char* devicePrefix = work;                           // "%genericresource%"
        char* reported = work + kEnumerateBufferSize / 2;   // what reported names begin with
        devicePrefix[0] = 0;
        reported[0] = 0;
        const char* rest = pattern;
        if (pattern[0] == '%') {
          const char* second = FindChar(pattern + 1, '%');
          if (second) {
            int32_t n = static_cast<int32_t>(second - pattern) + 1;
            // The reported text must hold the prefix, a category of up to 127 characters, a slash
            // and the zero in 512 bytes. A prefix of at most 381 characters gives 510, which fits.
            if (n >= kEnumerateBufferSize / 2 - kCategorySize - 2) RaiseError(kErrLimitCheck);
            CopyStringPadded(devicePrefix, pattern, n);
            devicePrefix[n] = 0;
            rest = second + 1;
          }
        }
        char category[kCategorySize];
        const char* namePattern = nullptr;
        if (!SplitResourceName(rest, category, &namePattern)) RaiseError(kErrLimitCheck);
        if (!*namePattern) namePattern = "*";
        // Names are reported in the form the pattern had: with a device prefix they get prefix and
        // category, otherwise the reported prefix stays empty.
        if (devicePrefix[0]) {
          CopyString(reported, devicePrefix);
          // Turns the inner category name back into "Font", the form in which a caller can pass
          // the name to this device again.
          AppendString(reported, CompareStrings(category, "FontOutline") == 0 ? "Font" : category);
          AppendString(reported, "/");
        }
        result = ResourceDatabaseEnumerate(&g_directories, ".", category, namePattern, reported, visit, data);
        if (!result && g_enumerator) {
          result = g_enumerator(namePattern, category, devicePrefix[0] ? devicePrefix : nullptr, reported, visit, data);
        }
      },
      [&] { FreeHostText(work); });
  // The cleanup above runs only when an error is raised, so the normal way out frees the buffer
  // here.
  FreeHostText(work);
  return result;
}

static void FontDevStatus(FileDevice*, int32_t words[2]) {
  words[0] = 0;
  words[1] = 0;
}

static void FontNothing(FileDevice*) {}

static const FileDeviceProcs kFontDeviceProcs = {
    FontExists,    nullptr,     FontOpen,   FontUndefined, FontRename,  FontStatus,
    FontEnumerate, FontDevStatus, FontFormat, FontNothing, FontNothing,
};

// Puts the device into its starting state and adds it. The directory texts are copied, so the
// caller may free its list afterwards.
void NewFontOutlineDevice(const DirectoryList* directories, const char* resourceListFile) {
  g_directories = DirectoryList{0, nullptr};
  g_fontNameCacheUsed = 0;
  g_stamp = 0;
  g_lookup = nullptr;
  g_enumerator = nullptr;
  ResetResourceDatabase();
  if (directories && directories->count > 0) {
    Allocator* a = DefaultAllocator();
    int32_t n = directories->count;
    const char** texts = static_cast<const char**>(a->ops->Alloc(a, static_cast<uint32_t>(n) * sizeof(char*)));
    if (!texts) RaiseError(kErrLimitCheck);
    for (int32_t i = 0; i < n; ++i) {
      const char* d = directories->texts ? directories->texts[i] : nullptr;
      // A null entry stays null, so the copy keeps the count and order of the given list.
      texts[i] = d ? CopyHostText(d) : nullptr;
      if (d && !texts[i]) RaiseError(kErrLimitCheck);
    }
    // Assigned only once all texts are copied, so an error halfway leaves the list empty and not
    // half filled.
    g_directories = DirectoryList{n, texts};
  }
  ResourceDatabaseSetFileName(resourceListFile);
  SetFileAccessFolders(FileAccessFolders::Fonts, &g_directories);
  // The record is filled in completely before it is added to the devices.
  g_device = FileDevice{};
  g_device.flags = kDeviceMounted | kDeviceHasNames;
  g_device.searchOrder = 0;
  g_device.name = "genericresource";
  g_device.procs = &kFontDeviceProcs;
  AddFileDevice(&g_device);
}
