// String and procedure streams, SubFileDecode and NullEncode.
#include "interp/stream/filters/sources.h"

#include "interp/base/bytes.h"

namespace {

// Provides streams that read from or write to a string or a procedure's strings, a filter that
// cuts its source off at a mark or byte count, and one that copies bytes on. The open functions
// create a record with a procedure table, which then drives it: an empty buffer calls the fill
// procedure and a full one the overflow procedure. Object slot 1 keeps the string, procedure or
// mark referenced, and slot 2 the string a procedure gave last. Procedure streams share this hooks
// pointer, so it must be set before they are used; without it their calls count as failed.
const DataProcHooks* g_hooks = nullptr;

// --- string streams -----------------------------------------------------------------

// A string target has nothing to push on; it fails only once it overflowed.
int32_t StringWriteFlush(StreamRecord* s) { return (s->flags & kStreamError) ? -1 : 0; }

// The buffer is the string itself and its length is all the room there is, so a byte beyond it is
// an error and is dropped.
int32_t StringWriteOverflow(int32_t, StreamRecord* s) { return StreamFailError(s); }

// The bytes are already in the string, so finishing only closes off the room and reports an
// earlier overflow.
int32_t StringFinishWrite(StreamRecord* s) {
  s->flags |= kStreamEOF;
  s->count = 0;
  return (s->flags & kStreamError) ? -1 : 0;
}

const StreamProcs kReadFromStringProcs = WithDefaultProcs(
    {
        .FillBuffer = FilterFillHeldOrEnd,
        .name = "!ReadFromString",
    },
    kDecodeFilterProcs);

const StreamProcs kWriteToStringProcs = WithDefaultProcs(
    {
        .FlushBuffer = StringWriteOverflow,
        .Flush = StringWriteFlush,
        .FinishWrite = StringFinishWrite,
        .name = "!WriteToString",
    },
    kEncodeFilterProcs);

// --- procedure streams ----------------------------------------------------------------

PSObject RunDataProc(const PSObject& proc, const PSObject* string, bool more) {
  // Missing hooks give the same null object as a failed procedure, so callers need only one
  // failure path.
  if (!g_hooks || !g_hooks->Run) return MakeNull();
  return g_hooks->Run(proc, string, more);
}

// Uses the string the procedure returns as the buffer, without copying it. An empty string ends
// the data; a result that is not a readable string is an error.
int32_t ProcReadFill(StreamRecord* s) {
  FilterCommon* f = FilterOf(s);
  // A held back byte goes out first, without running the procedure.
  if (f->heldBack >= 0) return FilterFillHeldOrEnd(s);
  s->count = 0;
  // Once the stream has ended or failed, the procedure must not run again.
  if (s->flags & (kStreamEOF | kStreamError)) return -1;
  PSObject r = RunDataProc(f->objects[1], nullptr, false);
  if (!IsType(r, PSObjectType::String) || !HasReadAccess(r)) r = MakeNull();
  // Slot 2 keeps the string referenced while base and cursor point into its bytes.
  f->objects[2] = r;
  if (!IsType(r, PSObjectType::String)) return StreamFailError(s);
  int32_t n = ObjLength(r);
  if (n == 0) return StreamFillAtEnd(s);
  s->base = s->cursor = ObjPtr<uint8_t>(r);
  // The first byte is returned at once, so "ab" leaves a count of 1.
  s->count = n - 1;
  return *s->cursor++;
}

// Hands the bytes written so far to the procedure and takes its next string
// as the buffer; final is the last call.
int32_t ProcStreamCall(StreamRecord* s, bool final) {
  FilterCommon* f = FilterOf(s);
  bool interrupt = g_hooks && g_hooks->InterruptPending && g_hooks->InterruptPending();
  // Checked before the procedure runs, so an ended, failed or interrupted stream does not call it,
  // not even for the last call.
  if ((s->flags & (kStreamEOF | kStreamError)) || interrupt) return StreamFailError(s);
  PSObject current = f->objects[2];
  if (IsType(current, PSObjectType::String)) {
    int32_t used = s->base ? static_cast<int32_t>(s->cursor - s->base) : 0;
    if (used < 0 || used > ObjLength(current)) used = ObjLength(current);
    // The procedure sees just the part that was filled: with "ef" written into a string of 4
    // bytes, it gets a string of length 2.
    SetObjLength(current, static_cast<uint32_t>(used));
  }
  PSObject r = RunDataProc(f->objects[1], &current, !final);
  if (!IsType(r, PSObjectType::String) || !HasReadAccess(r)) r = MakeNull();
  f->objects[2] = r;
  if (IsType(r, PSObjectType::String)) {
    s->base = s->cursor = ObjPtr<uint8_t>(r);
    s->count = ObjLength(r);
  } else {
    s->count = 0;
  }
  // The answer to the last call is not written to, so it may be empty or null without failing the
  // stream.
  if (final) return 0;
  // The next byte needs a place to go, so an empty or read-only string is as much a failure as no
  // string.
  if (IsType(r, PSObjectType::String) && ObjLength(r) > 0 && HasWriteAccess(r)) return 0;
  return StreamFailError(s);
}

// Swaps the full string for a new one before storing the byte. With strings of 4 bytes, writing
// "abcdef" calls the procedure with "" at 'a', with "abcd" at 'e', and with "ef" at the finish.
int32_t ProcWriteOverflow(int32_t byte, StreamRecord* s) {
  if (ProcStreamCall(s, false) < 0) return -1;
  return FilterStoreByte(byte, s);
}

int32_t ProcWriteFlush(StreamRecord* s) { return ProcStreamCall(s, false); }

int32_t ProcFinishWrite(StreamRecord* s) {
  ProcStreamCall(s, true);
  StreamFillAtEnd(s);
  return (s->flags & kStreamError) ? -1 : 0;
}

const StreamProcs kReadFromProcProcs = WithDefaultProcs(
    {
        .FillBuffer = ProcReadFill,
        .name = "!!ReadFromProc",
    },
    kDecodeFilterProcs);

const StreamProcs kWriteToProcProcs = WithDefaultProcs(
    {
        .FlushBuffer = ProcWriteOverflow,
        .Flush = ProcWriteFlush,
        .FinishWrite = ProcFinishWrite,
        .name = "!!WriteToProc",
    },
    kEncodeFilterProcs);

// Builds both directions. A write stream begins with an empty string in slot 2, so its first byte
// overflows at once and makes the procedure supply the first real buffer.
StreamRecord* OpenProcStream(const PSObject& proc, bool decode) {
  StreamRecord* s = CreateFilter(decode ? &kReadFromProcProcs : &kWriteToProcProcs, 0, LinkToObject(MakeNull()));
  if (!s) return nullptr;
  FilterCommon* f = FilterOf(s);
  f->objects[1] = proc;
  f->objects[2] = MakeNull();
  if (!decode) {
    f->objects[2] = g_hooks && g_hooks->EmptyString ? g_hooks->EmptyString() : MakeStringObj(0, 0, false, 0);
  }
  f->objectCount = 3;
  f->owned = 1;
  s->flags = decode ? kStreamReadable : kStreamWritable;
  return s;
}

// --- SubFileDecode ---------------------------------------------------------------------

constexpr int32_t kSubFileChunk = 256;

// Head of one block that also holds the table, the mark and the buffer; OpenSubFileDecode lays
// them out behind it.
struct SubFileState {
  int32_t remaining;  // occurrences (or bytes) still to pass
  int32_t untilFirst; // EODCount was 0
  // Kept between fills, since a mark may begin in one buffer and end in the next.
  int32_t matched;    // EODString bytes matched so far
  int32_t length;     // EODString length
  int32_t errorBit;
  int32_t* table;     // match table, one entry per EODString byte
  uint8_t* eod;       // copy of EODString
  uint8_t* buffer;    // n + 256 bytes, one byte of room before it
};

// Reports the end in a fill of its own, after the last bytes were delivered. A source error is
// held in errorBit until then, so the data before it still gets through.
int32_t SubFileEnded(StreamRecord* s, SubFileState* st) {
  s->flags |= kStreamEOF;
  if (st->errorBit) s->flags |= kStreamError;
  s->base = st->buffer;
  s->count = 0;
  return FilterDeliver(s);
}

// Without a mark, copies blocks up to the byte count. With one, matches byte by byte and holds
// matched bytes back until it is clear whether they belong to the mark.
int32_t SubFileFill(StreamRecord* s) {
  FilterCommon* f = FilterOf(s);
  SubFileState* st = FilterState<SubFileState>(s);
  if (f->endOfData) return SubFileEnded(s, st);
  StreamRecord* src = FilterSource(s);
  uint8_t* out = st->buffer;
  int32_t produced = 0;
  if (st->length == 0) {
    int32_t want = kSubFileChunk;
    // Asks for no more than is still due, so the bytes after the count stay in the source: 5 of
    // "abcdefgh" leaves "fgh".
    if (!st->untilFirst && st->remaining < want) want = st->remaining;
    int32_t got = want > 0 ? src->procs->ReadBlock(out, 1, want, src) : 0;
    if (got < 0) got = 0;
    produced = got;
    if (!st->untilFirst) st->remaining -= got;
    if (got < want || (!st->untilFirst && st->remaining <= 0)) {
      f->endOfData = 1;
      if (src->flags & kStreamError) st->errorBit = 1;
    }
  } else {
    const uint8_t* eod = st->eod;
    int32_t n = st->length;
    int32_t j = st->matched;
    while (produced < kSubFileChunk) {
      // Reading single bytes leaves the source placed right after the mark.
      int32_t c = StreamGetChar(src);
      if (c < 0) {
        // The source ended inside a possible mark, so the bytes held back were data after all:
        // "xxab" with mark "abc" still delivers "ab".
        MoveBytes(eod, out + produced, j);
        produced += j;
        j = 0;
        f->endOfData = 1;
        if (src->flags & kStreamError) st->errorBit = 1;
        break;
      }
      bool consumed = false;
      while (!consumed) {
        if (c == eod[j]) {
          ++j;
          consumed = true;
        } else {
          // The table gives the shorter prefix of the mark that may still match at this byte, or
          // -1 if there is none.
          int32_t k = st->table[j];
          if (k < 0) {
            MoveBytes(eod, out + produced, j);
            produced += j;
            out[produced++] = static_cast<uint8_t>(c);
            j = 0;
            consumed = true;
          } else {
            // Only the bytes before the shorter prefix are certain to be data. With mark "aab" and
            // input "aaaab", the third 'a' falls back from 2 matched bytes to 1 and releases one
            // 'a'; the fourth does the same, and 'b' then completes the mark.
            MoveBytes(eod, out + produced, j - k);
            produced += j - k;
            j = k;
          }
        }
      }
      if (j == n) {
        j = 0;
        if (st->untilFirst) {
          f->endOfData = 1;
          break;
        }
        // A counted mark is part of the data. One round adds at most n bytes to at most 255
        // already there, which the n + 256 bytes of buffer can hold.
        MoveBytes(eod, out + produced, n);
        produced += n;
        if (--st->remaining <= 0) {
          f->endOfData = 1;
          break;
        }
      }
    }
    st->matched = j;
  }
  s->base = st->buffer;
  s->count = produced;
  if (produced == 0 && f->endOfData) return SubFileEnded(s, st);
  return FilterDeliver(s);
}

const StreamProcs kSubFileDecodeProcs = WithDefaultProcs(
    {
        .FillBuffer = SubFileFill,
        .BytesAvailable = FilterNoBytesAvailable,
        .name = "!SubFileDecodeFilter",
    },
    kDecodeFilterProcs);

// Rounds up to a multiple of 8, so 12 becomes 16 and 16 stays 16.
int64_t Align8(int64_t n) { return (n + 7) & ~int64_t(7); }

// --- NullEncode -------------------------------------------------------------------------

constexpr int32_t kNullEncodeBuffer = 256;

struct NullEncodeState {
  uint8_t buffer[kNullEncodeBuffer];
};

int32_t NullEncodeReset(StreamRecord* s) {
  NullEncodeState* st = FilterState<NullEncodeState>(s);
  s->base = s->cursor = st->buffer;
  s->count = kNullEncodeBuffer;
  return 0;
}

// Passes the filled part of the buffer to the target and empties it; after a failed write the
// buffer is left as it was.
int32_t NullEncodeWriteOut(StreamRecord* s) {
  if (!FilterCanWrite(s)) return StreamFailError(s);
  int32_t n = static_cast<int32_t>(s->cursor - s->base);
  if (FilterWrite(s, s->base, n) < 0) return StreamFailError(s);
  NullEncodeReset(s);
  return 0;
}

int32_t NullEncodeOverflow(int32_t byte, StreamRecord* s) {
  if (NullEncodeWriteOut(s) < 0) return -1;
  return FilterStoreByte(byte, s);
}

int32_t NullEncodeFinish(StreamRecord* s) {
  if (FilterCanWrite(s)) NullEncodeWriteOut(s);
  return FilterFinishResult(s);
}

const StreamProcs kNullEncodeProcs = WithDefaultProcs(
    {
        .FlushBuffer = NullEncodeOverflow,
        .Reset = NullEncodeReset,
        .FinishWrite = NullEncodeFinish,
        .name = "!NullEncodeFilter",
    },
    kEncodeFilterProcs);

}  // namespace

// Stores the pointer and not a copy, so the table must live as long as it is set; null takes the
// hooks away.
void SetDataProcHooks(const DataProcHooks* hooks) { g_hooks = hooks; }

StreamRecord* OpenStringStream(const PSObject& string, bool decode) {
  if (!IsType(string, PSObjectType::String)) return nullptr;
  StreamRecord* s = CreateFilter(decode ? &kReadFromStringProcs : &kWriteToStringProcs, 0, LinkToObject(MakeNull()));
  if (!s) return nullptr;
  FilterCommon* f = FilterOf(s);
  // The string stays referenced while the stream reads or writes its bytes.
  f->objects[1] = string;
  f->objectCount = 2;
  f->owned = 1;
  s->base = s->cursor = ObjPtr<uint8_t>(string);
  // The length serves as bytes to read when decoding and as room to write when encoding.
  s->count = ObjLength(string);
  s->flags = decode ? kStreamReadable : kStreamWritable;
  return s;
}

StreamRecord* OpenProcReadStream(const PSObject& proc) { return OpenProcStream(proc, true); }
StreamRecord* OpenProcWriteStream(const PSObject& proc) { return OpenProcStream(proc, false); }

StreamRecord* OpenSubFileDecode(const FilterLink& source, int32_t eodCount, const uint8_t* eod, int32_t n,
                                const PSObject& eodObject) {
  if (eodCount < 0 || n < 0 || n > 65535 || (n > 0 && !eod)) return nullptr;
  // Layout for n = 3: the table takes 12 bytes from an aligned offset, then come 3 mark bytes, 1
  // spare byte before the buffer, and 259 buffer bytes. The limit on n keeps the total far below
  // the int32_t range.
  int64_t tableAt = Align8(sizeof(SubFileState));
  int64_t eodAt = tableAt + 4 * int64_t(n);
  int64_t bufferAt = eodAt + n + 1;
  int64_t total = bufferAt + n + kSubFileChunk;
  StreamRecord* s = CreateFilter(&kSubFileDecodeProcs, static_cast<int32_t>(total), source);
  if (!s) return nullptr;
  FilterCommon* f = FilterOf(s);
  SubFileState* st = FilterState<SubFileState>(s);
  uint8_t* p = reinterpret_cast<uint8_t*>(st);
  st->table = reinterpret_cast<int32_t*>(p + tableAt);
  st->eod = p + eodAt;
  st->buffer = p + bufferAt;
  st->length = n;
  st->untilFirst = eodCount == 0;
  st->remaining = eodCount == 0 ? 1 : eodCount;
  MoveBytes(eod, st->eod, n);
  if (n > 0) {
    st->table[0] = -1;
    int32_t i = 0;
    // Here i is the length of the longest proper prefix of the mark that also ends just before j.
    // The mark "abcabd" gives the table -1, 0, 0, -1, 0, 2, so a mismatch on 'd' goes on with "ab"
    // already matched.
    for (int32_t j = 1; j < n; ++j) {
      if (st->eod[j] == st->eod[i]) {
        // Falling back to i would compare the same byte value and fail again, so its own fallback
        // is taken directly.
        st->table[j] = st->table[i];
      } else {
        st->table[j] = i;
        while (i >= 0 && st->eod[j] != st->eod[i]) i = st->table[i];
      }
      ++i;
    }
  }
  f->objects[1] = eodObject;
  f->objectCount = 2;
  s->base = s->cursor = st->buffer;
  s->flags = kStreamReadable;
  return s;
}

// Finds the stream behind the target, directly or through a file object. An owned one is handed
// back as the result, so closing the result closes the target itself.
StreamRecord* OpenNullEncode(const FilterLink& target) {
  StreamRecord* t = target.stream;
  if (!t && IsType(target.object, PSObjectType::File) && GetFilterFileProcs()) {
    t = GetFilterFileProcs()->StreamOf(target.object);
  }
  if (t && IsFilterStream(t) && FilterOf(t)->owned) {
    // With the mark cleared, a second call on the same target builds a real filter.
    FilterOf(t)->owned = 0;
    return t;
  }
  StreamRecord* s = CreateFilter(&kNullEncodeProcs, sizeof(NullEncodeState), target);
  if (!s) return nullptr;
  s->flags = kStreamWritable;
  NullEncodeReset(s);
  return s;
}
