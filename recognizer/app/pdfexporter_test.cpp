/*
 * Drives a PDFExporter through whole print jobs without a printer. The fixture puts in a recording
 * device context, a clock that only sleeping moves and a small page drawing, all steered by
 * globals that SetUp resets for each test. What the exporter sends lands in the context as text
 * lines and escape blocks, which Trace and Blocks turn into something to compare. Failures are
 * staged by scripting the context's next answers, by changing the drawing's status or by locking
 * the real output file. The last tests call the block senders, the escapes and the format tables
 * directly.
 */
#include "recognizer/app/pdfexporter.h"

#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/recordingcontext.h"
#include "recognizer/app/appstatus.h"
#include "recognizer/app/driverblocks.h"
#include "recognizer/app/escapes.h"
#include "recognizer/app/w3util.h"
#include "recognizer/framework/filetables.h"
#include "recognizer/framework/pools.h"
#include "recognizer/image/docpage.h"
#include "recognizer/framework/userstop.h"
#include "recognizer/framework/messageargs.h"
#include "recognizer/testks/recenv.h"

namespace {
namespace QUOR_UNITY_ID {

// The one printer context of a test; its maker keeps it and counts the deletes.
dc::RecordingContext* g_context = nullptr;
int32_t g_created = 0, g_deleted = 0;
// Every open gets the same context, so a test that opens more than once has to clear it to see one
// job alone.
dc::DeviceContext* MakeRecording(const char*, const char*, const char*) {
  ++g_created;
  return g_context;
}
// Only counts, because the context is a member of the fixture and not the exporter's to delete.
void DropRecording(dc::DeviceContext*) { ++g_deleted; }

// The wait's clock: a sleep moves it on.
uint64_t g_now = 0;
int32_t g_sleeps = 0;
uint64_t FakeNow() { return g_now; }
// Time passes only here, so a minute of waiting takes no real time and the number of polls is
// exact.
void FakeSleep(uint32_t ms) {
  ++g_sleeps;
  g_now += ms;
}

// What the test's page drawing answers.
Status g_drawStatus = kStatusOk;
// The drawing primes the fonts on the first page, as the page drawing does.
Status DrawTestPage(PDFExporter& exporter, kwDocObj*) {
  dc::DeviceContext* c = exporter.Context();
  // The flag is cleared at the end of the block, so the priming calls show up in the first page's
  // trace and not in the second's.
  if (exporter.FontPrimingPending()) {
    SendFontPrimingSwitch(c, 1);
    c->TextOut(0, 0, "prime");
    SendFontPrimingSwitch(c, 0);
    exporter.ClearFontPriming();
  }
  c->FillRect(dc::Rect{0, 0, 10, 10}, 0);
  return g_drawStatus;
}

// Low byte first, then narrowed to 16 bits to bring back the sign: the bytes FE FF read as -2.
int32_t Get16(const std::vector<uint8_t>& b, size_t at) { return static_cast<int16_t>(b[at] | b[at + 1] << 8); }
int32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  // The top byte is made unsigned before the shift, so that four FF bytes give -1 without shifting
  // into the sign of an int.
  return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
}

class PDFExporterTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    g_context = &context_;
    g_created = g_deleted = 0;
    // Starting away from zero shows that the wait measures elapsed time and not the clock's value.
    g_now = 1000;
    g_sleeps = 0;
    SetPrinterContextMaker({MakeRecording, DropRecording});
    SetDriverWaitClock({FakeNow, FakeSleep});
    SetPDFPageDrawer(DrawTestPage);
    g_drawStatus = kStatusOk;
    out_ = home_.At("Scan7.PDF");  // names keep their case
    // The exporter's constructor takes its work buffers from the default pool, so the pools must
    // be there before a test makes one.
    CreatePools();
  }
  void TearDown() override {
    for (kwPage* p : pages_) delete p;
    RecTest::TearDown();
  }
  // A page of the rectangle (1/1200 inch).
  kwPage* Page(const kwRect& rect) {
    kwPage* page = new kwPage(nullptr);
    page->SetRect(nullptr, rect);
    // The fixture owns the page and TearDown deletes it, so a test may pass the same page to
    // several jobs.
    pages_.push_back(page);
    return page;
  }
  // The calls in order, each 4313 block by its kind ("4313/9").
  std::vector<std::string> Trace() const {
    std::vector<std::string> trace;
    size_t escape = 0;
    for (const std::string& line : context_.Lines()) {
      if (line.rfind("ExtEscape", 0) == 0) {
        // Lines and escapes are recorded apart; the nth ExtEscape line belongs to the nth escape,
        // so the counter moves only on such lines.
        const dc::RecordingContext::Escape& e = context_.Escapes()[escape++];
        // A 4313 block has its kind at byte 6, giving "4313/10". The other escapes are shown with
        // their first 32-bit value, giving "4315=1".
        trace.push_back(std::to_string(e.number) +
                        (e.number == 4313 ? "/" + std::to_string(Get16(e.input, 6)) : "=" + std::to_string(Get32(e.input, 0))));
      } else if (line.rfind("SetBkMode", 0) != 0) {
        trace.push_back(line);
      }
    }
    return trace;
  }
  std::vector<std::vector<uint8_t>> Blocks(int32_t kind) const {
    std::vector<std::vector<uint8_t>> found;
    for (const auto& e : context_.Escapes())
      if (e.number == 4313 && Get16(e.input, 6) == kind) found.push_back(e.input);
    return found;
  }

  dc::RecordingContext context_;
  std::string out_;
  std::vector<kwPage*> pages_;
};

TEST_F(PDFExporterTest, TwoPagesInTheDriversOrder) {
  // The recording context writes no file, so the driver's result is put there beforehand; without
  // it Close would fail.
  home_.Write("Scan7.PDF", "%PDF-1.2 from the driver");
  PDFExporter exporter(nullptr);
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  ASSERT_EQ(exporter.OpenForType(out_.c_str(), kPDFImageOnly), kStatusOk);
  EXPECT_EQ(g_created, 1);
  EXPECT_STREQ(exporter.DeviceName(), "Quorinth Scribex PDF");
  EXPECT_STREQ(exporter.DriverName(), "Quorinth Scribex");
  EXPECT_EQ(context_.Lines().front(), "SetBkMode 2");
  // The rectangle takes the height before the width: 13200 units high give 2794 tenths of a
  // millimetre, 10200 wide give 2159.
  kwPage* page = Page(kwRect(0, 13200, 0, 10200));  // Letter
  ASSERT_EQ(exporter.WritePage(page, 0, 50), kStatusOk);
  EXPECT_EQ(exporter.ProgressShare(), 50);
  ASSERT_EQ(exporter.WritePage(page, 50, 50), kStatusOk);
  ASSERT_EQ(exporter.Close(), kStatusOk);
  EXPECT_EQ(g_deleted, 1);
  // What every page sends ahead of its drawing: the paper, both settings blocks, then the file
  // block again, now with an empty path.
  const std::vector<std::string> page1 = {"ResetDC 2159 2794", "4313/10", "4313/14", "4313/9", "StartPage"};
  std::vector<std::string> expected = {"4313/9", "4313/10", "4313/14", "StartDoc"};
  expected.insert(expected.end(), page1.begin(), page1.end());
  for (const char* l : {"4315=1", "TextOut 0 0 prime", "4315=0", "FillRect 0 0 10 10 000000", "EndPage"})
    expected.push_back(l);
  // The second page has the same set-up but no priming calls.
  expected.insert(expected.end(), page1.begin(), page1.end());
  for (const char* l : {"FillRect 0 0 10 10 000000", "EndPage", "EndDoc"}) expected.push_back(l);
  EXPECT_EQ(Trace(), expected);

  // The output file's block: 3, 1, 2062, 9, the path, 2062; then an empty path on each page.
  auto files = Blocks(9);
  // One block comes from the open and one from each of the two pages.
  ASSERT_EQ(files.size(), 3u);
  const std::vector<uint8_t>& b = files[0];
  ASSERT_EQ(b.size(), 2062u);
  EXPECT_EQ(Get16(b, 0), 3);
  EXPECT_EQ(Get16(b, 2), 1);
  EXPECT_EQ(Get16(b, 4), 2062);
  EXPECT_EQ(Get16(b, 6), 9);
  EXPECT_EQ(Get16(b, 8), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[10])), out_);
  EXPECT_EQ(Get16(b, 266), 0);
  EXPECT_EQ(Get16(b, 268), 0);
  // The block's length stands at byte 4 and once more in its last two bytes.
  EXPECT_EQ(Get16(b, 2060), 2062);
  // From the end of the path up to the closing length every byte must be zero, so no leftover
  // memory reaches the driver.
  for (size_t i = 10 + out_.size(); i < 2060; ++i) ASSERT_EQ(b[i], 0) << i;
  EXPECT_EQ(files[1][10], 0);
  // The settings: 0, 5, readable 0, 0, low resolution 0, the image types' 199 and 149.
  auto settings = Blocks(10);
  ASSERT_EQ(settings.size(), 3u);
  // In block order, which is not the argument order of SendDriverValuesBlock: its last two
  // arguments, 0 and 5, come first.
  const int32_t values[] = {0, 5, 0, 0, 0, 199, 149};
  for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(Get16(settings[0], 10 + 2 * i), values[i]) << i;
  auto options = Blocks(14);
  ASSERT_EQ(options.size(), 3u);
  EXPECT_EQ(Get16(options[0], 10), 0);
  EXPECT_EQ(Get16(options[0], 12), 100);
  EXPECT_EQ(Get32(options[0], 14), 0);
  EXPECT_EQ(Get16(options[0], 18), 0);
  EXPECT_EQ(Get16(options[0], 20), 0);
  EXPECT_EQ(Get32(options[0], 22), -1);
  EXPECT_EQ(Get32(options[0], 26), -1);
  EXPECT_EQ(g_sleeps, 0);  // the file was there and done
}

TEST_F(PDFExporterTest, PaperSizesResolutionsAndSettings) {
  struct Case {
    const char* paperWidth;  // the setting, none: unset
    int16_t width, height;
    std::string reset;
  } cases[] = {
      {nullptr, 1200, 1200, "ResetDC 381 381"},  // 1 inch: the smallest paper, not 254
      {nullptr, 10200, 13200, "ResetDC 2159 2794"},
      {nullptr, 1201, 0, "ResetDC 381 381"},
      {"12240", 1200, 13200, "ResetDC 2159 2794"},  // 8.5 inch in 1/1440 inch whatever the page
  };
  // The setting written by the last case stays in force, so that case must remain last. There the
  // page's 1200 units alone would give 381, but 12240 makes it 2159.
  for (const Case& c : cases) {
    if (c.paperWidth) {
      ASSERT_EQ(WriteIniString("Scrivserve", "PaperWidth", c.paperWidth), kStatusOk);
    }
    context_.Clear();
    PDFExporter exporter(nullptr);
    ASSERT_EQ(exporter.OpenForType(out_.c_str(), kPDFNormal), kStatusOk);
    EXPECT_EQ(exporter.SetPaperSize(c.width, c.height), kStatusOk);
    EXPECT_EQ(context_.LinesOf("ResetDC"), std::vector<std::string>{c.reset});
  }
  // Below 300 the low-resolution flag; the normal type's own resolutions; readable.
  ASSERT_EQ(WriteIniString("Scrivserve", "MonochromeResolution", "300"), kStatusOk);
  // A value other than 1, to show that the flag is sent as 1 and not as the configured number.
  ASSERT_EQ(WriteIniString("Scrivserve", "PDFReadable", "7"), kStatusOk);
  struct Res {
    int16_t resolution;
    int32_t type;
    int32_t low, readable, mono, colour;
  } resolutions[] = {{299, kPDFNormal, 1, 1, 300, 149}, {300, kPDFNormal, 0, 1, 300, 149},
                     {75, kPDFImageText, 1, 1, 199, 149}};
  for (const Res& r : resolutions) {
    context_.Clear();
    PDFExporter exporter(nullptr);
    // The open sends the low-resolution flag, so the value has to be set before it. 299 and 300
    // lie on either side of the limit.
    exporter.SetUserValue(r.resolution);
    ASSERT_EQ(exporter.OpenForType(out_.c_str(), r.type), kStatusOk);
    auto settings = Blocks(10);
    // No page is written, so only the open's own block is there.
    ASSERT_EQ(settings.size(), 1u);
    EXPECT_EQ(Get16(settings[0], 18), r.low) << r.resolution;
    EXPECT_EQ(Get16(settings[0], 14), r.readable);
    // The image type still gets 199 although MonochromeResolution is now 300, because it reads its
    // own setting.
    EXPECT_EQ(Get16(settings[0], 20), r.mono);
    EXPECT_EQ(Get16(settings[0], 22), r.colour);
    EXPECT_EQ(exporter.ImageWithText(), r.type == kPDFImageText);
    EXPECT_FALSE(exporter.ImageOnly());
  }
}

TEST_F(PDFExporterTest, NoPDFPrinterFailsBeforeAnyContext) {
  home_.Write("config/quorinth/printers.conf", "[Office Laser]\nDriver=Laser Writer 9\nPort=lp0\n");
  PDFExporter exporter(nullptr);
  EXPECT_EQ(exporter.OpenForType(out_.c_str(), kPDFImageOnly), kStatusNoPrinter);
  // The search fails before the maker is asked, so there is no context to clean up.
  EXPECT_EQ(g_created, 0);
  EXPECT_TRUE(context_.Lines().empty());
  // Any printer whose driver's name begins with ours, without regard to case.
  home_.Write("config/quorinth/printers.conf",
              "[Office Laser]\nDriver=Laser Writer 9\n[Scans]\nDriver=QUORINTH SCRIBEX 2\nPort=FILE:\n");
  EXPECT_TRUE(exporter.FindDriver());
  // The section's name becomes the device name; the Laser Writer entry ahead of it is passed over.
  EXPECT_STREQ(exporter.DeviceName(), "Scans");
}

TEST_F(PDFExporterTest, AnOutputFileLockedByAnotherProcess) {
  home_.Write("Scan7.PDF", "old");
  // Two pipes keep the processes in step: the child reports that it holds the lock, then keeps it
  // until the parent has seen the refusal.
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t child = fork();
  if (child == 0) {
    int fd = open(out_.c_str(), O_RDWR);
    flock(fd, LOCK_EX);
    char c = 1;
    (void)!write(ready[1], &c, 1);
    (void)!read(release[0], &c, 1);
    // Leaves without running the exit handlers copied from the test program. The end of the
    // process closes the file and so frees the lock.
    _exit(0);
  }
  char c;
  // Blocks until the child has the lock; without this the open could come first and succeed.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  PDFExporter exporter(nullptr);
  EXPECT_EQ(exporter.OpenForType(out_.c_str(), kPDFImageOnly), kStatusFileInUse);
  EXPECT_STREQ(GetErrorMessageArg(0), out_.c_str());
  EXPECT_EQ(g_created, 0);
  (void)!write(release[1], &c, 1);
  // Once the child is reaped its lock is certainly gone, so the second open cannot run into it.
  waitpid(child, nullptr, 0);
  // Once free, an existing file does not stop the export.
  EXPECT_EQ(exporter.OpenForType(out_.c_str(), kPDFImageOnly), kStatusOk);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

TEST_F(PDFExporterTest, WaitingForTheDriversFile) {
  // An empty file: polled every 2 s, given up after 60 s.
  {
    home_.Write("Scan7.PDF", "");
    PDFExporter exporter(nullptr);
    ASSERT_EQ(exporter.OpenForType(out_.c_str(), kPDFImageOnly), kStatusOk);
    EXPECT_EQ(exporter.Close(), kStatusPrintFailed);
    // The polls start at 1000 and sleep 2000 ms each time: 30 sleeps bring the clock to 61000,
    // where the 60000 ms are used up.
    EXPECT_EQ(g_sleeps, 30);
    EXPECT_EQ(g_now, 61000u);
    EXPECT_EQ(exporter.Close(), kStatusOk);  // nothing open any more
  }
  // A stop while waiting.
  {
    g_sleeps = 0;
    PDFExporter exporter(nullptr);
    ASSERT_EQ(exporter.OpenForType(out_.c_str(), kPDFImageOnly), kStatusOk);
    // The file is still the empty one from the block above, so the wait gets as far as asking for
    // a stop, which it does before its first sleep.
    RequestUserStop();
    EXPECT_EQ(exporter.Close(), kStatusUserStop);
    EXPECT_EQ(g_sleeps, 0);
  }
  // No file at all after the job.
  {
    // A missing file does not hinder the open, but after the job it is an immediate failure with
    // no polling.
    unlink(out_.c_str());
    PDFExporter exporter(nullptr);
    ASSERT_EQ(exporter.OpenForType(out_.c_str(), kPDFImageOnly), kStatusOk);
    EXPECT_EQ(exporter.Close(), kStatusPrintFailed);
  }
  // A file that another process still holds for writing is waited for.
  {
    home_.Write("Scan7.PDF", "%PDF");
    // flock locks belong to the open file and not to the process, so this descriptor stands in for
    // another program without a fork.
    int fd = open(out_.c_str(), O_RDONLY);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    g_sleeps = 0;
    PDFExporter exporter(nullptr);
    ASSERT_EQ(exporter.OpenForType(out_.c_str(), kPDFImageOnly), kStatusFileInUse);
    flock(fd, LOCK_UN);
    ASSERT_EQ(exporter.OpenForType(out_.c_str(), kPDFImageOnly), kStatusOk);
    // Locked again only after the open has passed its own check. The file has content, so the lock
    // alone keeps the wait going to its limit.
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    EXPECT_EQ(exporter.Close(), kStatusPrintFailed);
    // The full 30 sleeps also show that the earlier stop request is no longer pending.
    EXPECT_EQ(g_sleeps, 30);
    close(fd);
  }
}

TEST_F(PDFExporterTest, AnswersAndFailures) {
  struct Case {
    int32_t answer;
    // 4 and 15 are reported as a refusal, the other answers here as a failed print.
    Status status;
  } cases[] = {{4, kStatusEscapeRefused}, {15, kStatusEscapeRefused}, {3, kStatusPrintFailed},
               {-1, kStatusPrintFailed}, {1, kStatusPrintFailed}};
  for (const Case& c : cases) {
    context_.Clear();
    g_deleted = 0;
    // The first escape of an open is the output file's block, so that is the one that gets this
    // answer.
    context_.Script("ExtEscape", c.answer);
    PDFExporter exporter(nullptr);
    EXPECT_EQ(exporter.OpenForType(out_.c_str(), kPDFImageOnly), c.status) << c.answer;
    // The open itself drops the context on failure; the exporter is still alive here, so its
    // destructor has no part in the count.
    EXPECT_EQ(g_deleted, 1);
    EXPECT_TRUE(context_.LinesOf("StartDoc").empty());
    EXPECT_EQ(exporter.Context(), nullptr);
  }
  // Later blocks decide too: the settings refused.
  context_.Clear();
  // Scripted answers are used up in order: the file block and the values block are accepted, and
  // the options block gets the 4.
  context_.Script("ExtEscape", 0);
  context_.Script("ExtEscape", 0);
  context_.Script("ExtEscape", 4);
  PDFExporter exporter(nullptr);
  EXPECT_EQ(exporter.OpenForType(out_.c_str(), kPDFImageOnly), kStatusEscapeRefused);

  // Types, pages without a print job, failing calls.
  EXPECT_EQ(exporter.OpenForType(out_.c_str(), 3), kStatusWrongObject);
  EXPECT_EQ(exporter.OpenForType(out_.c_str(), -1), kStatusWrongObject);
  kwPage* page = Page(kwRect(0, 1200, 0, 1200));
  // The failed opens left no context, so a page is refused while Close has nothing to do and
  // succeeds.
  EXPECT_EQ(exporter.WritePage(page, 0, 100), kStatusWrongObject);
  EXPECT_EQ(exporter.Close(), kStatusOk);
  context_.Script("StartDoc", 0);
  EXPECT_EQ(exporter.OpenForType(out_.c_str(), kPDFImageOnly), kStatusPrintFailed);
  context_.Script("StartPage", 0);
  ASSERT_EQ(exporter.OpenForType(out_.c_str(), kPDFImageOnly), kStatusOk);
  EXPECT_EQ(exporter.WritePage(page, 0, 100), kStatusPrintFailed);
  // The failed StartPage dropped the job, so the same page now meets a missing context instead of
  // a driver failure.
  EXPECT_EQ(exporter.WritePage(page, 0, 100), kStatusWrongObject);
  ASSERT_EQ(exporter.OpenForType(out_.c_str(), kPDFImageOnly), kStatusOk);
  g_drawStatus = 9011;
  // The drawing's own status comes back unchanged, and the job is given up.
  EXPECT_EQ(exporter.WritePage(page, 0, 100), 9011);
  EXPECT_EQ(exporter.Context(), nullptr);
  g_drawStatus = kStatusOk;
  // A refused page set-up is recorded; the page goes on.
  ASSERT_EQ(exporter.OpenForType(out_.c_str(), kPDFImageOnly), kStatusOk);
  context_.Script("ResetDC", 0);
  EXPECT_EQ(exporter.WritePage(page, 0, 100), kStatusOk);
  // No page, no page drawing.
  EXPECT_EQ(exporter.WritePage(nullptr, 0, 100), kStatusWrongObject);
  // The job opened above is still running: a missing page or drawing is turned down before the
  // context is touched, which leaves EndDoc to fail below.
  SetPDFPageDrawer(nullptr);
  EXPECT_EQ(exporter.WritePage(page, 0, 100), kStatusWrongObject);
  SetPDFPageDrawer(DrawTestPage);
  context_.Script("EndDoc", 0);
  EXPECT_EQ(exporter.Close(), kStatusPrintFailed);
  EXPECT_EQ(exporter.Context(), nullptr);
}

TEST_F(PDFExporterTest, BlockSenders) {
  // A block that cannot be had is not sent.
  PoolFailNthAllocation(GetDefaultPool(), 1);
  // 2 is the sender's own answer for a failed allocation; the context never sees an escape.
  EXPECT_EQ(SendDriverTextBlock(&context_, "/x.pdf", 0, 0), 2);
  EXPECT_TRUE(context_.Escapes().empty());
  // A path that does not fit its field is never cut.
  EXPECT_EQ(SendDriverTextBlock(&context_, std::string(256, 'a').c_str(), 0, 0), 4);
  EXPECT_TRUE(context_.Escapes().empty());
  // The slash and 254 letters make 255 characters, the longest path that fits, with its zero at
  // byte 265.
  EXPECT_EQ(SendDriverTextBlock(&context_, ("/" + std::string(254, 'a')).c_str(), 1, -2), 0);
  ASSERT_EQ(context_.Escapes().size(), 1u);
  EXPECT_EQ(context_.Escapes()[0].input[265], 0);
  EXPECT_EQ(Get16(context_.Escapes()[0].input, 266), 1);
  EXPECT_EQ(Get16(context_.Escapes()[0].input, 268), -2);
  EXPECT_EQ(SendDriverValuesBlock(&context_, 1, 2, 3, 4, 5, 6, 7), 0);
  // The byte position of each argument in turn. Passing 1 to 7 makes any swapped pair show up.
  const int32_t at[] = {14, 16, 18, 20, 22, 10, 12};
  for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(Get16(context_.Escapes()[1].input, at[i]), i + 1);
  // 70000 does not fit in 16 bits, which proves that the third argument has a 32-bit field.
  EXPECT_EQ(SendDriverOptionsBlock(&context_, 1, 2, 70000, 4, -5, 123456), 0);
  const auto& o = context_.Escapes()[2].input;
  EXPECT_EQ(Get16(o, 10), 1);
  EXPECT_EQ(Get16(o, 12), 2);
  EXPECT_EQ(Get32(o, 14), 70000);
  EXPECT_EQ(Get16(o, 18), 4);
  EXPECT_EQ(Get32(o, 22), -5);
  EXPECT_EQ(Get32(o, 26), 123456);
  context_.Script("ExtEscape", -7);
  // A negative driver answer comes back as 1, while a positive one such as 9 is passed on as it
  // is.
  EXPECT_EQ(SendDriverOptionsBlock(&context_, 0, 100, 0, 0, -1, -1), 1);
  context_.Script("ExtEscape", 9);
  EXPECT_EQ(SendDriverOptionsBlock(&context_, 0, 100, 0, 0, -1, -1), 9);
  EXPECT_EQ(SendDriverTextBlock(nullptr, "/x.pdf", 0, 0), 1);  // no context
  // No exporter exists in this test, so a count of zero means that the senders gave back each
  // block, on the failing paths too.
  EXPECT_EQ(PoolBlockCount(GetDefaultPool()), 0);
}

TEST_F(PDFExporterTest, EscapesAndTheThunk) {
  EXPECT_EQ(LoadEscapeThunk(), 1);
  EXPECT_EQ(LoadEscapeThunk(), 1);
  // Each load is counted, including the repeated one.
  EXPECT_EQ(EscapeThunkGlobals().calls, 2);
  EXPECT_STREQ(GetEscapeThunkName(), "");  // nothing loaded
  // This call adds no ExtEscape line, as the list below shows: with nothing loaded it never
  // reaches the context.
  EXPECT_EQ(CallEscape16(&context_, 4314, 4, nullptr, nullptr), -1);
  EXPECT_EQ(SendHiddenTextSwitch(&context_, 0), kStatusOk);
  context_.Script("ExtEscape", -1);
  EXPECT_EQ(SendHiddenTextSwitch(&context_, 1), kStatusPrintFailed);
  context_.Script("ExtEscape", -1);
  SendFontPrimingSwitch(&context_, 1);  // its answer is not used
  EXPECT_EQ(context_.LinesOf("ExtEscape"),
            (std::vector<std::string>{"ExtEscape 4314 4", "ExtEscape 4314 4", "ExtEscape 4315 4"}));
  // The second escape is the switch to 1, recorded although the driver's answer to it was a
  // failure.
  EXPECT_EQ(Get32(context_.Escapes()[1].input, 0), 1);
}

TEST_F(PDFExporterTest, TheOutputFormatsTable) {
  PDFExporter exporter(nullptr);
  const char* const* table = exporter.GetFormatTable();
  const char *name = nullptr, *filter = nullptr, *extra = nullptr;
  exporter.GetFormatInfo(&name, &filter, &extra);
  EXPECT_STREQ(name, "Quorinth PDF/Normal");
  EXPECT_STREQ(filter, "*.pdf;");
  EXPECT_STREQ(table[0], "Quorinth PDF/Normal");
  // Odd entries are filters, so entry 3 belongs to the second pair. Three pairs fill entries 0 to
  // 5 and the null follows at 6.
  EXPECT_STREQ(table[3], "*.pdf;");
  EXPECT_STREQ(table[4], "Quorinth PDF/Image + Text");
  EXPECT_EQ(table[6], nullptr);
  EXPECT_EQ(exporter.GetProgressRange(), 100);
  EXPECT_EQ(exporter.Resolution(), 300);
  // Table 3 holds the output formats by code: the three PDF ones, then text.
  ASSERT_EQ(BuildFileTables(), kStatusOk);
  ASSERT_EQ(FillFileKindTable(), kStatusOk);
  // Three PDF rows and one text row. The row number equals the format's code because
  // AddExportFormatRows counts on across both tables.
  ASSERT_EQ(GetFileTableCount(3), 4);
  EXPECT_STREQ(GetFileTableText(3, 1), "pdf");
  EXPECT_STREQ(GetFileTableText(3, 3), "txt");
  EXPECT_STREQ(GetFileTableValueText(3, 3), "ASCII Text");
  EXPECT_EQ(GetFileTableValue(3, 2), 2);
}

}  // namespace QUOR_UNITY_ID
}  // namespace
