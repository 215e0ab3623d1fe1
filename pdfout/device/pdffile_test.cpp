// Tests of the PDF file writer: the one-empty-page file byte by byte, the identifier, the checks of the object table, values and Info.
#include "pdfout/device/pdffile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "interp/clock.h"
#include "pdfcore/md5.h"
#include "interp/stacks.h"
#include "interp/startup.h"
#include "interp/stream/stream.h"
#include "pdfout/device/attach.h"
#include "pdfout/device/jobstate.h"
#include "pdfout/device/params.h"
#include "pdfout/device/syntax.h"
#include "pdfout/device/tempstreams.h"
#include "pdfout/resources/pagetable.h"
#include "pdfout/testing/outputtest.h"
#include "tests/corecontext.h"
#include "tests/psjob.h"
#include "tests/pstext.h"
#include "tests/testsupport.h"

namespace {
namespace QUOR_UNITY_ID {

// Drives the file writer through creation, one empty page and closing on real files in a temporary
// folder, then compares bytes, raised errors and the reports of outside tools. The fixture
// attaches the output with a fixed producer, a fixed level and no compression, which makes the
// bytes predictable. OnePageFile runs the whole path, while other tests stop partway and then
// abort the file or close its stream themselves. Messages from the output gather in g_messages,
// which SetUp clears.
constexpr const char* kProducer = "Quorinth Vapriller 3.0 for Linux";

std::string g_messages;
void KeepMessages(const uint8_t* b, int32_t n, void*) { g_messages.append(reinterpret_cast<const char*>(b), n); }

class PDFFile : public OutputTest {
 protected:
  void SetUp() override {
    // The base goes first, as the folder passed to AttachPDFOutput below comes from it.
    OutputTest::SetUp();
    g_messages.clear();
    const char* folders[] = {temp.path.c_str()};
    DirectoryList list{1, folders};
    AttachPDFOutput(&list, KeepMessages, nullptr, const_cast<char*>(kProducer), nullptr);
    // 1.0 reads as level 1.1, hence the "%PDF-1.1" that the byte comparison expects.
    SetWriterParam("CompatibilityLevel", "1.0");
    SetWriterParam("CompressPages", "false");
  }
  // One page without marks, as the page life records it.
  void EmptyPage(int32_t number, int32_t width = 612, int32_t height = 792) {
    // The page's content goes through a temporary stream to which nothing is written, which is why
    // the finished file shows a stream of length 0.
    int32_t t = CreateTempStream('P');
    PushStreamFilters(t);
    CloseTempStream(t);
    ResetPageRecord(number);
    // The size goes in after the reset and before RecordPage, which takes the record as it then
    // stands.
    g_pdfCurrentPage.width = width;
    g_pdfCurrentPage.height = height;
    RecordPage(t);
    RemoveTempFile(t);
  }
  std::string OnePageFile(const std::string& name) {
    std::string path = CreateFile(name);
    EmptyPage(1);
    FinishPDFFile();
    return ReadHostFile(path);
  }
};

// Fetches the value from userdict by running PostScript and takes it off the operand stack,
// leaving the stack as it was.
PSObject UserValue(const char* name) {
  EXPECT_EQ(RunText((std::string("userdict /") + name + " get").c_str()), 0);
  return PopOperand();
}

TEST_F(PDFFile, OneEmptyPageByteByByte) {
  // Fixes both the creation date and the clock text in the digest; without it no two runs could be
  // compared.
  FixOutputClocks(1700000000);
  std::string path = temp.At("one.pdf");
  std::string bytes = OnePageFile("one.pdf");
  std::string date = FormatCreationDate();
  // Listed in the order of writing, not of numbers: the page takes number 1 but follows its
  // contents, 2, and its resources, 3.
  std::string objects[] = {
      "2 0 obj\r\n<<\r\n/Length 0\r\n>>\r\nstream\r\nendstream\r\nendobj\r\n",
      "3 0 obj\r\n<<\r\n/ProcSet [/PDF ]\r\n>>\r\nendobj\r\n",
      "1 0 obj\r\n<<\r\n/Type /Page\r\n/Parent 4 0 R\r\n/Resources 3 0 R\r\n/Contents 2 0 R\r\n>>\r\nendobj\r\n",
      "4 0 obj\r\n<<\r\n/Type /Pages\r\n/Kids [1 0 R]\r\n/Count 1\r\n/MediaBox [0 0 612 792]\r\n>>\r\nendobj\r\n",
      "5 0 obj\r\n<<\r\n/Type /Catalog\r\n/Pages 4 0 R\r\n>>\r\nendobj\r\n",
      "6 0 obj\r\n<<\r\n/CreationDate (" + date + ")\r\n/Producer (" + kProducer + ")\r\n>>\r\nendobj\r\n",
  };
  std::string expected = "%PDF-1.1\r\n%\xE2\xE3\xCF\xD3\r\n";
  // The version line takes 10 bytes and the binary comment 7.
  ASSERT_EQ(expected.size(), 17u);
  int32_t offsets[7] = {};
  const int32_t order[] = {2, 3, 1, 4, 5, 6};
  for (int32_t i = 0; i < 6; ++i) {
    // An object's offset is the length of what stands before it, so it is noted before the text is
    // added. Object 2 comes first and lands at 17.
    offsets[order[i]] = static_cast<int32_t>(expected.size());
    expected += objects[i];
  }
  EXPECT_EQ(offsets[2], 17);
  int32_t startxref = static_cast<int32_t>(expected.size());
  // Seven entries: number 0, the head of the free list, and the objects 1 to 6.
  expected += "xref\r\n0 7\r\n0000000000 65535 f\r\n";
  char entry[32];
  for (int32_t n = 1; n <= 6; ++n) {
    std::snprintf(entry, sizeof entry, "%010d 00000 n\r\n", offsets[n]);
    // An entry has a fixed size: 10 digits, a blank, 5 digits, a blank, the letter and the line
    // end make 20 bytes.
    ASSERT_EQ(std::string(entry).size(), 20u);
    expected += entry;
  }
  // The identifier: MD5 over the clock text, the path, the Info values and
  // the offset after the cross-reference table.
  MD5Context md5;
  // The updates below must follow the writer's order of feeding exactly, because the same pieces
  // in another order give another digest.
  MD5Init(&md5, true);
  char text[64];
  int n = std::snprintf(text, sizeof text, "%x", static_cast<uint32_t>(MillisecondClock()));
  MD5Update(&md5, text, n);
  MD5Update(&md5, path.data(), static_cast<int32_t>(path.size()));
  MD5Update(&md5, date.data(), static_cast<int32_t>(date.size()));
  MD5Update(&md5, kProducer, static_cast<int32_t>(std::string(kProducer).size()));
  // The expected text ends with the table at this point, so its size is the position that the
  // writer feeds. The trailer must not be added before this.
  n = std::snprintf(text, sizeof text, "%d", static_cast<int>(expected.size()));
  MD5Update(&md5, text, n);
  MD5Final(&md5);
  std::string id = DigestHex(md5.digest);
  expected += "trailer\r\n<<\r\n/Size 7\r\n/Root 5 0 R\r\n/Info 6 0 R\r\n/ID [<" + id + "><" + id + ">]\r\n>>\r\n";
  expected += "startxref\r\n" + std::to_string(startxref) + "\r\n%%EOF\r\n";
  EXPECT_EQ(bytes, expected);

  // The same clock gives the same bytes; another clock another identifier.
  EXPECT_EQ(OnePageFile("one.pdf"), bytes);
  FixOutputClocks(1700000001);
  std::string later = OnePageFile("one.pdf");
  EXPECT_NE(later, bytes);
  // A second later only the date's digits and the identifier differ, and both keep their length.
  EXPECT_EQ(later.size(), bytes.size());
}

TEST_F(PDFFile, OneEmptyPagePassesTheCheckers) {
  std::string path = temp.At("one.pdf");
  OnePageFile("one.pdf");
  std::string out;
  // Each checker is consulted only when it is installed, so the test passes without them.
  if (HaveProgram("qpdf")) {
    EXPECT_EQ(RunCapture("qpdf --check " + path, &out), 0) << out;
    EXPECT_NE(out.find("No syntax or stream encoding errors"), std::string::npos) << out;
  }
  if (HaveProgram("pdfinfo")) {
    ASSERT_EQ(RunCapture("pdfinfo " + path, &out), 0) << out;
    EXPECT_EQ(PdfInfoField(out, "PDF version"), "1.1") << out;
    EXPECT_EQ(PdfInfoField(out, "Pages"), "1") << out;
    // The width and height are the defaults of EmptyPage.
    EXPECT_EQ(PdfInfoField(out, "Page size"), "612 x 792 pts (letter)") << out;
    EXPECT_EQ(PdfInfoField(out, "Producer"), kProducer) << out;
  }
}

TEST_F(PDFFile, ANumberNeverWrittenStopsTheFileAtTheCrossReferenceTable) {
  std::string path = CreateFile();
  EmptyPage(1);
  // Hands out a number that no object will use, which the table must refuse.
  AllocPDFObjectNumber();
  TestStderr().clear();
  EXPECT_EQ(RaisedErrorName([] { FinishPDFFile(); }), "undefined");
  EXPECT_EQ(g_pdfJob.internalErrorNumber, 4);
  EXPECT_EQ(TestStderr(), "%%[ Error: PDF object referenced, never defined ]%%\n");
  std::string error;
  // The array holds the writer's name and then the number. After aload pop the number is on top,
  // and exch brings the name up to be printed first.
  EXPECT_EQ(RunPostScript("$error /errorinfo get aload pop exch = =", &error), "PDFWriter\n4\n") << error;
  StreamRecord* s = PDFOutputStream();
  // Brings buffered bytes to the disk, so that the file read back shows how far the writer came:
  // past the Catalog but not to the table.
  s->procs->Flush(s);
  std::string bytes = ReadHostFile(path);
  EXPECT_EQ(bytes.find("xref"), std::string::npos);
  EXPECT_NE(bytes.find("/Type /Catalog"), std::string::npos);
  AbortPDFFile();
  // The failed finish left the file open and on disk; the abort is what removes it.
  EXPECT_EQ(ReadHostFile(path), "<missing>");
}

TEST_F(PDFFile, NestedAndRepeatedObjectsAreInternalErrors) {
  CreateFile();
  int32_t a = AllocPDFObjectNumber();
  int32_t b = AllocPDFObjectNumber();
  BeginPDFObject(a);
  // The object a is still open. The refusal leaves it so, and the EndPDFObject below closes a, not
  // b.
  EXPECT_EQ(RaisedErrorName([&] { BeginPDFObject(b); }), "limitcheck");
  EXPECT_EQ(g_pdfJob.internalErrorNumber, 3);
  EndPDFObject();
  // Already written, so a second beginning is internal error 5; the number itself is valid.
  EXPECT_EQ(RaisedErrorName([&] { BeginPDFObject(a); }), "undefined");
  EXPECT_EQ(g_pdfJob.internalErrorNumber, 5);
  // One above the last number handed out, which is a plain range error and not an internal one.
  EXPECT_EQ(RaisedErrorName([&] { BeginPDFObject(b + 1); }), "rangecheck");
  AbortPDFFile();
}

TEST_F(PDFFile, OffsetBlocksGrowBy256) {
  CreateFile();
  // A block has 256 places and place 0 goes to no object, so 255 numbers fill the first block and
  // number 256 opens the second.
  for (int32_t i = 1; i <= 255; ++i) EXPECT_EQ(AllocPDFObjectNumber(), i);
  EXPECT_EQ(PDFOffsetBlockCount(), 1);
  EXPECT_EQ(AllocPDFObjectNumber(), 256);
  EXPECT_EQ(PDFOffsetBlockCount(), 2);
  FreePDFObjectNumber(256);
  EXPECT_EQ(PDFObjectOffset(256), kObjectFree);
  AbortPDFFile();
}

TEST_F(PDFFile, AnOffsetBeyondTheXrefRangeIsALimitcheck) {
  // A position the stream cannot tell, and one past 2^31 - 2.
  using TellProc = int32_t (*)(StreamRecord*);
  // INT32_MAX is 2^31 - 1, the first value past the limit.
  const TellProc tells[] = {[](StreamRecord*) { return -1; }, [](StreamRecord*) { return INT32_MAX; }};
  for (TellProc tell : tells) {
    CreateFile();
    StreamRecord* s = PDFOutputStream();
    // Static, because the stream keeps a pointer to it. It is a full copy with only Tell replaced,
    // so the other operations still work.
    static StreamProcs farProcs;
    farProcs = *s->procs;
    farProcs.Tell = tell;
    const StreamProcs* real = s->procs;
    s->procs = &farProcs;
    int32_t n = AllocPDFObjectNumber();
    EXPECT_EQ(RaisedErrorName([&] { BeginPDFObject(n); }), "limitcheck");
    // The refused offset is not stored, and the number still counts as unwritten.
    EXPECT_EQ(PDFObjectOffset(n), kObjectNotWritten);
    // The real procedures return before the abort closes the stream.
    s->procs = real;
    AbortPDFFile();
  }
}

TEST_F(PDFFile, WithoutAFileNumbersAreHandedOutAndWritesAreIoerrors) {
  EXPECT_EQ(AllocPDFObjectNumber(), 1);
  EXPECT_EQ(AllocPDFObjectNumber(), 2);
  // Number 1 was handed out, so the missing file is what fails. Number 3 was not, and the next
  // line shows that the range is checked before the file.
  EXPECT_EQ(RaisedErrorName([] { BeginPDFObject(1); }), "ioerror");
  EXPECT_EQ(RaisedErrorName([] { BeginPDFObject(3); }), "rangecheck");
  EXPECT_EQ(RaisedErrorName([] { WritePDFValue(kPDFInteger, 1, 0); }), "ioerror");
  EXPECT_EQ(RaisedErrorName([] { PDFFilePosition(); }), "ioerror");
  EXPECT_FALSE(PDFFileError());
  // The file starts its own numbering.
  CreateFile();
  // Creating the file resets the state, so the two numbers handed out above are forgotten and
  // counting starts at 1 again.
  EXPECT_EQ(AllocPDFObjectNumber(), 1);
  AbortPDFFile();
}

TEST_F(PDFFile, ANewRunForgetsTheWriterAndLeavesTheOldStreamAlone) {
  std::string path = CreateFile();
  StreamRecord* old = PDFOutputStream();
  int32_t n = AllocPDFObjectNumber();
  // Left open on purpose, to show that forgetting the state also drops an object in progress.
  BeginPDFObject(n);
  ForgetPDFWriterState();
  EXPECT_EQ(RaisedErrorName([] { PDFOutputStream(); }), "ioerror");
  EXPECT_EQ(PDFObjectOffset(n), kObjectNotWritten);
  EXPECT_EQ(AllocPDFObjectNumber(), 1);
  // The stream is still the caller's to close.
  StreamPutString("endobj\r\n", old);
  old->procs->Flush(old);
  EXPECT_NE(ReadHostFile(path).find("1 0 obj\r\nendobj\r\n"), std::string::npos);
  old->procs->Close(old);
}

TEST_F(PDFFile, ACreationFailureIsReported) {
  // The folder does not exist, so the open itself fails and no file is left behind.
  std::string path = temp.At("no/such/folder/x.pdf");
  EXPECT_EQ(RaisedErrorName([&] { CreatePDFFile(path.c_str()); }), "ioerror");
  // The doubled percent signs of the format come out as two.
  EXPECT_EQ(g_messages, "%%[ Error: Cannot create pdf file: " + path + " ]%%\r\n");
}

TEST_F(PDFFile, InfoFromAJobAndFromDOCINFO) {
  // The job's Producer goes through the 1252 table; DOCINFO strings keep
  // their bytes from 0x80 up as octal escapes.
  const char* producer = "Quorinth \x96 Vapriller";
  const char* folders[] = {temp.path.c_str()};
  DirectoryList list{1, folders};
  // Attaches again to replace the fixture's producer with one that holds a byte above 0x7F.
  AttachPDFOutput(&list, KeepMessages, nullptr, const_cast<char*>(producer), nullptr);
  std::string path = CreateFile();
  EmptyPage(1);
  // Mixes the cases: strings with an octal escape and a newline, an integer, a name, and an entry
  // under an integer key that must be skipped. The newline in Author comes out as a blank.
  ASSERT_EQ(RunOutputText("/docinfo << /Title (Caf\\351 au lait) /Author (line\\nbreak) /Pages 3 /Trapped /False "
                          "7 (NotAName) >> def"),
            "");
  PSObject dict = UserValue("docinfo");
  WriteDocInfo(&dict);
  // Info exists by now, so this call returns at once and the DOCINFO values stand.
  WriteDocInfo(nullptr);  // once per file
  FinishPDFFile();
  std::string bytes = ReadHostFile(path);
  EXPECT_NE(bytes.find("/Title (Caf\\351 au lait)"), std::string::npos);
  EXPECT_NE(bytes.find("/Author (line break)"), std::string::npos);
  // The table takes 0x96 to 0x85, which is written as the octal escape \205; pdfinfo shows it
  // below as an en dash.
  EXPECT_NE(bytes.find("/Producer (Quorinth \\205 Vapriller)"), std::string::npos);
  EXPECT_EQ(bytes.find("NotAName"), std::string::npos);
  // The first and the last match are the same, so the file has exactly one Catalog.
  EXPECT_EQ(bytes.find("/Type /Catalog"), bytes.rfind("/Type /Catalog"));
  std::string out;
  if (HaveProgram("pdfinfo")) {
    ASSERT_EQ(RunCapture("pdfinfo " + path, &out), 0) << out;
    EXPECT_EQ(PdfInfoField(out, "Title"), "Caf\xC3\xA9 au lait") << out;
    EXPECT_EQ(PdfInfoField(out, "Producer"), "Quorinth \xE2\x80\x93 Vapriller") << out;
  }
  if (HaveProgram("qpdf")) {
    EXPECT_EQ(RunCapture("qpdf --check " + path, &out), 0) << out;
  }
}

TEST_F(PDFFile, DOCINFOValuesThatAreNoNumbersStringsOrNamesAreTypechecks) {
  CreateFile();
  EmptyPage(1);
  ASSERT_EQ(RunOutputText("/docinfo << /Marked true >> def"), "");
  PSObject dict = UserValue("docinfo");
  // The Boolean is refused by the check that runs before the Info object begins.
  EXPECT_EQ(RaisedErrorName([&] { WriteDocInfo(&dict); }), "typecheck");
  AbortPDFFile();
}

}  // namespace QUOR_UNITY_ID
}  // namespace
