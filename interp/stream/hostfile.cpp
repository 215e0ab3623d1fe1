// The "Unix" host file stream class and the host file services.
#include "interp/stream/hostfile.h"

#include "interp/base/bytes.h"
#include "interp/memory/heaps.h"
#include "interp/stream/stream.h"
#include "platform/hostfs.h"

// Update-mode streams keep count at 0 in both directions, so that inline
// getc and putc always reach the class and a read window is never written
// into (nor a write window read); classWord1 then holds the read window's
// length from base.

static HostStreamData* HostData(StreamRecord* s) { return static_cast<HostStreamData*>(StreamPrivate(s)); }
static int32_t BufferSize(StreamRecord* s) { return static_cast<int32_t>((HostData(s)->bufferWord >> 8) & 0xFFFF); }
static bool IsUpdate(StreamRecord* s) { return (s->flags & kStreamUpdate) != 0; }
static int32_t Pending(StreamRecord* s) { return s->base ? static_cast<int32_t>(s->cursor - s->base) : 0; }

static int32_t Unread(StreamRecord* s) {
  if (IsUpdate(s)) {
    if (!(s->flags & kStreamReadable) || !s->base) return 0;
    return s->classWord1 - Pending(s);
  }
  return s->count > 0 ? s->count : 0;
}

static void SetUpBuffer(StreamRecord* s) {
  HostStreamData* d = HostData(s);
  uint8_t* buffer = d->spare;
  int32_t size = 1;
  if (!(d->bufferWord & kHostBufferNone)) {
    ByteAllocator* pool = GetStorageClassAllocator(kDefaultStorageClass);
    buffer = static_cast<uint8_t*>(pool->ops->Alloc(pool, kHostBufferSize));
    if (buffer) {
      size = kHostBufferSize;
      d->bufferWord |= kHostBufferOwned;
    } else {
      buffer = d->spare;
      size = 4;
    }
  }
  d->bufferWord = (d->bufferWord & ~0xFFFF00u) | (static_cast<uint32_t>(size) << 8);
  s->base = buffer;
  s->cursor = buffer;
  s->count = 0;
  s->classWord1 = 0;
}

// Writes the bytes from base to cursor; -1 (error flag) on a short write.
static int32_t WritePending(StreamRecord* s) {
  int32_t n = Pending(s);
  if (n > 0 && HostWrite(HostData(s)->descriptor, s->base, n) != n) {
    s->cursor = s->base;
    return StreamFailError(s);
  }
  s->cursor = s->base;
  return 0;
}

// Update mode: leave the write direction, its bytes written out.
static int32_t LeaveWriting(StreamRecord* s) {
  if (!(s->flags & kStreamWritable)) return 0;
  int32_t r = WritePending(s);
  s->flags &= ~kStreamWritable;
  s->count = 0;
  return r;
}

// Update mode: leave the read direction, the host moved back over unread bytes.
static int32_t LeaveReading(StreamRecord* s) {
  if (!(s->flags & kStreamReadable)) return 0;
  int32_t unread = Unread(s);
  s->flags &= ~kStreamReadable;
  s->classWord1 = 0;
  s->count = 0;
  if (s->base) s->cursor = s->base;
  if (unread > 0 && HostSeek(HostData(s)->descriptor, -unread, 1) < 0) return StreamFailError(s);
  return 0;
}

static bool IsLineBuffered(StreamRecord* s) {
  return s && s->procs == &kHostFileProcs && (HostData(s)->bufferWord & kHostBufferLine);
}

static int32_t HostFlush(StreamRecord* s);

static int32_t HostFill(StreamRecord* s) {
  if (IsUpdate(s)) {
    if (LeaveWriting(s) < 0) return -1;
    s->flags |= kStreamReadable;
  }
  s->count = 0;
  if ((s->flags & kStreamEOF) || !(s->flags & kStreamReadable)) return -1;
  if (!s->base) SetUpBuffer(s);
  if (IsUpdate(s) && s->cursor < s->base + s->classWord1) return *s->cursor++;
  if (s == GetStdStream(StdStream::Input)) {
    StreamRecord* out = GetStdStream(StdStream::Output);
    StreamRecord* err = GetStdStream(StdStream::Error);
    if (IsLineBuffered(out)) HostFlush(out);
    if (IsLineBuffered(err)) HostFlush(err);
  }
  int32_t n = HostRead(HostData(s)->descriptor, s->base, BufferSize(s));
  s->cursor = s->base;
  if (n > 0) {
    if (IsUpdate(s)) {
      s->classWord1 = n;
    } else {
      s->count = n - 1;
    }
    return *s->cursor++;
  }
  s->classWord1 = 0;
  if (n == 0) {
    s->flags |= kStreamEOF;
    if (IsUpdate(s)) s->flags &= ~kStreamReadable;
  } else {
    s->flags |= kStreamError;
  }
  return -1;
}

static int32_t HostFlushBuffer(int32_t byte, StreamRecord* s) {
  if (IsUpdate(s)) {
    if (LeaveReading(s) < 0) return -1;
    s->flags = (s->flags | kStreamWritable) & ~kStreamEOF;
  }
  s->count = 0;
  if (!(s->flags & kStreamWritable)) return -1;
  if (!s->base) SetUpBuffer(s);
  HostStreamData* d = HostData(s);
  uint8_t b = static_cast<uint8_t>(byte);
  if (d->bufferWord & kHostBufferNone) {
    if (HostWrite(d->descriptor, &b, 1) != 1) return StreamFailError(s);
    return b;
  }
  bool line = (d->bufferWord & kHostBufferLine) != 0;
  if (line || IsUpdate(s)) {
    *s->cursor++ = b;
    if (Pending(s) >= BufferSize(s) || (line && b == '\n')) {
      if (WritePending(s) < 0) return -1;
    }
    return b;
  }
  if (WritePending(s) < 0) return -1;
  *s->cursor++ = b;
  s->count = BufferSize(s) - 1;
  return b;
}

static int32_t HostUnget(int32_t byte, StreamRecord* s) {
  if (!IsUpdate(s)) return StreamUngetChar(byte, s);
  if (byte < 0 || !(s->flags & kStreamReadable) || !s->base) return -1;
  if (s->cursor > s->base) {
    --s->cursor;
  } else if (s->classWord1 == 0) {
    s->classWord1 = 1;
  } else {
    return -1;
  }
  *s->cursor = static_cast<uint8_t>(byte);
  s->flags &= ~kStreamEOF;
  return byte & 0xFF;
}

static int32_t HostFlush(StreamRecord* s) {
  if ((s->flags & kStreamWritable) && s->base) {
    if (WritePending(s) < 0) return -1;
    bool full = !(HostData(s)->bufferWord & (kHostBufferLine | kHostBufferNone)) && !IsUpdate(s);
    s->count = full ? BufferSize(s) : 0;
    return 0;
  }
  if ((s->flags & kStreamReadable) && !IsUpdate(s)) {
    int32_t fd = HostData(s)->descriptor;
    HostSeek(fd, 0, 2);
    uint8_t scratch[256];
    uint8_t* into = s->base ? s->base : scratch;
    int32_t size = s->base ? BufferSize(s) : static_cast<int32_t>(sizeof scratch);
    while (HostRead(fd, into, size) > 0) {
    }
    s->count = 0;
    if (s->base) s->cursor = s->base;
    s->flags |= kStreamEOF;
  }
  return 0;
}

static int32_t HostCloseStream(StreamRecord* s) {
  int32_t r = -1;
  if (s->flags & (kStreamReadable | kStreamWritable | kStreamUpdate)) {
    HostStreamData* d = HostData(s);
    r = 0;
    if (s->flags & kStreamWritable) r = HostFlush(s);
    if (HostClose(d->descriptor) != 0) r = -1;
    if (d->bufferWord & kHostBufferOwned) {
      ByteAllocator* pool = GetStorageClassAllocator(kDefaultStorageClass);
      pool->ops->Free(pool, s->base);
    }
  }
  FreeStream(s);
  return r;
}

static int32_t HostBytesAvailable(StreamRecord* s) {
  int32_t n = Unread(s);
  return n > 0 ? n : -1;
}

static int32_t HostTell(StreamRecord* s) {
  bool update = IsUpdate(s);
  if (!update && !(s->flags & (kStreamReadable | kStreamWritable))) return -1;
  int32_t p = HostSeek(HostData(s)->descriptor, 0, 1);
  if (p < 0) return p;
  if (s->flags & kStreamReadable) return p - Unread(s);
  if (s->flags & kStreamWritable) return p + Pending(s);
  return p;
}

static int32_t HostSeekStream(StreamRecord* s, int32_t offset, int32_t origin) {
  s->flags &= ~kStreamEOF;
  int32_t fd = HostData(s)->descriptor;
  if (IsUpdate(s)) {
    if (origin == 1) offset -= Unread(s);
    if (LeaveWriting(s) < 0) return -1;
    s->flags &= ~kStreamReadable;
    s->classWord1 = 0;
    if (s->base) s->cursor = s->base;
    s->count = 0;
    return HostSeek(fd, offset, origin) < 0 ? -1 : 0;
  }
  if (s->flags & kStreamReadable) {
    if (s->count < 0) s->count = 0;
    if (s->base && (origin == 0 || origin == 1)) {
      int64_t relative = offset;
      if (origin == 0) {
        int32_t here = HostTell(s);
        if (here < 0) return -1;
        relative = static_cast<int64_t>(offset) - here;
      }
      if (relative >= -(s->cursor - s->base) && relative <= s->count) {
        s->cursor += relative;
        s->count -= static_cast<int32_t>(relative);
        return 0;
      }
    }
    if (origin == 1) offset -= s->count;
    s->count = 0;
    if (s->base) s->cursor = s->base;
    return HostSeek(fd, offset, origin) < 0 ? -1 : 0;
  }
  if (s->flags & kStreamWritable) {
    if (HostFlush(s) < 0) return -1;
    return HostSeek(fd, offset, origin) < 0 ? -1 : 0;
  }
  return offset < 0 ? -1 : 0;
}

static int32_t HostFinishWrite(StreamRecord* s) {
  if ((s->flags & kStreamReadable) && !IsUpdate(s)) return -1;
  if (HostFlush(s) < 0) return -1;
  if (s->flags & kStreamKeepOpen) return 0;
  int32_t p = HostTell(s);
  if (p < 0 || HostSeek(HostData(s)->descriptor, p, 0) < 0) return StreamFailError(s);
  return 0;
}

const StreamProcs kHostFileProcs = {
    .FillBuffer = HostFill,
    .FlushBuffer = HostFlushBuffer,
    .ReadBlock = StreamReadBlock,
    .WriteBlock = StreamWriteBlock,
    .UngetChar = HostUnget,
    .Flush = HostFlush,
    .Close = HostCloseStream,
    .BytesAvailable = HostBytesAvailable,
    .Reset = StreamFail,
    .FinishWrite = HostFinishWrite,
    .Seek = HostSeekStream,
    .Tell = HostTell,
    .GetDataAt = StreamNoData,
    .name = "Unix",
};

// --- opening -------------------------------------------------------------------------------

StreamRecord* OpenOSStreamOnHandle(int32_t descriptor, const char* access) {
  StreamRecord* s = NewStream(&kHostFileProcs, sizeof(HostStreamData));
  if (!s) return nullptr;
  HostData(s)->descriptor = descriptor;
  if (access[0] && access[1] == '+') {
    s->flags = kStreamUpdate;
  } else {
    s->flags = access[0] == 'r' ? kStreamReadable : kStreamWritable;
  }
  s->flags |= HostIsCharDevice(descriptor) ? kStreamKeepOpen : kStreamReopenable;
  return s;
}

StreamRecord* OpenOSFileStream(const char* name, const char* access) {
  if (!name || !access) {
    HostSetError(kHostNoError);
    return nullptr;
  }
  bool update = access[0] && access[1] == '+';
  int32_t fd = -1;
  switch (access[0]) {
    case 'r':
      fd = HostOpen(name, update ? kHostOpenReadWrite : kHostOpenRead);
      break;
    case 'w':
      fd = HostOpen(name, (update ? kHostOpenReadWrite : kHostOpenWrite) | kHostOpenCreate | kHostOpenTruncate);
      break;
    case 'a':
      fd = HostOpen(name, (update ? kHostOpenReadWrite : kHostOpenWrite) | kHostOpenCreate);
      if (fd >= 0 && HostSeek(fd, 0, 2) < 0) {
        int32_t code = HostLastError();
        HostClose(fd);
        HostSetError(code);
        return nullptr;
      }
      break;
    default:
      HostSetError(kHostNoError);
      return nullptr;
  }
  if (fd < 0) return nullptr;
  StreamRecord* s = OpenOSStreamOnHandle(fd, access);
  if (!s) {
    HostClose(fd);
    HostSetError(12);  // out of memory
  }
  return s;
}

void OpenStdStreams() {
  StreamRecord* in = OpenOSStreamOnHandle(0, "r");
  StreamRecord* out = OpenOSStreamOnHandle(1, "w");
  StreamRecord* err = OpenOSStreamOnHandle(2, "w");
  if (out && HostIsTerminal(1)) HostData(out)->bufferWord |= kHostBufferLine;
  if (err) HostData(err)->bufferWord |= kHostBufferNone;
  SetStdStream(StdStream::Input, in);
  SetStdStream(StdStream::Output, out);
  SetStdStream(StdStream::Error, err);
}

// --- host services -------------------------------------------------------------------------

int32_t DeleteOSFile(const char* name) { return HostRemove(name); }

int32_t RenameOSFile(const char* oldName, const char* newName) { return HostRename(oldName, newName); }

static int32_t ClampTime(int64_t t) {
  if (t > INT32_MAX) return INT32_MAX;
  if (t < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(t);
}

int32_t OSFileStatus(const char* name, int32_t words[3]) {
  HostFileStatus st;
  int32_t r = HostStat(name, &st);
  if (r != 0) return r;
  words[0] = st.size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(st.size);
  words[1] = ClampTime(st.accessTime);
  words[2] = ClampTime(st.modifyTime);
  return 0;
}

char* AllocHostText(int32_t bytes) {
  Allocator* a = DefaultAllocator();
  if (!a || bytes <= 0) return nullptr;
  return static_cast<char*>(a->ops->Alloc(a, static_cast<uint32_t>(bytes)));
}

char* CopyHostText(const char* text) {
  char* copy = AllocHostText(StringLength(text) + 1);
  if (copy) CopyString(copy, text);
  return copy;
}

void FreeHostText(char* text) { DefaultFree(text); }

// Opens the path for reading and closes it again; 1 when it opened.
static int32_t OpensForReading(const char* path) {
  StreamRecord* s = OpenOSFileStream(path, "r");
  if (!s) return 0;
  s->procs->Close(s);
  return 1;
}

char* LocateOSFile(const char* name, const DirectoryList* directories) {
  if (!directories) return OpensForReading(name) ? CopyHostText(name) : nullptr;
  int32_t nameLength = StringLength(name);
  for (int32_t i = 0; i < directories->count; ++i) {
    const char* dir = directories->texts ? directories->texts[i] : nullptr;
    if (!dir) dir = "";
    int32_t dirLength = StringLength(dir);
    bool slash = dirLength > 0 && dir[dirLength - 1] != '/';
    char* path = AllocHostText(dirLength + (slash ? 1 : 0) + nameLength + 1);
    if (!path) return nullptr;
    CopyString(path, dir);
    if (slash) AppendString(path, "/");
    AppendString(path, name);
    HostClearError();
    if (OpensForReading(path)) return path;
    int32_t code = HostLastError();
    FreeHostText(path);
    if (code != kHostNoSuchFile) return nullptr;
  }
  return nullptr;
}

void WaitMilliseconds(int32_t ms) { HostSleepMilliseconds(ms); }

static int32_t g_jobTimeout = 0;

int32_t JobTimeoutValue(int32_t value) {
  int32_t old = g_jobTimeout;
  if (value != -1) g_jobTimeout = value;
  return old;
}

void ExitProgram(int32_t code) { HostExit(code); }
