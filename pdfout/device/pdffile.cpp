// The PDF file's life: creation with its header, the closing sections (Catalog, Info, cross-reference table, trailer) and abort.
#include "pdfout/device/pdffile.h"

#include "interp/access.h"
#include "interp/base/bytes.h"
#include "interp/base/errors.h"
#include "interp/clock.h"
#include "pdfcore/md5.h"
#include "interp/standins.h"
#include "interp/stream/format.h"
#include "interp/stream/hostfile.h"
#include "interp/stream/stream.h"
#include "pdfout/device/attach.h"
#include "pdfout/device/nametable.h"
#include "pdfout/device/params.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/device/syntax.h"
#include "pdfout/docstruct/dscclient.h"
#include "pdfout/resources/pagetable.h"
#include "pdfout/resources/pools.h"

namespace {

const uint8_t kBinaryComment[] = {0x25, 0xE2, 0xE3, 0xCF, 0xD3, 0x0D, 0x0A};

void Feed(const void* bytes, int32_t n) { MD5Update(&g_pdfWriter.digest, bytes, n); }

// A job value: translated to PDFDocEncoding, control bytes blank, written
// as a string and fed to the digest.
void WriteJobText(const char* key, const char* text) {
  if (!text) return;
  int32_t n = StringLength(text);
  char* clean = PDFCopyText(text, static_cast<uint32_t>(n));
  const uint8_t* table = PDFTextTranslation();
  for (int32_t i = 0; i < n; ++i) {
    uint8_t c = static_cast<uint8_t>(clean[i]);
    if (table) c = table[c];
    clean[i] = static_cast<char>(c < 0x20 ? ' ' : c);
  }
  RunGuarded(
      [&] {
        WritePDFKey(key, kPDFString, PDFValueOf(clean));
        Feed(clean, n);
      },
      [&] { PDFFree(clean); });
  PDFFree(clean);
}

void WriteDSCText(const char* key, int32_t which) {
  char* text = TakeDSCInfoText(which);
  if (!text) return;
  RunGuarded([&] { WriteJobText(key, *text ? text : nullptr); }, [&] { PDFFree(text); });
  PDFFree(text);
}

void WriteJobValue(int32_t nameIndex) {
  switch (nameIndex) {
    case pdfname::CreationDate: WriteJobText("CreationDate", PDFCreationDateText()); break;
    case pdfname::Producer: WriteJobText("Producer", PDFProducerText()); break;
    case pdfname::Author: WriteDSCText("Author", 0); break;
    case pdfname::Creator: WriteDSCText("Creator", 1); break;
    case pdfname::Title: WriteDSCText("Title", 2); break;
  }
}

constexpr int32_t kInfoKeys[] = {pdfname::CreationDate, pdfname::Producer, pdfname::Author, pdfname::Creator,
                                 pdfname::Title};

int32_t DocInfoEntry(const PSObject& key, const PSObject& value, void*) {
  if (ObjType(key) != PSObjectType::Name) return 0;
  WritePDFNameObject(key, kSpaceAfter);
  WritePDFStringOrValue(value, kNewLineAfter);
  if (ObjType(value) == PSObjectType::Name || ObjType(value) == PSObjectType::String) {
    uint32_t n = ObjectLength(value);
    if (n) Feed(ObjectText(value), static_cast<int32_t>(n));
  } else {
    int32_t v = ObjectIntValue(value);
    uint8_t le[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                     static_cast<uint8_t>(v >> 24)};
    Feed(le, 4);
  }
  return 0;
}

}  // namespace

void ResetPDFFileState() {
  ClearPDFWriterState();
  FreePageTable();
  FreePageTree();
  ResetPdfmarkState();
}

void CreatePDFFile(const char* path) {
  StreamRecord* out = OpenOSFileStream(path, "wb");
  if (!out) {
    PDFMessage("%%%%[ Error: Cannot create pdf file: %s ]%%%%\r\n", path);
    PDFRaiseIOError();
  }
  char* kept = nullptr;
  RunGuarded([&] { kept = PDFCopyText(path, static_cast<uint32_t>(StringLength(path))); },
             [&] {
               out->procs->Close(out);
               DeleteOSFile(path);
             });
  ResetPDFFileState();
  g_pdfWriter.out = out;
  g_pdfWriter.path = kept;
  MD5Init(&g_pdfWriter.digest, true);
  char clock[16];
  int32_t n = SPrintf(clock, sizeof clock, "%x", static_cast<uint32_t>(MillisecondClock()));
  Feed(clock, n);
  Feed(path, StringLength(path));
  WritePDFHeader();
  CheckPDFFileError();
}

void WritePDFHeader() {
  StreamRecord* s = PDFOutputStream();
  StreamPrintf(s, "%%PDF-%1.1f\r\n", static_cast<double>(CompatibilityLevel()));
  if (s->procs->WriteBlock(kBinaryComment, 1, sizeof kBinaryComment, s) != static_cast<int32_t>(sizeof kBinaryComment))
    PDFRaiseIOError();
}

int32_t WriteCatalog(int32_t pages, int32_t outlines, int32_t threads, int32_t names, int32_t dests) {
  int32_t number = NamedObjectNumber("Catalog");
  if (number == 0) number = AllocPDFObjectNumber();
  BeginPDFObject(number);
  BeginPDFDict();
  WritePDFKey("Type", kPDFName, PDFValueOf("Catalog"));
  WritePDFKey("Pages", kPDFReference, pages);
  if (outlines) WritePDFKey("Outlines", kPDFReference, outlines);
  if (threads) WritePDFKey("Threads", kPDFReference, threads);
  if (names) WritePDFKey("Names", kPDFReference, names);
  if (dests) WritePDFKey("Dests", kPDFReference, dests);
  WriteDocViewEntries();
  WriteNamedDictEntries("Catalog");
  EndPDFDict();
  EndPDFObject();
  CheckPDFFileError();
  return number;
}

void WriteDocInfo(const PSObject* dictionary) {
  if (g_pdfWriter.infoObject != 0) return;
  int32_t number = NamedObjectNumber("DocInfo");
  if (number == 0) number = AllocPDFObjectNumber();
  BeginPDFObject(number);
  BeginPDFDict();
  for (int32_t key : kInfoKeys)
    if (!dictionary || !DictFind(*dictionary, PDFName(key), nullptr)) WriteJobValue(key);
  if (dictionary) DictEnumerate(*dictionary, DocInfoEntry, nullptr);
  WriteNamedDictEntries("DocInfo");
  EndPDFDict();
  EndPDFObject();
  CheckPDFFileError();
  g_pdfWriter.infoObject = number;
}

int32_t WriteXrefTable() {
  for (int32_t n = 1; n <= g_pdfWriter.counter; ++n) {
    if (PDFObjectOffset(n) != kObjectNotWritten) continue;
    if (StreamRecord* err = StandardErrorStream()) {
      StreamPrintf(err, "%%%%[ Error: PDF object referenced, never defined ]%%%%\n");
      err->procs->Flush(err);
    }
    RaiseInternalPDFError(2, kInternalNeverWritten);
  }
  StreamRecord* s = PDFOutputStream();
  StreamPrintf(s, "xref\r\n0 %1d\r\n0000000000 65535 f", g_pdfWriter.counter + 1);
  for (int32_t n = 1; n <= g_pdfWriter.counter; ++n) {
    int32_t offset = PDFObjectOffset(n);
    if (offset == kObjectFree) {
      StreamPutString("\r\n0000000000 00000 f", s);
    } else {
      StreamPrintf(s, "\r\n%010d 00000 n", offset);
    }
  }
  StreamPutString("\r\n", s);
  return g_pdfWriter.counter + 1;
}

void WritePDFTrailer(int32_t root, int32_t info, int32_t startxref, int32_t size, const uint8_t digest[16]) {
  StreamRecord* s = PDFOutputStream();
  StreamPutString("trailer\r\n<<\r\n", s);
  WritePDFKey("Size", kPDFInteger, size);
  WritePDFKey("Root", kPDFReference, root);
  WritePDFKey("Info", kPDFReference, info);
  char hex[33];
  for (int32_t i = 0; i < 16; ++i) SPrintf(hex + 2 * i, 3, "%02x", digest[i]);
  StreamPrintf(s, "/ID [<%s><%s>]\r\n>>\r\nstartxref\r\n%d\r\n%%%%EOF\r\n", hex, hex, startxref);
  CheckPDFFileError();
}

void FinishPDFFile() {
  WriteDocumentResources();
  int32_t pages = WritePageTree();
  int32_t outlines = WriteOutlines();
  int32_t threads = WriteThreads();
  int32_t names = WriteNameTree();
  int32_t dests = WriteDestsDictionary();
  int32_t root = WriteCatalog(pages, outlines, threads, names, dests);
  WriteDocInfo(nullptr);
  WritePendingNamedObjects();
  int32_t startxref = PDFFilePosition();
  int32_t size = WriteXrefTable();
  char after[16];
  int32_t n = SPrintf(after, sizeof after, "%d", PDFFilePosition());
  Feed(after, n);
  MD5Final(&g_pdfWriter.digest);
  WritePDFTrailer(root, g_pdfWriter.infoObject, startxref, size, g_pdfWriter.digest.digest);
  StreamRecord* s = PDFOutputStream();
  s->procs->Flush(s);
  CheckPDFFileError();
  g_pdfWriter.out = nullptr;
  if (s->procs->Close(s) != 0) {
    ResetPDFFileState();
    PDFRaiseIOError();
  }
  ResetPDFFileState();
}

void AbortPDFFile() {
  MD5Final(&g_pdfWriter.digest);
  if (StreamRecord* s = g_pdfWriter.out) {
    g_pdfWriter.out = nullptr;
    s->procs->Close(s);
  }
  if (g_pdfWriter.path) DeleteOSFile(g_pdfWriter.path);
  ResetPDFFileState();
}
