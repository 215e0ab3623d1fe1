// The PDF-printer route judged by the PDF it makes (qpdf, pdfimages,
// pdfinfo, tiffcp) and by what it asked of the host: bands, paper,
// progress, stops and failures.
#include "linkmodule/printerroute.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "linkmodule/linkfixture.h"
#include "pdfprinter/escapeblock.h"
#include "tests/tiffread.h"

namespace linktest {
namespace {

class PrinterRouteTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    // The viewer is there, the server not: format 0 prints.
    Setting("Output_Format", "0");
  }
  std::string Pdf(const std::string& stem) { return dir.At("out/" + stem + ".pdf"); }
  // The image lines of pdfimages -list.
  std::vector<std::string> Images(const std::string& pdf) {
    std::vector<std::string> lines = Lines(RunText("pdfimages -list '" + pdf + "' 2>&1"));
    return lines.size() >= 2 ? std::vector<std::string>(lines.begin() + 2, lines.end()) : lines;
  }
  std::string PageSize(const std::string& pdf) {
    for (const std::string& line : Lines(RunText("pdfinfo '" + pdf + "' 2>&1")))
      if (line.rfind("Page size:", 0) == 0) return line.substr(line.find_first_not_of(' ', 10));
    return "<none>";
  }
  int Pages(const std::string& pdf) {
    for (const std::string& line : Lines(RunText("pdfinfo '" + pdf + "' 2>&1")))
      if (line.rfind("Pages:", 0) == 0) return std::stoi(line.substr(6));
    return -1;
  }
};

// Black pixels as 1, whatever photometric the file states.
std::vector<uint8_t> BlackBits(const PlainTiff& t) {
  std::vector<uint8_t> bits = t.data;
  if (t.photometric == 1)  // min-is-black: 0 is black
    for (uint8_t& b : bits) b = static_cast<uint8_t>(~b);
  int32_t rowBytes = (t.width + 7) / 8;
  int32_t spare = rowBytes * 8 - t.width;
  for (int32_t y = 0; y < t.height && spare; ++y) bits[static_cast<size_t>(y * rowBytes + rowBytes - 1)] &= static_cast<uint8_t>(0xFF << spare);
  return bits;
}

TEST_F(PrinterRouteTest, LetterPageAt300DpiIsOneExactImage) {
  const std::string item = dir.At("scan.tif");
  // Ink on the first and the last row, so that a band short of the end shows.
  ASSERT_TRUE(WriteTiff(item, {{2550, 3300, 1, 300}}, [](int32_t x, int32_t y, int32_t) -> uint8_t {
    return y == 0 || y == 3299 || (x * 7 + y * 3) % 11 == 0;
  }));
  BindAndStart();
  ASSERT_EQ(0, paxhost::CallSend({paxhost::AddItem(item)}));
  EXPECT_TRUE(BoxTexts().empty());

  // Bands of 102 rows (32767 / 320), the last one what remains, every row asked for.
  std::vector<std::string> bands = paxhost::CallsOf("178 ");
  ASSERT_EQ(33u, bands.size());
  EXPECT_EQ("178 0 0 0 102", bands[0]);
  EXPECT_EQ("178 0 0 102 102", bands[1]);
  EXPECT_EQ("178 0 0 3264 36", bands[32]);
  // Progress steps of 3.125 (100 / 32 bands).
  std::vector<std::string> progress;
  for (const std::string& p : paxhost::CallsOf("D8 24 ")) progress.push_back(p.substr(6, p.find(' ', 6) - 6));
  ASSERT_EQ(34u, progress.size());
  EXPECT_EQ((std::vector<std::string>{"0", "3", "6", "9", "12", "15", "18", "21", "25"}),
            std::vector<std::string>(progress.begin(), progress.begin() + 9));
  EXPECT_EQ("100", progress[32]);
  EXPECT_NE(std::string::npos, paxhost::CallsOf("D8 24 3 ")[0].find("|Creating: scan|Page 1 of 1"));
  EXPECT_EQ(1u, paxhost::CallsOf("D8 16 -1").size());

  const std::string pdf = Pdf("scan");
  EXPECT_NE(std::string::npos, RunText("qpdf --check '" + pdf + "' 2>&1").find("No syntax or stream encoding errors"));
  // 2159 x 2794 tenths of a millimetre is Letter.
  EXPECT_EQ("612 x 792 pts (letter)", PageSize(pdf));
  std::vector<std::string> images = Images(pdf);
  ASSERT_EQ(1u, images.size());
  std::vector<std::string> f;
  std::istringstream in(images[0]);
  for (std::string w; in >> w;) f.push_back(w);
  ASSERT_GE(f.size(), 13u);
  EXPECT_EQ("2550", f[3]);
  EXPECT_EQ("3300", f[4]);
  EXPECT_EQ("1", f[7]);       // bits per component
  EXPECT_EQ("ccitt", f[8]);
  EXPECT_EQ("300", f[12]);    // x-ppi
  EXPECT_EQ("300", f[13]);

  ASSERT_EQ(0, std::system(("pdfimages -tiff '" + pdf + "' '" + dir.At("got") + "'").c_str()));
  PlainTiff want, got;
  ASSERT_TRUE(ReadPlainTiff(item, &want));
  ASSERT_TRUE(ReadPlainTiff(dir.At("got-000.tif"), &got));
  ASSERT_EQ(want.width, got.width);
  ASSERT_EQ(want.height, got.height);
  EXPECT_TRUE(BlackBits(want) == BlackBits(got));
}

TEST_F(PrinterRouteTest, PaperOfSmallAndOtherPages) {
  struct Case {
    PageForm form;
    const char* size;
  };
  const Case cases[] = {
      {{100, 100, 1, 300}, "108 x 108 pts"},     // both sides raised to 381 tenths
      {{1700, 2200, 8, 200}, "612 x 792 pts (letter)"},
      {{850, 1100, 24, 100}, "612 x 792 pts (letter)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form.width);
    TearDown();
    SetUp();
    const std::string item = dir.At("p.tif");
    ASSERT_TRUE(WriteTiff(item, {c.form}));
    BindAndStart();
    int32_t result = paxhost::CallSend({paxhost::AddItem(item)});
    EXPECT_EQ(c.size, PageSize(Pdf("p")));
    if (c.form.bits == 24) {
      // Refused (9019): the page is ended empty and the send fails.
      EXPECT_EQ(2, result);
      EXPECT_EQ(1, Pages(Pdf("p")));
      EXPECT_TRUE(Images(Pdf("p")).empty());
      EXPECT_EQ(std::vector<std::string>{"Quorinth Link could not send page."}, BoxTexts());
      EXPECT_TRUE(paxhost::CallsOf("178").empty());
    } else {
      EXPECT_EQ(0, result);
      EXPECT_EQ(1u, Images(Pdf("p")).size());
    }
  }
}

// Pages no paper or band can be made for are refused (9019), never divided
// by zero or sent in bands of no rows.
TEST_F(PrinterRouteTest, PagesWithoutResolutionOrWithRowsTooLongAreRefused) {
  struct Case {
    PageForm form;
    int pages;  // the page is ended empty when it was started
  };
  const Case cases[] = {
      {{300, 200, 1, 0}, 0},
      {{262200, 2, 1, 300}, 1},  // a row of 32,776 bytes: no band holds one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form.width);
    TearDown();
    SetUp();
    const std::string item = dir.At("r.tif");
    ASSERT_TRUE(WriteTiff(item, {c.form}, [](int32_t, int32_t, int32_t) -> uint8_t { return 0; }));
    BindAndStart();
    EXPECT_EQ(2, paxhost::CallSend({paxhost::AddItem(item)}));
    EXPECT_TRUE(paxhost::CallsOf("178").empty());
    EXPECT_EQ(std::vector<std::string>{"Quorinth Link could not send page."}, BoxTexts());
    if (c.pages) {
      EXPECT_EQ(c.pages, Pages(Pdf("r")));
      EXPECT_TRUE(Images(Pdf("r")).empty());
    }
  }
}

// The viewer opens the made PDF from an argument vector: the title's
// blanks and semicolons reach it as they are, in one argument.
TEST_F(PrinterRouteTest, TheViewerGetsThePdf) {
  const std::string viewer = dir.At("viewer.sh");
  dir.Write("viewer.sh", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" + dir.At("viewed.part") + "\"\nmv \"" +
                             dir.At("viewed.part") + "\" \"" + dir.At("viewed") + "\"\n");
  ASSERT_EQ(0, chmod(viewer.c_str(), 0700));
  Setting("Viewer", viewer);
  const std::string item = dir.At("v.tif");
  ASSERT_TRUE(WriteTiff(item, {{64, 64, 1, 72}}));
  BindAndStart();
  EXPECT_EQ(0, paxhost::CallSend({paxhost::AddItem(item, "a b;c $(x)")}));
  for (int i = 0; i < 3000 && !dir.Exists("viewed"); ++i) usleep(20000);  // up to a minute
  EXPECT_EQ("1\n" + dir.At("out/a b;c $(x).pdf") + "\n", dir.Read("viewed"));
  EXPECT_EQ(1, Pages(dir.At("out/a b;c $(x).pdf")));
}

TEST_F(PrinterRouteTest, AFailingPageStopsItsItemOnly) {
  const std::string first = dir.At("first.tif"), second = dir.At("second.tif");
  ASSERT_TRUE(WriteTiff(first, {{200, 300, 1, 100}, {200, 300, 1, 100}, {200, 300, 1, 100}, {200, 300, 1, 100}}));
  ASSERT_TRUE(WriteTiff(second, {{300, 200, 1, 100}}));
  BindAndStart();
  paxhost::Options().failBandItem = 0;
  paxhost::Options().failBandPage = 2;
  pax::Item a = paxhost::AddItem(first), b = paxhost::AddItem(second);
  // The last item printed: the send counts as done.
  EXPECT_EQ(0, paxhost::CallSend({a, b}));
  EXPECT_EQ(3, Pages(Pdf("first")));   // the third page ended empty, the fourth never started
  EXPECT_EQ(2u, Images(Pdf("first")).size());
  EXPECT_TRUE(paxhost::CallsOf("5C 1 0 3").empty());
  EXPECT_EQ(1u, Images(Pdf("second")).size());
  EXPECT_EQ(1u, paxhost::CallsOf("5C 1 0 2").size());
}

TEST_F(PrinterRouteTest, AStopDeletesTheUnfinishedPdf) {
  const std::string item = dir.At("stopped.tif");
  ASSERT_TRUE(WriteTiff(item, {{2550, 3300, 1, 300}}));
  BindAndStart();
  paxhost::Options().progressStopAfter = 3;  // the start and two bands go on
  EXPECT_EQ(0, paxhost::CallSend({paxhost::AddItem(item)}));
  EXPECT_EQ(3u, paxhost::CallsOf("178").size());
  EXPECT_NE(0, access(Pdf("stopped").c_str(), F_OK));
  EXPECT_TRUE(BoxTexts().empty());
  // Nothing half-written is left beside it either.
  EXPECT_EQ("", RunText("ls -A '" + dir.At("out") + "'"));
}

TEST_F(PrinterRouteTest, TitlesBecomeSafeFileNames) {
  struct Case {
    std::string title, safe;
  };
  const Case cases[] = {
      {"report", "report"}, {"a/b", "a_b"}, {"../../etc/x", "______etc_x"}, {"..", "__"},
      {"tab\there\n", "tab_here_"}, {"v1.2 ok", "v1.2 ok"}, {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.safe, quillet::SafeFileTitle(c.title)) << c.title;

  const std::string item = dir.At("t.tif");
  ASSERT_TRUE(WriteTiff(item, {{64, 64, 1, 72}}));
  BindAndStart();
  EXPECT_EQ(0, paxhost::CallSend({paxhost::AddItem(item, "../x/y")}));
  EXPECT_EQ(1, Pages(dir.At("out/___x_y.pdf")));
  EXPECT_EQ("___x_y", ReadSetting("Output_File"));
  EXPECT_NE(0, access(dir.At("x/y.pdf").c_str(), F_OK));
}

TEST_F(PrinterRouteTest, NoPrinterFailsWithItsMessage) {
  dir.Write("config/quorinth/printers.conf", "[Other]\nDriver=Another Driver\nPort=FILE:\n");
  const std::string item = dir.At("n.tif");
  ASSERT_TRUE(WriteTiff(item, {{64, 64, 1, 72}}));
  BindAndStart();
  EXPECT_EQ(2, paxhost::CallSend({paxhost::AddItem(item)}));
  EXPECT_EQ((std::vector<std::string>{"Could not open Scribex.", "Quorinth Link could not send page."}), BoxTexts());
  EXPECT_EQ(0u, paxhost::CallsOf("6C").size());
}

TEST_F(PrinterRouteTest, DriverFoundInWinIniOnTheOldSystems) {
  struct Case {
    uint32_t version;
    bool old;
  };
  const Case versions[] = {
      {0x80000A03, true},   // 3.10 with the high bit: Win32s
      {0x80005F03, false},  // 3.95: Windows 95
      {0x80000004, false},  // 4.0 with the high bit
      {0x00000A03, false},  // 3.10 NT
  };
  for (const Case& v : versions) EXPECT_EQ(v.old, quillet::IsWin32sOrWin3x(v.version)) << std::hex << v.version;

  quillet::SetSystemForTest(0x80000A03, {{"Lower", "scribexd,LPT1:"},
                                         {"No port", "SCRIBEXD"},
                                         {"Scribex PDF", "SCRIBEXD.DRV,FILE:,15,45"},
                                         {"Later", "SCRIBEXD,LPT2:"}});
  quillet::PrinterNames names;
  ASSERT_TRUE(quillet::FindPDFPrinter(&names));
  EXPECT_EQ("Scribex PDF", names.device);
  EXPECT_EQ("SCRIBEXD.DRV", names.driver);
  EXPECT_EQ("FILE:", names.port);
  quillet::SetSystemForTest(0x80000A03, {{"Lower", "scribexd,LPT1:"}});
  EXPECT_FALSE(quillet::FindPDFPrinter(&names));
  // NT: the printers list, by the driver's name.
  quillet::ResetSystemForTest();
  ASSERT_TRUE(quillet::FindPDFPrinter(&names));
  EXPECT_EQ("Quorinth Scribex PDF", names.device);
  EXPECT_EQ("Quorinth Scribex", names.driver);
}

TEST_F(PrinterRouteTest, EscapeBlocks) {
  quillet::EscapeBlock file = quillet::NewOutputFileBlock("/out/a.pdf", 0, 0);
  ASSERT_TRUE(file);
  ASSERT_EQ(2062u, file->size());
  const std::vector<uint8_t>& b = *file;
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 1, 0, 0x0E, 0x08, 9, 0}), std::vector<uint8_t>(b.begin(), b.begin() + 8));
  EXPECT_EQ("/out/a.pdf", std::string(reinterpret_cast<const char*>(b.data() + 10)));
  pdfprinter::DriverBlock read;
  EXPECT_EQ(pdfprinter::kBlockAccepted, pdfprinter::ReadDriverBlock(b.data(), 2052, &read));
  EXPECT_EQ("/out/a.pdf", read.path);
  quillet::EscapeBlock options = quillet::NewDriverOptionsBlock(0, 100, 0, 0, -1, -1);
  ASSERT_EQ(pdfprinter::kBlockAccepted, pdfprinter::ReadDriverBlock(options->data(), 2052, &read));
  EXPECT_EQ(100, read.option2);
  EXPECT_EQ(-1, read.option5);
  EXPECT_EQ(-1, read.option6);
  // A path that does not fit its field makes no block, which the sender answers 2.
  EXPECT_FALSE(quillet::NewOutputFileBlock(std::string(256, 'a'), 0, 0));
  EXPECT_EQ(2, quillet::SetDriverOutputFile(nullptr, std::string(256, 'a'), 0, 0));
  EXPECT_EQ(0, quillet::SetDriverOutputFile(nullptr, "/a.pdf", 0, 0));  // no context: nothing sent
}

}  // namespace
}  // namespace linktest
