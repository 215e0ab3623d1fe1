// File devices, name resolution, the file-system operations and the host device "os".
#include "interp/stream/devices.h"

#include <cstdlib>
#include <new>
#include <string>

#include "interp/base/bytes.h"
#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/base/wildcard.h"
#include "interp/memory/params.h"
#include "interp/stream/fatalids.h"
#include "interp/stream/fontdevice.h"
#include "interp/stream/hostfile.h"
#include "interp/stream/stream.h"
#include "platform/hostfs.h"

// Keeps a list of file devices sorted by search order and turns names such as "%os%dir/file" into
// a device plus the rest of the name. Opening, deleting, renaming and listing go through the procs
// of the device found; opening, deleting and renaming first run the name checks, which raise an
// error on refusal. The "os" device serves host files and limits them to folder sets that must be
// filled in before jobs use them, except that the temporary folder has a default. NewOSDevice
// links the device into the list and publishes its settings as parameters, of which SearchOrder
// can move it within the list.
static FileDevice* g_devices = nullptr;
// While this is null, operations that need a privilege are refused.
static PrivilegeQuery g_privilegeQuery = nullptr;

constexpr int32_t kMaxCheckers = 4;
static FileNameChecker g_checkers[kMaxCheckers];
static int32_t g_checkerCount = 0;

// --- the device list ---------------------------------------------------------------------

void AddFileDevice(FileDevice* device) {
  // Keeps the list in ascending searchOrder. A device goes behind those of equal order: adding
  // order 2 to 1, 2, 5 gives 1, 2, 2 (new), 5, so earlier devices win ties in a search. The list
  // links through the device itself and does not own it, so the device must stay alive while
  // listed and must not be listed already.
  FileDevice** link = &g_devices;
  while (*link && (*link)->searchOrder <= device->searchOrder) link = &(*link)->next;
  device->next = *link;
  *link = device;
}

void RemoveFileDevice(FileDevice* device) {
  // Walking the links rather than the devices lets the head and inner entries be unlinked in the
  // same way.
  FileDevice** link = &g_devices;
  while (*link && *link != device) link = &(*link)->next;
  if (!*link) FatalSystemError(kFatalDeviceNotListed);
  *link = device->next;
  device->next = nullptr;
}

// Null asks for the first device, and the last device yields null, so a loop can start and end
// with null.
FileDevice* NextFileDevice(FileDevice* device) { return device ? device->next : g_devices; }

// Forgets the list without touching the devices or the parameter slots; AddParamDevice later
// reuses a slot by name.
void ResetFileDevices() {
  g_devices = nullptr;
  SetFontDeviceBusy(0);
}

// The device whose name is text[0, n).
static FileDevice* DeviceNamed(const char* text, int32_t n) {
  for (FileDevice* d = g_devices; d; d = d->next) {
    // The length is compared first, so "o" or "osx" does not match a device called "os".
    if (StringLength(d->name) == n && CompareStringsN(d->name, text, n) == 0) return d;
  }
  return nullptr;
}

// Splits a name into device and remainder: "%os%a/b" gives the device "os" and rest "a/b"; "%os"
// without a closing "%" gives rest "". Without a leading "%" the result is null and rest is the
// whole name. An unknown device gives null for both, so callers must tell these two null results
// apart before using rest.
FileDevice* FindDeviceForName(const char* name, const char** rest) {
  if (name[0] != '%') {
    *rest = name;
    return nullptr;
  }
  const char* start = name + 1;
  const char* end = FindChar(start, '%');
  int32_t n = end ? static_cast<int32_t>(end - start) : StringLength(start);
  FileDevice* d = DeviceNamed(start, n);
  if (!d) {
    *rest = nullptr;
    return nullptr;
  }
  *rest = end ? end + 1 : start + n;
  return d;
}

// A device without names cannot be asked about a file, so it counts as holding it.
static bool HoldsFile(FileDevice* d, const char* rest) {
  if (!(d->flags & kDeviceHasNames)) return true;
  return d->procs->Exists && d->procs->Exists(d, rest) == 1;
}

// A named device must be mounted but need not be searchable. A plain name goes to the first
// mounted, searchable device that holds it, in search order; rest is then the name itself, set by
// FindDeviceForName.
FileDevice* FindDeviceWithFile(const char* name, const char** rest) {
  FileDevice* named = FindDeviceForName(name, rest);
  if (named) return (named->flags & kDeviceMounted) && HoldsFile(named, *rest) ? named : nullptr;
  if (name[0] == '%') return nullptr;
  for (FileDevice* d = g_devices; d; d = d->next) {
    if ((d->flags & kDeviceMounted) && (d->flags & kDeviceSearchable) && HoldsFile(d, name)) return d;
  }
  return nullptr;
}

void SetPrivilegeQuery(PrivilegeQuery query) { g_privilegeQuery = query; }

// Turns a checker's answer into an error or a plain return. 0 allows the name, kNameRefused
// refuses it, 2 allows it if the strict privilege query agrees, and other values leave the
// decision to CheckSuperExecAccess.
static void ApplyNameCheck(int32_t result) {
  if (result == 0) return;
  if (result == kNameRefused) RaiseError(kErrInvalidFileAccess);
  if (result == 2) {
    if (g_privilegeQuery && g_privilegeQuery(1)) return;
    RaiseInvalidAccess();
  }
  CheckSuperExecAccess();
}

// The registered checkers run before the device's own, and the first refusal raises, so a name
// passes when none of them objects. The name is the part after the device prefix.
void CheckFileNameAccess(FileDevice* device, const char* name, int32_t operation) {
  for (int32_t i = 0; i < g_checkerCount; ++i) ApplyNameCheck(g_checkers[i](device, name, operation));
  if (device->procs->ValidateName) ApplyNameCheck(device->procs->ValidateName(device, name, operation));
}

void AddFileNameChecker(FileNameChecker checker) {
  if (g_checkerCount >= kMaxCheckers) FatalSystemError(kFatalCheckersFull);
  g_checkers[g_checkerCount++] = checker;
}

// "r" is a read; "r+", "w" and "a" count as writes, so opening for update needs write access.
static int32_t OperationOfAccess(const char* access) {
  return access[0] == 'r' && access[1] != '+' ? kFileOpRead : kFileOpWrite;
}

// An error remembered during a device search, to be raised again.
struct DeferredError {
  int32_t code = 0;
  intptr_t message = 0;
  int psError = -1;
};

static void Remember(DeferredError* e, const HandlerFrame& f) {
  // Control codes (stop, interrupt and the like) are not device errors.
  if (f.code < 0 && f.code != kRaisePSError) Reraise(f);
  // The first error is kept, so the device earliest in the search order decides what is reported.
  if (e->code) return;
  e->code = f.code;
  e->message = f.message;
  // The PostScript error number is not part of the frame, so it is fetched now, before another
  // device is tried.
  e->psError = f.code == kRaisePSError ? LastPSError() : -1;
}

// A PostScript error is raised again by its own number, others by code and message.
[[noreturn]] static void RaiseDeferred(const DeferredError& e) {
  if (e.psError >= 0) RaisePSErrorCode(static_cast<PSError>(e.psError));
  RaiseError(e.code, e.message);
}

// Tries the named device alone, or the mounted, searchable devices in turn. A device that has no
// such file returns null and the search goes on; one that raises has its error remembered and the
// search also goes on. A later success drops that error; otherwise it is raised at the end. Null
// therefore means that no device had the file and none failed.
StreamRecord* OpenDeviceFile(const char* name, const char* access) {
  const char* rest = nullptr;
  FileDevice* named = FindDeviceForName(name, &rest);
  // For an unknown device rest is null, so the loop below must not be reached with it.
  if (!named && name[0] == '%') return nullptr;
  DeferredError deferred;
  for (FileDevice* d = named ? named : g_devices; d; d = named ? nullptr : d->next) {
    if (!(d->flags & kDeviceMounted) || !((d->flags & kDeviceSearchable) || named) || !d->procs->Open) continue;
    StreamRecord* s = nullptr;
    HandlerFrame f;
    if (!RunProtected(f, [&] {
          // The check runs inside the protected call, so a refusal on one device does not stop the
          // search on the next.
          CheckFileNameAccess(d, rest, OperationOfAccess(access));
          s = d->procs->Open(d, rest, access);
        })) {
      Remember(&deferred, f);
      continue;
    }
    if (s) return s;
  }
  if (deferred.code) RaiseDeferred(deferred);
  return nullptr;
}

// Host error classes other than missing and refused end up as an I/O error.
int32_t HostErrorCode(int32_t hostCode) {
  switch (HostErrorClass(hostCode)) {
    case kHostErrorMissing:
      return kErrUndefinedFilename;
    case kHostErrorRefused:
      return kErrInvalidFileAccess;
    default:
      return kErrIOError;
  }
}

void RaiseHostError(int32_t hostCode) { RaiseError(HostErrorCode(hostCode)); }

// --- file-system operations -----------------------------------------------------------------

void DeleteNamedFile(const char* name) {
  const char* rest = nullptr;
  FileDevice* d = FindDeviceWithFile(name, &rest);
  if (!d) RaiseError(kErrUndefinedFilename);
  // Access is checked before asking whether the device can delete, so a refused name raises the
  // access error in either case.
  CheckFileNameAccess(d, rest, kFileOpDelete);
  if (!d->procs->Delete) RaiseUndefined();
  d->procs->Delete(d, rest);
}

void RenameNamedFile(const char* oldName, const char* newName) {
  const char* oldRest = nullptr;
  FileDevice* d = FindDeviceWithFile(oldName, &oldRest);
  if (!d) RaiseError(kErrUndefinedFilename);
  const char* newRest = nullptr;
  FileDevice* target = FindDeviceForName(newName, &newRest);
  // A new name without a device prefix stays on the old file's device, with newRest being the
  // whole name. With a prefix it must name that same device, since a rename does not move data
  // between devices.
  if (newName[0] == '%') {
    if (!target) RaiseError(kErrUndefinedFilename);
    if (target != d) RaiseError(kErrInvalidFileAccess);
  }
  // Both names must pass before anything changes: the old one disappears and the new one may come
  // into being.
  CheckFileNameAccess(d, oldRest, kFileOpRename);
  CheckFileNameAccess(d, newRest, kFileOpRename);
  if (!d->procs->Rename) RaiseUndefined();
  d->procs->Rename(d, oldRest, newRest);
}

bool NamedFileStatus(const char* name, FileStatusRecord* out) {
  const char* rest = nullptr;
  FileDevice* d = FindDeviceWithFile(name, &rest);
  if (!d || !d->procs->Status) return false;
  HandlerFrame f;
  // An error raised by Status becomes false, so a refused file looks the same as a missing one.
  return RunProtected(f, [&] { d->procs->Status(d, rest, out); });
}

// A fixed device can be listed even when not mounted; a removable one has to be mounted.
static bool Enumerable(const FileDevice* d) {
  return ((d->flags & kDeviceMounted) || !(d->flags & kDeviceRemovable)) && (d->flags & kDeviceHasNames) &&
         d->procs->Enumerate;
}

// Devices get the whole pattern, including its device part, and take it apart themselves. A
// nonzero result from a device ends the walk and is returned.
int32_t EnumerateNamedFiles(const char* pattern, FileVisitProc visit, void* data) {
  const char* rest = nullptr;
  FileDevice* named = FindDeviceForName(pattern, &rest);
  if (named) return Enumerable(named) ? named->procs->Enumerate(named, pattern, visit, data) : 0;
  // A "%" pattern that names no device goes to every device: "os" matches
  // its device part as a wildcard.
  for (FileDevice* d = g_devices; d; d = d->next) {
    if (!(d->flags & kDeviceSearchable) || !Enumerable(d)) continue;
    int32_t r = d->procs->Enumerate(d, pattern, visit, data);
    if (r) return r;
  }
  return 0;
}

// The device of a "%dev%" operand, or null.
static FileDevice* DeviceOfOperand(const char* name) {
  const char* rest = nullptr;
  if (name[0] != '%') return nullptr;
  return FindDeviceForName(name, &rest);
}

bool NamedDeviceStatus(const char* name, DeviceStatusRecord* out) {
  FileDevice* d = DeviceOfOperand(name);
  if (!d) return false;
  // Sizes are reported as 0 when the device has no DevStatus.
  int32_t words[2] = {0, 0};
  if (d->procs->DevStatus) d->procs->DevStatus(d, words);
  out->searchable = (d->flags & kDeviceSearchable) != 0;
  out->writeable = (d->flags & kDeviceWriteable) != 0;
  out->hasNames = (d->flags & kDeviceHasNames) != 0;
  out->mounted = (d->flags & kDeviceMounted) != 0;
  out->removable = (d->flags & kDeviceRemovable) != 0;
  out->searchOrder = d->searchOrder;
  out->size = words[0];
  out->freePages = words[1];
  return true;
}

// Without a query installed the privilege counts as missing.
static void RequirePrivilege(int32_t strict) {
  if (!g_privilegeQuery || !g_privilegeQuery(strict)) RaiseInvalidAccess();
}

void FormatNamedDevice(const char* name, int32_t pages, int32_t action) {
  // The privilege is checked before the operands, so an unprivileged caller learns nothing about
  // which devices exist.
  RequirePrivilege(1);
  if (action < 0 || action > 65535) RaiseRangeCheck();
  FileDevice* d = DeviceOfOperand(name);
  if (!d) RaiseError(kErrUndefinedFilename);
  if (!d->procs->Format) RaiseUndefined();
  d->procs->Format(d, pages, action);
}

bool MountNamedDevice(const char* name) {
  RequirePrivilege(0);
  FileDevice* d = DeviceOfOperand(name);
  if (!d) RaiseError(kErrUndefinedFilename);
  // A device that is mounted, or has no mount step, is a success without doing anything. Otherwise
  // the result tells whether Mount ran without an error; setting the mounted flag is left to the
  // device.
  if (d->flags & kDeviceMounted) return true;
  if (!d->procs->Mount) return true;
  HandlerFrame f;
  return RunProtected(f, [&] { d->procs->Mount(d); });
}

void DismountNamedDevice(const char* name) {
  RequirePrivilege(0);
  FileDevice* d = DeviceOfOperand(name);
  if (!d) RaiseError(kErrUndefinedFilename);
  if (!(d->flags & kDeviceMounted) || !d->procs->Dismount) return;
  // An error from Dismount is caught here, and the caller gets no sign of it.
  HandlerFrame f;
  RunProtected(f, [&] { d->procs->Dismount(d); });
}

// --- job file access ------------------------------------------------------------------------

// Resolved folders, each a zero-terminated text, packed one after another;
// the texts grow with the folders (a hundred font folders of long paths).
constexpr int32_t kPolicyKinds = 4;
// Two folders "/a" and "/b" are held as "/a", zero, "/b", zero with a count of 2. The set flag
// tells an empty list that was chosen from one that was never given; Folders needs it to decide on
// the default temporary folder.
struct FolderSet {
  std::string texts;
  int32_t count;
  bool set;
};
static FolderSet g_folders[kPolicyKinds];
static bool g_unrestricted = false;

// Entries that are empty, cannot be resolved or are not directories are skipped, so a bad setting
// narrows access instead of failing.
static void AddFolder(FolderSet* f, const char* path) {
  char resolved[kHostPathSize];
  HostFileStatus st;
  if (!path || !*path || HostResolvePath(path, resolved) != 0) return;
  if (HostStat(resolved, &st) != 0 || !st.isDirectory) return;
  try {
    // The extra 1 copies the terminating zero, which the walks over the texts rely on to find the
    // next entry.
    f->texts.append(resolved, static_cast<size_t>(StringLength(resolved)) + 1);
  } catch (const std::bad_alloc&) {
    return;  // left out: the job reaches less, never more
  }
  ++f->count;
}

// Setting the flag makes an empty list final, so the default temporary folder does not come back.
static void ClearFolders(FolderSet* f) {
  f->texts.clear();
  f->count = 0;
  f->set = true;
}

void SetFileAccessFolders(FileAccessFolders kind, const DirectoryList* folders) {
  FolderSet* f = &g_folders[static_cast<int32_t>(kind)];
  ClearFolders(f);
  if (!folders) return;
  for (int32_t i = 0; i < folders->count; ++i) AddFolder(f, folders->texts ? folders->texts[i] : nullptr);
}

static FolderSet* Folders(FileAccessFolders kind);

void AddFileAccessFolder(FileAccessFolders kind, const char* folder) {
  // Going through Folders loads the default temporary folder first if none was set, so the new
  // folder joins it rather than replacing it.
  FolderSet* f = Folders(kind);
  f->set = true;
  char resolved[kHostPathSize];
  if (!folder || !*folder || HostResolvePath(folder, resolved) != 0) return;
  const char* text = f->texts.data();
  for (int32_t i = 0; i < f->count; ++i) {
    // The stored texts are resolved paths, so the new one is compared in resolved form to find
    // duplicates.
    if (CompareStrings(text, resolved) == 0) return;
    text += StringLength(text) + 1;
  }
  AddFolder(f, resolved);
}

// Replaces the earlier job input, so one job's file does not stay reachable for the next; a null
// path leaves nothing reachable. Depending on reach, the entry is the file itself or the folder
// that contains it.
void SetJobInputFile(const char* path, JobInputReach reach) {
  FolderSet* f = &g_folders[static_cast<int32_t>(FileAccessFolders::JobInput)];
  ClearFolders(f);
  if (!path) return;
  int32_t n = StringLength(path);
  // The path is copied into a fixed buffer below; one that does not fit leaves the set empty.
  if (n >= kHostPathSize) return;
  if (reach == JobInputReach::FileOnly) {
    // The resolved file as the one entry: only that exact path is below it.
    char resolved[kHostPathSize];
    HostFileStatus st;
    if (HostResolvePath(path, resolved) != 0 || HostStat(resolved, &st) != 0 || st.isDirectory) return;
    try {
      f->texts.assign(resolved, static_cast<size_t>(StringLength(resolved)) + 1);
    } catch (const std::bad_alloc&) {
      return;  // left out: the job reaches less, never more
    }
    f->count = 1;
    return;
  }
  char folder[kHostPathSize];
  CopyString(folder, path);
  char* slash = nullptr;
  for (char* p = folder; *p; ++p) {
    if (*p == '/') slash = p;
  }
  // "a.ps" gives ".", "/a.ps" gives "/" and "/jobs/a.ps" gives "/jobs". The root case keeps its
  // slash, as cutting there would leave an empty path.
  if (!slash) {
    CopyString(folder, ".");
  } else if (slash == folder) {
    folder[1] = 0;
  } else {
    *slash = 0;
  }
  AddFolder(f, folder);
}

// Lifts the folder limits of "os" alone; registered name checkers still run.
void SetUnrestrictedFileAccess(bool on) { g_unrestricted = on; }
bool UnrestrictedFileAccess() { return g_unrestricted; }

static FolderSet* Folders(FileAccessFolders kind) {
  FolderSet* f = &g_folders[static_cast<int32_t>(kind)];
  // The temporary folder is worked out at first use and then kept, so a later change of TMPDIR has
  // no effect.
  if (!f->set && kind == FileAccessFolders::Temporary) {
    ClearFolders(f);
    const char* tmp = std::getenv("TMPDIR");
    AddFolder(f, tmp && *tmp ? tmp : "/tmp");
  }
  return f;
}

// Expects a resolved path, as the stored folders are resolved too.
static bool IsBelow(const char* path, FileAccessFolders kind) {
  FolderSet* f = Folders(kind);
  const char* folder = f->texts.data();
  for (int32_t i = 0; i < f->count; ++i) {
    int32_t n = StringLength(folder);
    if (CompareStringsN(path, folder, n) == 0) {
      char next = path[n];
      // The match must end at a path boundary: "/tmp" covers "/tmp" and "/tmp/x" but not
      // "/tmpfile". A folder that ends in a slash, such as "/", has its boundary already inside
      // the match.
      if (next == 0 || next == '/' || (n > 0 && folder[n - 1] == '/')) return true;
    }
    folder += n + 1;
  }
  return false;
}

// The name checker of "os".
static int32_t OSValidateName(FileDevice*, const char* name, int32_t operation) {
  if (g_unrestricted) return 0;
  char resolved[kHostPathSize];
  if (HostResolvePath(name, resolved) != 0) return kNameRefused;
  if (IsBelow(resolved, FileAccessFolders::Temporary)) return 0;
  if (operation != kFileOpRead) return kNameRefused;
  if (IsBelow(resolved, FileAccessFolders::Fonts) || IsBelow(resolved, FileAccessFolders::Resources) ||
      IsBelow(resolved, FileAccessFolders::JobInput)) {
    return 0;
  }
  return kNameRefused;
}

// --- the "os" device ------------------------------------------------------------------------

static int32_t OSExists(FileDevice*, const char* name) {
  StreamRecord* s = OpenOSFileStream(name, "r");
  if (!s) return 0;
  s->procs->Close(s);
  return 1;
}

static StreamRecord* OSOpen(FileDevice*, const char* name, const char* access) {
  // Cleared first so that the code read after a failure belongs to this open and not to an earlier
  // call.
  HostClearError();
  StreamRecord* s = OpenOSFileStream(name, access);
  if (s) return s;
  int32_t code = HostLastError();
  // A missing file is no error here: null lets OpenDeviceFile go on to the next device.
  if (code == kHostNoSuchFile) return nullptr;
  RaiseHostError(code);
}

static void OSDelete(FileDevice*, const char* name) {
  if (DeleteOSFile(name) != 0) RaiseHostError(HostLastError());
}

static void OSRename(FileDevice*, const char* oldName, const char* newName) {
  if (RenameOSFile(oldName, newName) != 0) RaiseHostError(HostLastError());
}

static void OSStatus(FileDevice* d, const char* name, FileStatusRecord* out) {
  // NamedFileStatus does not run the name checks, so the folder limits are applied here.
  ApplyNameCheck(OSValidateName(d, name, kFileOpRead));
  int32_t words[3];
  if (OSFileStatus(name, words) != 0) RaiseHostError(HostLastError());
  out->bytes = words[0];
  // Rounds up to pages of 1024 bytes: 1 and 1024 bytes give 1, 1025 gives 2. The sum is made in 64
  // bits because adding 1023 to a size near the 32-bit limit would overflow.
  out->pages = static_cast<int32_t>((static_cast<int64_t>(words[0]) + 1023) / 1024);
  out->referenced = words[1];
  out->created = words[2];
}

// Changes the ASCII letters a to z and leaves other bytes alone.
static void UpperCase(char* text) {
  for (; *text; ++text) {
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
  }
}

// Enumeration state that an error must release.
struct OSSearch {
  char* work;
  HostDirectory* dir;
};

// Lists one folder and reports the entries that match the last part of the pattern, regardless of
// ASCII case. The pattern is split into device part, folder and entry pattern; the visitor's first
// nonzero result stops the walk and is returned. The visitor gets a buffer that is overwritten for
// the next entry, so it must copy a name it wants to keep.
static int32_t OSEnumerate(FileDevice* d, const char* pattern, FileVisitProc visit, void* data) {
  const char* rest = pattern;
  const char* prefix = "";
  if (pattern[0] == '%') {
    const char* start = pattern + 1;
    const char* end = FindChar(start, '%');
    int32_t n;
    if (end) {
      n = static_cast<int32_t>(end - start);
      rest = end + 1;
    } else {
      // Without a closing "%" the device part runs up to and including the first "*": "%o*abc"
      // gives "o*" and rest "abc". With no star the whole text is the device part and rest is
      // empty.
      const char* star = FindChar(start, '*');
      n = star ? static_cast<int32_t>(star - start) + 1 : StringLength(start);
      rest = start + n;
    }
    if (!MatchWildcard(d->name, std::string_view(start, static_cast<size_t>(n)))) return 0;
    // Names are reported under the real device name, even if the pattern spelled it with
    // wildcards.
    prefix = "%os%";
  }
  int32_t size = StringLength(d->name) + StringLength(pattern) + 265;
  OSSearch search{AllocHostText(3 * size), nullptr};
  if (!search.work) RaiseLimitCheck();
  int32_t result = 0;
  RunGuarded(
      [&] {
        char* spelled = search.work;  // the pattern as written, backslashes made "/"
        char* upper = spelled + size;
        char* reported = upper + size;
        int32_t n = 0;
        for (const char* p = rest; *p; ++p) {
          // A backslash before "*" or "?" is an escape and stays; others are folder separators. So
          // a\b\*c becomes a/b\*c.
          if (*p == '\\' && p[1] != '*' && p[1] != '?') {
            spelled[n++] = '/';
          } else {
            spelled[n++] = *p;
            if (*p == '\\' && p[1]) spelled[n++] = *++p;
          }
        }
        spelled[n] = 0;
        // The folder is opened with its case as written, while entries are matched in upper case.
        // Both copies have the same length, so an index into one fits the other.
        CopyString(upper, spelled);
        UpperCase(upper);
        // The folder part ends at the last "/" before the first wildcard.
        int32_t folderEnd = 0;
        for (int32_t i = 0; i < n; ++i) {
          // Skips the escaped character, so a literal "*" does not end the folder part.
          if (spelled[i] == '\\') {
            ++i;
            continue;
          }
          if (spelled[i] == '*' || spelled[i] == '?') break;
          if (spelled[i] == '/') folderEnd = i + 1;
        }
        char folder[kHostPathSize];
        if (folderEnd >= kHostPathSize) RaiseLimitCheck();
        int32_t m = 0;
        for (int32_t i = 0; i < folderEnd; ++i) {
          // The host knows nothing of pattern escapes, so the backslash is dropped from the folder
          // it is given.
          if (spelled[i] == '\\' && (spelled[i + 1] == '*' || spelled[i + 1] == '?')) continue;
          folder[m++] = spelled[i];
        }
        folder[m] = 0;
        const char* listed = m ? folder : ".";
        // Listing does not pass through CheckFileNameAccess, so the folder must be checked here
        // before it is opened.
        ApplyNameCheck(OSValidateName(d, listed, kFileOpRead));
        search.dir = HostOpenDirectory(listed);
        // A folder that cannot be opened gives no names, not an error.
        if (!search.dir) return;
        const char* entryPattern = upper + folderEnd;
        int32_t head = StringLength(prefix) + folderEnd;
        CopyString(reported, prefix);
        CopyStringPadded(reported + StringLength(prefix), spelled, folderEnd);
        while (const char* entry = HostNextEntry(search.dir)) {
          int32_t len = StringLength(entry);
          // An entry whose full name would overrun the buffer is passed over.
          if (head + len + 1 > size) continue;
          char entryUpper[kHostPathSize];
          CopyString(entryUpper, entry);
          UpperCase(entryUpper);
          // Names that start with a dot stay hidden unless the entry pattern starts with a dot as
          // well.
          if (entry[0] == '.' && entryPattern[0] != '.') continue;
          if (!MatchWildcard(entryUpper, entryPattern)) continue;
          CopyString(reported + head, entry);
          result = visit(reported, data);
          if (result) break;
        }
        HostCloseDirectory(search.dir);
        // Marks the directory as closed, so the cleanup does not close it a second time.
        search.dir = nullptr;
      },
      [&] {
        HostCloseDirectory(search.dir);
        FreeHostText(search.work);
      });
  // The cleanup passed to RunGuarded serves the error path; on a normal end the text is released
  // here.
  FreeHostText(search.work);
  return result;
}

static void OSDevStatus(FileDevice*, int32_t words[2]) {
  words[0] = 0;
  words[1] = 0;
}

static void OSFormat(FileDevice*, int32_t, int32_t) { RaiseUndefined(); }
// "os" is marked mounted when it is created, and neither this nor the dismount changes that flag.
static void OSMount(FileDevice*) {}
static void OSDismount(FileDevice*) {}

// The entries are matched by position, so their order must follow the members of FileDeviceProcs.
static const FileDeviceProcs kOSDeviceProcs = {
    OSExists, OSValidateName, OSOpen,     OSDelete, OSRename,   OSStatus,
    OSEnumerate, OSDevStatus, OSFormat, OSMount,  OSDismount,
};

static FileDevice g_osDevice;

FileDevice* OSDevice() { return &g_osDevice; }

// --- device parameters ------------------------------------------------------------------------

constexpr int32_t kMaxParamDevices = 4;
static FileDevice* g_paramDevices[kMaxParamDevices];
static bool g_registeringParams = false;

// A device with a known name takes over the old slot, so creating it again does not use up
// another. The first pass must cover every slot before the second looks for a free one, or a name
// could end up in two.
static void AddParamDevice(FileDevice* device) {
  for (FileDevice*& d : g_paramDevices) {
    if (d == device || (d && CompareStrings(d->name, device->name) == 0)) {
      d = device;
      return;
    }
  }
  for (FileDevice*& d : g_paramDevices) {
    if (!d) {
      d = device;
      return;
    }
  }
  FatalSystemError(kFatalDeviceParamSlots);
}

enum : intptr_t {
  kParamType,
  kParamHasNames,
  kParamMounted,
  kParamRemovable,
  kParamWriteable,
  kParamSearchable,
  kParamSearchOrder,
  kParamInitializeAction,
};

// Serves reads and writes for the parameters of a device, found by its set name. The current value
// is built first; a write to something other than SearchOrder puts that value back in place of the
// requested one, so it has no effect and raises no error.
static void DeviceParamProc(const ParamDescriptor* descriptor, const char* setName, int32_t op, ParamValue* value,
                            intptr_t) {
  FileDevice* d = nullptr;
  for (FileDevice* p : g_paramDevices) {
    if (p && CompareStrings(p->name, setName) == 0) d = p;
  }
  if (!d) FatalSystemError(kFatalDeviceParamSet);
  ParamValue current;
  current.text = nullptr;
  switch (descriptor->selector) {
    case kParamType:
      current.text = "FileSystem";
      break;
    case kParamHasNames:
      current.boolean = (d->flags & kDeviceHasNames) != 0;
      break;
    case kParamMounted:
      current.boolean = (d->flags & kDeviceMounted) != 0;
      break;
    case kParamRemovable:
      current.boolean = (d->flags & kDeviceRemovable) != 0;
      break;
    case kParamWriteable:
      current.boolean = (d->flags & kDeviceWriteable) != 0;
      break;
    case kParamSearchable:
      current.boolean = (d->flags & kDeviceSearchable) != 0;
      break;
    case kParamSearchOrder:
      current.integer = d->searchOrder;
      break;
    case kParamInitializeAction:
      current.integer = 0;
      break;
    default:
      FatalSystemError(kFatalDeviceParamKind);
  }
  // During registration SearchOrder also takes the device's own value, so the 0 in the table does
  // not replace it.
  if (op == kParamRead || descriptor->selector != kParamSearchOrder || g_registeringParams) {
    *value = current;  // read-only values stay as they are
    return;
  }
  // The upper limit is what the 16-bit searchOrder can hold.
  if (value->integer < 0 || value->integer > 32767) RaiseRangeCheck();
  // An unchanged order must not relink the device, as AddFileDevice would move it behind others of
  // equal order.
  if (value->integer != d->searchOrder) {
    // The list is sorted at insertion, so a new order takes effect by taking the device out and
    // adding it again.
    RemoveFileDevice(d);
    d->searchOrder = static_cast<int16_t>(value->integer);
    AddFileDevice(d);
  }
}

// The last member selects the case in DeviceParamProc, and the null name ends the table.
static const ParamDescriptor kDeviceParams[] = {
    {"Type", kParamName, 0, "FileSystem", DeviceParamProc, kParamType},
    {"HasNames", kParamBoolean, 0, nullptr, DeviceParamProc, kParamHasNames},
    {"Mounted", kParamBoolean, 0, nullptr, DeviceParamProc, kParamMounted},
    {"Removable", kParamBoolean, 0, nullptr, DeviceParamProc, kParamRemovable},
    {"Writeable", kParamBoolean, 0, nullptr, DeviceParamProc, kParamWriteable},
    {"Searchable", kParamBoolean, 0, nullptr, DeviceParamProc, kParamSearchable},
    {"SearchOrder", kParamInteger, 0, nullptr, DeviceParamProc, kParamSearchOrder},
    {"InitializeAction", kParamInteger, 0, nullptr, DeviceParamProc, kParamInitializeAction},
    {nullptr, 0, 0, nullptr, nullptr, 0},
};

// Sets the device up afresh, so it must not be in the list at this point: clearing its link would
// cut off the devices behind it.
void NewOSDevice() {
  g_osDevice = FileDevice{};
  g_osDevice.flags = kDeviceMounted | kDeviceHasNames | kDeviceWriteable | kDeviceSearchable;
  g_osDevice.searchOrder = 2;
  g_osDevice.name = "os";
  g_osDevice.procs = &kOSDeviceProcs;
  AddFileDevice(&g_osDevice);
  // The slot must be filled before the parameters are registered, as DeviceParamProc treats a name
  // without a slot as fatal.
  AddParamDevice(&g_osDevice);
  g_registeringParams = true;
  // The flag is cleared on the error path too; if it stayed set, later writes to SearchOrder would
  // be ignored.
  RunGuarded([] { RegisterParams(g_osDevice.name, &g_osDevice, kDeviceParams, nullptr); },
             [] { g_registeringParams = false; });
  g_registeringParams = false;
}
