// The PDF file's life: creation with its header, the closing sections (Catalog, Info, cross-reference table, trailer) and abort.
#include "pdfout/device/pdffile.h"

#include <memory>
#include <new>

#include "interp/access.h"
#include "interp/base/bytes.h"
#include "interp/base/errors.h"
#include "interp/clock.h"
#include "interp/stream/format.h"
#include "interp/stream/hostfile.h"
#include "interp/stream/stream.h"
#include "pdfout/device/attach.h"
#include "pdfout/device/jobstate.h"
#include "pdfout/device/nametable.h"
#include "pdfout/device/params.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/device/syntax.h"
#include "pdfout/docstruct/dscclient.h"
#include "pdfout/docstruct/articles.h"
#include "pdfout/docstruct/destnames.h"
#include "pdfout/docstruct/outlines.h"
#include "pdfout/docstruct/pdfmark.h"
#include "pdfout/docstruct/pdfmarkvalues.h"
#include "pdfout/resources/pagetable.h"
#include "pdfout/resources/pools.h"

namespace {

// Opens, closes and abandons the PDF file whose stream, path and writer live in g_pdfJob.writer.
// CreatePDFFile installs that state and writes the header, FinishPDFFile writes the closing
// sections, and AbortPDFFile deletes a file that cannot be finished. Along the way the clock, the
// path, the Info values and the position after the cross-reference table are fed to the identifier
// digest, which the trailer takes last. The order of feeding decides the identifier, and feeding
// needs the writer to be in place.
void Feed(const void* bytes, int32_t n) {
  if (n > 0) PDFWriter().FeedIdentifier(bytes, static_cast<size_t>(n));
}

// A job value: translated to PDFDocEncoding, control bytes blank, written
// as a string and fed to the digest.
void WriteJobText(const char* key, const char* text) {
  // Without a text the key is left out altogether.
  if (!text) return;
  int32_t n = StringLength(text);
  // The translation below works in place, so it needs a copy of its own.
  char* clean = PDFCopyText(text, static_cast<uint32_t>(n));
  const uint8_t* table = PDFTextTranslation();
  for (int32_t i = 0; i < n; ++i) {
    uint8_t c = static_cast<uint8_t>(clean[i]);
    if (table) c = table[c];
    // The control test looks at the translated byte, so a code that the table maps below 0x20
    // turns blank too. With the table, 0x96 becomes 0x85 and is kept.
    clean[i] = static_cast<char>(c < 0x20 ? ' ' : c);
  }
  RunGuarded(
      [&] {
        WritePDFKey(key, kPDFString, PDFValueOf(clean));
        // The digest gets the cleaned bytes, not the escaped form written to the file.
        Feed(clean, n);
      },
      [&] { PDFFree(clean); });
  // The normal way out; the guard's second function frees the copy only when writing raises.
  PDFFree(clean);
}

// The text taken from the DSC reader is owned here and freed on both ways out. An empty one is
// passed on as null, so its key is not written.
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

// This is the order in which the job's values are written and fed to the digest, so rearranging it
// changes both the file and its identifier.
constexpr int32_t kInfoKeys[] = {pdfname::CreationDate, pdfname::Producer, pdfname::Author, pdfname::Creator,
                                 pdfname::Title};

// An entry DocInfoEntry can write whole: a name, string or number under a
// name key. Checked before the object begins, so that an error leaves no
// object half written in the file.
int32_t CheckDocInfoEntry(const PSObject& key, const PSObject& value, void*) {
  if (ObjType(key) != PSObjectType::Name) return 0;
  switch (ObjType(value)) {
    case PSObjectType::Name:
    case PSObjectType::String:
    case PSObjectType::Integer:
    case PSObjectType::Real:
    case PSObjectType::FontId: return 0;
    // A Boolean, for example, ends here. The types accepted above have to be ones that
    // DocInfoEntry can write.
    default: PDFRaiseTypeCheck();
  }
}

int32_t DocInfoEntry(const PSObject& key, const PSObject& value, void*) {
  // Skips the same keys as the check, which has not looked at their values.
  if (ObjType(key) != PSObjectType::Name) return 0;
  WritePDFNameObject(key, kSpaceAfter);
  WritePDFStringOrValue(value, kNewLineAfter);
  if (ObjType(value) == PSObjectType::Name || ObjType(value) == PSObjectType::String) {
    uint32_t n = ObjectLength(value);
    if (n) Feed(ObjectText(value), static_cast<int32_t>(n));
  } else {
    int32_t v = ObjectIntValue(value);
    // Four bytes, low byte first, keep the digest independent of the machine's byte order: 3 is
    // fed as 03 00 00 00.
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
  // The new parts are held in locals until the last allocation has succeeded; only then is the
  // earlier writer state given up.
  char* kept = nullptr;
  std::unique_ptr<StreamSink> sink;
  std::unique_ptr<pdfcore::Writer> writer;
  RunGuarded(
      [&] {
        kept = PDFCopyText(path, static_cast<uint32_t>(StringLength(path)));
        // Turns the C++ allocation failure into limitcheck, so that it leaves through the guard
        // like the other errors and the new file is closed and deleted.
        try {
          sink = std::make_unique<StreamSink>(out);
          writer = std::make_unique<pdfcore::Writer>(*sink);
        } catch (const std::bad_alloc&) {
          PDFRaiseLimitCheck();
        }
      },
      [&] {
        PDFFree(kept);
        out->procs->Close(out);
        DeleteOSFile(path);
      });
  // Has to come before the assignments below, or it would clear the new stream, path and writer.
  ResetPDFFileState();
  PDFWriterState& st = g_pdfJob.writer;
  st.out = out;
  st.path = kept;
  st.sink = std::move(sink);
  st.writer = std::move(writer);
  char clock[16];
  int32_t n = SPrintf(clock, sizeof clock, "%x", static_cast<uint32_t>(MillisecondClock()));
  // The first bytes of the digest. They can be fed only now, because Feed goes through the writer
  // installed just above.
  Feed(clock, n);
  Feed(path, StringLength(path));
  WritePDFHeader();
  CheckPDFFileError();
}

void WritePDFHeader() {
  pdfcore::Writer& w = PDFWriter();
  char version[16];
  // One decimal gives the text "1.1" or "1.2". An error from reading the level finds the file
  // already in the state, where AbortPDFFile can close and delete it.
  int32_t n = SPrintf(version, sizeof version, "%1.1f", static_cast<double>(CompatibilityLevel()));
  w.Header(std::string_view(version, static_cast<size_t>(n)));
  if (w.Failed()) PDFRaiseIOError();
}

int32_t WriteCatalog(int32_t pages, int32_t outlines, int32_t threads, int32_t names, int32_t dests) {
  int32_t number = NamedObjectNumber("Catalog");
  // A number already reserved under the name is reused, so that references made to it earlier lead
  // to this object; 0 means that none was reserved.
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
  // A nonzero number means that Info is already written, which makes the closing call in
  // FinishPDFFile harmless after a DOCINFO.
  if (PDFInfoObject() != 0) return;
  if (dictionary) DictEnumerate(*dictionary, CheckDocInfoEntry, nullptr);
  int32_t number = NamedObjectNumber("DocInfo");
  if (number == 0) number = AllocPDFObjectNumber();
  BeginPDFObject(number);
  BeginPDFDict();
  // A DOCINFO with only Title and Author still gets CreationDate, Producer and Creator from the
  // job.
  for (int32_t key : kInfoKeys)
    if (!dictionary || !DictFind(*dictionary, PDFName(key), nullptr)) WriteJobValue(key);
  if (dictionary) DictEnumerate(*dictionary, DocInfoEntry, nullptr);
  WriteNamedDictEntries("DocInfo");
  EndPDFDict();
  EndPDFObject();
  CheckPDFFileError();
  // Set last, so that a call that raised does not count as having written Info.
  SetPDFInfoObject(number);
}

int32_t WriteXrefTable() {
  pdfcore::Writer& w = PDFWriter();
  try {
    return w.CrossReferenceTable();
  } catch (const pdfcore::Error& e) {
    // Some number was handed out but its object never written. The message goes out and is flushed
    // before the error is raised, as nothing after the raise runs.
    if (e.Kind() == pdfcore::ErrorKind::NeverWritten) {
      if (StreamRecord* err = StandardErrorStream()) {
        StreamPrintf(err, "%%%%[ Error: PDF object referenced, never defined ]%%%%\n");
        err->procs->Flush(err);
      }
    }
    RaisePDFCoreError(e);
  }
}

void WritePDFTrailer(int32_t root, int32_t info, int32_t startxref, int32_t size, const uint8_t digest[16]) {
  PDFWriter().Trailer(root, info, startxref, size, digest);
  CheckPDFFileError();
}

void FinishPDFFile() {
  WriteDocumentResources();
  int32_t pages = WritePageTree();
  int32_t outlines = WriteOutlines();
  int32_t threads = WriteThreads();
  int32_t names = WriteNameTree();
  int32_t dests = WriteDestsDictionary();
  // The Catalog refers to the five parts above, so their numbers must be known first.
  int32_t root = WriteCatalog(pages, outlines, threads, names, dests);
  WriteDocInfo(nullptr);
  // Must come before the table, which fails on a number that was never written.
  WritePendingNamedObjects();
  // Taken before the table is written, since startxref has to point at its beginning.
  int32_t startxref = PDFFilePosition();
  int32_t size = WriteXrefTable();
  char after[16];
  int32_t n = SPrintf(after, sizeof after, "%d", PDFFilePosition());
  // The last bytes fed to the digest: the position just after the table, in decimal.
  // FinishIdentifier closes the digest on the next line.
  Feed(after, n);
  WritePDFTrailer(root, PDFInfoObject(), startxref, size, PDFWriter().FinishIdentifier());
  StreamRecord* s = PDFOutputStream();
  s->procs->Flush(s);
  // Checks after the flush, when buffered bytes have gone out and the file can still be aborted.
  CheckPDFFileError();
  // Cleared before the close, so that no later abort closes the same stream again.
  g_pdfJob.writer.out = nullptr;
  if (s->procs->Close(s) != 0) {
    ResetPDFFileState();
    PDFRaiseIOError();
  }
  ResetPDFFileState();
}

// Works at whatever stage the file has reached, and without one. The stream is closed before the
// file is deleted, and the state is reset last because the path is still needed for the deletion.
void AbortPDFFile() {
  PDFWriterState& st = g_pdfJob.writer;
  if (StreamRecord* s = st.out) {
    st.out = nullptr;
    s->procs->Close(s);
  }
  if (st.path) DeleteOSFile(st.path);
  ResetPDFFileState();
}
