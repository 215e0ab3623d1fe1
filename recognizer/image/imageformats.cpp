// The image-format lists and their filter arrays.
#include "recognizer/image/imageformats.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "recognizer/framework/dirscan.h"
#include "recognizer/framework/errorlog.h"
#include "recognizer/framework/filetables.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/kwstring.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/image/plugins/pluginabi.h"

namespace {

// The built-in table: name, extensions, direction.
struct BuiltInRow {
  // Serves as the sort name in the list and as the title shown in the filter arrays.
  const char* name;
  // Each pattern ends in ";", so lists can be joined with nothing between them.
  const char* extensions;
  bool readable;
};
// Reading and writing have separate lists, so the same name can stand in both without being
// refused as a duplicate.
constexpr BuiltInRow kBuiltIn[] = {{"TIFF File", "*.tif;", true}, {"TIFF File", "*.tif;", false}};

// The key is asked for anew at each call, so a forked child does not take the entries copied from
// its parent for its own.
intptr_t ProcessKey() { return static_cast<intptr_t>(getpid()); }

// Text that is too long is cut to size - 1 characters and still terminated; null becomes an empty
// string.
void Copy(char* out, size_t size, const char* text) {
  std::snprintf(out, size, "%s", text ? text : "");
}

// Every string of the array (a slot left null by a failed build included), then the array.
void FreeArray(char*** array) {
  if (!*array) return;
  // The array carries no count of its own, so the number of slots comes from the size of its pool
  // block.
  size_t slots = PoolBlockSize(*array) / sizeof(char*);
  for (size_t i = 0; i < slots; ++i) PoolFree((*array)[i]);
  PoolFree(*array);
  *array = nullptr;
}

// Clearing arrayProcess along with the pointers makes ArraysCurrent false, and the next list
// request builds anew.
void FreeArrays() {
  ImageFormatState& g = ImageFormatGlobals();
  FreeArray(&g.readableArray);
  FreeArray(&g.writableArray);
  g.arrayProcess = 0;
}

// Removes this process's entries of one list.
void RemoveOwnEntries(kwKeyedList& list) {
  intptr_t key = ProcessKey();
  for (kwKeyedNode* n = list.GetHead(); n;) {
    // The successor is read first because n is gone after Remove.
    kwKeyedNode* next = n->GetNext();
    if (n->GetKey() == key) {
      PoolFree(n->GetData());
      list.Remove(n, true);
    }
    n = next;
  }
}

// A new entry sorted into the list by its name; an equal name is refused.
void AddEntry(kwKeyedList& list, const char* name, const char* module, const char* extensions, const char* title) {
  // The caller gets no word of a failure: without memory the format is simply absent from the
  // list.
  auto* e = static_cast<ImageFormatEntry*>(PoolAlloc(sizeof(ImageFormatEntry), 0, PoolGlobals().utilPool));
  if (!e) return;
  std::memset(e, 0, sizeof *e);
  Copy(e->module, sizeof e->module, module);
  Copy(e->extensions, sizeof e->extensions, extensions);
  Copy(e->title, sizeof e->title, title);
  // On success the list holds the entry; on refusal it is still ours and is freed here. Built-in
  // formats are added before the plug-ins, so a plug-in with the same name does not replace one.
  if (!list.AddSorted(ProcessKey(), name, e)) {
    TakeConstructionStatus();
    PoolFree(e);
  }
}

// The copy belongs to the caller, and null means no memory. The text itself must not be null.
char* Duplicate(const char* text) {
  size_t n = std::strlen(text) + 1;
  char* out = static_cast<char*>(PoolAlloc(n, 0, PoolGlobals().utilPool));
  if (out) std::memcpy(out, text, n);
  return out;
}

// This process's entries of a list, in list order.
int16_t OwnCount(kwKeyedList& list) {
  int16_t n = 0;
  for (kwKeyedNode* node = list.GetHead(); node; node = node->GetNext())
    if (node->GetKey() == ProcessKey()) ++n;
  return n;
}

// Lays the lists out as flat arrays of title and filter pairs, ended by a null title. The strings
// are copies, so the arrays do not point into the entries. The arrays go in as a whole or not at
// all: on failure both are freed.
Status BuildArrays() {
  ImageFormatState& g = ImageFormatGlobals();
  FreeArrays();
  intptr_t key = ProcessKey();
  int16_t readable = OwnCount(g.readable), writable = OwnCount(g.writable);
  // The readable array has an extra leading pair and a null pair at the end: 3 formats take 2 * 4
  // + 2 = 10 slots. The writable one needs a single null title: 2 formats take 5 slots.
  size_t readSlots = 2 * (static_cast<size_t>(readable) + 1) + 2, writeSlots = 2 * static_cast<size_t>(writable) + 1;
  g.readableArray = static_cast<char**>(PoolAlloc(readSlots * sizeof(char*), 0, PoolGlobals().utilPool));
  g.writableArray = static_cast<char**>(PoolAlloc(writeSlots * sizeof(char*), 0, PoolGlobals().utilPool));
  if (!g.readableArray || !g.writableArray) {
    FreeArrays();
    return RecordError(kStatusNoMemory);
  }
  std::memset(g.readableArray, 0, readSlots * sizeof(char*));
  std::memset(g.writableArray, 0, writeSlots * sizeof(char*));
  // "All Formats" with every readable extension list joined.
  size_t joined = 1;
  for (kwKeyedNode* n = g.readable.GetHead(); n; n = n->GetNext())
    if (n->GetKey() == key) joined += std::strlen(static_cast<ImageFormatEntry*>(n->GetData())->extensions);
  char* all = static_cast<char*>(PoolAlloc(joined, 0, PoolGlobals().utilPool));
  bool ok = all != nullptr;
  if (all) {
    // strcat looks for the end of the string, so the buffer must be terminated before the first
    // append.
    all[0] = 0;
    for (kwKeyedNode* n = g.readable.GetHead(); n; n = n->GetNext())
      if (n->GetKey() == key) std::strcat(all, static_cast<ImageFormatEntry*>(n->GetData())->extensions);
  }
  size_t at = 0;
  g.readableArray[at++] = ok ? Duplicate("All Formats") : nullptr;
  // From here on the array owns the joined string, and FreeArrays releases it with the others.
  g.readableArray[at++] = all;
  ok = ok && g.readableArray[0];
  for (kwKeyedNode* n = g.readable.GetHead(); ok && n; n = n->GetNext()) {
    if (n->GetKey() != key) continue;
    auto* e = static_cast<ImageFormatEntry*>(n->GetData());
    g.readableArray[at] = Duplicate(e->title);
    // The filter is copied only after its title succeeded, so testing the filter slot covers both
    // copies.
    g.readableArray[at + 1] = g.readableArray[at] ? Duplicate(e->extensions) : nullptr;
    ok = g.readableArray[at + 1] != nullptr;
    at += 2;
  }
  // The writable array starts directly with its formats; it has no "All Formats" pair.
  at = 0;
  for (kwKeyedNode* n = g.writable.GetHead(); ok && n; n = n->GetNext()) {
    if (n->GetKey() != key) continue;
    auto* e = static_cast<ImageFormatEntry*>(n->GetData());
    g.writableArray[at] = Duplicate(e->title);
    g.writableArray[at + 1] = g.writableArray[at] ? Duplicate(e->extensions) : nullptr;
    ok = g.writableArray[at + 1] != nullptr;
    at += 2;
  }
  if (!ok) {
    if (all && g.readableArray[1] != all) PoolFree(all);
    FreeArrays();
    return RecordError(kStatusNoMemory);
  }
  // Set last, so that ArraysCurrent accepts just a finished build.
  g.arrayProcess = static_cast<int32_t>(key);
  return kStatusOk;
}

// After a fork the child still sees the parent's arrays, but arrayProcess differs from its own id,
// so it builds its own.
bool ArraysCurrent() {
  const ImageFormatState& g = ImageFormatGlobals();
  return g.readableArray && g.writableArray && g.readableArray[0] && g.arrayProcess == static_cast<int32_t>(ProcessKey());
}

void LogSkipped(const char* path, const char* why) {
  char text[kFormatModuleChars + 64];
  std::snprintf(text, sizeof text, "%s: %s", path, why);
  WriteDebugLog(__FILE__, __LINE__, text, 1);
}

// The extension list of a resource: "*.", the lower-cased extension (its
// first three characters) and ";" for each, as many as the field holds.
void ExtensionList(const QuorPiMI& r, char* out, size_t size) {
  out[0] = 0;
  // The count is capped so that a module's number cannot lead past its table of extensions.
  int32_t count = r.extensionCount < QUOR_PLUGIN_MAX_EXTENSIONS ? r.extensionCount : QUOR_PLUGIN_MAX_EXTENSIONS;
  size_t used = 0;
  for (int32_t i = 0; i < count; ++i) {
    // The longest item is "*.", three characters, ";" and the terminator, 7 bytes in all. "JPEG"
    // becomes "*.jpe;".
    char item[8] = "*.";
    size_t n = 2;
    for (int32_t k = 0; k < 3 && r.extensions[i][k]; ++k) {
      char c = r.extensions[i][k];
      item[n++] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    // An empty extension would leave the pattern "*.;", so it is passed over.
    if (n == 2) continue;
    item[n++] = ';';
    item[n] = 0;
    if (used + n >= size) break;  // cut: the field holds whole extensions only
    std::memcpy(out + used, item, n + 1);
    used += n;
  }
}

void ResetFormats() { ResetImageFormatState(); }

}  // namespace

ImageFormatState& ImageFormatGlobals() {
  static ImageFormatState state;
  // The static initializer registers the reset once, at the first use of the state.
  static bool registered = (RegisterStateReset(ResetFormats), true);
  (void)registered;
  return state;
}

// Drops the entries of every process, unlike FreeImageFormatLists, and the plug-ins' data words as
// well. Pointers obtained earlier to entries, arrays or words are dead afterwards.
void ResetImageFormatState() {
  ImageFormatState& g = ImageFormatGlobals();
  FreeArrays();
  for (kwKeyedList* list : {&g.readable, &g.writable, &g.moduleData}) {
    for (kwKeyedNode* n = list->GetHead(); n; n = n->GetNext()) PoolFree(n->GetData());
    list->RemoveAll();
  }
  g.pluginsFolder[0] = 0;
}

// An empty or null folder removes the override, and ImagePluginsFolder goes back to the profile or
// the default.
void SetImagePluginsFolder(const char* folder) { Copy(ImageFormatGlobals().pluginsFolder, kFormatModuleChars, folder); }

// The folder set by hand comes first, then a non-empty profile setting, then the general plug-ins
// folder. Callers get a pointer to shared storage and should copy it, as BuildImageFormatLists
// does.
const char* ImagePluginsFolder() {
  ImageFormatState& g = ImageFormatGlobals();
  if (g.pluginsFolder[0]) return g.pluginsFolder;
  // Static because the text of the local setting is gone when the function returns.
  static char chosen[kFormatModuleChars];
  kwString setting;
  if (setting.ReadProfile("ScrivServe", "PluginsFolder") == kStatusOk && setting.GetLength() > 0) {
    Copy(chosen, sizeof chosen, setting.GetText());
    return chosen;
  }
  return GetPluginsFolder(false);
}

bool IsBuiltInFormat(const ImageFormatEntry* e) { return e && std::strcmp(e->module, kBuiltInFormatModule) == 0; }

// Rebuilds this process's entries from scratch, built-in rows first and plug-ins after, and then
// the arrays. A failure to build the arrays does not show in the returned status; the list getters
// find it through ArraysCurrent.
Status BuildImageFormatLists() {
  ImageFormatState& g = ImageFormatGlobals();
  FreeArrays();
  RemoveOwnEntries(g.readable);
  RemoveOwnEntries(g.writable);
  for (const BuiltInRow& row : kBuiltIn)
    AddEntry(row.readable ? g.readable : g.writable, row.name, kBuiltInFormatModule, row.extensions, row.name);
  char folder[kFormatModuleChars];
  Copy(folder, sizeof folder, ImagePluginsFolder());
  char pattern[kFormatModuleChars + 8];
  std::snprintf(pattern, sizeof pattern, "%s/*.8bi", folder);
  DirScanRecord record;
  // Names are opened as they are on disk, never upper-cased.
  for (int32_t r = DirScanOpen(pattern, 0, &record); r == 0; r = DirScanNext(&record))
    if (!(record.attributes & kAttrDirectory)) ReadPluginInfo(folder, record.name);
  DirScanClose(&record);
  BuildArrays();
  return kStatusOk;
}

// Reads the format resources of one module into the lists. The module is loaded just for this
// call; a file that does not qualify is logged and skipped, so it does not stop the scan of the
// others.
void ReadPluginInfo(const char* folder, const char* file) {
  char path[kFormatModuleChars];
  int n = std::snprintf(path, sizeof path, "%s/%s", folder ? folder : "", file ? file : "");
  // A cut path could name a different file, so a path that does not fit is dropped.
  if (n < 0 || n >= static_cast<int>(sizeof path)) return;
  // "Not a Win32 module": no ELF file (IsWin32Executable's test on Linux),
  // no module, no table of ours.
  if (!IsWin32Executable(path)) {
    LogSkipped(path, "not a plug-in module");
    return;
  }
  // RTLD_NOW makes an unresolved symbol fail here and not at a later call; RTLD_LOCAL keeps the
  // module's symbols from serving libraries loaded afterwards.
  void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    LogSkipped(path, "the module does not load");
    return;
  }
  const auto* table = static_cast<const QuorPluginTable*>(dlsym(module, QUOR_PLUGIN_TABLE_SYMBOL));
  // The order matters: magic, version and size are compared before resources is read, so a table
  // of another layout is not interpreted any further.
  if (!table || table->magic != QUOR_PLUGIN_TABLE_MAGIC || table->abiVersion != QUOR_PLUGIN_ABI_VERSION ||
      table->tableSize != sizeof(QuorPluginTable) || !table->resources) {
    LogSkipped(path, "no plug-in table of this ABI");
    dlclose(module);
    return;
  }
  ImageFormatState& g = ImageFormatGlobals();
  // Resources 1, 2, ... until one is missing.
  for (int32_t k = 0; k < 1000 && table->resources[k]; ++k) {
    const QuorPiMI& r = *table->resources[k];
    if (!r.name || r.extensionCount <= 0) continue;
    char extensions[kFormatExtensionChars];
    ExtensionList(r, extensions, sizeof extensions);
    if (!extensions[0]) continue;
    char name[kFormatTitleChars];
    Copy(name, sizeof name, r.name);
    if (r.reads) {
      // name, " (", the extensions, ")"; a name too long gives way to the list.
      char title[kFormatTitleChars];
      size_t listLength = std::strlen(extensions), room = sizeof title - 1 - 3 - listLength;
      size_t nameLength = std::strlen(name) < room ? std::strlen(name) : room;
      // "PNG" with the list "*.png;" becomes "PNG (*.png;)": 3 + 2 + 6 + 1 characters, with the
      // terminator at index 12.
      std::memcpy(title, name, nameLength);
      std::memcpy(title + nameLength, " (", 2);
      std::memcpy(title + nameLength + 2, extensions, listLength);
      title[nameLength + 2 + listLength] = ')';
      title[nameLength + 3 + listLength] = 0;
      AddEntry(g.readable, name, path, extensions, title);
    }
    // A writable format has its bare name as title, without the extension list.
    if (r.writes) AddEntry(g.writable, name, path, extensions, name);
  }
  // The table and its strings go away with the module; the entries hold their own copies of path,
  // extensions and title.
  dlclose(module);
}

// Arrays built by another process id are left alone, as are the entries under other keys. Arrays
// handed out earlier to this process are no longer valid.
Status FreeImageFormatLists() {
  ImageFormatState& g = ImageFormatGlobals();
  if (g.arrayProcess == static_cast<int32_t>(ProcessKey())) FreeArrays();
  RemoveOwnEntries(g.readable);
  RemoveOwnEntries(g.writable);
  return kStatusOk;
}

// The array stays the property of the state: callers must not free it, and it lasts until the
// lists are rebuilt, freed or reset.
Status GetImportFormatList(char*** out) {
  *out = nullptr;
  if (!ArraysCurrent()) {
    BuildImageFormatLists();
    // The build is tried once; if the arrays are still not current, the request fails with the
    // output left null.
    if (!ArraysCurrent()) return RecordError(kStatusNoMemory);
  }
  *out = ImageFormatGlobals().readableArray;
  return kStatusOk;
}

// Shares one build with the import list, so whichever is asked for first fills both. The same
// ownership holds for this array.
Status GetExportFormatList(char*** out) {
  *out = nullptr;
  if (!ArraysCurrent()) {
    BuildImageFormatLists();
    if (!ArraysCurrent()) return RecordError(kStatusNoMemory);
  }
  *out = ImageFormatGlobals().writableArray;
  return kStatusOk;
}

// Index -1 selects by the file's extension; 0 to count - 1 selects by position from first. The
// walk does not look at keys, so the count entries from first on must lie together.
ImageFormatEntry* FindImageFormat(const char* path, int16_t index, kwKeyedNode* first, int16_t count) {
  if (index >= count || !first) return nullptr;
  if (index != -1) {
    if (index < 0) return nullptr;
    kwKeyedNode* n = first;
    for (int16_t i = 0; n && i < index; ++i) n = n->GetNext();
    return n ? static_cast<ImageFormatEntry*>(n->GetData()) : nullptr;
  }
  // The extension: up to three characters after the last "." of the file
  // name, lower-cased; "qsi" (the temporary images) reads as "tif".
  const char* name = path ? std::strrchr(path, '/') : nullptr;
  // Looking for the dot after the last slash keeps a folder such as "scans.old" from supplying the
  // extension.
  name = name ? name + 1 : (path ? path : "");
  const char* dot = std::strrchr(name, '.');
  // A name without a dot takes the first format, whereas an extension that no entry lists gives
  // null.
  if (!dot) return static_cast<ImageFormatEntry*>(first->GetData());
  char ext[4] = {};
  // Cutting to three characters matches what ExtensionList stores: "photo.JPEG" looks for "jpe"
  // and finds "*.jpe;".
  for (int32_t k = 0; k < 3 && dot[1 + k]; ++k) {
    char c = dot[1 + k];
    ext[k] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  if (std::strcmp(ext, "qsi") == 0) std::strcpy(ext, "tif");
  kwKeyedNode* n = first;
  for (int16_t i = 0; n && i < count; ++i, n = n->GetNext()) {
    auto* e = static_cast<ImageFormatEntry*>(n->GetData());
    // Every "." of the entry's list: the (up to) three characters before the next ";".
    for (const char* d = std::strchr(e->extensions, '.'); d; d = std::strchr(d + 1, '.')) {
      char have[4] = {};
      for (int32_t k = 0; k < 3 && d[1 + k] && d[1 + k] != ';'; ++k) {
        char c = d[1 + k];
        have[k] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      }
      if (std::strcmp(have, ext) == 0) return e;
    }
  }
  return nullptr;
}

namespace {

// The first node of this process in a list.
kwKeyedNode* FirstOwn(kwKeyedList& list) {
  for (kwKeyedNode* n = list.GetHead(); n; n = n->GetNext())
    if (n->GetKey() == ProcessKey()) return n;
  return nullptr;
}

}  // namespace

// Index i counts entries, not pairs of the import array: entry i stands in pair i + 1, after "All
// Formats".
ImageFormatEntry* FindReadableFormat(const char* path, int16_t index) {
  ImageFormatState& g = ImageFormatGlobals();
  return FindImageFormat(path, index, FirstOwn(g.readable), OwnCount(g.readable));
}

// Here index i is also pair i of the export array, which has no leading extra pair.
ImageFormatEntry* FindWritableFormat(const char* path, int16_t index) {
  ImageFormatState& g = ImageFormatGlobals();
  return FindImageFormat(path, index, FirstOwn(g.writable), OwnCount(g.writable));
}

// The extension is given without its dot. Case is ignored and three characters count, so "JPEG"
// matches an entry that lists "*.jpe;".
bool FormatListsExtension(const ImageFormatEntry* e, const char* extension) {
  if (!e || !extension) return false;
  char want[4] = {};
  for (int32_t k = 0; k < 3 && extension[k]; ++k) {
    char c = extension[k];
    want[k] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  for (const char* d = std::strchr(e->extensions, '.'); d; d = std::strchr(d + 1, '.')) {
    char have[4] = {};
    for (int32_t k = 0; k < 3 && d[1 + k] && d[1 + k] != ';'; ++k) {
      char c = d[1 + k];
      have[k] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    if (std::strcmp(have, want) == 0) return true;
  }
  return false;
}

// Returns the first matching entry of this process in list order. TIFF is answered by the built-in
// format alone, PNG and JPEG by plug-ins alone; another kind gives null.
ImageFormatEntry* FindReadableFormatForKind(ImageFileKind kind) {
  ImageFormatState& g = ImageFormatGlobals();
  for (kwKeyedNode* n = g.readable.GetHead(); n; n = n->GetNext()) {
    if (n->GetKey() != ProcessKey()) continue;
    auto* e = static_cast<ImageFormatEntry*>(n->GetData());
    bool builtIn = IsBuiltInFormat(e);
    switch (kind) {
      case ImageFileKind::kTiff:
        if (builtIn) return e;
        break;
      case ImageFileKind::kPng:
        if (!builtIn && FormatListsExtension(e, "png")) return e;
        break;
      case ImageFileKind::kJpeg:
        // "jpe" also finds a plug-in that declares "jpeg", since its list was cut to three
        // characters.
        if (!builtIn && (FormatListsExtension(e, "jpg") || FormatListsExtension(e, "jpe"))) return e;
        break;
      default:
        return nullptr;
    }
  }
  return nullptr;
}

// A null entry gives false, as both helpers test for it.
bool IsPageImageFormat(const ImageFormatEntry* e) {
  return IsBuiltInFormat(e) || FormatListsExtension(e, "png") || FormatListsExtension(e, "jpg") ||
         FormatListsExtension(e, "jpe");
}

// Gives each module one word that starts at zero and keeps its address between calls. It is stored
// under key 0, not the process id, so rebuilding or freeing the format lists leaves it in place; a
// state reset frees it.
intptr_t* PluginDataWord(const char* module) {
  ImageFormatState& g = ImageFormatGlobals();
  for (kwKeyedNode* n = g.moduleData.GetHead(); n; n = n->GetNext())
    if (std::strcmp(n->GetName(), module) == 0) return static_cast<intptr_t*>(n->GetData());
  auto* word = static_cast<intptr_t*>(PoolAlloc(sizeof(intptr_t), 0, nullptr));
  if (!word) return nullptr;
  *word = 0;
  if (!g.moduleData.AddHead(0, module, word)) {
    TakeConstructionStatus();
    // The list did not take the word, so it is released here.
    PoolFree(word);
    return nullptr;
  }
  return word;
}

// The format rows of the file-kind tables: kinds 2 and 13 from the writable
// array, kind 1 from the readable one.
namespace {

Status AddFormatKindRows() {
  char** writable = nullptr;
  // A failure of the export list skips kinds 2 and 13 and still lets the import rows be tried.
  if (GetExportFormatList(&writable) == kStatusOk && writable) {
    for (int16_t i = 0; writable[2 * i]; ++i) {
      const char* filter = writable[2 * i + 1];
      // i goes on counting past a skipped PDF row, so the number stored remains the pair's place
      // in the array: with PDF in pair 1, the rows carry 0 and 2.
      if (!std::strstr(filter, "pdf")) {
        Status s = AddFileTableEntry(2, filter, writable[2 * i], i);
        if (s != kStatusOk) return s;
      }
    }
    for (int16_t i = 0; writable[2 * i]; ++i) {
      const char* filter = writable[2 * i + 1];
      // A plain lower-case search is enough because ExtensionList lower-cases the plug-ins' lists
      // and the built-in ones are written that way.
      if (std::strstr(filter, "tif") || std::strstr(filter, "pcx")) {
        Status s = AddFileTableEntry(13, filter, writable[2 * i], i);
        if (s != kStatusOk) return s;
      }
    }
  }
  char** readable = nullptr;
  Status s = GetImportFormatList(&readable);
  if (s != kStatusOk) return s;
  // Pair 0, "All Formats", becomes a row too, so row numbers here are one above the entry index.
  for (int16_t i = 0; readable[2 * i]; ++i) {
    Status a = AddFileTableEntry(1, readable[2 * i + 1], readable[2 * i], i);
    if (a != kStatusOk) return a;
  }
  return kStatusOk;
}

// Runs during static initialization, which registers the function without a call from elsewhere.
const bool formatRowsRegistered = (SetFileKindFormatRows(AddFormatKindRows), true);

}  // namespace

// A linker takes an object from a static library when something refers to it; a call to this
// function is such a reference and brings the initializer above along.
void RegisterImageFormatKindRows() {
  (void)formatRowsRegistered;
  SetFileKindFormatRows(AddFormatKindRows);
}
