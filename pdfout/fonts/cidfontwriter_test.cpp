// Embedded CIDFontType 0 fonts through whole jobs: a CID font made of NimbusSans-Regular's charstrings, shown through a Type0 font, read back by pdffonts, qpdf, pikepdf and our own CIDFont loader; the CIDMap of a subset, the CIDSet and the bounds of the file's fields.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pdfout/testing/outputtest.h"
#include "tests/tempdir.h"
#include "tests/testsupport.h"
#include "tests/pythoncommand.h"

namespace {

const char kEmbedAll[] = "<< /EmbedAllFonts true >> setvaprillerparams\n";

// A CMap mapping every two-byte code to the CID of its value.
const char kIdentityH[] =
    "/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
    "/CIDSystemInfo 3 dict dup begin /Registry (Adobe) def /Ordering (Identity) def /Supplement 0 def end def "
    "/CMapName /Identity-H def /CMapType 1 def /WMode 0 def "
    "1 begincodespacerange <0000> <FFFF> endcodespacerange 1 begincidrange <0000> <FFFF> 0 endcidrange "
    "endcmap CMapName currentdict /CMap defineresource pop end end\n";

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool HaveTools() {
  return HaveProgram("qpdf") && HaveProgram("pdffonts") &&
         HavePythonModules("fontTools, pikepdf");
}

// What cidfontfiles.py read from a PDF.
struct CIDFiles {
  std::vector<std::map<std::string, std::string>> fonts;  // "font" lines
  std::vector<std::map<std::string, std::string>> files;  // "file" lines
  std::map<int32_t, std::pair<int32_t, int64_t>> map;     // CID to FD and offset (the last file)
  std::map<int32_t, std::string> glyphs;                  // CID to charstring hex
  std::map<int32_t, std::string> subrs;                   // FD 0's Subrs
  std::map<int32_t, std::map<int32_t, std::string>> fdSubrs;  // every FD's
  std::vector<int32_t> cidSet;
};

std::map<std::string, std::string> Fields(std::istringstream& words) {
  std::map<std::string, std::string> f;
  for (std::string w; words >> w;) {
    size_t eq = w.find('=');
    if (eq != std::string::npos) f[w.substr(0, eq)] = w.substr(eq + 1);
  }
  return f;
}

CIDFiles ReadCIDFiles(const std::string& pdf, const std::string& folder) {
  std::string out;
  EXPECT_EQ(RunCapture(PythonCommand() + " " + SourceDir() + "/pdfout/fonts/testdata/cidfontfiles.py " + pdf + " " +
                           folder,
                       &out),
            0)
      << out;
  CIDFiles r;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "font") r.fonts.push_back(Fields(words));
    if (kind == "file") r.files.push_back(Fields(words));
    if (kind == "map") {
      int32_t cid, fd;
      int64_t offset;
      words >> cid >> fd >> offset;
      r.map[cid] = {fd, offset};
    }
    if (kind == "glyph") {
      int32_t cid;
      std::string hex;
      words >> cid >> hex;
      r.glyphs[cid] = hex;
    }
    if (kind == "subr") {
      int32_t fd, n;
      std::string hex;
      words >> fd >> n >> hex;
      if (fd == 0) r.subrs[n] = hex;
      r.fdSubrs[fd][n] = hex;
    }
    if (kind == "cidset") {
      int32_t cid;
      words >> cid;
      r.cidSet.push_back(cid);
    }
  }
  return r;
}

// "cid N HEX" and "subr N HEX" lines of mkcidfont0.py: the bytes as the source stores them.
void ReadExpected(const std::string& path, std::map<int32_t, std::string>* cids, std::map<int32_t, std::string>* subrs) {
  std::istringstream lines(ReadText(path));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string kind, hex;
    int32_t n;
    words >> kind >> n >> hex;
    (kind == "cid" ? *cids : *subrs)[n] = hex;
  }
}

class CIDFontType0Job : public ::testing::Test {
 protected:
  TempFolder temp;
  std::string font = URWFontDir() + "/NimbusSans-Regular";

  // The font file (mkcidfont0.py: CID n the n-th glyph of the AFM file) and
  // the bytes it stores.
  std::string MakeFont(const char* variant, std::map<int32_t, std::string>* cids = nullptr,
                       std::map<int32_t, std::string>* subrs = nullptr) {
    const std::string out = temp.At(std::string(variant) + ".font"), expected = temp.At(std::string(variant) + ".txt");
    const std::string command = PythonCommand() + " " + SourceDir() + "/tests/mkcidfont0.py " + font + ".t1 " + font +
                                ".afm " + out + " " + expected + " " + variant;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::map<int32_t, std::string> c, s;
    ReadExpected(expected, cids ? cids : &c, subrs ? subrs : &s);
    return out;
  }

  // Runs the font file, then shows the codes with a Type0 font over it at 24 points.
  static std::string ShowJob(const std::string& file, const std::string& name, const std::string& codes,
                             const std::string& before = "") {
    return std::string(kIdentityH) + "(" + file + ") run " + before + "/T0 << /FontType 0 /FMapType 9 /CMap /Identity-H /CMap findresource " +
           "/FDepVector [/" + name + " /CIDFont findresource] /Encoding [0] /FontMatrix [1 0 0 1 0 0] >> definefont " +
           "24 scalefont setfont 72 700 moveto " + codes + " show showpage\n";
  }

  // Widths and charpath boxes of the CIDs at 1000 units, one line each.
  std::string Measure(const std::string& file, const std::string& name, const std::vector<int32_t>& cids) {
    std::string job = std::string(kIdentityH) + "(" + file + ") run /M << /FontType 0 /FMapType 9 /CMap /Identity-H "
                      "/CMap findresource /FDepVector [/" + name + " /CIDFont findresource] /Encoding [0] "
                      "/FontMatrix [1 0 0 1 0 0] >> definefont 1000 scalefont setfont ";
    for (int32_t cid : cids) {
      char code[8];
      std::snprintf(code, sizeof code, "<%04X>", cid);
      job += std::string(code) + " dup stringwidth pop = newpath 0 0 moveto false charpath flattenpath "
             "{ pathbbox 4 array astore == } stopped { (empty) = } if ";
    }
    const std::string path = temp.At("measure.ps");
    std::ofstream(path) << job;
    std::string out;
    EXPECT_EQ(RunCapture(BuildDir() + "/bin/psrun " + path, &out), 0) << out;
    return out;
  }
};

// The embedded file is a tagged subset: CID 0 and the CIDs shown keep their
// charstrings byte for byte, every other CID is empty, FD 0's Subrs are the
// source's, the CIDSet names exactly those CIDs, DW is 1000 and W gives the
// AFM widths; our CIDFont loader reads the file back and gives the glyphs
// the source font's advances and outlines. The same from GlyphDirectory.
TEST_F(CIDFontType0Job, SubsetsKeepTheSourceGlyphsAndReadBack) {
  if (!HaveTools()) GTEST_SKIP() << "qpdf, poppler-utils or pikepdf missing";
  for (const char* variant : {"map", "directory"}) {
    SCOPED_TRACE(variant);
    std::map<int32_t, std::string> cids, subrs;
    const std::string file = MakeFont(variant, &cids, &subrs);
    const std::string name = std::string("TestCID0") + (variant[0] == 'd' ? "Dir" : "");
    std::string log;
    ASSERT_EQ(RunJobToPDF(temp.path, "j", ShowJob(file, name, "<0021002200230001>"), &log, kEmbedAll), 0) << log;
    const std::string pdf = temp.At("j.pdf");
    std::string out;
    EXPECT_EQ(RunCapture("qpdf --check " + pdf, &out), 0) << out;
    ASSERT_EQ(RunCapture("pdffonts " + pdf + " 2>/dev/null", &out), 0) << out;
    EXPECT_NE(out.find("CID Type 0        Identity-H       yes yes"), std::string::npos) << out;
    CIDFiles f = ReadCIDFiles(pdf, temp.path);
    ASSERT_EQ(f.fonts.size(), 1u);
    ASSERT_EQ(f.files.size(), 1u);
    const std::string tagged = f.files[0]["name"];
    ASSERT_EQ(tagged.size(), name.size() + 7);
    EXPECT_EQ(tagged.substr(7), name);
    EXPECT_EQ(f.files[0]["descriptor"], tagged);
    EXPECT_EQ(f.fonts[0]["base"], tagged);
    EXPECT_EQ(f.fonts[0]["type0"], tagged + "-Identity-H");
    EXPECT_EQ(f.fonts[0]["subtype"], "CIDFontType0");
    EXPECT_EQ(f.fonts[0]["registry"] + "-" + f.fonts[0]["ordering"], "Test-AFM");
    EXPECT_EQ(f.fonts[0]["dw"], "1000");
    // space 278, at 1015, A and B 667.
    EXPECT_EQ(f.fonts[0]["w"], "1:278,33:1015,34:667,35:667");
    EXPECT_EQ(f.files[0]["counts"], "ok");
    EXPECT_EQ(f.files[0]["count"], std::to_string(cids.size()));
    // The source has no FontInfo: an empty one.
    EXPECT_NE(ReadText(f.files[0]["path"]).find("/FontInfo 2 dict dup begin\nend def\n"), std::string::npos);
    std::map<int32_t, std::string> kept;
    for (int32_t cid : {0, 1, 33, 34, 35}) kept[cid] = cids[cid];
    EXPECT_EQ(f.glyphs, kept);
    EXPECT_EQ(f.subrs, subrs);
    EXPECT_EQ(f.cidSet, (std::vector<int32_t>{0, 1, 33, 34, 35}));
    ASSERT_EQ(static_cast<int32_t>(f.map.size()), static_cast<int32_t>(cids.size()) + 1);
    int64_t previous = 0;
    for (auto& [cid, entry] : f.map) {
      EXPECT_EQ(entry.first, 0) << cid;
      EXPECT_GE(entry.second, previous) << cid;
      previous = entry.second;
    }
    // Read back by the interpreter: the same advances and outlines as the source.
    std::vector<int32_t> shown = {33, 34, 35, 1};
    std::string back = Measure(f.files[0]["path"], tagged, shown);
    EXPECT_EQ(back, Measure(file, name, shown));
    EXPECT_NE(back.find("[34.0 -142.0 1015.0 741.0]"), std::string::npos) << back;
  }
}

// Only CID 1 shown: CIDCount + 1 entries, all FD 0, CID 0 at the start of
// the charstrings, CID 1 after it and every later CID (and the end entry)
// after both.
TEST_F(CIDFontType0Job, OnlyCIDOneShownWritesTwoGlyphs) {
  if (!HaveTools()) GTEST_SKIP() << "qpdf, poppler-utils or pikepdf missing";
  std::map<int32_t, std::string> cids;
  const std::string file = MakeFont("map", &cids);
  std::string log;
  ASSERT_EQ(RunJobToPDF(temp.path, "one", ShowJob(file, "TestCID0", "<0001>"), &log, kEmbedAll), 0) << log;
  CIDFiles f = ReadCIDFiles(temp.At("one.pdf"), temp.path);
  ASSERT_EQ(f.files.size(), 1u);
  const int32_t count = static_cast<int32_t>(cids.size());
  ASSERT_EQ(static_cast<int32_t>(f.map.size()), count + 1);
  const int64_t start = f.map[0].second;
  const int64_t afterZero = start + static_cast<int64_t>(cids[0].size() / 2);
  const int64_t afterOne = afterZero + static_cast<int64_t>(cids[1].size() / 2);
  EXPECT_EQ(f.map[1].second, afterZero);
  for (int32_t cid = 2; cid <= count; ++cid) {
    ASSERT_EQ(f.map[cid].second, afterOne) << cid;
    ASSERT_EQ(f.map[cid].first, 0) << cid;
  }
  EXPECT_EQ(f.cidSet, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(f.fonts[0]["w"], "1:278");
}

// A font without data for CID 0: its bit is set, its entry empty, and the
// offsets still rise, so the file reads back.
TEST_F(CIDFontType0Job, ACIDWithoutDataGetsAnEmptyEntry) {
  if (!HaveTools()) GTEST_SKIP() << "qpdf, poppler-utils or pikepdf missing";
  std::map<int32_t, std::string> cids;
  std::string font = ReadText(MakeFont("directory", &cids));
  size_t at = font.find("GlyphDirectory 0 <");
  ASSERT_NE(at, std::string::npos);
  font.erase(at, font.find('\n', at) + 1 - at);
  const std::string path = temp.At("nozero.font");
  std::ofstream(path, std::ios::binary) << font;
  std::string log;
  ASSERT_EQ(RunJobToPDF(temp.path, "nozero", ShowJob(path, "TestCID0Dir", "<0021>"), &log, kEmbedAll), 0) << log;
  CIDFiles f = ReadCIDFiles(temp.At("nozero.pdf"), temp.path);
  ASSERT_EQ(f.files.size(), 1u);
  EXPECT_EQ(f.cidSet, (std::vector<int32_t>{0, 33}));
  EXPECT_EQ(f.glyphs, (std::map<int32_t, std::string>{{33, cids[33]}}));
  EXPECT_EQ(f.map[0].second, f.map[1].second);
  EXPECT_EQ(f.map[33].second, f.map[0].second);
  EXPECT_EQ(f.map[34].second, f.map[33].second + static_cast<int64_t>(cids[33].size() / 2));
  EXPECT_EQ(Measure(f.files[0]["path"], f.files[0]["name"], {33}), Measure(path, "TestCID0Dir", {33}));
}

// Fonts the file's fields cannot hold are not written cut short: CIDCount
// above 32767 and a charstring longer than a 16-bit block give limitcheck
// (with the warning that the font is not embedded); a font outside the
// embedding lists is referenced only.
TEST_F(CIDFontType0Job, BoundsAndEmbeddingChoice) {
  if (!HaveTools()) GTEST_SKIP() << "qpdf, poppler-utils or pikepdf missing";
  const std::string file = MakeFont("directory");
  std::string source = ReadText(file);
  // CIDCount 40000: the font still shows its first CIDs in the interpreter.
  std::string wide = source;
  size_t at = wide.find("/CIDCount ");
  ASSERT_NE(at, std::string::npos);
  wide.replace(at, wide.find(" def", at) - at, "/CIDCount 40000");
  std::ofstream(temp.At("wide.font"), std::ios::binary) << wide;
  // A CID of 70000 bytes: 23000 "0 0 rmoveto" before the endchar of CID 1
  // (hsbw first), encrypted with lenIV 4.
  std::string plain = "\x8b\xf7\x56\x0d";  // 0 278 hsbw
  for (int32_t i = 0; i < 23000; ++i) plain += "\x8b\x8b\x15";
  plain += "\x0e";
  std::string cipher = std::string(4, '\0') + plain;
  uint16_t r = 4330;
  for (char& c : cipher) {
    auto p = static_cast<uint8_t>(c);
    auto e = static_cast<uint8_t>(p ^ (r >> 8));
    r = static_cast<uint16_t>((e + r) * 52845u + 22719u);
    c = static_cast<char>(e);
  }
  std::string hex;
  for (char c : cipher) {
    char b[3];
    std::snprintf(b, sizeof b, "%02x", static_cast<uint8_t>(c));
    hex += b;
  }
  const std::string longGlyph = "/TestCID0Dir /CIDFont findresource /GlyphDirectory get 1 <00" + hex + "> put ";

  struct Case {
    const char* name;
    std::string job;
    std::string options;
    int32_t status;
    const char* printed;  // in the log
    const char* fonts;    // in pdffonts, when a PDF is made
  } cases[] = {
      {"wide", ShowJob(temp.At("wide.font"), "TestCID0Dir", "<0021>"), kEmbedAll, 1, "limitcheck", nullptr},
      {"long", ShowJob(file, "TestCID0Dir", "<0001>", longGlyph), kEmbedAll, 1, "limitcheck", nullptr},
      {"referenced", ShowJob(file, "TestCID0Dir", "<0021>"), "", 0, "", "CID Type 0        Identity-H       no  no"},
      {"never", ShowJob(file, "TestCID0Dir", "<0021>"),
       "<< /EmbedAllFonts true /NeverEmbed << /TestCID0Dir true >> >> setvaprillerparams\n", 0, "",
       "CID Type 0        Identity-H       no  no"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string log;
    EXPECT_EQ(RunJobToPDF(temp.path, c.name, c.job, &log, c.options), c.status) << log;
    EXPECT_NE(log.find(c.printed), std::string::npos) << log;
    if (!c.fonts) {
      if (std::string(c.name) == "wide") {
        EXPECT_NE(log.find("unable to embed font /TestCID0Dir"), std::string::npos) << log;
      }
      continue;
    }
    const std::string pdf = temp.At(std::string(c.name) + ".pdf");
    std::string out;
    EXPECT_EQ(RunCapture("qpdf --check " + pdf, &out), 0) << out;
    ASSERT_EQ(RunCapture("pdffonts " + pdf + " 2>/dev/null", &out), 0) << out;
    EXPECT_NE(out.find(c.fonts), std::string::npos) << out;
    EXPECT_EQ(ReadCIDFiles(pdf, temp.path).files.size(), 0u);
  }
}

// Two FDs: with the same SDBytes their Subrs maps share the final entry,
// with different ones (an FD without Subrs) each has its own; either way
// every FD's Subrs read back as stored, and a glyph of FD 1 keeps its
// outline through our loader.
TEST_F(CIDFontType0Job, TwoFDsKeepTheirSubrs) {
  if (!HaveTools()) GTEST_SKIP() << "qpdf, poppler-utils or pikepdf missing";
  std::map<int32_t, std::string> cids, subrs;
  const std::string file = MakeFont("directory", &cids, &subrs);
  const std::string source = ReadText(file);
  size_t from = source.find("/FDArray [ ") + 11, to = source.find(" ] def", from);
  ASSERT_LT(to, source.size());
  const std::string fd = source.substr(from, to - from);
  std::string noSubrs = fd;
  size_t p = noSubrs.find("/Private");
  noSubrs.replace(p, noSubrs.find("end def", p) + 7 - p, "/Private 3 dict dup begin /lenIV 4 def /BlueValues [] def end def");
  struct Case {
    const char* name;
    std::string second;
    bool moved;  // CID 33 drawn through FD 1
  } cases[] = {{"same", fd, true}, {"different", noSubrs, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string font = source.substr(0, from) + fd + " " + c.second + source.substr(to);
    if (c.moved) {
      size_t g = font.find("GlyphDirectory 33 <00");
      ASSERT_NE(g, std::string::npos);
      font[g + 20] = '1';
    }
    const std::string path = temp.At(std::string(c.name) + ".font");
    std::ofstream(path, std::ios::binary) << font;
    std::string log;
    ASSERT_EQ(RunJobToPDF(temp.path, c.name, ShowJob(path, "TestCID0Dir", "<00210022>"), &log, kEmbedAll), 0) << log;
    CIDFiles f = ReadCIDFiles(temp.At(std::string(c.name) + ".pdf"), temp.path);
    ASSERT_EQ(f.files.size(), 1u);
    EXPECT_EQ(f.fdSubrs[0], subrs);
    if (c.moved) {
      EXPECT_EQ(f.fdSubrs[1], subrs);
    } else {
      EXPECT_EQ(f.fdSubrs.count(1), 0u);
    }
    EXPECT_EQ(f.map[33].first, c.moved ? 1 : 0);
    EXPECT_EQ(f.glyphs[33], cids[33]);
    EXPECT_EQ(Measure(f.files[0]["path"], f.files[0]["name"], {33, 34}), Measure(path, "TestCID0Dir", {33, 34}));
  }
}

// Seven embedded CID fonts shown in turn: the loaded-font cache spills the
// glyphs and Subrs of the least recently used ones and reads them back when
// more are shown and when the files are written.
TEST_F(CIDFontType0Job, SpilledFontsKeepTheirGlyphs) {
  if (!HaveTools()) GTEST_SKIP() << "qpdf, poppler-utils or pikepdf missing";
  std::map<int32_t, std::string> cids, subrs;
  const std::string source = ReadText(MakeFont("map", &cids, &subrs));
  std::string job = kIdentityH;
  const int32_t fonts = 7;
  for (int32_t i = 0; i < fonts; ++i) {
    std::string font = source;
    for (size_t at; (at = font.find("TestCID0 ")) != std::string::npos;) font.replace(at, 8, "CIDCopy" + std::to_string(i));
    const std::string path = temp.At("copy" + std::to_string(i) + ".font");
    std::ofstream(path, std::ios::binary) << font;
    job += "(" + path + ") run /T" + std::to_string(i) + " << /FontType 0 /FMapType 9 /CMap /Identity-H /CMap findresource "
           "/FDepVector [/CIDCopy" + std::to_string(i) + " /CIDFont findresource] /Encoding [0] "
           "/FontMatrix [1 0 0 1 0 0] >> definefont pop\n";
  }
  // Each font shows CID 33 + i, then, after all the others, CID 40 + i.
  for (int32_t round = 0; round < 2; ++round)
    for (int32_t i = 0; i < fonts; ++i) {
      char code[8];
      std::snprintf(code, sizeof code, "<%04X>", (round ? 40 : 33) + i);
      job += "/T" + std::to_string(i) + " findfont 12 scalefont setfont 72 " + std::to_string(700 - 20 * i) +
             " moveto " + code + " show\n";
    }
  job += "showpage\n";
  std::string log;
  ASSERT_EQ(RunJobToPDF(temp.path, "seven", job, &log, kEmbedAll), 0) << log;
  std::string out;
  EXPECT_EQ(RunCapture("qpdf --check " + temp.At("seven.pdf"), &out), 0) << out;
  // One file at a time: the helper reads every file, the map and glyphs of the last.
  std::string all;
  ASSERT_EQ(RunCapture(PythonCommand() + " " + SourceDir() + "/pdfout/fonts/testdata/cidfontfiles.py " +
                           temp.At("seven.pdf") + " " + temp.path,
                       &all),
            0);
  std::map<std::string, std::map<int32_t, std::string>> glyphs;
  std::string current;
  std::istringstream lines(all);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "file") {
      auto f = Fields(words);
      current = f["name"].substr(7);
    } else if (kind == "glyph") {
      int32_t cid;
      std::string hex;
      words >> cid >> hex;
      glyphs[current][cid] = hex;
    }
  }
  ASSERT_EQ(static_cast<int32_t>(glyphs.size()), fonts);
  for (int32_t i = 0; i < fonts; ++i) {
    std::map<int32_t, std::string> expected = {{0, cids[0]}, {33 + i, cids[33 + i]}, {40 + i, cids[40 + i]}};
    EXPECT_EQ(glyphs["CIDCopy" + std::to_string(i)], expected) << i;
  }
}

// Compressed at 1.2 and ASCII85-encoded on request, the file still reads back.
TEST_F(CIDFontType0Job, CompressedAndASCII85FilesReadBack) {
  if (!HaveTools()) GTEST_SKIP() << "qpdf, poppler-utils or pikepdf missing";
  const std::string file = MakeFont("map");
  std::string log;
  ASSERT_EQ(RunJobToPDF(temp.path, "a85", ShowJob(file, "TestCID0", "<00210022>"), &log,
                        "<< /EmbedAllFonts true /ASCII85EncodePages true /CompatibilityLevel 1.2 >> setvaprillerparams\n"),
            0)
      << log;
  const std::string pdf = temp.At("a85.pdf");
  std::string out;
  EXPECT_EQ(RunCapture("qpdf --check " + pdf, &out), 0) << out;
  CIDFiles f = ReadCIDFiles(pdf, temp.path);
  ASSERT_EQ(f.files.size(), 1u);
  EXPECT_EQ(f.files[0]["filter"], "ASCII85Decode,FlateDecode");
  EXPECT_EQ(f.files[0]["counts"], "ok");
  EXPECT_EQ(f.cidSet, (std::vector<int32_t>{0, 33, 34}));
  EXPECT_EQ(Measure(f.files[0]["path"], f.files[0]["name"], {33, 34}), Measure(file, "TestCID0", {33, 34}));
}

}  // namespace
