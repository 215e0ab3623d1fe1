// Tests of the PDF output as DSC client: EPS page sizes, Info texts, page rotation and plate colour, OPI proxies, judged by outside tools.
#include "pdfout/docstruct/dscclient.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pdfout/testing/outputtest.h"
#include "tests/testsupport.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Corpus(const std::string& name) { return ReadFile(SourceDir() + "/../shared/corpus/ps/" + name); }

// The text stand-ins (without their first line) put after the header of a
// corpus file, so that its DSC header is still the job's first line.
std::string WithStandIns(const std::string& job) {
  std::string standIns = ReadFile(SourceDir() + "/tests/corpus-standins.ps");
  standIns = standIns.substr(standIns.find('\n') + 1);
  size_t at = job.find("%%EndComments");
  at = job.find('\n', at) + 1;
  return job.substr(0, at) + standIns + job.substr(at);
}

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
    if (job.empty()) GTEST_SKIP() << "no corpus file " << r.file;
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

TEST_F(DSCClient, GnuplotEPSGetsItsBoxAsThePage) {
  std::string job = Corpus("gnuplot-sin.eps");
  if (job.empty()) GTEST_SKIP() << "no corpus file";
  std::string info = Convert("gnuplot", WithStandIns(job));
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
  if (job.empty()) GTEST_SKIP() << "no corpus file";
  std::string info = Convert("enscript", WithStandIns(job));
  EXPECT_EQ(PdfInfoField(info, "Title"), "Enscript Output");
  EXPECT_EQ(PdfInfoField(info, "Creator"), "GNU Enscript 1.6.5.90");
  std::string own = Convert("own", "%!PS-Adobe-3.0\n%%Title: (Mine \\050x\\051)\n%%For: Somebody\n%%Title: Second\n"
                                   "%%EndComments\n%%Page: 1 1\n0 0 10 10 rectfill showpage\n%%EOF\n");
  EXPECT_EQ(PdfInfoField(own, "Title"), "Mine (x)");
  EXPECT_EQ(PdfInfoField(own, "Author"), "Somebody");
}

TEST_F(DSCClient, ViewingOrientationRotatesThePage) {
  struct Row {
    const char* matrix;
    const char* rot;
  } rows[] = {{"1 0 0 1", "0"}, {"0 1 -1 0", "90"}, {"0 -1 1 0", "270"}, {"-1 0 0 -1", "180"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.matrix);
    std::string info = Convert("rot", std::string("%!PS-Adobe-3.0\n%%EndComments\n%%Page: 1 1\n%%ViewingOrientation: ") +
                                          r.matrix + "\n0 0 10 10 rectfill showpage\n%%EOF\n");
    EXPECT_EQ(PdfInfoField(info, "Page rot"), r.rot);
  }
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
  std::string json;
  ASSERT_EQ(RunCapture("qpdf --json " + Pdf("opi"), &json), 0);
  EXPECT_NE(json.find("\"/OPI\""), std::string::npos) << json.substr(0, 4000);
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

}  // namespace
