// Attaching the PDF output at start-up: the hooks handed to the interpreter and what the shell gives with them.
#include "pdfout/device/attach.h"

#include <cstdarg>

#include "interp/base/bytes.h"
#include "interp/startup.h"
#include "interp/stream/format.h"
#include "interp/stream/stream.h"
#include "pdfout/device/package.h"
#include "platform/hostfs.h"

namespace {

// Keeps one record of what the shell supplied and answers the output's later questions from it.
// AttachPDFOutput clears the record, fills it and returns a pointer to the hooks stored inside it;
// the accessors then read from it. Message text runs from PDFMessage through a stream into
// MessageChunk, which passes each filled buffer to the shell's procedure. The code page table
// stands apart: it is built at compile time and can be read without an attach.
constexpr int32_t kMessageRoom = 100;

// 1252 to PDFDocEncoding: Latin-1 stays, the 0x80-0x9F range moves to its
// PDFDocEncoding places, unknown codes become the bullet.
constexpr uint8_t Translate(int c) {
  // Line ends survive and other control codes turn into spaces, because PDFDocEncoding has accents
  // from 0x18 to 0x1F that a raw control code would select.
  if (c < 0x20) return c == 0x0A || c == 0x0D ? static_cast<uint8_t>(c) : 0x20;
  // These share the value that 0x95, the real bullet, gets below, so the translation cannot be
  // reversed.
  if (c == 0x7F || c == 0x80 || c == 0x81 || c == 0x8D || c == 0x8E || c == 0x8F || c == 0x90 || c == 0x9D ||
      c == 0x9E)
    return 0x80;
  if (c == 0xA0) return 0x20;
  if (c == 0xAD) return 0x2D;
  switch (c) {
    case 0x82: return 0x91;  // quotesinglbase
    case 0x83: return 0x86;  // florin
    case 0x84: return 0x8C;  // quotedblbase
    case 0x85: return 0x83;  // ellipsis
    case 0x86: return 0x81;  // dagger
    case 0x87: return 0x82;  // daggerdbl
    case 0x88: return 0x1A;  // circumflex
    case 0x89: return 0x8B;  // perthousand
    case 0x8A: return 0x97;  // Scaron
    case 0x8B: return 0x88;  // guilsinglleft
    case 0x8C: return 0x96;  // OE
    case 0x91: return 0x8F;  // quoteleft
    case 0x92: return 0x90;  // quoteright
    case 0x93: return 0x8D;  // quotedblleft
    case 0x94: return 0x8E;  // quotedblright
    case 0x95: return 0x80;  // bullet
    case 0x96: return 0x85;  // endash
    case 0x97: return 0x84;  // emdash
    case 0x98: return 0x1F;  // tilde
    case 0x99: return 0x92;  // trademark
    case 0x9A: return 0x9D;  // scaron
    case 0x9B: return 0x89;  // guilsinglright
    case 0x9C: return 0x9C;  // oe
    case 0x9F: return 0x98;  // Ydieresis
    default: return static_cast<uint8_t>(c);
  }
}

struct TranslationTable {
  uint8_t map[256];
  constexpr TranslationTable() : map() {
    for (int c = 0; c < 256; ++c) map[c] = Translate(c);
  }
};
constexpr TranslationTable kCP1252ToPDFDoc{};

struct AttachState {
  int32_t state;
  PDFMessageProc messages;
  void* userValue;
  const char* producer;
  const char* (*dateProc)();
  const uint8_t* translation;
  StreamRecord* stream;
  bool hasFontDatabase;
  char tempFolder[kHostPathSize];
  char fontDatabase[kHostPathSize];
  uint8_t buffer[kMessageRoom];
  AttachResult hooks;
};
AttachState g_attach{};

// Receives the filled buffer in *base and hands the same one back for refilling, so the shell's
// procedure must use or copy the bytes before it returns. A null base or a zero count delivers
// nothing but still yields the buffer.
int32_t MessageChunk(uint8_t** base, int32_t bytes, int32_t, void*) {
  if (*base && bytes > 0 && g_attach.messages) g_attach.messages(*base, bytes, g_attach.userValue);
  *base = g_attach.buffer;
  return kMessageRoom;
}

// Copies at most size - 1 bytes and a NUL; false when the text did not fit.
bool CopyBounded(char* to, const char* from, int32_t size) {
  int32_t n = StringLength(from);
  // n leaves out the NUL, so with size 10 a 9-byte text fits and a 10-byte one leaves an empty
  // string, not a cut one.
  if (n >= size) {
    to[0] = 0;
    return false;
  }
  MoveBytes(from, to, n + 1);
  return true;
}

}  // namespace

AttachResult* AttachPDFOutput(const DirectoryList* tempFolders, PDFMessageProc messages,
                              FontDatabaseRecord* fontDatabase, void* producer, void* userValue) {
  // The folder and the font database are set conditionally below; without this reset a second
  // attach could show the first one's values.
  ResetPDFAttach();
  g_attach.messages = messages;
  if (tempFolders && tempFolders->count > 0 && tempFolders->texts && tempFolders->texts[0])
    CopyBounded(g_attach.tempFolder, tempFolders->texts[0], kHostPathSize);
  g_attach.translation = kCP1252ToPDFDoc.map;
  g_attach.state = kPDFAttached;
  g_attach.dateProc = FormatCreationDate;
  g_attach.userValue = userValue;
  // The pointer is kept, not the text, so the caller's string must outlive the attach.
  g_attach.producer = static_cast<const char*>(producer);
  g_attach.stream = OpenClientProcStream(MessageChunk, 1, nullptr);
  if (g_attach.stream) g_attach.stream->flags |= kStreamKeepOpen;
  if (fontDatabase && fontDatabase->fileName && fontDatabase->folder && *fontDatabase->folder) {
    const char* folder = *fontDatabase->folder;
    int32_t n = StringLength(folder);
    // "/fonts/" and "db" give "/fonts/db"; an empty folder gives the bare file name.
    const char* join = n > 0 && folder[n - 1] != '/' ? "/" : "";
    int32_t full = SPrintf(g_attach.fontDatabase, kHostPathSize, "%s%s%s", folder, join, fontDatabase->fileName);
    // A path that does not fit leaves the flag false, and PDFFontDatabasePath then answers null
    // instead of a shortened path.
    g_attach.hasFontDatabase = full < kHostPathSize;
  }
  g_attach.hooks.runtimeInit = RunOutputRuntimeInit;
  g_attach.hooks.registerPackages = RegisterOutputPackage;
  return &g_attach.hooks;
}

void RunOutputRuntimeInit(AttachResult*) {
  RunJobString("3009292024 internaldict /vaprillerdict get /vaprruntimeinit get exec", 0);
}

void RegisterOutputPackage(int32_t) { AddPackageInit(OutputPackageInit); }

void ResetPDFAttach() { g_attach = AttachState{}; }

int32_t PDFAttachState() { return g_attach.state; }

StreamRecord* PDFMessageStream() { return g_attach.stream; }

void PDFMessage(const char* format, ...) {
  StreamRecord* s = g_attach.stream;
  if (!s) return;
  va_list args;
  va_start(args, format);
  StreamVPrintf(s, format, args);
  va_end(args);
  // Sends out the partly filled buffer, so a message shorter than 100 bytes reaches the shell
  // before this returns.
  s->procs->Flush(s);
}

const char* PDFTempFolder() { return g_attach.tempFolder; }

const char* PDFProducerText() { return g_attach.producer; }

const char* PDFCreationDateText() { return g_attach.dateProc ? g_attach.dateProc() : nullptr; }

const char* PDFFontDatabasePath() { return g_attach.hasFontDatabase ? g_attach.fontDatabase : nullptr; }

const uint8_t* PDFTextTranslation() { return g_attach.translation; }

const uint8_t* CP1252ToPDFDocTable() { return kCP1252ToPDFDoc.map; }
