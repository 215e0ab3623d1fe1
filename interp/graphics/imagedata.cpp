// Image data sources: strings that repeat, procedures whose strings are kept on the execution stack while in use, and files read block by block, gathered into row buffers.
#include "interp/graphics/imagedata.h"

#include <cstring>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/context.h"
#include "interp/exec.h"
#include "interp/stacks.h"
#include "interp/stream/stream.h"

namespace {

// An array counts as a procedure only when it is executable; a literal array is a typecheck like a
// number.
ImageSourceKind KindOf(const PSObject& o) {
  if (IsType(o, PSObjectType::String)) return ImageSourceKind::String;
  if (IsType(o, PSObjectType::File)) return ImageSourceKind::File;
  if (IsArrayLike(o) && IsExecutable(o)) return ImageSourceKind::Procedure;
  RaiseTypeCheck();
}

// An empty string gives null, so its value is not turned into a pointer.
const uint8_t* StringBytes(const PSObject& s) { return ObjLength(s) ? RefTo<uint8_t>(s.value) : nullptr; }

// Pops by count alone, so the kept strings must be on top of the execution stack whenever this
// runs.
void PopKept(ImageSourceState* st) {
  for (; st->keptStrings > 0; --st->keptStrings) PopExec();
}

// Runs every procedure once; the strings they give are kept on the
// execution stack. An empty string ends the data.
void CallProcedures(ImageSourceState* st) {
  // The previous strings are released only now, after their last byte has been copied, because
  // piece[] points into them.
  PopKept(st);
  int32_t length = -1;
  for (int32_t i = 0; i < st->count; ++i) {
    if (ExecuteObject(st->sources[i]) != 0) {
      int32_t code = PendingInterrupt();
      SetPendingInterrupt(0);
      RaiseError(code);
    }
    PSObject s = PopOperand();
    if (!IsType(s, PSObjectType::String)) RaiseTypeCheck();
    // Pushed and counted before the length check, so that PopKept also removes this string when
    // the lengths differ.
    PushExec(s);
    ++st->keptStrings;
    if (length >= 0 && ObjLength(s) != length) {
      PopKept(st);
      RaiseRangeCheck();
    }
    length = ObjLength(s);
    st->piece[i] = StringBytes(s);
    st->left[i] = ObjLength(s);
  }
  st->pieceLength = length;
  // The lengths were found equal, so an empty last string means that the others were empty too.
  if (length == 0) st->ended = true;
}

// Reads n bytes of a file source; answers the bytes read (short at the end).
int32_t ReadFile(const PSObject& file, uint8_t* out, int32_t n) {
  StreamRecord* s = FileObjectStream(file);
  int32_t got = 0;
  while (got < n) {
    // A block may come back shorter than asked, so reading goes on until n bytes are there. A
    // result of zero or less is the end of the data unless the stream's error flag is set, which
    // raises ioerror.
    int32_t r = s->procs->ReadBlock(out + got, 1, n - got, s);
    if (r <= 0) {
      if (s->flags & kStreamError) RaisePSErrorCode(PSError::ioerror);
      break;
    }
    got += r;
  }
  return got;
}

}  // namespace

// Needs at least one source, as the first one sets the kind. The loop starts at 0 again so that
// the first source's access is checked too.
void CheckImageSources(const PSObject* sources, int32_t count) {
  const ImageSourceKind first = KindOf(sources[0]);
  for (int32_t i = 0; i < count; ++i) {
    if (KindOf(sources[i]) != first) RaiseTypeCheck();
    if (!HasReadAccess(sources[i]) && !HasExecAccess(sources[i])) CheckSuperExecAccess();
  }
}

void StartImageSources(ImageSourceState* st, const PSObject* sources, int32_t count) {
  *st = ImageSourceState{};
  st->count = count;
  st->kind = KindOf(sources[0]);
  for (int32_t i = 0; i < count; ++i) st->sources[i] = sources[i];
  // Procedures are not run yet: left stays 0, which makes the first FetchImageRows call them.
  // Files have no pieces.
  if (st->kind != ImageSourceKind::String) return;
  st->pieceLength = ObjLength(sources[0]);
  for (int32_t i = 0; i < count; ++i) {
    if (ObjLength(sources[i]) != st->pieceLength) RaiseRangeCheck();
    st->piece[i] = StringBytes(sources[i]);
    st->left[i] = st->pieceLength;
  }
  // An empty string could never fill a row, and FetchImageRows would loop without progress, so the
  // data counts as ended from the start.
  if (st->pieceLength == 0) st->ended = true;
}

// Copies pieces until the chunk is full. For two rows of 3 bytes from the string ab, need is 6 and
// three rounds of 2 bytes give ababab.
void FetchImageRows(ImageSamples* samples, int32_t rows, ImageSourceState* st) {
  const int32_t need = rows * samples->bytesPerRow;
  for (int32_t i = 0; i < st->count; ++i) samples->sourceBytes[i] = need;
  samples->chunkRows = rows;
  if (st->kind == ImageSourceKind::File) {
    for (int32_t i = 0; i < st->count; ++i) {
      // Once a read has come up short, no source is read again and the buffers get zeros. With 3
      // bytes for a need of 6, the last 3 bytes are cleared.
      int32_t got = st->ended ? 0 : ReadFile(st->sources[i], samples->rows[i], need);
      if (got < need) {
        st->ended = true;
        std::memset(samples->rows[i] + got, 0, static_cast<size_t>(need - got));
      }
    }
    return;
  }
  // Strings and procedures advance together: their pieces have equal lengths.
  int32_t done = 0;
  while (done < need) {
    // left[0] speaks for all sources, since their pieces are equally long and used at the same
    // pace.
    if (!st->ended && st->left[0] == 0) {
      if (st->kind == ImageSourceKind::String) {
        for (int32_t i = 0; i < st->count; ++i) {
          st->piece[i] = StringBytes(st->sources[i]);
          st->left[i] = st->pieceLength;
        }
      } else {
        CallProcedures(st);
      }
    }
    // Tested after the refill, because CallProcedures may just have met an empty string.
    if (st->ended) {
      for (int32_t i = 0; i < st->count; ++i)
        std::memset(samples->rows[i] + done, 0, static_cast<size_t>(need - done));
      return;
    }
    // What a piece holds beyond this chunk stays in piece and left for the next call.
    const int32_t n = st->left[0] < need - done ? st->left[0] : need - done;
    for (int32_t i = 0; i < st->count; ++i) {
      std::memcpy(samples->rows[i] + done, st->piece[i], static_cast<size_t>(n));
      st->piece[i] += n;
      st->left[i] -= n;
    }
    done += n;
  }
}

// The kept strings must be taken off before the execution stack is used for anything below them.
void EndImageSources(ImageSourceState* st) { PopKept(st); }
