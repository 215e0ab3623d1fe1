// Fonts and CMaps that jobs find through the shell's font folders and CID maps, as quorvapr runs them.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "converter/fontfixture.h"
#include "converter/fontfolders.h"
#include "converter/fontmaps.h"
#include "converter/proctest.h"
#include "converter/shell.h"

namespace {
namespace QUOR_UNITY_ID {

// These tests prepare a home folder with settings and fonts, run PostScript jobs through
// QuorvaprHome and judge them by the exit status, the text in err and the PDF files left behind.
// Fonts are URW ones under a new name, so a hit can only come from the folders set up here.
// StoreFontFolders has to come before the run, because the folder list reaches the converter
// through its settings file. Most checks search err with Has, since the jobs print what they found
// there.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Reads four bytes, lowest first: 34 12 00 00 in hex gives 0x1234. Each byte goes through uint8_t
// because a signed char of 0x80 or more would fill the upper bits. The caller makes sure that at +
// 4 bytes exist.
uint32_t LE32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

// A URW font under another name: its clear-text FontName and the first segment's length rewritten.
std::string RenamedURWFont(const std::string& file, const std::string& from, const std::string& to) {
  std::string pfb = URWPfb(file);
  // The first segment's header takes six bytes: the 0x80 marker, a type byte and the four-byte
  // length. An empty result tells the caller that the font could not be renamed.
  if (pfb.size() < 6 || static_cast<uint8_t>(pfb[0]) != 0x80) return "";
  uint32_t length = LE32(pfb, 2);
  std::string text = pfb.substr(6, length);
  std::string line = "/FontName /" + from + " def";
  size_t at = text.find(line);
  if (at == std::string::npos) return "";
  text.replace(at, line.size(), "/FontName /" + to + " def");
  std::string header = pfb.substr(0, 2);
  // The length is written lowest byte first, as LE32 reads it: 300 becomes 2C 01 00 00 in hex. It
  // must match the new text, or a reader would look for the next segment in the wrong place.
  for (int i = 0; i < 4; ++i) header.push_back(static_cast<char>((text.size() >> (8 * i)) & 0xFF));
  // The rest is taken from the end of the old segment, so the old length counts here. The later
  // segments keep their own headers.
  return header + text + pfb.substr(6 + length);
}

// quorvapr's settings in the home name these font folders.
void StoreFontFolders(const QuorvaprHome& home, const FontFolderList& folders) {
  // SaveFontFolderList writes to the settings file named in Paths(), which the whole test process
  // shares, so that path is swapped for this one call and then put back.
  std::string saved = Paths().settingsFile;
  Paths().settingsFile = home.config + "/quorinth/quorvapr.conf";
  SaveFontFolderList(folders);
  Paths().settingsFile = saved;
}

// The home is built from t.path, so t must stay declared before it.
struct FontJobs : ::testing::Test {
  TempFolder t;
  QuorvaprHome home{t.path + "/home"};
  void SetUp() override {
    std::string font = RenamedURWFont("NimbusSans-Bold.pfb", "NimbusSans-Bold", "QuorTestSans-Bold");
    ASSERT_FALSE(font.empty());
    t.Write("fonts/quor-test-face.pfb", font);
    // This font has the same name as the one in the first folder but another design, so a job's
    // output shows which folder won.
    t.Write("second/other-face.pfb",
            RenamedURWFont("NimbusRoman-Bold.pfb", "NimbusRoman-Bold", "QuorTestSans-Bold"));
    // This copy lies in no listed folder and serves the test of refused file access.
    t.Write("outside/loose.pfb", font);
    StoreFontFolders(home, {t.At("fonts"), t.At("second")});
  }
};

TEST_F(FontJobs, AFontOfTheFolderIsFoundEmbeddedAndListed) {
  // RenamedURWFont changes only the FontName line, so FullName still names the URW font that the
  // file was made from.
  t.Write("jobs/show.ps",
          "%!PS\n/QuorTestSans-Bold findfont dup /FontInfo get /FullName get print (\\n) print\n"
          "24 scalefont setfont 72 700 moveto (Quorinth) show showpage\n");
  // The second listing prints "pattern: " only when a name is reported for (QuorTest*), so that
  // text must stay out of the output.
  t.Write("jobs/list.ps",
          "%!PS\n(*) {print (\\n) print} 256 string /Font resourceforall\n"
          "(QuorTest*) {(pattern: ) print print (\\n) print} 256 string /Font resourceforall\n"
          "/Helvetica findfont 12 scalefont setfont 72 700 moveto (list) show showpage\n");
  // The listing first: a font loaded by a job stays known to later ones.
  QuorvaprRun r = home.Run({"-v", "jobs/list.ps", "jobs/show.ps"}, t.path);
  ASSERT_EQ(r.status, 0) << r.err;
  // The first folder's file: Nimbus Sans, not the second folder's Nimbus Roman.
  EXPECT_TRUE(Has(r.err, "Nimbus Sans Bold")) << r.err;
  EXPECT_FALSE(Has(r.err, "Nimbus Roman Bold")) << r.err;
  std::string fonts;
  // The font name is read from the finished PDF, which shows that the job's font reached the
  // output and was not replaced.
  ASSERT_EQ(RunTool("pdffonts '" + t.At("jobs/show.pdf") + "'", &fonts), 0);
  EXPECT_TRUE(Has(fonts, "QuorTestSans-Bold")) << fonts;
  // Embedded, as CFF at the default level.
  EXPECT_TRUE(std::regex_search(fonts, std::regex("QuorTestSans-Bold +Type 1C +Builtin +yes"))) << fonts;
  EXPECT_EQ(RunTool("qpdf --check '" + t.At("jobs/show.pdf") + "' >/dev/null 2>&1", nullptr), 0);
  // Listed once for "*"; the enumerator answers no other pattern.
  EXPECT_TRUE(Has(r.err, "QuorTestSans-Bold\n")) << r.err;
  EXPECT_FALSE(Has(r.err, "pattern: ")) << r.err;
}

TEST_F(FontJobs, FilesOutsideTheFoldersStayUnreadable) {
  // Both jobs draw the same page, so opening the font file is all that sets them apart.
  const std::string page = "/Helvetica findfont 12 scalefont setfont 72 700 moveto (x) show showpage\n";
  t.Write("jobs/inside.ps", "%!PS\n(" + t.At("second/other-face.pfb") + ") (r) file closefile\n" + page);
  t.Write("jobs/outside.ps", "%!PS\n(" + t.At("outside/loose.pfb") + ") (r) file closefile\n" + page);
  QuorvaprRun r = home.Run({"jobs/inside.ps", "jobs/outside.ps"}, t.path);
  // One failed job is enough for status 1, though the other job still gives its PDF.
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(t.Exists("jobs/inside.pdf"));
  EXPECT_FALSE(t.Exists("jobs/outside.pdf"));
  EXPECT_TRUE(Has(r.err, "invalidfileaccess")) << r.err;
}

// A default install finds poppler-data's CMaps, predefined CJK ones and
// Identity-H, by findresource, resourcestatus and resourceforall; the data
// file adds a CMap from elsewhere; a name nowhere is undefinedresource.
TEST(FontJobsCID, CMapsOfADefaultInstallAndOfTheDataFile) {
  if (!IsRegularFile("/usr/share/poppler/cMap/Adobe-Japan1/90ms-RKSJ-H")) GTEST_SKIP() << "poppler-data is missing";
  const std::string page = "/Helvetica findfont 12 scalefont setfont 72 700 moveto (cmap) show showpage\n";
  // The last part counts the listed names that contain Identity-V. The search operator leaves
  // three strings on a hit and one on a miss, hence the different pops; "listed 1" means that the
  // name came up exactly once.
  const std::string job =
      "%!PS\n/90ms-RKSJ-H /CMap findresource /CMapName get ==\n/Identity-H /CMap findresource /CMapName get ==\n"
      "/UniGB-UCS2-H /CMap resourcestatus { pop pop (status) = } if\n"
      "0 (*) { (Identity-V) search { pop pop pop 1 add } { pop } ifelse } 256 string /CMap resourceforall (listed ) "
      "print ==\n" +
      page;
  const struct {
    const char* what;
    bool dataFile;
    std::string job;
    int status;
    std::vector<std::string> expected;
  } cases[] = {
      {"default", false, job, 0, {"/90ms-RKSJ-H\n", "/Identity-H\n", "status\n", "listed 1\n"}},
      {"data file", true, "%!PS\n/Quor-Test-H /CMap findresource /CMapName get ==\n" + page, 0, {"/Quor-Test-H\n"}},
      {"nowhere", false, "%!PS\n/Quor-Test-H /CMap findresource\n" + page, 1, {"undefinedresource"}},
  };
  for (const auto& c : cases) {
    // Each case has a new folder and home, so the data file of the second row cannot supply
    // Quor-Test-H to the third.
    TempFolder t;
    QuorvaprHome home(t.path + "/home");
    // The listed folder is never created, so no CMap can come from it.
    StoreFontFolders(home, {t.At("nofonts")});
    if (c.dataFile) {
      t.Write("cmaps/test-cmap",
              "%!PS-Adobe-3.0 Resource-CMap\n%%Title: (Quor-Test-H Adobe Identity 0)\n"
              "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
              "/CIDSystemInfo 3 dict dup begin /Registry (Adobe) def /Ordering (Identity) def /Supplement 0 def end def\n"
              "/CMapName /Quor-Test-H def /CMapType 1 def\n"
              "1 begincodespacerange <00> <FF> endcodespacerange\n1 begincidrange <00> <FF> 0 endcidrange\n"
              "endcmap CMapName currentdict /CMap defineresource pop end end\n");
      // An entry has the form name>path, and the line starting with a semicolon is a comment.
      t.Write("home/config/quorinth/qtmdata.dat", "; a CMap of our own\nQuor-Test-H>" + t.At("cmaps/test-cmap") + "\n");
    }
    t.Write("job.ps", c.job);
    QuorvaprRun r = home.Run({"-v", "job.ps"}, t.path);
    EXPECT_EQ(r.status, c.status) << c.what << r.err;
    for (const auto& e : c.expected) EXPECT_TRUE(Has(r.err, e)) << c.what << ": " << e << "\n" << r.err;
  }
}

}  // namespace QUOR_UNITY_ID
}  // namespace
