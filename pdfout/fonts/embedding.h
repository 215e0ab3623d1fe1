// What every font-file writer shares: its handler table, the loaded-font cache, the spill file of glyph data and the finishing of a font file stream.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "pdfout/resources/pools.h"

struct FontProgramRecord;
struct GCState;
struct ObjHashTable;

// The handler table of a font-file writer, in this order.
struct EmbeddingWriter {
  // A glyph of the font was shown: its font dictionary and glyph key.
  void (*glyphUsed)(FontProgramRecord* program, const PSObject& font, const PSObject& glyph);
  // The finished font file: a closed temporary stream index, or -1.
  int32_t (*writeFontFile)(FontProgramRecord* program);
  // After the descriptor writer copied that stream.
  void (*fontFileCopied)(FontProgramRecord* program);
  // Drops the collected data, keeps the record.
  void (*unload)(FontProgramRecord* program);
  // Drops everything and clears the program's writer.
  void (*free)(FontProgramRecord* program);
  // Moves the data held in memory to the spill file.
  void (*spill)(FontProgramRecord* program);
  // The interpreter objects the writer holds, for the collector.
  void (*collect)(FontProgramRecord* program, PDFMarkProc mark, GCState* state);
};

// Writer flags every kind shares.
constexpr uint32_t kWriterLoaded = 0x1;
constexpr uint32_t kWriterSubset = 0x2;
constexpr uint32_t kWriterCompressed = 0x8;  // the font file went through Flate

// Every writer state starts with this.
struct EmbeddingWriterHead {
  uint32_t flags;
  const EmbeddingWriter* procs;
};
EmbeddingWriterHead* ProgramWriter(const FontProgramRecord* program);
// The program's writer when its handler table is procs, else null.
EmbeddingWriterHead* ProgramWriterOfKind(const FontProgramRecord* program, const EmbeddingWriter* procs);

// Glyph data: in memory, in the spill file, or both. Position 0: never spilled.
struct FontBlock {
  uint8_t* data;  // owned (PDFAlloc)
  int64_t spillPosition;
  int32_t length;
};
constexpr int32_t kMaxFontBlock = 65535;

// Appends the data to the spill file once (made on first need); with
// freeData the memory goes. false when the file cannot be written.
bool SpillBlock(FontBlock* block, bool freeData);
// Reads a spilled block back into fresh memory; true when it has its data.
bool ReloadBlock(FontBlock* block);
void FreeBlockData(FontBlock* block);
// A glyph table whose values are blocks: every block's memory and the table
// go, *table becomes null (nothing when null already).
void FreeBlockTable(ObjHashTable** table);
// Every block of the table to the spill file, its memory freed.
void SpillBlockTable(ObjHashTable* table);

// The loaded-font cache: at most five programs hold glyph data; the least
// recently used one is spilled to make room.
void MakeWriterCurrent(FontProgramRecord* program);
// A program whose writer goes leaves the cache.
void ForgetWriterProgram(FontProgramRecord* program);
constexpr int32_t kLoadedFontSlots = 5;
// The programs in the cache now (tests).
int32_t LoadedFontPrograms(FontProgramRecord** out);

// Flate at CompatibilityLevel 1.2 and above when smaller (flag bit 3), then
// ASCII85 when ASCII85EncodePages is on; answers the finished stream, the
// replaced ones removed.
int32_t FinishFontFileStream(uint32_t* writerFlags, int32_t index);

// The first length bytes of a closed temporary stream, read back; the memory
// goes with the record.
struct TempStreamHead {
  uint8_t* bytes = nullptr;
  int32_t length = 0;
  TempStreamHead() = default;
  TempStreamHead(const TempStreamHead&) = delete;
  TempStreamHead& operator=(const TempStreamHead&) = delete;
  ~TempStreamHead();
};
// ioerror when the file cannot be read that far, limitcheck without memory.
void ReadTempStreamHead(int32_t index, int32_t length, TempStreamHead* out);

// Forgets the spill file and empties the cache: output start and job ends.
void ResetFontWriterGlobals();
