// Tests of the PDF output as DSC client: EPS page sizes, Info texts, page rotation and plate colour, OPI proxies, jobs with hostile headers ending (also under SIGTERM), judged by outside tools.
#include "pdfout/docstruct/dscclient.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pdfout/testing/outputtest.h"
#include "tests/testsupport.h"
#include "tests/pythoncommand.h"

namespace {
namespace QUOR_UNITY_ID {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Corpus(const std::string& name) { return ReadFile(CorpusDir() + "/" + name); }

// A gray page at 72 dpi from pdftoppm: width, height, rows of bytes.
struct Gray {
  int32_t width = 0, height = 0;
  std::string pixels;
  int32_t At(int32_t x, int32_t y) const { return static_cast<unsigned char>(pixels[static_cast<size_t>(y * width + x)]); }
};

Gray Render(const std::string& pdf) {
  Gray g;
  std::string out;
  if (RunCapture("pdftoppm -r 72 -gray -singlefile " + pdf + " " + pdf + "-page", &out) != 0) return g;
  std::string data = ReadFile(pdf + "-page.pgm");
  std::istringstream in(data);
  std::string magic;
  int32_t maxval;
  in >> magic >> g.width >> g.height >> maxval;
  in.get();
  g.pixels = data.substr(static_cast<size_t>(in.tellg()));
  return g;
}

class DSCClient : public ::testing::Test {
 protected:
  TempFolder temp;
  void SetUp() override {
    for (const char* tool : {"pdfinfo", "pdftoppm", "qpdf"})
      if (!HaveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  // Runs the job; answers pdfinfo -box's report of it.
  std::string Convert(const std::string& name, const std::string& job) {
    std::string out;
    EXPECT_EQ(RunJobToPDF(temp.path, name, job, &out), 0) << out;
    std::string info;
    RunCapture("pdfinfo -box " + Pdf(name), &info);
    std::string check;
    EXPECT_EQ(RunCapture("qpdf --check " + Pdf(name), &check), 0) << check;
    return info;
  }
  std::string Pdf(const std::string& name) { return temp.path + "/" + name + ".pdf"; }
};

std::string MediaBox(const std::string& info) { return PdfInfoField(info, "MediaBox"); }

TEST_F(DSCClient, EPSBoundingBoxSetsAndCentresThePage) {
  // 100 by 30 on a letter page: 100 by 72, the box moved by (10, -1).
  std::string info = Convert("small", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 10 20 110 50\n%%EndComments\n"
                                      "%%EndProlog\n10 20 100 30 rectfill\nshowpage\n%%EOF\n");
  EXPECT_EQ(MediaBox(info), "0.00     0.00   100.00    72.00");
  EXPECT_EQ(PdfInfoField(info, "Pages"), "1");
  Gray g = Render(Pdf("small"));
  ASSERT_EQ(g.width, 100);
  ASSERT_EQ(g.height, 72);
  // filled from y 21 to 51 in page space: rows 21 to 50 from the top
  EXPECT_EQ(g.At(50, 19), 255);
  EXPECT_EQ(g.At(50, 22), 0);
  EXPECT_EQ(g.At(50, 49), 0);
  EXPECT_EQ(g.At(50, 53), 255);
  EXPECT_EQ(g.At(1, 30), 0);
  EXPECT_EQ(g.At(98, 30), 0);
}

// The job's own definitions do not stand in for the page device operator.
TEST_F(DSCClient, EPSPageSizeIsSetWhateverTheJobDefined) {
  std::string info = Convert("redef", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 200 100\n%%EndComments\n"
                                      "%%BeginProlog\n/setpagedevice { pop } def /<< { mark } def\n%%EndProlog\n"
                                      "0 0 10 10 rectfill showpage\n%%EOF\n");
  EXPECT_EQ(MediaBox(info), "0.00     0.00   200.00   100.00");
}

TEST_F(DSCClient, EPSBoxAtTheEndsOfTheIntegerRangeGivesTheLargestPage) {
  std::string info = Convert("huge", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: -2147483648 0 2147483647 1e30\n"
                                     "%%EndComments\n%%EndProlog\n0 0 10 10 rectfill showpage\n%%EOF\n");
  EXPECT_EQ(MediaBox(info), "0.00     0.00  3240.00  3240.00");
}

TEST_F(DSCClient, PageSizeStaysWhereTheBoxMatchesOrTheEPSIsEmbedded) {
  struct Row {
    const char* name;
    const char* job;
  } rows[] = {
      {"matching", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 612 792\n%%EndComments\n%%EndProlog\n"
                   "0 0 10 10 rectfill showpage\n%%EOF\n"},
      {"embedded", "%!PS-Adobe-3.0\n%%EndComments\n%%EndProlog\n%%Page: 1 1\n%%BeginDocument: a.eps\n"
                   "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 10 20 110 50\n%%EndComments\n%%EndProlog\n"
                   "10 20 100 30 rectfill\n%%EOF\n%%EndDocument\nshowpage\n%%Trailer\n%%EOF\n"},
      {"not dsc", "%!\n%%BoundingBox: 10 20 110 50\n0 0 10 10 rectfill showpage\n"},
      {"ending not", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 612 792\n0 0 10 10 rectfill showpage\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string name = std::string(r.name).substr(0, 3);
    std::string info = Convert(name, r.job);
    EXPECT_EQ(MediaBox(info), "0.00     0.00   612.00   792.00");
    EXPECT_EQ(PdfInfoField(info, "Pages"), "1");
  }
}

TEST_F(DSCClient, EPSFilesWithoutShowpageGetTheirPage) {
  struct Row {
    const char* file;
    const char* box;
  } rows[] = {
      {"im-mono-fax.eps", "0.00     0.00   300.00   200.00"},
      {"im-plasma-eps2.eps", "0.00     0.00   400.00   300.00"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    std::string job = Corpus(r.file);
    ASSERT_FALSE(job.empty()) << "tests/corpus/ps has no " << r.file;
    ASSERT_EQ(job.find("showpage"), std::string::npos);
    std::string name = std::string(r.file).substr(3, 5);
    std::string info = Convert(name, job);
    EXPECT_EQ(PdfInfoField(info, "Pages"), "1");
    EXPECT_EQ(MediaBox(info), r.box);
    Gray g = Render(Pdf(name));
    int32_t dark = 0, light = 0;
    for (char c : g.pixels) (static_cast<unsigned char>(c) < 128 ? dark : light) += 1;
    EXPECT_GT(dark, 500) << "the image is on the page";
    EXPECT_GT(light, 500);
    std::string list;
    RunCapture("pdfimages -list " + Pdf(name), &list);
    EXPECT_EQ(CountOf(list, "\n"), 3) << list;  // two heading lines and one image
  }
}

std::string Fixture(const std::string& name) { return ReadFile(SourceDir() + "/pdfout/docstruct/testdata/" + name); }

// The darkest pixel of a rectangle of the page (x0 <= x < x1, y0 <= y < y1,
// rows from the top); 256 when the rectangle is off the page.
int32_t Darkest(const Gray& g, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  int32_t least = 256;
  for (int32_t y = std::max(y0, 0); y < std::min(y1, g.height); ++y)
    for (int32_t x = std::max(x0, 0); x < std::min(x1, g.width); ++x) least = std::min(least, g.At(x, y));
  return least;
}

// An EPS whose prolog makes a save that its end restores (the form office
// suites write, with no showpage): the bounding box set the page inside the
// save, so the restore takes that page device away; its page is output
// then, once, as the job's page. Judged by pdfinfo and pdftoppm's pixels:
// the blue rectangle 10 10 180 80 on a 200 by 100 page.
TEST_F(DSCClient, EPSDrawnInsideAPrologSaveGetsItsPage) {
  const char* office =
      "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 200 100\n%%Pages: 0\n%%Creator: office\n%%LanguageLevel: 2\n"
      "%%EndComments\n%%BeginProlog\n%%BeginResource: procset SDRes-Prolog 1.0 0\n/b4_inc_state save def\n"
      "/dict_count countdictstack def\n/op_count count 1 sub def\nuserdict begin\n"
      "0 setgray 0 setlinecap 1 setlinewidth 0 setlinejoin 10 setmiterlimit [] 0 setdash newpath\n"
      "%%EndResource\n%%EndProlog\n%%BeginSetup\n%%EndSetup\n%%Page: 1 1\n%%BeginPageSetup\n%%EndPageSetup\n"
      "0 0 1 setrgbcolor 10 10 180 80 rectfill\n"
      "count op_count sub {pop} repeat countdictstack dict_count sub {end} repeat b4_inc_state restore\n"
      "%%PageTrailer\n%%Trailer\n%%EOF\n";
  const char* shown = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 200 100\n%%EndComments\n%%BeginProlog\n"
                      "/b save def\n%%EndProlog\n0 0 1 setrgbcolor 10 10 180 80 rectfill showpage\nb restore\n%%EOF\n";
  const struct {
    const char* name;
    std::string job;
  } rows[] = {
      {"fixture", Fixture("eps-save-in-prolog.eps")},
      {"office", office},
      // showpage inside the save outputs the page; the restore adds none.
      {"shown", shown},
      // An EndPage that outputs the page its device's deactivation ends:
      // the page is output once, not again empty.
      {"endpage", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 200 100\n%%EndComments\n%%BeginProlog\n/b save def\n"
                  "%%EndProlog\n<< /EndPage { pop pop true } >> setpagedevice\n"
                  "0 0 1 setrgbcolor 10 10 180 80 rectfill\nb restore\n%%EOF\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_FALSE(r.job.empty());
    std::string info = Convert(r.name, r.job);
    EXPECT_EQ(PdfInfoField(info, "Pages"), "1") << info;
    EXPECT_EQ(MediaBox(info), "0.00     0.00   200.00   100.00");
    Gray g = Render(Pdf(r.name));
    ASSERT_EQ(g.width, 200);
    ASSERT_EQ(g.height, 100);
    EXPECT_LT(Darkest(g, 12, 12, 188, 88), 128) << "the rectangle";
    EXPECT_LT(g.At(100, 50), 128);
    EXPECT_EQ(Darkest(g, 0, 0, 200, 8), 255) << "white above it";
    EXPECT_EQ(Darkest(g, 0, 92, 200, 100), 255) << "and below";
  }
  // A job that is not an EPS keeps the rule: the page went with its device.
  std::string out;
  EXPECT_EQ(RunJobToPDF(temp.path, "plain",
                        "%!PS-Adobe-3.0\n%%EndComments\n/b save def << /PageSize [200 100] >> setpagedevice\n"
                        "0 0 10 10 rectfill b restore\n%%EOF\n",
                        &out),
            3)
      << out;
  EXPECT_NE(out.find("Empty job"), std::string::npos) << out;
}

// An EPS whose prolog never ends has its bounding box applied to the page
// it marks, sized and centred as at a prolog's end: the box 10 20 110 70
// gives a page of 100 by 72 whose MediaBox starts at (10, 9), the drawing
// where it is in the file. A crop box is kept inside that MediaBox.
TEST_F(DSCClient, EPSWithoutEndPrologGetsItsBoxAsThePage) {
  const struct {
    const char* name;
    std::string job;
    const char* crop;
  } rows[] = {
      // The line 10 20 to 110 70, then showpage.
      {"fixture", Fixture("eps-no-endprolog.eps"), "10.00     9.00   110.00    81.00"},
      // No showpage and a %%EOF, after which the parser is gone.
      {"eof", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 10 20 110 70\n10 20 moveto 110 70 lineto stroke\n%%EOF\n",
       "10.00     9.00   110.00    81.00"},
      // A prolog begun and never ended.
      {"begun", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 10 20 110 70\n%%EndComments\n%%BeginProlog\n"
                "/L { moveto lineto stroke } def\n110 70 10 20 L\nshowpage\n",
       "10.00     9.00   110.00    81.00"},
      // A crop box reaching beyond the page on three sides.
      {"crop", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 10 20 110 70\n[ /CropBox [0 0 95 200] /PAGE pdfmark\n"
               "10 20 moveto 110 70 lineto stroke showpage\n",
       "10.00     9.00    95.00    81.00"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_FALSE(r.job.empty());
    std::string info = Convert(r.name, r.job);
    EXPECT_EQ(PdfInfoField(info, "Pages"), "1") << info;
    EXPECT_EQ(MediaBox(info), "10.00     9.00   110.00    81.00");
    EXPECT_EQ(PdfInfoField(info, "CropBox"), r.crop);
    if (std::string(r.name) == "crop") continue;
    EXPECT_EQ(PdfInfoField(info, "Page size"), "100 x 72 pts");
    Gray g = Render(Pdf(r.name));
    ASSERT_EQ(g.width, 100);
    ASSERT_EQ(g.height, 72);
    // At page x 50 (x 60 in the file) the line is at y 45, page y 36: row 36.
    EXPECT_LT(Darkest(g, 49, 34, 51, 39), 128) << "the line's middle";
    EXPECT_LT(Darkest(g, 1, 58, 4, 64), 128) << "its start, near the lower left";
    EXPECT_LT(Darkest(g, 96, 8, 99, 14), 128) << "its end, near the upper right";
    EXPECT_EQ(Darkest(g, 0, 0, 30, 20), 255) << "nothing at the upper left";
  }
  // Every page of the job has the box.
  Convert("two", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 10 20 110 70\n"
                 "10 20 moveto 110 70 lineto stroke showpage\n0 0 moveto 50 50 lineto stroke showpage\n");
  std::string pages;
  RunCapture("pdfinfo -f 1 -l 2 -box " + Pdf("two"), &pages);
  EXPECT_NE(pages.find("Page    1 MediaBox:     10.00     9.00   110.00    81.00"), std::string::npos) << pages;
  EXPECT_NE(pages.find("Page    2 MediaBox:     10.00     9.00   110.00    81.00"), std::string::npos) << pages;
}

TEST_F(DSCClient, GnuplotEPSGetsItsBoxAsThePage) {
  std::string job = Corpus("gnuplot-sin.eps");
  ASSERT_FALSE(job.empty()) << "tests/corpus/ps has no such file";
  std::string info = Convert("gnuplot", job);
  EXPECT_EQ(PdfInfoField(info, "Pages"), "1");
  EXPECT_EQ(MediaBox(info), "0.00     0.00   360.00   252.00");
  // The drawing fills the box: ink near each edge, none cut off at the corners.
  Gray g = Render(Pdf("gnuplot"));
  ASSERT_EQ(g.width, 360);
  int32_t minX = g.width, maxX = -1, minY = g.height, maxY = -1;
  for (int32_t y = 0; y < g.height; ++y)
    for (int32_t x = 0; x < g.width; ++x)
      if (g.At(x, y) < 160) {
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
      }
  EXPECT_GT(minX, 0);
  EXPECT_LT(minX, 60);
  EXPECT_GT(maxX, 300);
  EXPECT_LT(maxX, 359);
  EXPECT_GT(minY, 0);
  EXPECT_LT(minY, 40);
  EXPECT_GT(maxY, 200);
  EXPECT_LT(maxY, 251);
}

TEST_F(DSCClient, HeaderTextsBecomeDocumentInformation) {
  std::string job = Corpus("enscript-gpl.ps");
  ASSERT_FALSE(job.empty()) << "tests/corpus/ps has no such file";
  std::string info = Convert("enscript", job);
  EXPECT_EQ(PdfInfoField(info, "Title"), "Enscript Output");
  EXPECT_EQ(PdfInfoField(info, "Creator"), "GNU Enscript 1.6.5.90");
  std::string own = Convert("own", "%!PS-Adobe-3.0\n%%Title: (Mine \\050x\\051)\n%%For: Somebody\n%%Title: Second\n"
                                   "%%EndComments\n%%Page: 1 1\n0 0 10 10 rectfill showpage\n%%EOF\n");
  EXPECT_EQ(PdfInfoField(own, "Title"), "Mine (x)");
  EXPECT_EQ(PdfInfoField(own, "Author"), "Somebody");
}

// Every first line the keyword table knows, the published ones among them:
// the job's page is written whatever the line, and the header's Title
// reaches Info only where the line starts a document or resource the
// parser follows.
// A query job, an unknown kind or "%!" alone stop the parser, never the job.
TEST_F(DSCClient, EveryKnownFirstLineStillGivesThePage) {
  if (!HaveProgram("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  struct Row {
    const char* first;
    bool title;
  } rows[] = {
      {"%!PS-Adobe-3.0", true},           {"%!PS-Tessaly-3.0", true},
      {"%!PS-Adobe-2.0", true},           {"%!PS-Tessaly-2.0", true},
      {"%!PS-Adobe-3.0 EPSF-3.0", true},  {"%!PS-Adobe-3.0 EPSF-1.2", true},
      {"%!PS-Adobe-2.0 EPSF-2.0", true},  {"%!PS-Adobe-3.0 ExitServer", true},
      {"%!PS-Adobe-3.0 Query", false},    {"%!PS-Tessaly-3.0 Query", false},
      {"%!PS-Adobe-2.0 Query", false},    {"%!PS-Adobe-3.0 Resource-ProcSet", true},
      {"%!PS-Adobe-3.0 ResourceFont", true}, {"%!PS-AdobeFont-1.0: Face 001", true},
      {"%!FontType1-1.0: Face", true},    {"%!", false},
      {"%!PS-Adobe-3.0 Bogus", false},
  };
  int n = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.first);
    std::string name = "first" + std::to_string(n++);
    std::string info = Convert(name, std::string(r.first) +
                                         "\n%%Title: Head Title\n%%EndComments\n/Helvetica findfont 20 scalefont "
                                         "setfont 72 500 moveto (Query page) show showpage\n%%EOF\n");
    EXPECT_EQ(PdfInfoField(info, "Pages"), "1");
    EXPECT_EQ(PdfInfoField(info, "Title"), r.title ? "Head Title" : "");
    std::string text;
    EXPECT_EQ(RunCapture("pdftotext " + Pdf(name) + " -", &text), 0);
    EXPECT_NE(text.find("Query page"), std::string::npos) << text;
  }
}

TEST_F(DSCClient, ViewingOrientationRotatesThePage) {
  struct Row {
    const char* matrix;
    const char* rot;
    const char* written;  // the page's Rotate as the file holds it
  } rows[] = {{"1 0 0 1", "0", "None"},
              {"0 1 -1 0", "90", "90"},
              {"0 -1 1 0", "270", "270"},
              {"-1 0 0 -1", "180", "180"}};
  // Readers turn a negative Rotate into its positive angle; the file itself
  // holds only 0, 90, 180 or 270.
  std::string script = temp.path + "/rotate.py";
  std::ofstream(script) << "import json, sys\n"
                           "o = json.load(sys.stdin)['qpdf'][1]\n"
                           "page = [v['value'] for v in o.values() if v.get('value', {}).get('/Type') == '/Page'][0]\n"
                           "print(page.get('/Rotate'))\n";
  for (const Row& r : rows) {
    SCOPED_TRACE(r.matrix);
    std::string info = Convert("rot", std::string("%!PS-Adobe-3.0\n%%EndComments\n%%Page: 1 1\n%%ViewingOrientation: ") +
                                          r.matrix + "\n0 0 10 10 rectfill showpage\n%%EOF\n");
    EXPECT_EQ(PdfInfoField(info, "Page rot"), r.rot);
    std::string written;
    ASSERT_EQ(RunCapture("qpdf --json " + Pdf("rot") + " | " + PythonCommand() + " " + script, &written), 0) << written;
    EXPECT_EQ(written, std::string(r.written) + "\n");
  }
}

// The font's resource file that findfont runs is a DSC file of its own
// (%%Title: Times-Roman), and so is a file the job runs, whose %%EOF would
// end the job's structure: their comments neither name the job nor end its
// structure, so the page's orientation before them still counts when the
// page's first mark comes after them. A later job that finds the font
// loaded reads the same.
TEST_F(DSCClient, FilesTheJobRunsAreNotPartOfItsStructure) {
  const std::string part = temp.path + "/part.ps";
  std::ofstream(part) << "%!PS-Adobe-3.0\n%%Title: Part\n%%EndComments\n%%EOF\n";
  std::string info = Convert("runs", "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
                                     "%%ViewingOrientation: 0 1 -1 0\n/Times-Roman findfont 12 scalefont setfont\n(" +
                                         part + ") run\n72 72 moveto (sideways) show\nshowpage\n%%EOF\n");
  EXPECT_EQ(PdfInfoField(info, "Title"), "") << info;
  EXPECT_EQ(PdfInfoField(info, "Page rot"), "90") << info;
  // The job's own input read through a filter is the job's still.
  std::string filtered = Convert("filtered", "%!PS-Adobe-3.0\n%%EndComments\n%%BeginProlog\n"
                                             "currentfile 0 (%EndOfPart) /SubFileDecode filter cvx exec\n"
                                             "%%EndProlog\n%%Page: 1 1\n%%ViewingOrientation: 0 1 -1 0\n"
                                             "0 0 10 10 rectfill\n%EndOfPart\nshowpage\n%%EOF\n");
  EXPECT_EQ(PdfInfoField(filtered, "Page rot"), "90") << filtered;
}

TEST_F(DSCClient, PlateColorReachesThePage) {
  Convert("plate", "%!PS-Adobe-3.0\n%%EndComments\n%%Page: 1 1\n%%PlateColor: Magenta\n0 0 10 10 rectfill showpage\n"
                   "%%EOF\n");
  std::string pdf = UncompressedPDF(Pdf("plate"));
  EXPECT_NE(pdf.find("/PlateColor (Magenta)"), std::string::npos);
}

TEST_F(DSCClient, OPI13BlockBecomesAFormWithItsOPIDictionary) {
  Convert("opi", "%!PS-Adobe-3.0\n%%EndComments\n%%Page: 1 1\n100 100 translate\n"
                 "%ALDImageFileName: (hi.tif)\n%ALDImageDimensions: 640 480\n"
                 "%ALDImagePosition: 0 0 0 50 50 50 50 0\n%%BeginObject: image\n0 0 50 50 rectfill\n%%EndObject\n"
                 "showpage\n%%EOF\n");
  // qpdf's view: the page's form XObject holds an OPI 1.3 dictionary.
  std::string script = temp.path + "/opi.py";
  std::ofstream(script) << "import json, sys\n"
                           "o = json.load(sys.stdin)['qpdf'][1]\n"
                           "get = lambda r: o['obj:' + r]\n"
                           "page = [v['value'] for v in o.values() if v.get('value', {}).get('/Type') == '/Page'][0]\n"
                           "res = page['/Resources']\n"
                           "res = get(res)['value'] if isinstance(res, str) else res\n"
                           "for name, ref in res['/XObject'].items():\n"
                           "    d = get(ref)['stream']['dict']\n"
                           "    opi = get(d['/OPI'])['value']['/1.3']\n"
                           "    print(name, d['/Subtype'], opi['/Type'], opi['/Version'], opi['/F'], opi['/Size'])\n";
  std::string json;
  ASSERT_EQ(RunCapture("qpdf --json " + Pdf("opi") + " | " + PythonCommand() + " " + script, &json), 0) << json;
  EXPECT_EQ(json, "/Fm1 /Form /OPI 1.3 u:hi.tif [640, 480]\n");
  std::string pdf = UncompressedPDF(Pdf("opi"));
  EXPECT_NE(pdf.find("/Subtype /Form"), std::string::npos);
  EXPECT_NE(pdf.find("(hi.tif)"), std::string::npos);
  std::string packed;
  for (char c : pdf)
    if (!std::isspace(static_cast<unsigned char>(c))) packed.push_back(c);
  EXPECT_NE(packed.find("/BBox[005050]"), std::string::npos);
  EXPECT_NE(packed.find("/Position[0005050505" "00]"), std::string::npos);
  // the proxy sits where it was drawn
  Gray g = Render(Pdf("opi"));
  ASSERT_EQ(g.height, 792);
  EXPECT_EQ(g.At(125, 792 - 125), 0);
  EXPECT_EQ(g.At(90, 792 - 125), 255);
  EXPECT_EQ(g.At(125, 792 - 160), 255);
}

// An OPI 2.0 block around an OPI 1.3 block gives one proxy form, whose OPI
// dictionary holds both versions' fields; a 2.0 block alone gives none, its
// drawing stays on the page.
TEST_F(DSCClient, OPI20BlocksMakeProxiesOnlyThroughTheir13Block) {
  Convert("opi20", "%!PS-Adobe-3.0\n%%EndComments\n%%Page: 1 1\n"
                   "%%BeginOPI: 2.0\n%%ImageFileName: (big.tif)\n%%MainImage: (main.tif)\n"
                   "%%TIFFASCIITag: 270 (A picture) (second)\n%%TIFFASCIITag: 315 (Somebody)\n"
                   "%%ImageDimensions: 2400 1800\n%%ImageCropRect: 10 20 2390 1780\n%%ImageOverprint: true\n"
                   "%%ImageInks: monochrome 2 (Black) 0.5 (PANTONE 123) 0.25\n%%ImageFileName: (later.tif)\n"
                   "%%BeginIncludedImage\n%%IncludedImageDimensions: 240 180\n%%IncludedImageQuality: 2\n"
                   "%ALDImageFileName: (small.tif)\n%ALDImagePosition: 0 0 0 50 50 50 50 0\n%%BeginObject: image\n"
                   "0 0 50 50 rectfill\n%%EndObject\n%%EndIncludedImage\n%%EndOPI\n"
                   "%%BeginOPI: 2.0\n%%ImageFileName: (alone.tif)\n%%BeginIncludedImage\n100 100 20 20 rectfill\n"
                   "%%EndIncludedImage\n%%EndOPI\n"
                   "%%BeginOPI: 2.0\n%%ImageFileName: (plain.tif)\n%%ImageInks: full_color\n%%BeginIncludedImage\n"
                   "%ALDImageFileName: (p.tif)\n%%BeginObject: image\n200 200 5 5 rectfill\n%%EndObject\n"
                   "%%EndIncludedImage\n%%EndOPI\n"
                   "%ALDImageFileName: (only13.tif)\n%%BeginObject: image\n300 300 5 5 rectfill\n%%EndObject\n"
                   "showpage\n%%EOF\n");
  std::string pdf = UncompressedPDF(Pdf("opi20"));
  EXPECT_EQ(CountOf(pdf, "/Subtype /Form"), 3);
  EXPECT_NE(pdf.find("(small.tif)"), std::string::npos);
  // qpdf's view of each form's OPI dictionary, by version.
  std::string script = temp.path + "/opi20.py";
  std::ofstream(script) << "import json, sys\n"
                           "o = json.load(sys.stdin)['qpdf'][1]\n"
                           "get = lambda r: o['obj:' + r]\n"
                           "page = [v['value'] for v in o.values() if v.get('value', {}).get('/Type') == '/Page'][0]\n"
                           "res = page['/Resources']\n"
                           "res = get(res)['value'] if isinstance(res, str) else res\n"
                           "for name in sorted(res['/XObject']):\n"
                           "    opi = get(get(res['/XObject'][name])['stream']['dict']['/OPI'])['value']\n"
                           "    for v in sorted(opi):\n"
                           "        print(name, v, sorted((k, opi[v][k]) for k in opi[v]))\n";
  std::string json;
  ASSERT_EQ(RunCapture("qpdf --json " + Pdf("opi20") + " | " + PythonCommand() + " " + script, &json), 0) << json;
  EXPECT_EQ(json,
            "/Fm1 /1.3 [('/F', 'u:small.tif'), ('/Position', [0, 0, 0, 50, 50, 50, 50, 0]), ('/Type', '/OPI'), "
            "('/Version', 1.3)]\n"
            "/Fm1 /2.0 [('/CropRect', [10, 20, 2390, 1780]), ('/F', 'u:big.tif'), "
            "('/IncludedImageDimensions', [240, 180]), ('/IncludedImageQuality', 2), "
            "('/Inks', ['/monochrome', 'u:Black', 0.5, 'u:PANTONE 123', 0.25]), ('/MainImage', 'u:main.tif'), "
            "('/Overprint', True), ('/Size', [2400, 1800]), "
            "('/Tags', [315, 'u:Somebody', 270, 'u:A picture', 270, 'u:second']), ('/Type', '/OPI'), "
            "('/Version', 2)]\n"
            "/Fm2 /1.3 [('/F', 'u:p.tif'), ('/Type', '/OPI'), ('/Version', 1.3)]\n"
            "/Fm2 /2.0 [('/F', 'u:plain.tif'), ('/Inks', '/full_color'), ('/Type', '/OPI'), ('/Version', 2)]\n"
            "/Fm3 /1.3 [('/F', 'u:only13.tif'), ('/Type', '/OPI'), ('/Version', 1.3)]\n");
  Gray g = Render(Pdf("opi20"));
  ASSERT_EQ(g.height, 792);
  EXPECT_EQ(g.At(25, 792 - 25), 0);
  EXPECT_EQ(g.At(110, 792 - 110), 0);
  EXPECT_EQ(g.At(75, 792 - 75), 255);
}

// A page output inside an OPI block ends the proxy on that page: the page
// keeps its own marks and the proxy, and the next page is drawn as usual.
TEST_F(DSCClient, PageOutputInsideAnOPIBlockEndsTheProxy) {
  std::string info = Convert("opipage", "%!PS-Adobe-3.0\n%%EndComments\n%%Page: 1 1\n100 100 50 50 rectfill\n"
                                        "%ALDImageFileName: (x.tif)\n%ALDImagePosition: 0 0 0 50 50 50 50 0\n"
                                        "%%BeginObject: image\n0 0 50 50 rectfill\n"
                                        "showpage\n%%EndObject\n%%Page: 2 2\n200 200 50 50 rectfill\nshowpage\n%%EOF\n");
  EXPECT_EQ(PdfInfoField(info, "Pages"), "2");
  std::string pdf = UncompressedPDF(Pdf("opipage"));
  EXPECT_EQ(CountOf(pdf, "/Type /OPI"), 1);
  std::string out;
  ASSERT_EQ(RunCapture("pdftoppm -r 72 -gray " + Pdf("opipage") + " " + Pdf("opipage") + "-p", &out), 0) << out;
  for (int32_t page = 1; page <= 2; ++page) {
    Gray g;
    std::string data = ReadFile(Pdf("opipage") + "-p-" + std::to_string(page) + ".pgm");
    std::istringstream in(data);
    std::string magic;
    int32_t maxval;
    in >> magic >> g.width >> g.height >> maxval;
    in.get();
    g.pixels = data.substr(static_cast<size_t>(in.tellg()));
    ASSERT_EQ(g.height, 792);
    int32_t inkAt25 = page == 1 ? 0 : 255, inkAt125 = page == 1 ? 0 : 255, inkAt225 = page == 1 ? 255 : 0;
    EXPECT_EQ(g.At(25, 792 - 25), inkAt25) << page;
    EXPECT_EQ(g.At(125, 792 - 125), inkAt125) << page;
    EXPECT_EQ(g.At(225, 792 - 225), inkAt225) << page;
  }
}

// erasepage inside an OPI block erases the proxy with the page; the job
// goes on and draws what follows.
TEST_F(DSCClient, ErasePageInsideAnOPIBlockErasesThePage) {
  Convert("opierase", "%!PS-Adobe-3.0\n%%EndComments\n%%Page: 1 1\n100 100 50 50 rectfill\n"
                      "%ALDImageFileName: (x.tif)\n%ALDImagePosition: 0 0 0 50 50 50 50 0\n%%BeginObject: image\n"
                      "0 0 50 50 rectfill\nerasepage\n%%EndObject\n200 200 50 50 rectfill\nshowpage\n%%EOF\n");
  Gray g = Render(Pdf("opierase"));
  ASSERT_EQ(g.height, 792);
  EXPECT_EQ(g.At(25, 792 - 25), 255);
  EXPECT_EQ(g.At(125, 792 - 125), 255);
  EXPECT_EQ(g.At(225, 792 - 225), 0);
}

// A parse stopped inside an OPI block loses none of the page's marks.
TEST_F(DSCClient, StoppedOPIBlockKeepsThePageMarks) {
  Convert("stop", "%!PS-Adobe-3.0\n%%EndComments\n%%Page: 1 1\n%ALDImageFileName: (a.tif)\n0 0 moveto\n"
                  "%%BeginObject: image\n0 0 50 50 rectfill\n%%EndObject\n100 100 50 50 rectfill\nshowpage\n%%EOF\n");
  Gray g = Render(Pdf("stop"));
  ASSERT_EQ(g.height, 792);
  EXPECT_EQ(g.At(25, 792 - 25), 0);
  EXPECT_EQ(g.At(125, 792 - 125), 0);
  EXPECT_EQ(g.At(75, 792 - 75), 255);
}

TEST_F(DSCClient, OPI13BlockWithoutPositionGivesAnEmptyBox) {
  Convert("nopos", "%!PS-Adobe-3.0\n%%EndComments\n%%Page: 1 1\n%ALDImageFileName: b.tif\n%ALDImageID: 7\n"
                   "%%BeginObject: image\n0 0 50 50 rectfill\n%%EndObject\nshowpage\n%%EOF\n");
  std::string packed;
  for (char c : UncompressedPDF(Pdf("nopos")))
    if (!std::isspace(static_cast<unsigned char>(c))) packed.push_back(c);
  EXPECT_NE(packed.find("/BBox[0000]"), std::string::npos);
  EXPECT_NE(packed.find("/F(b.tif)"), std::string::npos);
  EXPECT_NE(packed.find("/ID(7)"), std::string::npos);
}

// Landscape pages turn with their text: a page of text set upwards gets a
// quarter turn, the same page marked Portrait none.
TEST_F(DSCClient, LandscapePageOrientationTurnsThePageWithItsText) {
  const char* text = "/Courier findfont 12 scalefont setfont 300 100 moveto 90 rotate (Hello rotated world) show showpage\n";
  std::string job = std::string("%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n%%Page: 1 1\n%%PageOrientation: Landscape\n") +
                    text + "%%Page: 2 2\n%%PageOrientation: Portrait\n" + text + "%%EOF\n";
  Convert("landscape", job);
  std::string info;
  RunCapture("pdfinfo -f 1 -l 2 " + Pdf("landscape"), &info);
  EXPECT_EQ(PdfInfoField(info, "Page    1 rot"), "90") << info;
  EXPECT_EQ(PdfInfoField(info, "Page    2 rot"), "0") << info;
  // The document's orientation counts for pages without their own.
  Convert("document", std::string("%!PS-Adobe-3.0\n%%Orientation: Landscape\n%%EndComments\n%%Page: 1 1\n") + text +
                          "%%EOF\n");
  RunCapture("pdfinfo " + Pdf("document"), &info);
  EXPECT_EQ(PdfInfoField(info, "Page rot"), "90") << info;
}

// Only an EPS job that ends normally gets the page it never output.
TEST_F(DSCClient, PageLeftOnlyByAnEPSJobIsOutputAtItsEnd) {
  const std::string eps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n%%EndComments\n%%EndProlog\n";
  struct Row {
    const char* name;
    std::string job;
    int32_t status;
    const char* pages;
  } rows[] = {
      {"noeof", eps + "0 0 50 50 rectfill\n", 0, "1"},
      {"saved", eps + "save 0 0 50 50 rectfill restore\n%%EOF\n", 0, "1"},
      {"shown", eps + "0 0 50 50 rectfill showpage\n%%Trailer\n%%EOF\n", 0, "1"},
      {"error", eps + "0 0 50 50 rectfill nosuchoperator\n%%EOF\n", 1, ""},
      {"plain", "%!PS-Adobe-3.0\n%%EndComments\n0 0 50 50 rectfill\n%%EOF\n", 3, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string out;
    EXPECT_EQ(RunJobToPDF(temp.path, r.name, r.job, &out), r.status) << out;
    std::string info;
    RunCapture("pdfinfo " + Pdf(r.name) + " 2>/dev/null", &info);
    EXPECT_EQ(PdfInfoField(info, "Pages"), r.pages);
  }
  Gray g = Render(Pdf("noeof"));
  ASSERT_EQ(g.width, 100);
  EXPECT_EQ(g.At(25, 75), 0);
  EXPECT_EQ(g.At(75, 25), 255);
}

// What a viewer printed, without mutool's line about its build and its page lines.
std::string Complaints(const std::string& out) {
  std::string kept;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line != "warning: ICC support is not available" && line.compare(0, 5, "page ") != 0)
      kept += line + "\n";
  return kept;
}

// The least of pnmpsnr's figures ("inf" when equal); -1 when it gave none.
double LeastPSNR(const std::string& a, const std::string& b, std::string* report) {
  if (RunCapture("pnmpsnr -machine " + a + " " + b, report) != 0) return -1;
  std::istringstream in(*report);
  double least = 1e9;
  bool any = false;
  for (std::string word; in >> word;) {
    any = true;
    if (word != "inf") least = std::min(least, std::strtod(word.c_str(), nullptr));
  }
  return any ? least : -1;
}

// A job's memory bound; the address sanitizer's shadow memory and
// quarantine come on top of it in the sanitizer build.
#if defined(__SANITIZE_ADDRESS__)
constexpr int64_t kPeakBoundKB = 800 * 1024;  // its quarantine alone may hold 256 MB
constexpr int64_t kKillBoundBytes = int64_t{1} << 30;
#else
constexpr int64_t kPeakBoundKB = 100 * 1024;
constexpr int64_t kKillBoundBytes = int64_t{256} << 20;  // a run past this is ended at once
#endif

// How a psrun --pdf run in a child process went.
struct ChildRun {
  bool ended = false;  // by itself or by the signal, before the deadline and the memory limit
  int status = 0;      // as wait4 gives it
  double seconds = 0;
  int64_t peakKB = 0;  // the child's largest resident set
};

// Converts the job file to the PDF with psrun --pdf, or with quorvapr -o
// when asked, with a home, XDG folders and TMPDIR of its own below the
// folder; sends SIGTERM after termAfter seconds when that is not negative;
// kills the child when it is still running at the deadline or holds more
// than 256 MB (a runaway job would otherwise take the machine's memory).
ChildRun RunConverter(const TempFolder& temp, const std::string& job, const std::string& pdf, double termAfter,
                      double deadline, bool quorvapr = false) {
  const std::string home = temp.At("home"), tmp = temp.At("tmp");
  for (const std::string& d : {home, tmp}) ::mkdir(d.c_str(), 0700);
  std::vector<std::string> args = {BuildDir() + "/bin/psrun", "--pdf", pdf, job};
  if (quorvapr) args = {BuildDir() + "/bin/quorvapr", "-o", pdf, job};
  std::vector<std::string> env = {"HOME=" + home, "TMPDIR=" + tmp, "XDG_CONFIG_HOME=" + home + "/config",
                                  "XDG_DATA_HOME=" + home + "/data", "XDG_STATE_HOME=" + home + "/state",
                                  "XDG_CACHE_HOME=" + home + "/cache", "XDG_RUNTIME_DIR=" + home + "/run",
                                  "SOURCE_DATE_EPOCH=1000000000", "PATH=/usr/bin:/bin"};
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  ChildRun run;
  if (pid < 0) return run;
  bool termSent = false;
  for (;;) {
    struct rusage usage {};
    int status = 0;
    pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (done == pid) {
      run.ended = true;
      run.status = status;
      run.peakKB = usage.ru_maxrss;
      return run;
    }
    if (!termSent && termAfter >= 0 && run.seconds >= termAfter) {
      ::kill(pid, SIGTERM);
      termSent = true;
    }
    int64_t size = 0, resident = 0;
    std::ifstream(("/proc/" + std::to_string(pid) + "/statm").c_str()) >> size >> resident;
    if (run.seconds > deadline || resident * ::sysconf(_SC_PAGESIZE) > kKillBoundBytes) {
      ::kill(pid, SIGKILL);
      ::wait4(pid, &status, 0, &usage);
      run.status = status;
      run.peakKB = usage.ru_maxrss;
      return run;
    }
    ::usleep(2000);
  }
}

std::vector<std::string> ReproducerFiles() {
  std::vector<std::string> files;
  for (const char* name : {"hang-dsc-media-ctrl.ps", "hang-dsc-media-vt.ps", "hang-dsc-fonts-ctrl.ps",
                           "hang-dsc-procsets-ctrl.ps", "hang-dsc-font-highbyte.ps", "hang-dsc-procset-highbyte.ps"})
    files.push_back(SourceDir() + "/pdfout/docstruct/testdata/" + name);
  return files;
}

// The print files whose header once kept the job running for ever (and, for
// the media list, taking memory): each ends by itself with its page as a PDF
// that qpdf accepts, in far less memory than 100 MB. The time bound is only
// there to tell a hang.
TEST_F(DSCClient, HostileHeadersEndWithTheirPage) {
  std::vector<std::string> files = ReproducerFiles();
  // Also a header text with such bytes, which goes on into the Info dictionary.
  temp.Write("texts.ps", std::string("%!PS-Adobe-3.0\n%%Title: A\x01" "B\xff" "C\x1b" "D\n%%Creator: (x\x80y)\n"
                                     "%%For: z\tw\n%%EndComments\nshowpage\n"));
  files.push_back(temp.At("texts.ps"));
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    ASSERT_NE(ReadFile(file), "");
    const std::string pdf = file.substr(file.rfind('/')) + ".pdf";
    ChildRun run = RunConverter(temp, file, temp.path + pdf, -1, 20);
    ASSERT_TRUE(run.ended) << "still running after " << run.seconds << " s, " << run.peakKB << " KB";
    ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_LT(run.peakKB, kPeakBoundKB);
    std::string info, check;
    EXPECT_EQ(RunCapture("qpdf --check " + temp.path + pdf, &check), 0) << check;
    EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;
    RunCapture("pdfinfo " + temp.path + pdf, &info);
    EXPECT_EQ(PdfInfoField(info, "Pages"), "1") << info;
  }
}

// SIGTERM at any moment of such a job ends it: the signal's end (quorvapr's
// status 143), or the job's own when it came first, with its PDF.
TEST_F(DSCClient, HostileHeadersEndUnderSIGTERM) {
  for (bool quorvapr : {false, true}) {
    for (const std::string& file : ReproducerFiles()) {
      for (double after : {0.0, 0.005, 0.02, 0.5}) {
        SCOPED_TRACE(std::string(quorvapr ? "quorvapr " : "psrun ") + file + ", SIGTERM after " +
                     std::to_string(after) + " s");
        const std::string pdf = temp.path + file.substr(file.rfind('/')) + ".pdf";
        std::remove(pdf.c_str());
        ChildRun run = RunConverter(temp, file, pdf, after, after + 10, quorvapr);
        ASSERT_TRUE(run.ended) << "still running after " << run.seconds << " s, " << run.peakKB << " KB";
        EXPECT_LT(run.peakKB, kPeakBoundKB);
        if (WIFSIGNALED(run.status)) {
          EXPECT_EQ(WTERMSIG(run.status), SIGTERM);
          continue;
        }
        ASSERT_TRUE(WIFEXITED(run.status));
        const int code = WEXITSTATUS(run.status);
        if (code == 143) continue;
        EXPECT_EQ(code, 0);
        std::string check;
        EXPECT_EQ(RunCapture("qpdf --check " + pdf, &check), 0) << check;
      }
    }
  }
}

// Every print file of the corpus converts; qpdf finds nothing; poppler's
// tools and mutool read every page without a word; the two renderings of
// each page agree, and the first page matches the rendering checked by eye.
TEST_F(DSCClient, CorpusFilesConvertAndOpenInEveryViewer) {
  for (const char* tool : {"pdftotext", "pdffonts", "pdfimages", "mutool", "pnmpsnr", "pamscale"})
    if (!HaveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
  // The stated agreement of the two viewers; pages are drawn at 144 dpi and
  // compared at 18 (the viewers' glyph rasterizers and substitute fonts
  // differ pixel by pixel); the golden at 12 dpi gray.
  constexpr double kViewersDB = 25.0;
  constexpr double kGoldenDB = 30.0;
  const char* files[] = {"cairo-libtasn1.ps",       "enscript-gpl.ps", "gnuplot-sin.eps",    "groff-man-ls.ps",
                         "groffdoc-color_boxes.ps", "im-mono-fax.eps", "im-plasma-eps2.eps", "pdftops-libtasn1.ps"};
  for (const char* file : files) {
    SCOPED_TRACE(file);
    std::string job = Corpus(file);
    ASSERT_FALSE(job.empty()) << "tests/corpus/ps has no " << file;
    std::string name = std::string(file).substr(0, std::string(file).find('.'));
    std::string info = Convert(name, job);
    std::string pdf = Pdf(name), out;
    int32_t pages = std::atoi(PdfInfoField(info, "Pages").c_str());
    ASSERT_GT(pages, 0) << info;
    EXPECT_EQ(RunCapture("qpdf --check " + pdf, &out), 0) << out;
    EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
    EXPECT_EQ(RunCapture("pdftotext " + pdf + " " + pdf + ".txt", &out), 0);
    EXPECT_EQ(Complaints(out), "");
    EXPECT_EQ(RunCapture("(pdffonts " + pdf + " > /dev/null)", &out), 0);
    EXPECT_EQ(Complaints(out), "");
    EXPECT_EQ(RunCapture("(pdfimages -list " + pdf + " > /dev/null)", &out), 0);
    EXPECT_EQ(Complaints(out), "");
    EXPECT_EQ(RunCapture("pdftoppm -r 144 " + pdf + " " + pdf + "-p", &out), 0);
    EXPECT_EQ(Complaints(out), "");
    EXPECT_EQ(RunCapture("mutool draw -r 144 -o " + pdf + "-m-%d.ppm " + pdf, &out), 0);
    EXPECT_EQ(Complaints(out), "");
    for (int32_t page = 1; page <= pages; ++page) {
      SCOPED_TRACE(page);
      // pdftoppm numbers its files with as many digits as the last page has.
      std::string number = std::to_string(page);
      number.insert(0, std::to_string(pages).size() - number.size(), '0');
      std::string poppler = pdf + "-p-" + number + ".ppm", mupdf = pdf + "-m-" + std::to_string(page) + ".ppm";
      ASSERT_EQ(RunCapture("(pamscale -reduce 8 " + poppler + " > " + poppler + ".r)", &out), 0) << out;
      ASSERT_EQ(RunCapture("(pamscale -reduce 8 " + mupdf + " > " + mupdf + ".r)", &out), 0) << out;
      EXPECT_GE(LeastPSNR(poppler + ".r", mupdf + ".r", &out), kViewersDB) << out;
    }
    std::string small = pdf + "-small.pgm";
    EXPECT_EQ(RunCapture("mutool draw -q -r 12 -c gray -o " + small + " " + pdf + " 1", &out), 0) << out;
    EXPECT_GE(LeastPSNR(SourceDir() + "/samples/pdf/golden/corpus-" + name + ".pgm", small, &out), kGoldenDB) << out;
  }
}

}  // namespace QUOR_UNITY_ID
}  // namespace
