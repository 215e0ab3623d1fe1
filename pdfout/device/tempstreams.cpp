// Temporary streams: the files through which every PDF stream passes before its length is known.
#include "pdfout/device/tempstreams.h"

#include <unistd.h>

#include <cstdlib>

#include "interp/access.h"
#include "interp/base/bytes.h"
#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/stacks.h"
#include "interp/stream/devices.h"
#include "interp/stream/format.h"
#include "interp/stream/hostfile.h"
#include "interp/stream/ops/files.h"
#include "interp/stream/ops/filterops.h"
#include "interp/stream/stream.h"
#include "interp/vm/vm.h"
#include "pdfout/device/jobstate.h"
#include "pdfout/device/nametable.h"
#include "pdfout/device/params.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/device/writerutil.h"
#include "pdfout/fatalids.h"
#include "platform/hostfs.h"

namespace {

// Keeps a table of files in the temporary folder, each addressed by its index and written through
// a stack of up to two encoding filters. OpenTempStream makes the name, the file object and the
// table entry; data then goes to the entry's top stream. CloseTempStream drains the filters into
// the file and records its length, after which the copy functions and WriteTempStreamTo read the
// stored bytes back by host name. RemoveTempFile deletes the file and frees the slot for reuse.
// InitTempStreams has to set up the table first, and g_pdfJob.outputActive decides whether a new
// entry belongs to the job.
constexpr int32_t kTableStep = 50;

// Slots below lowestFree are in use, apart from the one TakeFreeSlot has just handed out. Slots
// from count up to capacity are zero.
struct TempStreamTable {
  TempStreamEntry* entries;
  int32_t capacity;
  int32_t count;       // slots ever used
  int32_t lowestFree;  // the smallest index that may be free
  int32_t jobNumber;
  int32_t jobCounter;    // 'j' names
  int32_t otherCounter;  // 'x' names
  char folder[kHostPathSize];
};
TempStreamTable g_temps{};

// A bad index or a free slot is a fatal error here; TempStreamAt answers null instead. The
// reference points into the table, so it must not be kept across a call that may grow the table.
TempStreamEntry& EntryInUse(int32_t index) {
  if (index < 0 || index >= g_temps.count || !(g_temps.entries[index].flags & kTempInUse))
    FatalSystemError(kFatalTempIndex);
  return g_temps.entries[index];
}

// The first answer after a reset to 0 is 1, and INT32_MAX is followed by 1 instead of overflowing.
int32_t NextCounter(int32_t* counter) {
  *counter = *counter == INT32_MAX ? 1 : *counter + 1;
  return *counter;
}

// The file of a new entry: "folder/" and kind, 'j' or 'x', counter, job number.
char* NewTempName(char kind) {
  bool job = g_pdfJob.outputActive != 0;
  int32_t counter = NextCounter(job ? &g_temps.jobCounter : &g_temps.otherCounter);
  const char* folder = g_temps.folder;
  int32_t n = StringLength(folder);
  const char* join = n > 0 && folder[n - 1] != '/' ? "/" : "";
  const char* format = "%s%s%c%c%06d.%03d";
  char probe[2];
  // The first call has almost no room and serves to learn the full length. Folder "/tmp", kind P,
  // an active job, counter 1 and job number 42 give "/tmp/Pj000001.042", 17 characters, so 18
  // bytes are allocated.
  int32_t length = SPrintf(probe, sizeof probe, format, folder, join, kind, job ? 'j' : 'x', counter, g_temps.jobNumber);
  char* name = static_cast<char*>(PDFAllocOrLimit(static_cast<uint32_t>(length) + 1));
  SPrintf(name, length + 1, format, folder, join, kind, job ? 'j' : 'x', counter, g_temps.jobNumber);
  return name;
}

// The interpreter's file operator on a host path, the object made in global VM.
void OpenTempFileObject(const char* name, const char* mode, PSObject* out) {
  // A PostScript restore does not roll back global VM, so the objects can stay in the table across
  // save levels.
  AllocationModeScope global(true);
  PSObject path = MakeStringObject(name, false);
  OpenFileObject(path, mode, out);
}

void CloseObject(const PSObject& file) { CloseFileNode(file.tag, file.value, false); }

// Finds the first free slot from lowestFree on, or adds one at the end. The slot is not marked
// here; the caller must fill the entry before the next call, or the same index is handed out
// again.
int32_t TakeFreeSlot() {
  int32_t i = g_temps.lowestFree;
  while (i < g_temps.count && (g_temps.entries[i].flags & kTempInUse)) ++i;
  if (i == g_temps.count) {
    if (g_temps.count == g_temps.capacity) {
      // Keeps the size of the grown table in bytes within int32_t.
      if (g_temps.capacity > INT32_MAX / static_cast<int32_t>(sizeof(TempStreamEntry)) - kTableStep)
        PDFRaiseLimitCheck();
      int32_t bigger = g_temps.capacity + kTableStep;
      auto* grown = static_cast<TempStreamEntry*>(
          PDFResize(g_temps.entries, static_cast<uint32_t>(bigger) * sizeof(TempStreamEntry)));
      if (!grown) PDFRaiseLimitCheck();
      // Resizing does not promise cleared memory, and a slot's flags are read as soon as count
      // covers it.
      ZeroBytes(grown + g_temps.capacity, kTableStep * static_cast<int32_t>(sizeof(TempStreamEntry)));
      g_temps.entries = grown;
      g_temps.capacity = bigger;
    }
    ++g_temps.count;
  }
  // Left at i and not i + 1, so a slot the caller does not fill is found again; a filled one is
  // stepped over by the next search.
  g_temps.lowestFree = i;
  return i;
}

// Opens name for reading as a host stream (our own file: no job policy applies).
StreamRecord* OpenForReading(const char* name) {
  StreamRecord* s = OpenOSFileStream(name, "rb");
  if (!s) PDFRaiseIOError();
  return s;
}

// A new stream of the kind with the closed entry's bytes through the filters
// push stacks on it; an error removes the new stream's file and passes on.
template <class PushFilters>
int32_t CopyThroughFilters(int32_t index, char kind, PushFilters&& push) {
  int32_t copy = CreateTempStream(kind);
  StreamRecord* from = nullptr;
  RunGuarded(
      [&] {
        // The filters go on before TempStreamStream is asked for the copy's stream, because each
        // push changes the top stream.
        push(copy);
        from = OpenForReading(TempStreamName(index));
        CopyStreamData(from, TempStreamStream(copy));
        StreamRecord* f = from;
        // Cleared before the close, so that an error raised by Close does not make the handler
        // close the same stream again.
        from = nullptr;
        f->procs->Close(f);
        // Closing drains the encoders and records the copy's length, which
        // CompressTempStreamIfSmaller compares.
        CloseTempStream(copy);
      },
      [&] {
        if (from) from->procs->Close(from);
        HandlerFrame f;
        // An error during the removal is caught here, so the one that started the cleanup is the
        // one passed on.
        RunProtected(f, [&] { RemoveTempFile(copy); });
      });
  return copy;
}

int32_t CopyThroughFilter(int32_t index, char kind, int32_t filterName) {
  return CopyThroughFilters(index, kind, [&](int32_t copy) { PushTempStreamFilter(copy, filterName, nullptr); });
}

}  // namespace

void InitTempStreams() {
  // The folder is carried over the reset, so a folder set before this call stays in force.
  char folder[kHostPathSize];
  CopyString(folder, g_temps.folder);
  g_temps = TempStreamTable{};
  CopyString(g_temps.folder, folder);
  g_temps.entries = static_cast<TempStreamEntry*>(PDFAllocZeroedOrLimit(kTableStep, sizeof(TempStreamEntry)));
  g_temps.capacity = kTableStep;
  // The remainder fits the three digits of the name's ending: process 12345 gives .345.
  int32_t pid = static_cast<int32_t>(getpid() % 1000);
  g_temps.jobNumber = pid < 0 ? -pid : pid;
}

void SetTempStreamFolder(const char* folder) {
  if (!folder || !*folder) {
    const char* tmp = std::getenv("TMPDIR");
    folder = tmp && *tmp ? tmp : "/tmp";
  }
  // A path that would not fit the buffer with its NUL is replaced by /tmp, not cut.
  if (StringLength(folder) >= kHostPathSize) folder = "/tmp";
  CopyString(g_temps.folder, folder);
  AddFileAccessFolder(FileAccessFolders::Temporary, g_temps.folder);
}

int32_t TempStreamSlotsUsed() { return g_temps.count; }
int32_t TempStreamCapacity() { return g_temps.capacity; }

int32_t CreateTempStream(char kind) { return OpenTempStream(kind, "wb"); }
int32_t CreateTempStreamReadWrite(char kind) { return OpenTempStream(kind, "w+b"); }

int32_t OpenTempStream(char kind, const char* mode) {
  char* name = NewTempName(kind);
  PSObject file;
  // Nothing but the name exists yet, so a failed open has just that to free and takes no slot.
  RunGuarded([&] { OpenTempFileObject(name, mode, &file); }, [&] { PDFFree(name); });
  int32_t index = -1;
  RunGuarded([&] { index = TakeFreeSlot(); },
             [&] {
               HandlerFrame f;
               // A failing close must not keep the file from being deleted and the name from being
               // freed.
               RunProtected(f, [&] { CloseObject(file); });
               DeleteOSFile(name);
               PDFFree(name);
             });
  // Taken after TakeFreeSlot, which may have moved the table.
  TempStreamEntry& e = g_temps.entries[index];
  e = TempStreamEntry{};
  e.flags = kTempInUse | kTempOpen | (g_pdfJob.outputActive ? kTempMadeInJob : 0);
  e.name = name;
  e.length = -1;
  e.objects[0] = file;
  e.objectCount = 1;
  e.stream = FileObjectStream(file);
  return index;
}

// An entry comes back with the bare file and no filters; the caller pushes them again if needed.
// The recorded length stays the old one until the next close.
static void ReopenTempStream(int32_t index, const char* mode) {
  TempStreamEntry& e = EntryInUse(index);
  if (e.flags & kTempOpen) return;
  PSObject file;
  OpenTempFileObject(e.name, mode, &file);
  e.objects[0] = file;
  e.objectCount = 1;
  e.stream = FileObjectStream(file);
  e.flags |= kTempOpen;
}

void AppendTempStream(int32_t index) { ReopenTempStream(index, "ab"); }
void AppendTempStreamReadWrite(int32_t index) { ReopenTempStream(index, "a+b"); }

int32_t PushTempStreamFilter(int32_t index, int32_t nameIndex, const PSObject* parameters) {
  TempStreamEntry& e = EntryInUse(index);
  if (e.objectCount >= 3) return 0;
  PSObject name = PDFName(nameIndex);
  if (ObjType(name) != PSObjectType::Name) PDFRaiseUndefined();
  PSObject filter;
  {
    AllocationModeScope global(true);
    // The filter operator expects the target, then the optional dictionary, then the filter name.
    // The target is the current top, so the new filter becomes the outermost and sees the written
    // data first.
    PushOperand(e.objects[e.objectCount - 1]);
    if (parameters && ObjType(*parameters) != PSObjectType::Null) PushOperand(*parameters);
    PushOperand(name);
    FilterOperator();
    filter = PopOperand();
  }
  // The entry changes after the operator has succeeded, so a raised error leaves the stack as it
  // was.
  e.objects[e.objectCount++] = filter;
  e.stream = FileObjectStream(filter);
  return 1;
}

int32_t PushStreamFilters(int32_t index) {
  if (!g_pdfFileParams.compressPages) return 0;
  // ASCII85 is pushed first and so lies next to the file: data is compressed first and turned into
  // text after that.
  if (g_pdfFileParams.ascii85) PushTempStreamFilter(index, pdfname::ASCII85Encode, nullptr);
  PushTempStreamFilter(index, UseFlateForStreams() ? pdfname::FlateEncode : pdfname::LZWEncode, nullptr);
  return 1;
}

StreamRecord* PopTempStreamFilters(int32_t index) {
  TempStreamEntry& e = EntryInUse(index);
  while (e.objectCount > 1) {
    --e.objectCount;
    PSObject filter = e.objects[e.objectCount];
    // The entry lets go of the filter before closing it, so an error in the close does not leave
    // it on the stack. The level below is still open to take the filter's last bytes.
    e.stream = FileObjectStream(e.objects[e.objectCount - 1]);
    CloseObject(filter);
  }
  e.stream = FileObjectStream(e.objects[0]);
  return e.stream;
}

bool TempStreamHasFilters(int32_t index) { return EntryInUse(index).objectCount > 1; }

void CloseTempStream(int32_t index) {
  TempStreamEntry& e = EntryInUse(index);
  if (!(e.flags & kTempOpen)) return;
  bool failed = false;
  // Outermost first, because each filter drains into the level below. The file comes last, so its
  // length includes everything the filters had held back.
  for (int32_t level = e.objectCount - 1; level >= 0; --level) {
    PSObject object = e.objects[level];
    HandlerFrame f;
    bool ok = RunProtected(f, [&] {
      StreamRecord* s = FileObjectStream(object);
      s->procs->Flush(s);
      if (s->flags & kStreamError) {
        failed = true;
      } else if (level == 0) {
        // Seeks to the end before asking the position, so the length covers the whole file, with
        // bytes from before a reopening.
        int32_t end = s->procs->Seek(s, 0, 2) < 0 ? -1 : s->procs->Tell(s);
        if (end < 0) {
          failed = true;
        } else {
          e.length = end;
        }
      }
      CloseObject(object);
    });
    if (!ok) failed = true;
  }
  // The entry is marked closed before the error is raised, so a later close returns at once and
  // RemoveTempFile can still delete the file.
  e.objectCount = 1;
  e.stream = nullptr;
  e.flags &= ~kTempOpen;
  if (failed) PDFRaiseIOError();
}

void RemoveTempFile(int32_t index) {
  TempStreamEntry& e = EntryInUse(index);
  HandlerFrame f;
  bool ok = true;
  if (e.flags & kTempOpen) ok = RunProtected(f, [&] { CloseTempStream(index); });
  DeleteOSFile(e.name);
  PDFFree(e.name);
  e = TempStreamEntry{};
  e.length = -1;
  if (index < g_temps.lowestFree) g_temps.lowestFree = index;
  // Raised last, with the code of the failed close, when the file and the entry are already gone.
  if (!ok) RaiseError(f.code, reinterpret_cast<intptr_t>("RemoveTempFile"));
}

void RemoveAllTempFiles(bool all, int32_t) {
  bool failed = false;
  for (int32_t i = 0; i < g_temps.count; ++i) {
    uint32_t flags = g_temps.entries[i].flags;
    if (!(flags & kTempInUse) || (!all && !(flags & kTempMadeInJob))) continue;
    HandlerFrame f;
    // One entry's failure does not stop the loop; it is remembered and raised as a single ioerror
    // at the end.
    if (!RunProtected(f, [&] { RemoveTempFile(i); })) failed = true;
  }
  // The job's entries have all been removed, so its names can start again at 000001. The other
  // counter goes on unless all is set, because files with its names may still exist.
  g_temps.jobCounter = 0;
  if (all) g_temps.otherCounter = 0;
  if (failed) RaiseError(kErrIOError, reinterpret_cast<intptr_t>("RemoveAllTempFiles"));
}

// The pointer belongs to the entry and ends with RemoveTempFile; copy the text to keep it longer.
const char* TempStreamName(int32_t index) { return EntryInUse(index).name; }
int32_t TempStreamLength(int32_t index) { return EntryInUse(index).length; }
StreamRecord* TempStreamStream(int32_t index) { return EntryInUse(index).stream; }

const TempStreamEntry* TempStreamAt(int32_t index) {
  if (index < 0 || index >= g_temps.count || !(g_temps.entries[index].flags & kTempInUse)) return nullptr;
  return &g_temps.entries[index];
}

void ForEachTempStreamObject(TempStreamObjectProc proc, void* value) {
  for (int32_t i = 0; i < g_temps.count; ++i) {
    const TempStreamEntry& e = g_temps.entries[i];
    // A closed entry still holds its old file object in objects[0], so being in use is not enough.
    if ((e.flags & (kTempInUse | kTempOpen)) != (kTempInUse | kTempOpen)) continue;
    for (int32_t k = 0; k < e.objectCount; ++k) proc(e.objects[k], value);
  }
}

// The bytes are copied as they lie in the file, still encoded if filters were used. The target
// stays open, after an error as well.
void WriteTempStreamTo(int32_t index, StreamRecord* to) {
  StreamRecord* from = OpenForReading(TempStreamName(index));
  RunGuarded([&] { CopyStreamData(from, to); }, [&] { from->procs->Close(from); });
  from->procs->Close(from);
}

// Unlike PushStreamFilters, this does not look at compressPages, so the copy is compressed in any
// case.
int32_t CopyTempStreamFiltered(int32_t index, char kind) {
  return CopyThroughFilters(index, kind, [](int32_t copy) {
    if (g_pdfFileParams.ascii85) PushTempStreamFilter(copy, pdfname::ASCII85Encode, nullptr);
    PushTempStreamFilter(copy, UseFlateForStreams() ? pdfname::FlateEncode : pdfname::LZWEncode, nullptr);
  });
}

int32_t CopyTempStreamASCII85(int32_t index, int32_t* out, char kind) {
  *out = CopyThroughFilter(index, kind, pdfname::ASCII85Encode);
  return 1;
}

int32_t CompressTempStreamIfSmaller(int32_t index, int32_t* out, char kind) {
  int32_t copy = CopyThroughFilter(index, kind, pdfname::FlateEncode);
  // A copy of equal length is dropped too. The source must have been closed before: an unrecorded
  // length is -1, and no copy would be shorter than that.
  if (TempStreamLength(copy) < TempStreamLength(index)) {
    *out = copy;
    return 1;
  }
  RemoveTempFile(copy);
  *out = -1;
  return 0;
}
