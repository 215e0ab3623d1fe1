// File operators: reading and writing file objects, positions, device and eexec operators.
#include "interp/stream/ops/fileops.h"

#include "interp/access.h"
#include "interp/base/bytes.h"
#include "interp/base/errors.h"
#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/dictstack.h"
#include "interp/exec.h"
#include "interp/memory/heaps.h"
#include "interp/operands.h"
#include "interp/opsets.h"
#include "interp/stacks.h"
#include "interp/stream/devices.h"
#include "interp/stream/eexec.h"
#include "interp/stream/hexread.h"
#include "interp/stream/lfskip.h"
#include "interp/stream/ops/files.h"
#include "interp/stream/stream.h"
#include "interp/vm/save.h"
#include "interp/vm/scratch.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmroot.h"

namespace {

// Implements the PostScript file, device and eexec operators on top of streams. An operator pops
// its operands from the top down, checks types and access, finds the stream behind a file object
// with FileNodeStream and works through the stream's procs table, then pushes results or raises
// the stream's error. String bytes are used in place under a ScratchPin, while names go to the
// device layer as zero-terminated copies made by TempText. The enumerating operators and eexec
// also use the execution stack and must undo their pushes when an error passes through.
// InitFileOperators binds the handlers to their names.
constexpr int32_t kMaxAccessText = 25;

// --- operands ---------------------------------------------------------------------------

PSObject PopFileOperand() {
  PSObject f;
  PopFile(&f);
  return f;
}

PSObject PopStringOperand() {
  PSObject s;
  PopString(&s);
  return s;
}

void RequireRead(const PSObject& o) {
  // A missing right is not refused here directly: CheckSuperExecAccess decides, and if it returns
  // the operator carries on.
  if (!HasReadAccess(o)) CheckSuperExecAccess();
}
void RequireWrite(const PSObject& o) {
  if (!HasWriteAccess(o)) CheckSuperExecAccess();
}
// Reading operators also read the current file whatever its access.
void RequireReadOrCurrent(const PSObject& file) {
  if (!HasReadAccess(file) && !IsCurrentFile(file)) CheckSuperExecAccess();
}

// Holds a string's scratch region while data moves in or out of it.
struct ScratchPin {
  PSObject object;
  // Pins a copy of the object, so the release in the destructor matches the push even if the
  // caller's variable changes meanwhile. Callers keep the pin in a narrow block around the
  // transfer.
  explicit ScratchPin(const PSObject& o) : object(o) { CountScratchPush(object); }
  ~ScratchPin() { CountScratchPop(object); }
  ScratchPin(const ScratchPin&) = delete;
  ScratchPin& operator=(const ScratchPin&) = delete;
};

uint8_t* FileOpStringBytes(const PSObject& s) { return RefTo<uint8_t>(s.value); }

// The result shares the bytes of s, it is no copy. n must not exceed the length of s. An empty
// result also drops the address.
PSObject SubString(const PSObject& s, uint32_t n) {
  PSObject r = s;
  SetObjLength(r, n);
  if (n == 0) r.value = 0;
  return r;
}

// A zero-terminated copy of a string operand's bytes (read access required).
struct TempText {
  char* text = nullptr;
  explicit TempText(const PSObject& s) {
    RequireRead(s);
    uint32_t n = ObjLength(s);
    // One byte more than the string for the closing zero: a name of 5 bytes takes 6.
    text = static_cast<char*>(VMAllocOrLimit(n + 1, 1));
    if (n) MoveBytes(FileOpStringBytes(s), text, static_cast<int32_t>(n));
    text[n] = 0;
  }
  ~TempText() { VMFreeBlock(text); }
  TempText(const TempText&) = delete;
  TempText& operator=(const TempText&) = delete;
};

// The common shape of readstring, readhexstring and readline: the reader
// answers the bytes it stored and sets the flag pushed after them.
template <class Reader>
void ReadIntoString(Reader&& read) {
  // The string lies above the file, so it is popped first.
  PSObject str = PopStringOperand();
  PSObject file = PopFileOperand();
  RequireWrite(str);
  RequireReadOrCurrent(file);
  uint32_t length = ObjLength(str);
  // An empty string could never make progress, so it is refused before the stream is touched.
  if (length == 0) RaiseRangeCheck();
  StreamRecord* s = FileNodeStream(file);
  int32_t n;
  bool flag = false;
  {
    ScratchPin pin(str);
    n = read(s, FileOpStringBytes(str), static_cast<int32_t>(length), &flag);
  }
  // A reader may answer a negative count. It becomes zero so that SubString gets a valid length,
  // and the check below deals with the stream's state.
  if (n < 0) n = 0;
  // Runs before anything is pushed, so an error raised here leaves no half result. After a plain
  // end, the bytes read so far are still delivered: 4 bytes into a string of 10 give a 4-byte
  // substring and false.
  CheckStreamEndOrError(file.tag, file.value);
  PushOperand(SubString(str, static_cast<uint32_t>(n)));
  PushOperand(MakeBool(flag));
}

void MaybeCheckEnd(const PSObject& file, const StreamRecord* s) {
  // The flag test keeps the full check away from the ordinary case, which matters to an operator
  // called once per byte.
  if (s->flags & (kStreamEOF | kStreamError)) CheckStreamEndOrError(file.tag, file.value);
}

}  // namespace

// --- operators --------------------------------------------------------------------

void FileOperator() {
  PSObject access = PopStringOperand();
  PSObject name = PopStringOperand();
  RequireRead(name);
  RequireRead(access);
  uint32_t n = ObjLength(access);
  // Keeps the copy inside text: 25 bytes and the zero fill it exactly, and an access string of 26
  // is refused.
  if (n > kMaxAccessText) RaisePSErrorCode(PSError::invalidfileaccess);
  char text[kMaxAccessText + 1];
  if (n) MoveBytes(FileOpStringBytes(access), text, static_cast<int32_t>(n));
  text[n] = 0;
  PSObject file;
  OpenFileObject(name, text, &file);
  PushOperand(file);
}

void CloseFileOperator() {
  PSObject file = PopFileOperand();
  CloseFileNode(file.tag, file.value, false);
}

void ReadOperator() {
  PSObject file = PopFileOperand();
  RequireReadOrCurrent(file);
  StreamRecord* s = FileNodeStream(file);
  // The byte is kept in c across the end check, which can raise. At the end of data only false is
  // pushed, with no number below it.
  int32_t c = StreamGetChar(s);
  MaybeCheckEnd(file, s);
  if (c < 0) {
    PushOperand(MakeBool(false));
    return;
  }
  PushOperand(MakeInteger(c));
  PushOperand(MakeBool(true));
}

void WriteOperator() {
  int32_t value = PopInteger();
  PSObject file = PopFileOperand();
  RequireWrite(file);
  StreamRecord* s = FileNodeStream(file);
  // Only the low eight bits are written: 321 writes 65, and -1 writes 255.
  if (StreamPutChar(value & 0xFF, s) < 0) RaiseStreamError(s);
}

void ReadStringOperator() {
  ReadIntoString([](StreamRecord* s, uint8_t* bytes, int32_t length, bool* full) {
    // The element size is 1, so the answer counts bytes. Anything short of the full length makes
    // the pushed flag false.
    int32_t n = s->procs->ReadBlock(bytes, 1, length, s);
    *full = n == length;
    return n;
  });
}

void WriteStringOperator() {
  PSObject str = PopStringOperand();
  PSObject file = PopFileOperand();
  RequireRead(str);
  RequireWrite(file);
  StreamRecord* s = FileNodeStream(file);
  int32_t length = ObjLength(str);
  // Comes after the access checks and the stream lookup, so an empty string still reports a bad
  // file or a missing right.
  if (length == 0) return;
  int32_t n;
  {
    ScratchPin pin(str);
    n = s->procs->WriteBlock(FileOpStringBytes(str), 1, length, s);
  }
  if (n < length) RaiseStreamError(s);
}

void ReadHexStringOperator() {
  ReadIntoString([](StreamRecord* s, uint8_t* bytes, int32_t length, bool* full) {
    // Counts decoded bytes, not digits: filling a string of 4 takes eight hex digits.
    int32_t n = StreamReadHex(s, bytes, length, 0);
    *full = n == length;
    return n;
  });
}

void WriteHexStringOperator() {
  static const char kDigits[] = "0123456789abcdef";
  PSObject str = PopStringOperand();
  PSObject file = PopFileOperand();
  RequireRead(str);
  RequireWrite(file);
  StreamRecord* s = FileNodeStream(file);
  {
    ScratchPin pin(str);
    const uint8_t* bytes = FileOpStringBytes(str);
    for (uint32_t i = 0; i < ObjLength(str); ++i) {
      // High half first: the byte 0x3F is written as "3" and then "f".
      StreamPutChar(kDigits[bytes[i] >> 4], s);
      StreamPutChar(kDigits[bytes[i] & 0xF], s);
    }
  }
  // The single puts above are not tested. A failure shows in the stream's flags, which are looked
  // at once after the loop.
  if (s->flags & (kStreamEOF | kStreamError)) RaiseStreamError(s);
}

void ReadLineOperator() {
  // The line end is consumed but not stored. LF, CR and CR followed by LF each end one line.
  ReadIntoString([](StreamRecord* s, uint8_t* bytes, int32_t length, bool* ended) {
    int32_t n = 0;
    for (;;) {
      int32_t c = StreamGetChar(s);
      // The data ended without a line end: what was gathered is returned and the flag stays false,
      // which tells a last unfinished line from a complete one.
      if (c < 0) return n;
      if (c == 10) {
        *ended = true;
        return n;
      }
      if (c == 13) {
        // When the next byte is already buffered, a line feed can be dropped at once by moving the
        // cursor and the count together.
        if (s->count > 0) {
          if (*s->cursor == 10) {
            ++s->cursor;
            --s->count;
          }
        } else {
          // Nothing is buffered, and looking ahead would force a read that could wait on an
          // interactive source. The decision is left to the next access, so the finished line is
          // returned now.
          SkipLineFeedAfterCR(s);
        }
        *ended = true;
        return n;
      }
      // Tested only after the line ends, so a line of exactly length bytes still fits. With a
      // string of 80, an 81st ordinary byte is put back for the next read and the operator raises
      // rangecheck.
      if (n == length) {
        s->procs->UngetChar(c, s);
        RaiseRangeCheck();
      }
      bytes[n++] = static_cast<uint8_t>(c);
    }
  });
}

void BytesAvailableOperator() {
  PSObject file = PopFileOperand();
  RequireRead(file);
  StreamRecord* s = FileNodeStream(file);
  int32_t n = s->procs->BytesAvailable(s);
  CheckStreamEndOrError(file.tag, file.value);
  PushOperand(MakeInteger(n));
}

void FlushOperator() {
  // With no standard output set, the operator does nothing.
  StreamRecord* s = GetStdStream(StdStream::Output);
  if (s && s->procs->Flush(s) < 0) RaiseStreamError(s);
}

void FlushFileOperator() {
  PSObject file = PopFileOperand();
  StreamRecord* s = FileNodeStream(file);
  if (s->procs->Flush(s) < 0) RaiseStreamError(s);
  // Runs only after a successful flush; a failed one has already raised the stream's error.
  CheckStreamEndOrError(file.tag, file.value);
}

void ResetFileOperator() {
  PSObject file = PopFileOperand();
  StreamRecord* s = FileNodeStream(file);
  s->procs->Reset(s);
}

void StatusOperator() {
  // Only looked at, not popped, so that a wrong type raises typecheck with the operand still in
  // place.
  PSObject top = TopOperand();
  if (IsType(top, PSObjectType::File)) {
    PopOperand();
    // Compares generations and does not ask for the stream, so a file object whose stream is gone
    // gets an answer instead of an error.
    PushOperand(MakeBool(FileGenerationMatches(top.tag, top.value)));
    return;
  }
  if (!IsType(top, PSObjectType::String)) RaiseTypeCheck();
  PSObject name = PopOperand();
  FileStatusRecord st{};
  bool found;
  {
    // The inner block frees the copy of the name before results are pushed.
    TempText text(name);
    found = NamedFileStatus(text.text, &st);
  }
  if (found) {
    // The four numbers are pushed only for a file that was found. The flag goes on top in both
    // cases, so the caller can tell how many values lie below it.
    PushOperand(MakeInteger(st.pages));
    PushOperand(MakeInteger(st.bytes));
    PushOperand(MakeInteger(st.referenced));
    PushOperand(MakeInteger(st.created));
  }
  PushOperand(MakeBool(found));
}

void CurrentFileOperator() {
  PSObject file;
  CurrentFileObject(&file);
  // Makes the pushed object literal, so that it is treated as data and not run when it is executed
  // as an object.
  SetExecutable(file, false);
  PushOperand(file);
}

void FilePositionOperator() {
  PSObject file = PopFileOperand();
  StreamRecord* s = FileNodeStream(file);
  // A negative position means failure and is never pushed.
  int32_t p = s->procs->Tell(s);
  if (p < 0) RaiseStreamError(s);
  PushOperand(MakeInteger(p));
}

void SetFilePositionOperator() {
  int32_t position = PopInteger();
  PSObject file = PopFileOperand();
  StreamRecord* s = FileNodeStream(file);
  if (s->procs->Seek(s, position, 0) < 0) RaiseStreamError(s);
}

void PrintOperator() {
  PSObject str = PopStringOperand();
  RequireRead(str);
  StreamRecord* s = GetStdStream(StdStream::Output);
  // Nothing to write, or nowhere to write it: both end quietly, after the access check on the
  // string.
  if (!s || ObjLength(str) == 0) return;
  ScratchPin pin(str);
  s->procs->WriteBlock(FileOpStringBytes(str), 1, ObjLength(str), s);
}

void DeleteFileOperator() {
  PSObject name = PopStringOperand();
  TempText text(name);
  DeleteNamedFile(text.text);
}

void RenameFileOperator() {
  // The new name lies on top of the old one, so the pops run in the reverse of the order the
  // rename call takes.
  PSObject newName = PopStringOperand();
  PSObject oldName = PopStringOperand();
  TempText oldText(oldName);
  TempText newText(newName);
  RenameNamedFile(oldText.text, newText.text);
}

namespace {

// Carries the two operands through the untyped data pointer of EnumerateNamedFiles to
// VisitFoundName.
struct FoundNameClosure {
  PSObject procedure;
  PSObject scratch;
};

// Hands one found name to the procedure; nonzero stops the enumeration.
int32_t VisitFoundName(const char* name, void* data) {
  auto* c = static_cast<FoundNameClosure*>(data);
  int32_t n = StringLength(name);
  // The scratch string must hold the whole name; a longer one raises rangecheck and is not cut.
  if (n > ObjLength(c->scratch)) RaiseRangeCheck();
  MoveBytes(name, FileOpStringBytes(c->scratch), n);
  // Every name is written to the start of the same scratch string, so the substring pushed for one
  // name is overwritten by the next. A procedure that keeps names has to copy them.
  PushOperand(SubString(c->scratch, static_cast<uint32_t>(n)));
  int32_t r = ExecuteObject(c->procedure);
  // An exit inside the procedure ends this loop only, so it is used up here. Other interrupts stay
  // pending, and the nonzero answer stops the enumeration for them too.
  if (r && PendingInterrupt() == kRaiseExitNested) SetPendingInterrupt(0);
  return r;
}

}  // namespace

void FileNameForAllOperator() {
  FoundNameClosure c;
  // The operands come off as scratch string, procedure, pattern.
  PopString(&c.scratch);
  PopProcedure(&c.procedure);
  PSObject pattern;
  PopString(&pattern);
  RequireWrite(c.scratch);
  TempText text(pattern);
  // On the execution stack the collector keeps the procedure and the
  // scratch string between the runs.
  PushExec(c.procedure);
  PushExec(c.scratch);
  // The two entries pushed above must come off on both ways out: the second function pops them
  // when an error passes through, the lines after the call when the run ends normally.
  RunGuarded([&] { EnumerateNamedFiles(text.text, VisitFoundName, &c); },
             [] {
               PopExec();
               PopExec();
             });
  PopExec();
  PopExec();
}

// --- device operators -------------------------------------------------------------

void DevForAllOperator() {
  PSObject scratch, procedure;
  PopString(&scratch);
  PopProcedure(&procedure);
  RequireWrite(scratch);
  // The list as it stands: a procedure that changes a search order moves
  // devices, which must not make the walk skip or repeat them.
  uint32_t n = 0;
  for (FileDevice* d = NextFileDevice(nullptr); d; d = NextFileDevice(d)) ++n;
  // At least one element is requested, so an empty device list does not ask for a block of size
  // zero.
  auto** devices = static_cast<FileDevice**>(VMAllocOrLimit(n ? n : 1, sizeof(FileDevice*)));
  n = 0;
  // No procedure runs between the counting walk and this one, so both see the same devices and the
  // array has the right size.
  for (FileDevice* d = NextFileDevice(nullptr); d; d = NextFileDevice(d)) devices[n++] = d;
  PushExec(procedure);
  PushExec(scratch);
  RunGuarded(
      [&] {
        for (uint32_t i = 0; i < n; ++i) {
          // Two bytes more than the name for the percent signs: "disk0" has 5 bytes and is handed
          // over as the 7 bytes %disk0%.
          int32_t length = StringLength(devices[i]->name) + 2;
          if (length > ObjLength(scratch)) RaiseRangeCheck();
          uint8_t* bytes = FileOpStringBytes(scratch);
          bytes[0] = '%';
          MoveBytes(devices[i]->name, bytes + 1, length - 2);
          bytes[length - 1] = '%';
          PushOperand(SubString(scratch, static_cast<uint32_t>(length)));
          // A nonzero answer stops the walk. As in VisitFoundName, a pending exit is used up here
          // and other interrupts are left for the caller.
          if (ExecuteObject(procedure) != 0) {
            if (PendingInterrupt() == kRaiseExitNested) SetPendingInterrupt(0);
            return;
          }
        }
      },
      [&] {
        PopExec();
        PopExec();
        // The device array is freed here on an error and after the loop otherwise, so a new way
        // out must free it too.
        VMFreeBlock(devices);
      });
  PopExec();
  PopExec();
  VMFreeBlock(devices);
}

void DevStatusOperator() {
  PSObject name = PopStringOperand();
  DeviceStatusRecord st{};
  bool found;
  {
    TempText text(name);
    found = NamedDeviceStatus(text.text, &st);
  }
  if (found) {
    // Eight values go below the flag, searchable deepest and size directly under it. An unknown
    // device gives false alone.
    PushOperand(MakeBool(st.searchable));
    PushOperand(MakeBool(st.writeable));
    PushOperand(MakeBool(st.hasNames));
    PushOperand(MakeBool(st.mounted));
    PushOperand(MakeBool(st.removable));
    PushOperand(MakeInteger(st.searchOrder));
    PushOperand(MakeInteger(st.freePages));
    PushOperand(MakeInteger(st.size));
  }
  PushOperand(MakeBool(found));
}

void DevFormatOperator() {
  // The operands come off as action, pages, name, while FormatNamedDevice takes pages before
  // action.
  int32_t action = PopInteger();
  int32_t pages = PopInteger();
  PSObject name = PopStringOperand();
  TempText text(name);
  FormatNamedDevice(text.text, pages, action);
}

void DevMountOperator() {
  PSObject name = PopStringOperand();
  bool mounted;
  {
    TempText text(name);
    mounted = MountNamedDevice(text.text);
  }
  PushOperand(MakeBool(mounted));
}

void DevDismountOperator() {
  PSObject name = PopStringOperand();
  TempText text(name);
  DismountNamedDevice(text.text);
}

// --- eexec ------------------------------------------------------------------------

void EexecOperator() {
  PSObject operand = PopOperand();
  PSObject source;
  bool ownSource = false;  // a file object made here over a string
  // A string is first wrapped in a stream and a file object of its own, so that the decryption
  // layer below has a file as its source in both cases.
  if (IsType(operand, PSObjectType::String)) {
    if (!HasExecAccess(operand)) CheckSuperExecAccess();
    StreamRecord* s = OpenEexecStringStream(operand.tag, FileOpStringBytes(operand));
    if (!s) RaiseLimitCheck();
    // Until the file object exists, nothing else refers to s, so a failure must close the stream
    // directly.
    RunGuarded([&] { MakeFileObject(s, false, &source); }, [&] { s->procs->Close(s); });
    ownSource = true;
  } else if (IsType(operand, PSObjectType::File)) {
    if (!HasExecAccess(operand)) CheckSuperExecAccess();
    StreamRecord* s = FileNodeStream(operand);
    // A stream open for writing or update cannot serve as the encrypted source.
    if (s->flags & (kStreamWritable | kStreamUpdate)) RaisePSErrorCode(PSError::invalidfileaccess);
    source = operand;
  } else {
    RaiseTypeCheck();
  }
  // Closes the source only if it was made here; a file passed in by the program stays open. The
  // close runs protected, so that trouble in it does not replace the error being reported.
  auto dropSource = [&] {
    if (ownSource) {
      HandlerFrame f;
      RunProtected(f, [&] { CloseFileNode(source.tag, source.value, true); });
    }
  };
  StreamRecord* e = OpenEexecStream(source.tag, source.value, 1);
  if (!e) {
    dropSource();
    RaiseLimitCheck();
  }
  PSObject file;
  RunGuarded(
      [&] {
        // The file object is made in the same kind of VM, global or local, as the source it
        // depends on.
        AllocationModeScope mode(IsGlobalObj(source));
        MakeFileObject(e, true, &file);
      },
      [&] {
        // e has no file object yet, so it is closed through its own procs, and before the source
        // it reads from.
        e->procs->Close(e);
        dropSource();
      });
  // Leaves only execute access, so the program can run the decrypted file but has no read right to
  // it.
  SetAccess(file, kTagExecAccess);
  bool begun = false;
  RunGuarded(
      [&] {
        // The order matters. Decryption can fail on the source before the dictionary stack is
        // touched, and begun is set only once systemdict is really on it. The cleanup uses begun
        // to decide whether closing has to take it off.
        StartEexecDecryption(e, kEexecInitialKey);
        BeginDict(g_globalRoot->systemDict);
        begun = true;
        // Asks for systemdict to be ended when the file is closed. From here on that close
        // balances the BeginDict above, on normal end as well as on failure.
        static_cast<EexecStreamData*>(StreamPrivate(e))->endFlag = 1;
        // The operator does not run the file itself. It leaves it on the execution stack, where
        // the interpreter continues with it after the return.
        PushExec(file);
      },
      [&] {
        // Closing the file ends systemdict once it was begun.
        if (!begun) static_cast<EexecStreamData*>(StreamPrivate(e))->endFlag = 0;
        // The close has its own frame, so that an error in it neither hides the first one nor
        // keeps dropSource from running.
        HandlerFrame f;
        RunProtected(f, [&] { CloseFileNode(file.tag, file.value, true); });
        dropSource();
      });
}

void SetStdFilesOperator() {
  // The output file lies on top, the input file below it.
  PSObject out = PopFileOperand();
  PSObject in = PopFileOperand();
  if (!g_contextState) return;
  // The standard files are kept twice, as objects in the context and as streams, and both must be
  // changed together. Without a context neither is touched.
  g_contextState->stdIn = in;
  g_contextState->stdOut = out;
  SetStdStream(StdStream::Input, FileNodeStream(in));
  SetStdStream(StdStream::Output, FileNodeStream(out));
}

// --- registration -------------------------------------------------------------------

namespace {

// SetStdFilesOperator is not listed here, since InitFileOperators binds it by position in another
// operator set.
const NamedHandler kFileHandlers[] = {
    {"bytesavailable", BytesAvailableOperator},
    {"closefile", CloseFileOperator},
    {"currentfile", CurrentFileOperator},
    {"deletefile", DeleteFileOperator},
    {"devdismount", DevDismountOperator},
    {"devforall", DevForAllOperator},
    {"devformat", DevFormatOperator},
    {"devmount", DevMountOperator},
    {"devstatus", DevStatusOperator},
    {"eexec", EexecOperator},
    {"file", FileOperator},
    {"filenameforall", FileNameForAllOperator},
    {"fileposition", FilePositionOperator},
    {"flush", FlushOperator},
    {"flushfile", FlushFileOperator},
    {"print", PrintOperator},
    {"read", ReadOperator},
    {"readhexstring", ReadHexStringOperator},
    {"readline", ReadLineOperator},
    {"readstring", ReadStringOperator},
    {"renamefile", RenameFileOperator},
    {"resetfile", ResetFileOperator},
    {"setfileposition", SetFilePositionOperator},
    {"status", StatusOperator},
    {"write", WriteOperator},
    {"writehexstring", WriteHexStringOperator},
    {"writestring", WriteStringOperator},
};

// Position of the standard-files operator in the internal language set.
constexpr uint32_t kSetStdFilesSlot = 3;

}  // namespace

void InitFileOperators(InitReason reason) {
  // Called for several reasons; handlers are installed for this one only.
  if (reason != InitReason::RegisterOperators) return;
  InstallSetHandlers(kOpSetLanguage, kFileHandlers, sizeof(kFileHandlers) / sizeof(kFileHandlers[0]));
  uint32_t first = 0;
  // The slot counts from the first index of the internal set: if that is 200, the handler goes to
  // 203. If the set is absent or the index lies beyond the handler table, nothing is installed.
  if (FindOperatorSet(kOpSetLanguageInternal, false, &first) >= 0 && first + kSetStdFilesSlot < HandlerHighWater())
    SetOperatorHandler(first + kSetStdFilesSlot, SetStdFilesOperator);
}
