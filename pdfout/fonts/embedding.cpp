// What every font-file writer shares: its handler table, the loaded-font cache, the spill file of glyph data and the finishing of a font file stream.
#include "pdfout/fonts/embedding.h"

#include <sys/types.h>

#include <cstdio>
#include <cstring>

#include "pdfout/device/params.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/device/tempstreams.h"
#include "pdfout/fonts/fontprogram.h"
#include "pdfout/resources/objhash.h"

namespace {

// One spill file per job: a temporary file read and written through 64-bit positions.
struct SpillFile {
  int32_t index = -1;  // its temporary stream entry (removed with the job's files)
  std::FILE* file = nullptr;
  // Offset at which the next block is appended. It moves only after a complete write, so a failed
  // write is overwritten by the next one.
  int64_t end = 0;
};
SpillFile g_spill;

// A null program marks a free slot. The stamp is the counter value at the last use, so the
// smallest stamp belongs to the program unused for longest.
struct CacheSlot {
  FontProgramRecord* program;
  uint32_t stamp;
};
struct LoadedFontCache {
  CacheSlot slots[kLoadedFontSlots];
  // Slot of the program used last, or -1. It lets repeated calls for one program skip the search.
  int32_t current = -1;
  uint32_t counter = 0;
};
LoadedFontCache g_cache;

bool OpenSpillFile() {
  if (g_spill.file) return true;
  int32_t index = CreateTempStream('Z');
  if (index < 0) return false;
  // The stream was created only to get a name and an entry that the job cleans up. It is closed
  // here and opened again by name, for both reading and writing.
  CloseTempStream(index);
  std::FILE* f = std::fopen(TempStreamName(index), "w+b");
  if (!f) {
    RemoveTempFile(index);
    return false;
  }
  // Fills offset 0 with a dummy byte so that the first block lands at 1. Position 0 means never
  // spilled, and a real block there could not be told from one still in memory.
  if (std::fputc(' ', f) == EOF) {
    std::fclose(f);
    RemoveTempFile(index);
    return false;
  }
  g_spill.index = index;
  g_spill.file = f;
  g_spill.end = 1;
  return true;
}

}  // namespace

// The cast relies on every writer state beginning with EmbeddingWriterHead.
EmbeddingWriterHead* ProgramWriter(const FontProgramRecord* program) {
  return program ? static_cast<EmbeddingWriterHead*>(program->writer) : nullptr;
}

// Kinds are told apart by the address of the handler table, so each kind must use one shared table
// and not copies of it.
EmbeddingWriterHead* ProgramWriterOfKind(const FontProgramRecord* program, const EmbeddingWriter* procs) {
  EmbeddingWriterHead* w = ProgramWriter(program);
  return w && w->procs == procs ? w : nullptr;
}

// Without data in memory there is nothing to write, and the answer is whether the block is already
// spilled or empty. A block with a position is not written again, so its bytes must not change
// after the first spill. For example, with end at 1 a block of 100 bytes gets position 1 and the
// next one gets 101.
bool SpillBlock(FontBlock* block, bool freeData) {
  if (!block->data) return block->spillPosition != 0 || block->length == 0;
  if (block->spillPosition == 0 && block->length > 0) {
    if (!OpenSpillFile()) return false;
    if (fseeko(g_spill.file, static_cast<off_t>(g_spill.end), SEEK_SET) != 0 ||
        std::fwrite(block->data, 1, static_cast<size_t>(block->length), g_spill.file) !=
            static_cast<size_t>(block->length))
      return false;
    block->spillPosition = g_spill.end;
    g_spill.end += block->length;
  }
  // Memory goes only when a copy has a position in the file. A failed write has returned before
  // this line and leaves the data in place.
  if (freeData && block->spillPosition != 0) FreeBlockData(block);
  return true;
}

bool ReloadBlock(FontBlock* block) {
  if (block->data) return true;
  if (block->length == 0) return true;
  if (block->spillPosition == 0 || !g_spill.file) return false;
  auto* data = static_cast<uint8_t*>(PDFAlloc(static_cast<uint32_t>(block->length)));
  if (!data) return false;
  // The file is used in both directions, and C requires a flush or a seek between writing and
  // reading. Flushing first also brings out a delayed write error before the data is trusted.
  if (std::fflush(g_spill.file) != 0 || fseeko(g_spill.file, static_cast<off_t>(block->spillPosition), SEEK_SET) != 0 ||
      std::fread(data, 1, static_cast<size_t>(block->length), g_spill.file) != static_cast<size_t>(block->length)) {
    PDFFree(data);
    return false;
  }
  block->data = data;
  return true;
}

// Length and spill position stay, which is what lets ReloadBlock fetch the bytes again.
void FreeBlockData(FontBlock* block) {
  PDFFree(block->data);
  block->data = nullptr;
}

void FreeBlockTable(ObjHashTable** table) {
  if (!*table) return;
  ObjHashForEach(
      *table,
      [](const PSObject&, void* value, void*) -> int32_t {
        FreeBlockData(static_cast<FontBlock*>(value));
        return 1;
      },
      nullptr);
  ObjHashFree(*table);
  *table = nullptr;
}

// Results are ignored on purpose of keeping going: a block that could not be written still has its
// memory and remains usable.
void SpillBlockTable(ObjHashTable* table) {
  ObjHashForEach(
      table,
      [](const PSObject&, void* value, void*) -> int32_t {
        SpillBlock(static_cast<FontBlock*>(value), true);
        return 1;
      },
      nullptr);
}

// Looks for the program's own slot first, then for a free one, and only then evicts. Taking a free
// slot before checking for the program could enter it twice.
void MakeWriterCurrent(FontProgramRecord* program) {
  LoadedFontCache& c = g_cache;
  if (c.current >= 0 && c.slots[c.current].program == program) {
    c.slots[c.current].stamp = ++c.counter;
    return;
  }
  int32_t chosen = -1;
  for (int32_t i = 0; i < kLoadedFontSlots && chosen < 0; ++i)
    if (c.slots[i].program == program) chosen = i;
  for (int32_t i = 0; i < kLoadedFontSlots && chosen < 0; ++i)
    if (!c.slots[i].program) chosen = i;
  if (chosen < 0) {
    chosen = 0;
    for (int32_t i = 1; i < kLoadedFontSlots; ++i)
      if (c.slots[i].stamp < c.slots[chosen].stamp) chosen = i;
    FontProgramRecord* old = c.slots[chosen].program;
    EmbeddingWriterHead* w = ProgramWriter(old);
    // The slot is emptied before the handler runs, so the cache no longer lists the old program
    // while its data moves out.
    c.slots[chosen].program = nullptr;
    if (w && w->procs && w->procs->spill) w->procs->spill(old);
  }
  c.slots[chosen].program = program;
  c.slots[chosen].stamp = ++c.counter;
  c.current = chosen;
}

void ForgetWriterProgram(FontProgramRecord* program) {
  for (int32_t i = 0; i < kLoadedFontSlots; ++i) {
    if (g_cache.slots[i].program != program) continue;
    g_cache.slots[i] = CacheSlot{nullptr, 0};
    if (g_cache.current == i) g_cache.current = -1;
  }
}

// The caller's array must have room for kLoadedFontSlots entries. They come in slot order, not by
// last use.
int32_t LoadedFontPrograms(FontProgramRecord** out) {
  int32_t n = 0;
  for (const CacheSlot& s : g_cache.slots)
    if (s.program) out[n++] = s.program;
  return n;
}

// The stream passed in may be removed on the way, so the caller must go on with the returned index
// only.
int32_t FinishFontFileStream(uint32_t* writerFlags, int32_t index) {
  // Flate has to come before ASCII85, since it works on the raw bytes and the text form must be
  // outermost. Both other branches clear the flag, so a bit left from an earlier run cannot
  // describe this stream.
  if (CompatAtLeast12()) {
    int32_t copy = -1;
    if (CompressTempStreamIfSmaller(index, &copy, 'Z')) {
      RemoveTempFile(index);
      index = copy;
      *writerFlags |= kWriterCompressed;
    } else {
      *writerFlags &= ~kWriterCompressed;
    }
  } else {
    *writerFlags &= ~kWriterCompressed;
  }
  if (g_pdfFileParams.ascii85) {
    int32_t copy = -1;
    CopyTempStreamASCII85(index, &copy, 'Z');
    RemoveTempFile(index);
    index = copy;
  }
  return index;
}

TempStreamHead::~TempStreamHead() { PDFFree(bytes); }

void ReadTempStreamHead(int32_t index, int32_t length, TempStreamHead* out) {
  std::FILE* f = std::fopen(TempStreamName(index), "rb");
  if (!f) PDFRaiseIOError();
  out->length = length;
  // At least one byte is requested, so a null pointer means that memory ran out and not that the
  // length was 0.
  out->bytes = static_cast<uint8_t*>(PDFAlloc(static_cast<uint32_t>(out->length > 0 ? out->length : 1)));
  bool ok = out->bytes && std::fread(out->bytes, 1, static_cast<size_t>(out->length), f) ==
                              static_cast<size_t>(out->length);
  // Closed before either error is raised, so that the file does not stay open when control leaves
  // here.
  std::fclose(f);
  if (!out->bytes) PDFRaiseLimitCheck();
  if (!ok) PDFRaiseIOError();
}

// Spill positions handed out earlier mean nothing after this, and ReloadBlock fails for them.
// Programs leave the cache without their spill handler being called.
void ResetFontWriterGlobals() {
  if (g_spill.file) std::fclose(g_spill.file);
  // The entry itself goes with the job's temporary files.
  g_spill = SpillFile{};
  g_cache = LoadedFontCache{};
}
