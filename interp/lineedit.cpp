// Line-editing console devices "lineedit" and "statementedit", and the echo operator.
#include "interp/lineedit.h"

#include "interp/access.h"
#include "interp/base/bytes.h"
#include "interp/base/errors.h"
#include "interp/context.h"
#include "interp/opsets.h"
#include "interp/scanner.h"
#include "interp/stacks.h"
#include "interp/stream/devices.h"
#include "interp/stream/ops/files.h"
#include "interp/stream/stream.h"
#include "interp/vm/save.h"
#include "interp/vm/vm.h"

namespace {

// --- the edit buffer ------------------------------------------------------------------------

struct EditChunk {
  EditChunk* next;
  EditChunk* previous;
  int32_t count;
  uint8_t chars[kEditChunkChars];
};

// The private words of an edit stream.
struct EditData {
  EditChunk* first;
  // Chunks before this one are full, because Append links a new one only when this has no room
  // left.
  EditChunk* last;     // the chunk that takes the next character
  EditChunk* current;  // the chunk of the read window
  int32_t reading;     // 1 once rewound for its reader
};

EditData* Data(StreamRecord* s) { return static_cast<EditData*>(StreamPrivate(s)); }

// Chunks live outside VM: nothing in VM refers to them, so a collection
// would take them back.
EditChunk* NewChunk() { return static_cast<EditChunk*>(VMAllocOrLimit(1, sizeof(EditChunk))); }

void Append(StreamRecord* s, int32_t c) {
  EditData* d = Data(s);
  if (d->last->count == kEditChunkChars) {
    EditChunk* n = NewChunk();
    n->previous = d->last;
    d->last->next = n;
    d->last = n;
  }
  d->last->chars[d->last->count++] = static_cast<uint8_t>(c);
}

// Removes and answers the last character stored; -1 when there is none.
int32_t RemoveLast(StreamRecord* s) {
  EditData* d = Data(s);
  // An emptied chunk stays linked until the next removal, so erasing and retyping at a chunk
  // border does not free and allocate each time.
  if (d->last->count == 0 && d->last != d->first) {
    EditChunk* empty = d->last;
    d->last = empty->previous;
    d->last->next = nullptr;
    // A statement check can leave the read window on the last chunk, so current must move off it
    // before it is freed.
    if (d->current == empty) d->current = d->last;
    VMFreeBlock(empty);
  }
  if (d->last->count == 0) return -1;
  return d->last->chars[--d->last->count];
}

int32_t LastChar(StreamRecord* s) {
  EditData* d = Data(s);
  EditChunk* c = d->last;
  // One step back is enough, since a chunk before the last is full. An empty first chunk has no
  // previous one, which gives -1.
  if (c->count == 0) c = c->previous;
  return c && c->count ? c->chars[c->count - 1] : -1;
}

// The count is fixed here: characters appended later do not widen the window, so the text is
// rewound before it is read.
void SetWindow(StreamRecord* s, EditChunk* c, int32_t offset) {
  Data(s)->current = c;
  s->base = c->chars;
  s->cursor = c->chars + offset;
  s->count = c->count - offset;
}

void Rewind(StreamRecord* s) {
  Data(s)->reading = 1;
  // A statement check reads up to the end and may set the end flag, which would stop the next
  // reader at once.
  s->flags &= ~kStreamEOF;
  SetWindow(s, Data(s)->first, 0);
}

// --- the "LineEdit" class ----------------------------------------------------------------------

int32_t EditFill(StreamRecord* s) {
  EditData* d = Data(s);
  while (d->current->next) {
    SetWindow(s, d->current->next, 0);
    if (s->count > 0) {
      --s->count;
      return *s->cursor++;
    }
  }
  s->flags |= kStreamEOF;
  s->count = 0;
  return -1;
}

// While the line is edited this takes the last character back; for the
// reader it steps back over the byte read last, into the previous chunk
// when needed.
int32_t EditUnget(int32_t byte, StreamRecord* s) {
  EditData* d = Data(s);
  if (!d->reading) return RemoveLast(s);
  if (byte < 0) return -1;
  // A read at the end can leave the count below zero; from 0 the step back makes it 1.
  if (s->count < 0) s->count = 0;
  if (s->cursor > s->base) {
    --s->cursor;
    ++s->count;
  } else {
    EditChunk* c = d->current->previous;
    while (c && c->count == 0) c = c->previous;
    if (!c) return -1;
    // Opens the previous chunk on its last byte: with 12 characters the offset is 11 and one byte
    // is left to read.
    SetWindow(s, c, c->count - 1);
  }
  s->flags &= ~kStreamEOF;
  return *s->cursor;
}

// Serves as both Flush and Reset: the window moves behind the last character, so unread text is
// dropped.
int32_t EditSkip(StreamRecord* s) {
  EditData* d = Data(s);
  SetWindow(s, d->last, d->last->count);
  return 0;
}

// The chunks go before the stream, because the head of their list is in the stream's private
// words.
int32_t EditClose(StreamRecord* s) {
  for (EditChunk* c = Data(s)->first; c;) {
    EditChunk* next = c->next;
    VMFreeBlock(c);
    c = next;
  }
  FreeStream(s);
  return 0;
}

// The rest of the window plus the chunks after it: "abc" and a newline give 4, and 3 after one
// read. Once the end flag is set the answer is -1.
int32_t EditBytesAvailable(StreamRecord* s) {
  if (s->flags & kStreamEOF) return -1;
  int32_t n = s->count > 0 ? s->count : 0;
  for (EditChunk* c = Data(s)->current->next; c; c = c->next) n += c->count;
  return n;
}

const StreamProcs kLineEditProcs = WithDefaultProcs(
    {
        .FillBuffer = EditFill,
        .ReadBlock = StreamReadBlock,
        .UngetChar = EditUnget,
        .Flush = EditSkip,
        .Close = EditClose,
        .BytesAvailable = EditBytesAvailable,
        .Reset = EditSkip,
        .name = "LineEdit",
    },
    kFailingStreamProcs);

StreamRecord* NewEditStream() {
  StreamRecord* s = NewStream(&kLineEditProcs, sizeof(EditData));
  if (!s) RaiseLimitCheck();
  EditChunk* c = static_cast<EditChunk*>(VMAllocOrLimit(1, sizeof(EditChunk)));
  EditData* d = Data(s);
  d->first = d->last = d->current = c;
  d->reading = 0;
  s->flags = kStreamReadable;
  SetWindow(s, c, 0);
  return s;
}

// --- echo -------------------------------------------------------------------------------------

bool EchoOn() { return g_contextState && g_contextState->echo; }

bool IsControl(int32_t c) { return c < 32 && c != '\n' && c != '\t'; }

void Echo(StreamRecord* out, int32_t c) {
  if (!out || !EchoOn()) return;
  if (IsControl(c)) {
    StreamPutChar('^', out);
    // Adding 64 gives the letter: character 1 shows as ^A.
    StreamPutChar(c + 64, out);
  } else {
    StreamPutChar(c, out);
  }
}

void EchoText(StreamRecord* out, const char* text) {
  if (out && EchoOn()) StreamPutString(text, out);
}

// Takes one character off the screen (two for a control character shown as ^X).
void EraseOnScreen(StreamRecord* out, int32_t c) {
  EchoText(out, "\b \b");
  if (IsControl(c)) EchoText(out, "\b \b");
}

// A new line on the screen, then the characters of the current line again.
void Reprint(StreamRecord* s, StreamRecord* out) {
  if (!out || !EchoOn()) return;
  // Walk back to the character after the last newline.
  EditData* d = Data(s);
  // The walk ends with c and i at the first character of the current line. For "ab", a newline and
  // "cd" it goes from 5 back to 3; without a newline it stops at the start of the first chunk.
  EditChunk* c = d->last;
  int32_t i = c->count;
  for (;;) {
    if (i == 0) {
      if (!c->previous) break;
      c = c->previous;
      i = c->count;
      continue;
    }
    if (c->chars[i - 1] == '\n') break;
    --i;
  }
  StreamPutChar('\n', out);
  for (; c; c = c->next, i = 0)
    for (; i < c->count; ++i) Echo(out, c->chars[i]);
}

void FlushEcho(StreamRecord* out) {
  if (out && EchoOn()) out->procs->Flush(out);
}

// The edit loop; answers the stream to hand out or null.
StreamRecord* Edit(StreamRecord* s, StreamRecord* in, StreamRecord* out, int32_t statement) {
  for (;;) {
    FlushEcho(out);
    // A missing input counts as one that has ended.
    int32_t c = in ? StreamGetChar(in) : -1;
    if (c < 0) {
      if (in && (in->flags & kStreamError)) RaiseStreamError(in);
      // Text typed before the end of input is handed out as it is, even without a newline or with
      // an open statement.
      if (LastChar(s) < 0) return nullptr;
      FlushEcho(out);
      Rewind(s);
      return s;
    }
    if (c == 8 || c == 127) {
      int32_t gone = RemoveLast(s);
      if (gone < 0) {
        EchoText(out, "\a");
      } else if (gone == '\n') {
        // The screen is already on the line below the erased newline, so the line before it is
        // shown afresh for further editing.
        Reprint(s, out);
      } else {
        EraseOnScreen(out, gone);
      }
      continue;
    }
    if (c == 18) {
      Reprint(s, out);
      continue;
    }
    if (c == 21) {
      // Looking before removing keeps the newline that ends the line above, so earlier lines of a
      // statement survive.
      for (int32_t last; (last = LastChar(s)) >= 0 && last != '\n';) EraseOnScreen(out, RemoveLast(s));
      continue;
    }
    // Return is stored as a newline, so one test below finds the end of a line for both keys.
    if (c == 13) c = '\n';
    Append(s, c);
    Echo(out, c);
    if (c != '\n') continue;
    if (statement) {
      // The check reads the text through this same stream. After "{ 1" the brace is open, so
      // reading goes back to 0 and typing continues; a following "2 }" completes it.
      Rewind(s);
      int32_t complete = IsStatementComplete(s);
      Data(s)->reading = 0;
      if (!complete) continue;
    }
    FlushEcho(out);
    // Needed after a statement check too, since the scan has moved the window away from the start.
    Rewind(s);
    return s;
  }
}

}  // namespace

StreamRecord* EditLine(StreamRecord* input, StreamRecord* output, int32_t statement) {
  StreamRecord* s = NewEditStream();
  StreamRecord* result = nullptr;
  // If Edit raises, the second function closes the stream; a null result is closed below.
  // Otherwise the caller owns the stream and must close it.
  RunGuarded([&] { result = Edit(s, input, output, statement); }, [&] { s->procs->Close(s); });
  if (!result) s->procs->Close(s);
  return result;
}

void EchoOperator() {
  // The operand is popped first, so a wrong type raises before the setting is touched.
  uint32_t on = PopBoolean() ? 1 : 0;
  // The change goes through the restore list instead of a plain assignment, which lets restore
  // bring the earlier setting back.
  if (g_contextState) AddRestoreAction(&g_contextState->echo, &on, sizeof on, nullptr);
}

// --- the devices ------------------------------------------------------------------------------

namespace {

struct EditDevice {
  FileDevice device;  // first: the device procedures get this record
  int32_t statement;
};

StreamRecord* EditOpen(FileDevice* d, const char*, const char* access) {
  // The access string must be exactly "r"; "w" and "r+" both raise.
  if (access[0] != 'r' || access[1] != 0) RaiseError(kErrInvalidFileAccess);
  PSObject in = g_contextState ? g_contextState->stdIn : MakeNull();
  PSObject out = g_contextState ? g_contextState->stdOut : MakeNull();
  // Without a context or a file object the stream is null: a null input ends the edit at once, a
  // null output turns the echo off.
  StreamRecord* input = IsType(in, PSObjectType::File) ? FileNodeStream(in) : nullptr;
  StreamRecord* output = IsType(out, PSObjectType::File) ? FileNodeStream(out) : nullptr;
  StreamRecord* s = EditLine(input, output, reinterpret_cast<EditDevice*>(d)->statement);
  // The finished edit stream has no other owner yet, so it is closed here if one of the checks
  // raises.
  RunGuarded(
      [&] {
        if (input) CheckStreamEndOrError(in.tag, in.value);
        if (output) CheckStreamEndOrError(out.tag, out.value);
      },
      [&] {
        if (s) s->procs->Close(s);
      });
  return s;
}

// The device holds no named files, so operations on a name report an undefined file.
void EditNoFile(FileDevice*, const char*) { RaiseError(kErrUndefinedFilename); }
void EditNoRename(FileDevice*, const char*, const char*) { RaiseError(kErrUndefinedFilename); }
void EditNoStatus(FileDevice*, const char*, FileStatusRecord*) { RaiseError(kErrUndefinedFilename); }
int32_t EditNoEnumerate(FileDevice*, const char*, FileVisitProc, void*) { RaiseError(kErrUndefinedFilename); }
void EditDevStatus(FileDevice*, int32_t words[2]) {
  words[0] = 0;
  words[1] = 0;
}

const FileDeviceProcs kEditDeviceProcs = {
    nullptr,       nullptr,         EditOpen,      EditNoFile, EditNoRename, EditNoStatus,
    EditNoEnumerate, EditDevStatus, nullptr,       nullptr,    nullptr,
};

constexpr int16_t kEditSearchOrder = 1;

EditDevice g_lineEdit = {{nullptr, kDeviceMounted, kEditSearchOrder, "lineedit", &kEditDeviceProcs}, 0};
EditDevice g_statementEdit = {{nullptr, kDeviceMounted, kEditSearchOrder, "statementedit", &kEditDeviceProcs}, 1};

bool Listed(const FileDevice* device) {
  for (FileDevice* d = NextFileDevice(nullptr); d; d = NextFileDevice(d))
    if (d == device) return true;
  return false;
}

}  // namespace

void InitLineEditDevices(InitReason reason) {
  EditDevice* devices[] = {&g_lineEdit, &g_statementEdit};
  if (reason == InitReason::ResetStatics) {
    for (EditDevice* e : devices) {
      // Taking a listed device out first keeps a repeated start from entering the same record
      // twice.
      if (Listed(&e->device)) RemoveFileDevice(&e->device);
      AddFileDevice(&e->device);
    }
  } else if (reason == InitReason::RegisterOperators) {
    RegisterOperatorByName("echo", EchoOperator);
  } else if (reason == InitReason::ShutDown) {
    for (EditDevice* e : devices)
      if (Listed(&e->device)) RemoveFileDevice(&e->device);
  }
}
