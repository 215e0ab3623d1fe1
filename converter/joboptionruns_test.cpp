// quorvapr runs with job options from the settings and from --options, judged by pdfinfo, qpdf, pdfimages and pdffonts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "converter/proctest.h"
#include "tests/tempdir.h"
#include "tests/testsupport.h"

namespace {
namespace QUOR_UNITY_ID {

// The tests write PostScript and settings into a temporary folder, run quorvapr in a home of its
// own and judge the PDF with outside command-line tools. The helpers turn tool output into text,
// which the tests search for fixed parts or regular expressions. Settings, prologue and options
// files must be in place before Run. Each case or run of a loop gets a fresh home, so no stored
// level or option carries over from the one before.
std::string Corpus(const std::string& name) { return CorpusDir() + "/" + name; }

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Merges stderr into the answer and drops the exit status, so a failing tool shows up as a
// mismatch with its message in the printed text.
std::string Tool(const std::string& command) {
  std::string out;
  RunTool(command + " 2>&1", &out);
  return out;
}

// The first page's content stream dictionary.
std::string ContentDict(const std::string& pdf) {
  // Works in two steps: the page listing names the content stream's object, then that object is
  // shown. A listing with "content:" and "5 0 R" on the next line gives 5; only generation 0
  // matches. Without a match the listing itself is returned behind a marker, so that it appears in
  // the test's output.
  std::string pages = Tool("qpdf --show-pages '" + pdf + "'");
  std::smatch m;
  if (!std::regex_search(pages, m, std::regex("content:\\s*\\n\\s*(\\d+) 0 R"))) return "<no content> " + pages;
  return Tool("qpdf --show-object=" + m[1].str() + " '" + pdf + "'");
}

// pdfimages -list rows: type, enc, x-ppi and the image object's dictionary.
struct ImageRow {
  std::string enc, ppi, dict;
};
// Splits each row at white space and picks columns by position, counted from zero: 8 is the
// encoding, 10 the object number and 12 the horizontal resolution. The object number is then
// handed to qpdf for the dictionary.
std::vector<ImageRow> Images(const std::string& pdf) {
  std::istringstream in(Tool("pdfimages -list '" + pdf + "'"));
  std::vector<ImageRow> rows;
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    if (++n <= 2) continue;  // the header lines
    std::istringstream f(line);
    std::vector<std::string> c;
    for (std::string w; f >> w;) c.push_back(w);
    // Shorter rows are skipped, because the columns up to c[12] are read below.
    if (c.size() < 14) continue;
    // page num type width height color comp bpc enc interp object ID x-ppi y-ppi ...
    rows.push_back({c[8], c[12], Tool("qpdf --show-object=" + c[10] + " '" + pdf + "'")});
  }
  return rows;
}

// A font-name list value of the settings: each name in its 42-byte slot.
std::string FontList(const std::vector<std::string>& names) {
  // "/Times-Roman" has 12 characters and gets 30 bars; the 41 bars at the end are the empty end
  // entry, so this list has 83 characters. The length value beside it counts that entry too: one
  // name needs NeverIncludeLength=2. A name must not be longer than 42 characters, or the unsigned
  // subtraction wraps.
  std::string v;
  for (const auto& n : names) v += n + std::string(42 - n.size(), '|');
  return v + std::string(41, '|');
}

// A 300 x 300 colour image drawn one inch wide: 300 dpi.
std::string Image300() {
  std::string hex;
  // The colours form a chequer of 30 x 30 pixel blocks. Pixel 9030 lies in row 30, column 30, so
  // its index is (1 + 1) % 4 = 2, blue.
  for (int i = 0; i < 300 * 300; ++i) {
    const char* rgb[] = {"ff0000", "00ff00", "0000ff", "808080"};
    hex += rgb[((i / 300) / 30 + (i % 300) / 30) % 4];
    // A line holds 40 pixels, that is 240 hex digits; readhexstring skips the line ends.
    if (i % 40 == 39) hex += "\n";
  }
  // The row string holds 300 pixels of 3 bytes, 900 in all, and must change with the image's
  // width.
  return "%!PS\n/row 900 string def 72 72 translate 72 72 scale\n300 300 8 [300 0 0 -300 0 300]\n"
         "{ currentfile row readhexstring pop } false 3 colorimage\n" +
         hex + "\nshowpage\n";
}

// Sets no page size and no job options, so its output shows the defaults in force. Its first line
// is exactly five characters long, which sets.ps below relies on when it appends kDraw + 5.
const char kDraw[] = "%!PS\n/Helvetica findfont 24 scalefont setfont 72 700 moveto (Job options) show\n"
                     "newpath 72 72 moveto 300 300 lineto stroke showpage\n";

// Converts one file per case and looks for the one trait of the PDF that the case's option
// changes. Several options are tried both ways, such as compressed and uncompressed pages, so that
// a value that is ignored fails one of the two.
TEST(QuorvaprJobOptions, SettingsAndOptionFilesReachTheOutput) {
  TempFolder t;
  t.Write("draw.ps", kDraw);
  t.Write("img300.ps", Image300());
  const std::string plasma = Corpus("im-plasma-eps2.eps"), fax = Corpus("im-mono-fax.eps"),
                    man = Corpus("groff-man-ls.ps"), draw = t.At("draw.ps"), img = t.At("img300.ps");
  // With the automatic choice off, the ColorImageFilter that a case adds decides the encoding.
  const std::string manualColor = "EncodeColorImages=1\nAutoFilterColorImages=0\n";
  // In the patterns "(?:.|\n)*" crosses line ends, which a plain dot does not. "<< /Length \d+ >>"
  // allows no other key, hence no filter, and the lookahead in "colour encoding off" refuses a
  // /Filter on the dictionary's line.
  const struct {
    const char* what;
    std::string settings;  // [JobOptions] lines
    std::string options;   // an --options file, when given
    std::string input;
    std::string command;   // "info", "content", "images", "fonts"
    std::string expected;  // a regular expression found in the tool's answer
  } cases[] = {
      {"level 3.0", "CompatibilityLevel=3.0\n", "", draw, "info", "PDF version:\\s+1\\.2"},
      {"level 2.1", "CompatibilityLevel=2.1\n", "", draw, "info", "PDF version:\\s+1\\.1"},
      {"first start", "", "", draw, "info", "PDF version:\\s+1\\.2"},
      {"uncompressed pages", "CompressPages=0\n", "", draw, "content", "Dictionary:\\n<< /Length \\d+ >>"},
      {"compressed pages", "", "", draw, "content", "/Filter /FlateDecode"},
      {"ASCII pages", "ASCII85EncodePages=1\n", "", draw, "content", "/ASCII85Decode"},
      {"A4 default page", "PageWidth=595\nPageHeight=842\n", "", draw, "info", "Page size:\\s+595 x 842 pts"},
      {"Letter default page", "", "", draw, "info", "Page size:\\s+612 x 792 pts"},
      {"colour encoding off", "EncodeColorImages=0\nAutoFilterColorImages=0\n", "", plasma, "images",
       "^image (?:.|\\n)*Dictionary:\\n<< (?![^\\n]*/Filter)"},
      {"manual JPEG", manualColor + "ColorImageFilter=0\n", "", plasma, "images", "^jpeg"},
      {"manual lossless at 2.1", manualColor + "ColorImageFilter=6\nCompatibilityLevel=2.1\n", "", plasma, "images",
       "/Filter /LZWDecode"},
      {"manual lossless at 3.0", manualColor + "ColorImageFilter=6\nCompatibilityLevel=3.0\n", "", plasma, "images",
       "/Filter /FlateDecode"},
      // Lossless 8 bit keeps the samples' 8 bits; lossless 4 bit takes them down to 4.
      {"manual lossless 8 bit", manualColor + "ColorImageFilter=6\n", "", plasma, "images",
       "/BitsPerComponent 8(?:.|\\n)*/Filter /FlateDecode"},
      {"manual lossless 4 bit", manualColor + "ColorImageFilter=5\n", "", plasma, "images",
       "/BitsPerComponent 4(?:.|\\n)*/Filter /FlateDecode"},
      {"fax by default", "", "", fax, "images", "^ccitt"},
      {"fax run length", "MonoImageFilter=3\n", "", fax, "images", "/Filter /RunLengthDecode"},
      // The standard names reach the URW fonts; the PDF knows Times-Roman by its standard name.
      {"never embed Times-Roman", "NeverIncludeLength=2\nNeverInclude=" + FontList({"/Times-Roman"}) + "\n",
       "", man, "fonts", "\\nTimes-Roman +Type 1 +\\w+ +no "},
      {"Times-Roman embedded by default, as CFF", "", "", man, "fonts", "\\n[A-Z]{6}\\+Times-Roman +Type 1C +\\w+ +yes "},
      {"300 dpi image downsampled", "", "", img, "images", "^\\w+ 72 "},
      {"300 dpi image kept", "DownsampleColorImages=0\n", "", img, "images", "^\\w+ 300 "},
      // A standard name in the list stands for the font behind it, whichever name the PDF gives it.
      {"never embed by the standard name", "NeverIncludeLength=2\nNeverInclude=" + FontList({"/Times-Roman"}) + "\n",
       "", man, "fonts", "\\n(?:Times-Roman|NimbusRoman-Regular) +Type 1 +\\w+ +no "},
      {"--options dictionary", "", "<< /CompressPages false >> setvaprillerparams\n", draw, "content",
       "Dictionary:\\n<< /Length \\d+ >>"},
      {"--options older array", "", "[ 0 0 0 0 1  1 72 3  1 72 3  1 300 9 ] SetJobConfig\n", draw, "content",
       "Dictionary:\\n<< /Length \\d+ >>"},
      {"--options older array level", "", "[ 0 0 0 0 1  1 72 3  1 72 3  1 300 9 ] SetJobConfig\n", draw, "info",
       "PDF version:\\s+1\\.1"},
      {"--options page device", "",
       "[ ] SetJobConfig << >> setvaprillerparams <</HWResolution [300 300] /PageSize [420 595]>> setpagedevice\n",
       draw, "info", "Page size:\\s+420 x 595 pts"},
      {"--options bad older array", "CompressPages=0\n", "[ 0 0 1 0 1 ] SetJobConfig\n", draw, "content",
       "Dictionary:\\n<< /Length \\d+ >>"},
  };
  // The number keeps the homes apart: a first-start case must not find the settings file of an
  // earlier case.
  int serial = 0;
  for (const auto& c : cases) {
    std::string home = t.At("home" + std::to_string(++serial));
    QuorvaprHome h(home);
    // The stored DefaultCompatibility makes the level count as already chosen. A case without
    // settings writes no file at all and so runs as a first start.
    if (!c.settings.empty()) t.Write("home" + std::to_string(serial) + "/config/quorinth/quorvapr.conf",
                                     "[JobOptions]\nDefaultCompatibility=3.0\n" + c.settings);
    std::vector<std::string> args = {"-o", t.At("out.pdf")};
    if (!c.options.empty()) {
      t.Write("options", c.options);
      // The option goes in front of -o; the input file is added last.
      args.insert(args.begin(), {"--options", t.At("options")});
    }
    args.push_back(c.input);
    ::unlink(t.At("out.pdf").c_str());
    // The output name is shared by all cases. With the old file removed just above, the PDF read
    // below must come from this run.
    QuorvaprRun r = h.Run(args, t.path);
    // Ends the whole test on a failed run, since the tools would have no valid output to read.
    ASSERT_EQ(r.status, 0) << c.what << "\n" << r.err;
    std::string pdf = t.At("out.pdf");
    std::string answer;
    if (c.command == "info") answer = Tool("pdfinfo '" + pdf + "'");
    if (c.command == "content") answer = ContentDict(pdf);
    if (c.command == "fonts") answer = Tool("pdffonts '" + pdf + "'");
    if (c.command == "images") {
      std::vector<ImageRow> rows = Images(pdf);
      ASSERT_FALSE(rows.empty()) << c.what;
      // Only the first image counts. The answer starts with its encoding and resolution, for
      // example "jpeg 72 ", so patterns such as "^jpeg" and "^\w+ 300 " match there and not
      // somewhere in the dictionary.
      answer = rows[0].enc + " " + rows[0].ppi + " \n" + rows[0].dict;
    }
    EXPECT_TRUE(std::regex_search(answer, std::regex(c.expected))) << c.what << "\n" << answer;
    // A first start without a window uses 3.0 for the run and must not store it, or a later start
    // with a window would no longer ask.
    if (std::string(c.what) == "first start") {
      std::string conf = t.Read("home" + std::to_string(serial) + "/config/quorinth/quorvapr.conf");
      EXPECT_FALSE(Has(conf, "DefaultCompatibility")) << conf;
    }
  }
}

// Converts several files in one run, where a setting left behind by one job would show in the next
// file's PDF. What comes from the settings or from --options must in turn hold for each file.
TEST(QuorvaprJobOptions, WhatAJobSetsNeverReachesTheNextOne) {
  TempFolder t;
  t.Write("in/plain1.ps", kDraw);
  t.Write("in/plain2.ps", kDraw);
  // Changes compression and page size from inside the job. kDraw + 5 leaves out the "%!PS" line,
  // which this file already has.
  t.Write("in/sets.ps", std::string("%!PS\n<< /CompressPages false >> setvaprillerparams\n"
                                    "<< /PageSize [300 400] >> setpagedevice\n") +
                            (kDraw + 5));
  // The three lists run in parallel: files[i] must give compressed[i] and sizes[i]. In the second
  // case sets.ps gives an uncompressed 300 x 400 page, and plain1.ps after it is back to a
  // compressed 612 x 792.
  const struct {
    const char* what;
    std::string settings;
    std::string options;
    std::vector<std::string> files;
    std::vector<bool> compressed;
    std::vector<std::string> sizes;
  } cases[] = {
      {"defaults apply to both files", "CompressPages=0\nPageWidth=595\nPageHeight=842\n", "",
       {"plain1.ps", "plain2.ps"}, {false, false}, {"595 x 842", "595 x 842"}},
      {"a job's own settings stay in it", "", "", {"sets.ps", "plain1.ps"}, {false, true},
       {"300 x 400", "612 x 792"}},
      {"--options applies to each file", "", "<< /CompressPages false >> setvaprillerparams\n",
       {"plain1.ps", "sets.ps", "plain2.ps"}, {false, false, false}, {"612 x 792", "300 x 400", "612 x 792"}},
  };
  int serial = 0;
  for (const auto& c : cases) {
    std::string home = "home" + std::to_string(++serial);
    QuorvaprHome h(t.At(home));
    if (!c.settings.empty())
      t.Write(home + "/config/quorinth/quorvapr.conf", "[JobOptions]\nDefaultCompatibility=3.0\n" + c.settings);
    // The trailing slash makes the output a folder, which is created before the run; each input
    // leaves its own PDF there.
    std::vector<std::string> args = {"-o", t.At("out" + std::to_string(serial) + "/")};
    t.MakeFolder("out" + std::to_string(serial));
    if (!c.options.empty()) {
      t.Write("options", c.options);
      args.insert(args.begin(), {"--options", t.At("options")});
    }
    for (const auto& f : c.files) args.push_back(t.At("in/" + f));
    // One run takes all the files in the listed order, and that order matters: the file that
    // changes settings comes before one that must not see them.
    QuorvaprRun r = h.Run(args, t.path);
    ASSERT_EQ(r.status, 0) << c.what << "\n" << r.err;
    for (size_t i = 0; i < c.files.size(); ++i) {
      // Cuts the three characters of ".ps", so plain1.ps is looked up as plain1.pdf.
      std::string pdf =
          t.At("out" + std::to_string(serial) + "/" + c.files[i].substr(0, c.files[i].size() - 3) + ".pdf");
      std::string content = ContentDict(pdf);
      // Compares in both directions: a page that is compressed when it should not be fails as
      // well.
      EXPECT_EQ(Has(content, "/FlateDecode"), c.compressed[i]) << c.what << " " << c.files[i] << "\n" << content;
      std::string info = Tool("pdfinfo '" + pdf + "'");
      EXPECT_TRUE(Has(info, c.sizes[i] + " pts")) << c.what << " " << c.files[i] << "\n" << info;
    }
  }
}

// The level the first start chose, with no level of the options' own: 2.1 writes PDF 1.1 (no Flate), 3.0 PDF 1.2.
TEST(QuorvaprJobOptions, TheDefaultCompatibilityDecidesThePDFVersion) {
  TempFolder t;
  t.Write("draw.ps", kDraw);
  const struct {
    const char* stored;
    const char* header;
    const char* version;
    const char* contentFilter;
  } cases[] = {
      {"2.1", "%PDF-1.1\r\n", "1.1", "/LZWDecode"},
      {"3.0", "%PDF-1.2\r\n", "1.2", "/FlateDecode"},
  };
  for (const auto& c : cases) {
    std::string home = std::string("home") + c.stored;
    QuorvaprHome h(t.At(home));
    // Holds no CompatibilityLevel, so the record keeps the level that the default compatibility
    // gave it.
    const std::string conf = std::string("[JobOptions]\nDefaultCompatibility=") + c.stored + "\n";
    t.Write(home + "/config/quorinth/quorvapr.conf", conf);
    std::string pdf = t.At(home + ".pdf");
    QuorvaprRun r = h.Run({"-o", pdf, t.At("draw.ps")}, t.path);
    ASSERT_EQ(r.status, 0) << c.stored << "\n" << r.err;
    // The first ten bytes are the eight of "%PDF-1.1" and the CR LF after them, so the line end is
    // checked too.
    EXPECT_EQ(t.Read(home + ".pdf").substr(0, 10), c.header) << c.stored;
    std::string check;
    // Calls RunTool directly because the exit status counts here, and Tool would drop it.
    EXPECT_EQ(RunTool("qpdf --check '" + pdf + "' 2>&1", &check), 0) << c.stored << "\n" << check;
    EXPECT_TRUE(std::regex_search(check, std::regex(std::string("PDF Version: ") + c.version + "\\b")))
        << c.stored << "\n" << check;
    std::string info = Tool("pdfinfo '" + pdf + "'");
    // The version is asked of a second reader as well, apart from the raw header and qpdf.
    EXPECT_TRUE(std::regex_search(info, std::regex(std::string("PDF version:\\s+") + c.version + "\\b")))
        << c.stored << "\n" << info;
    EXPECT_TRUE(Has(ContentDict(pdf), c.contentFilter)) << c.stored;
    // A run without a window leaves the settings byte for byte.
    EXPECT_EQ(t.Read(home + "/config/quorinth/quorvapr.conf"), conf);
  }
}

TEST(QuorvaprJobOptions, AnOptionsFileAbove64KBIsRefused) {
  TempFolder t;
  QuorvaprHome h(t.At("home"));
  t.Write("draw.ps", kDraw);
  // The 70000 blanks exceed 64 KB (65536 bytes) before a harmless dictionary, so the size alone is
  // the reason for the refusal.
  t.Write("options", std::string(70000, ' ') + "<< >> setvaprillerparams\n");
  QuorvaprRun r = h.Run({"--options", t.At("options"), t.At("draw.ps")}, t.path);
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Has(r.err, "larger than 64 KB")) << r.err;
  // The refusal must come before the job writes its output.
  EXPECT_FALSE(t.Exists("draw.pdf"));
}

}  // namespace QUOR_UNITY_ID
}  // namespace

namespace {
namespace QUOR_UNITY_ID {

// prologue.ps runs around each job only when the default options say so.
TEST(QuorvaprJobOptions, ThePrologueRunsOnlyWhenTheOptionsAskForIt) {
  TempFolder t;
  t.Write("draw.ps", kDraw);
  // Both runs have the same prologue file in place; only the ProcessPrologueAndEpilogue value
  // differs.
  for (bool on : {false, true}) {
    std::string home = on ? "on" : "off";
    QuorvaprHome h(t.At(home));
    t.Write(home + "/config/quorinth/prologue.ps", "<< /CompressPages false >> setvaprillerparams\n");
    t.Write(home + "/config/quorinth/quorvapr.conf", std::string("[JobOptions]\nDefaultCompatibility=3.0\n") +
                                                          "ProcessPrologueAndEpilogue=" + (on ? "1" : "0") + "\n");
    QuorvaprRun r = h.Run({"-o", t.At(home + ".pdf"), t.At("draw.ps")}, t.path);
    ASSERT_EQ(r.status, 0) << r.err;
    // The prologue turns page compression off, so Flate in the content stream means that it did
    // not run.
    EXPECT_EQ(Has(ContentDict(t.At(home + ".pdf")), "/FlateDecode"), !on) << home;
  }
}

// The embedding lists name a standard font by either of its names, whichever
// source gives them: the settings or an --options file.
TEST(QuorvaprJobOptions, FontListsNameAStandardFontByEitherNameFromEverySource) {
  // The lists name each font by the name the job does not use: /Times-Roman must reach
  // NimbusRoman-Regular, and /NimbusSans-Bold must reach Helvetica-Bold.
  TempFolder t;
  t.Write("job.ps",
          "%!PS\n"
          "/NimbusRoman-Regular findfont 14 scalefont setfont 72 700 moveto (Roman by its own name) show\n"
          "/Helvetica-Bold findfont 14 scalefont setfont 72 680 moveto (Sans by the standard name) show\n"
          "/Symbol findfont 14 scalefont setfont 72 660 moveto (abg) show\n"
          "/Courier findfont 14 scalefont setfont 72 640 moveto (Courier) show\n"
          "showpage\n");
  using Fonts = std::map<std::string, std::string>;
  // The value tells whether the font is embedded. Against the "no lists" case the two text fonts
  // turn to "no" and Symbol turns to "yes"; Courier is in no list and must stay as it was.
  const Fonts listed = {
      {"NimbusRoman-Regular", "no"}, {"Helvetica-Bold", "no"}, {"Symbol", "yes"}, {"Courier", "yes"}};
  // The last three cases give the same lists through the settings, as arrays and as dictionaries,
  // and must end in the same result. The lengths count the end entry: two names make 3, one makes
  // 2.
  const struct {
    const char* what;
    std::string settings, options;
    Fonts fonts;
  } cases[] = {
      {"no lists", "", "", {{"NimbusRoman-Regular", "yes"}, {"Helvetica-Bold", "yes"}, {"Symbol", "no"}, {"Courier", "yes"}}},
      {"settings", "NeverIncludeLength=3\nNeverInclude=" + FontList({"/Times-Roman", "/NimbusSans-Bold"}) +
                       "\nAlwaysIncludeLength=2\nAlwaysInclude=" + FontList({"/StandardSymbolsPS"}) + "\n",
       "", listed},
      {"--options", "",
       "<< /NeverEmbed [ /Times-Roman /NimbusSans-Bold ] /AlwaysEmbed [ /StandardSymbolsPS ] >> setvaprillerparams\n",
       listed},
      {"--options as a dictionary", "",
       "<< /NeverEmbed << /Times-Roman true /NimbusSans-Bold true >> /AlwaysEmbed << /StandardSymbolsPS true >> >> "
       "setvaprillerparams\n",
       listed},
  };
  int serial = 0;
  for (const auto& c : cases) {
    std::string home = "home" + std::to_string(++serial);
    QuorvaprHome h(t.At(home));
    // Written for each case, even without lists, so that they all start from the same stored
    // level.
    t.Write(home + "/config/quorinth/quorvapr.conf", "[JobOptions]\nDefaultCompatibility=3.0\n" + c.settings);
    std::vector<std::string> args = {"-o", t.At("out.pdf")};
    if (!c.options.empty()) {
      t.Write("options", c.options);
      args.insert(args.begin(), {"--options", t.At("options")});
    }
    args.push_back(t.At("job.ps"));
    ::unlink(t.At("out.pdf").c_str());
    QuorvaprRun r = h.Run(args, t.path);
    ASSERT_EQ(r.status, 0) << c.what << "\n" << r.err;
    // Compares the whole map, so a font that is missing or added fails the case too.
    EXPECT_EQ(PdfFontsEmbedded(t.At("out.pdf")), c.fonts) << c.what;
  }
}

}  // namespace QUOR_UNITY_ID
}  // namespace
