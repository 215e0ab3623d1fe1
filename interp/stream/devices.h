// File devices: the device list, name resolution, the file-system operations and the host device "os".
#pragma once
#include <cstdint>

#include "interp/base/hostconfig.h"

struct FileDevice;
struct StreamRecord;

// Device flags.
constexpr uint32_t kDeviceRemovable = 0x1;
constexpr uint32_t kDeviceMounted = 0x2;
constexpr uint32_t kDeviceHasNames = 0x4;  // a directory of named files
constexpr uint32_t kDeviceWriteable = 0x8;
constexpr uint32_t kDeviceSearchable = 0x10;  // plain names are tried on it

// {created, a word no device fills, referenced, bytes, pages}
struct FileStatusRecord {
  int32_t created;
  int32_t unused;
  int32_t referenced;
  int32_t bytes;
  int32_t pages;
};

// Answers nonzero to stop an enumeration.
using FileVisitProc = int32_t (*)(const char* name, void* data);

// What a checked name is used for.
enum : int32_t {
  kFileOpRead = 0,    // open for reading, status, enumeration
  kFileOpWrite = 1,   // open for writing, appending or update
  kFileOpDelete = 2,
  kFileOpRename = 3,  // asked for both names
};

// Results of a name check: 0 allowed, 2 allowed with the system-parameter
// privilege only, kNameRefused never allowed (invalidfileaccess), any other
// value allowed in superexec mode only.
constexpr int32_t kNameRefused = -1;
using FileNameChecker = int32_t (*)(FileDevice* device, const char* name, int32_t operation);

// Every slot may be null. Errors are raised.
struct FileDeviceProcs {
  int32_t (*Exists)(FileDevice* d, const char* name);  // 1 when it opens for reading
  FileNameChecker ValidateName;
  // Null when the file does not exist; other failures raise.
  StreamRecord* (*Open)(FileDevice* d, const char* name, const char* access);
  void (*Delete)(FileDevice* d, const char* name);
  void (*Rename)(FileDevice* d, const char* oldName, const char* newName);
  void (*Status)(FileDevice* d, const char* name, FileStatusRecord* out);
  // visit(name, data) per matching file until it answers nonzero; that value, or 0.
  int32_t (*Enumerate)(FileDevice* d, const char* pattern, FileVisitProc visit, void* data);
  void (*DevStatus)(FileDevice* d, int32_t words[2]);  // size, free pages
  void (*Format)(FileDevice* d, int32_t pages, int32_t action);
  void (*Mount)(FileDevice* d);
  void (*Dismount)(FileDevice* d);
};

struct FileDevice {
  FileDevice* next;  // search order
  uint32_t flags;
  int16_t searchOrder;  // 0..32767, smaller first
  const char* name;     // without the "%" signs
  const FileDeviceProcs* procs;
};

// --- the device list ---------------------------------------------------------------------

// Inserts by search order, after devices of the same order.
void AddFileDevice(FileDevice* device);
void RemoveFileDevice(FileDevice* device);
// The device after device, or the first for null.
FileDevice* NextFileDevice(FileDevice* device);
// Empties the list and clears the font-device busy word.
void ResetFileDevices();

// "%dev%rest" names the device dev (rest after the second "%", empty when
// the name ends); a "%" name naming no device gives null and rest null; a
// plain name gives null and rest = name.
FileDevice* FindDeviceForName(const char* name, const char** rest);
// The named device when mounted and holding the file, or for a plain name
// the first mounted, searchable device that has no names or holds it.
FileDevice* FindDeviceWithFile(const char* name, const char** rest);

// Runs the checkers, then the device's ValidateName.
void CheckFileNameAccess(FileDevice* device, const char* name, int32_t operation);
void AddFileNameChecker(FileNameChecker checker);

// Installed by the system parameters: whether the job holds the
// system-parameter privilege (strict nonzero: its strict form).
using PrivilegeQuery = bool (*)(int32_t strict);
void SetPrivilegeQuery(PrivilegeQuery query);

// Opens through the devices: a "%" name on its device only, a plain name on
// every searchable device in turn. The first error a device raised is raised
// again when none opened the file; else null.
StreamRecord* OpenDeviceFile(const char* name, const char* access);

// Raises the PostScript error of a host error code: undefinedfilename for a
// missing file, invalidfileaccess for a refusal, else ioerror.
[[noreturn]] void RaiseHostError(int32_t hostCode);
// The internal error code of a host error code.
int32_t HostErrorCode(int32_t hostCode);

// --- file-system operations of the operators -------------------------------------------

void DeleteNamedFile(const char* name);                         // deletefile
void RenameNamedFile(const char* oldName, const char* newName);  // renamefile
// status on a name: false when no device holds it or its Status raised.
bool NamedFileStatus(const char* name, FileStatusRecord* out);
// The device walk of filenameforall: the visit result that stopped it, or 0.
int32_t EnumerateNamedFiles(const char* pattern, FileVisitProc visit, void* data);

struct DeviceStatusRecord {
  bool searchable, writeable, hasNames, mounted, removable;
  int32_t searchOrder;
  int32_t freePages;
  int32_t size;
};
// devstatus of "%dev%": false when no device has that name.
bool NamedDeviceStatus(const char* name, DeviceStatusRecord* out);
void FormatNamedDevice(const char* name, int32_t pages, int32_t action);  // devformat
bool MountNamedDevice(const char* name);                                  // devmount
void DismountNamedDevice(const char* name);                               // devdismount

// --- the host device "os" ----------------------------------------------------------------

// Creates the "os" device, adds it and registers its parameters.
void NewOSDevice();
FileDevice* OSDevice();

// --- job file access ------------------------------------------------------------------------

// Which folders a job reaches through "os": it reads below the font,
// resource and temporary folders and the folder of its input file (or that
// file alone), and
// writes, deletes and renames only below the temporary folders.
enum class FileAccessFolders : uint8_t { Fonts = 0, Resources = 1, Temporary = 2, JobInput = 3 };
// Replaces one list (null empties it); folders are resolved when set, and a
// folder that does not exist is left out. Until Temporary is set it holds
// TMPDIR, or /tmp.
void SetFileAccessFolders(FileAccessFolders kind, const DirectoryList* folders);
// Adds one folder to a list (once; a folder that does not exist is left out).
void AddFileAccessFolder(FileAccessFolders kind, const char* folder);
// The job's input file, which the job may read (null: none): with Folder
// the files beside it too, with FileOnly that one file alone (a watched
// folder's job, whose neighbours are other people's pending input).
enum class JobInputReach : uint8_t { Folder = 0, FileOnly = 1 };
void SetJobInputFile(const char* path, JobInputReach reach = JobInputReach::Folder);
// On: jobs reach every host file. Off by default; a job cannot change it.
void SetUnrestrictedFileAccess(bool on);
bool UnrestrictedFileAccess();
