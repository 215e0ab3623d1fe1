// CID-keyed glyph access: the default vertical metrics and the checks of CIDFont dictionaries.
#include "interp/fonts/cidglyphs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interp/fonts/glyphbuild.h"
#include "interp/fonts/glyphprocs.h"
#include "interp/fonts/showcontext.h"
#include "interp/fonts/technologies.h"

#include "interp/memory/arbiter.h"
#include "interp/stream/devices.h"
#include "tests/hostinterp.h"
#include "tests/tempdir.h"

namespace {

class CIDGlyphTest : public ::testing::Test {
 protected:
  FakeHost host;
  void SetUp() override {
    InitHostInterpreterConfig(&host);
    ASSERT_TRUE(StartHostInterpreter(&host));
  }
  void TearDown() override { ForgetHostInterpreter(); }
  std::string Job(const std::string& text) { return RunHostJob(&host, text).output; }
};

TEST_F(CIDGlyphTest, TheDefaultVerticalMetricsReplaceW1AndV) {
  EXPECT_EQ(Job("500 0 0 0 500 700 500 0 0 0 17 .defaultvmetrics count = pstack"),
            "10\n880.0\n250.0\n-1000.0\n0.0\n700\n500\n0\n0\n0\n500\n");
}

TEST_F(CIDGlyphTest, CIDFontDictionariesAreChecked) {
  const std::string info = "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> ";
  const std::string matrix = "/FontMatrix [1 0 0 1 0 0] /FontBBox [0 0 1 1] ";
  const std::string proc = "/BuildGlyph {pop pop} ";
  struct Row {
    const char* name;
    std::string entries;
    const char* error;
  } rows[] = {
      {"no CIDFontName", info + matrix + proc, "undefined"},
      {"a string CIDFontName", "/CIDFontName (C) " + info + matrix + proc, "typecheck"},
      {"no CIDSystemInfo", "/CIDFontName /C " + matrix + proc, "undefined"},
      {"a Supplement that is not an integer",
       "/CIDFontName /C /CIDSystemInfo << /Registry (A) /Ordering (I) /Supplement (0) >> " + matrix + proc,
       "typecheck"},
      {"no Ordering", "/CIDFontName /C /CIDSystemInfo << /Registry (A) /Supplement 0 >> " + matrix + proc,
       "undefined"},
      {"no FontMatrix", "/CIDFontName /C " + info + "/FontBBox [0 0 1 1] " + proc, "undefined"},
      {"a CDevProc that is a number", "/CIDFontName /C " + info + matrix + proc + "/CDevProc 3 ", "typecheck"},
      {"Metrics that are an array", "/CIDFontName /C " + info + matrix + proc + "/Metrics [] ", "typecheck"},
      {"no BuildGlyph", "/CIDFontName /C " + info + matrix, "undefined"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(Job("/C << /CIDFontType 1 " + r.entries + ">> /CIDFont defineresource pop"),
              std::string("%%[ Error: ") + r.error + "; OffendingCommand: .makecidfont ]%%\n")
        << r.name;
  EXPECT_EQ(Job("/C << /CIDFontType 1 /CIDFontName /C " + info + matrix + proc +
                "/CDevProc /.defaultvmetrics load >> /CIDFont defineresource /CIDFontType get ="),
            "1\n");
}

}  // namespace

namespace {

// A FontType 3 font whose BuildChar is the CID glyph operator; its glyph
// data sits in the location table below and is printed by the run kind's
// procedure.
std::string CIDDataFont(const std::string& source, const std::string& charStrings, const std::string& table) {
  return "/F << /FontType 3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] "
         "/Encoding [/a /b /c /d] /BuildChar /.cidglyph load /CharStrings << " +
         charStrings + " >> /GlyphLocations " + table + " /FDArray [<< /GlyphData " + source +
         " /Private << /GlyphRunKind /R /R {print pop pop pop 500 0 setcharwidth} >> >>] >> definefont "
         "10 scalefont setfont 0 0 moveto ";
}

TEST_F(CIDGlyphTest, GlyphDataComesFromAnArrayOfStrings) {
  const std::string font = CIDDataFont("[(ABCDE) (xyz)]", "/a 0 /b 1 /c 2 /d 7 /.notdef 1",
                                       "<000000000003 000000030002 000100010002>");
  EXPECT_EQ(Job(font + "<00> show <01> show <02> show"), "ABCDEyz");
  struct Row {
    const char* name;
    const char* code;
  } rows[] = {{"an entry beyond the table", "<03>"}};
  for (const Row& r : rows)
    EXPECT_EQ(Job(font + r.code + " show"), "%%[ Error: invalidfont; OffendingCommand: show ]%%\n") << r.name;
  EXPECT_EQ(Job(CIDDataFont("[(AB)]", "/a 0", "<000000000003>") + "<00> show"),
            "%%[ Error: invalidfont; OffendingCommand: show ]%%\n");
  struct Table {
    const char* name;
    const char* table;
  } tables[] = {
      {"a partial entry", "<0000000000>"},
      {"an FD index beyond the FD array", "<010000000001>"},
      {"a string beyond the data array", "<000100000001>"},
  };
  for (const Table& t : tables)
    EXPECT_EQ(Job(CIDDataFont("[(AB)]", "/a 0", t.table) + "<00> show"),
              "%%[ Error: invalidfont; OffendingCommand: show ]%%\n")
        << t.name;
  EXPECT_EQ(Job(CIDDataFont("5", "/a 0", "<000000000001>") + "<00> show"),
            "%%[ Error: invalidfont; OffendingCommand: show ]%%\n");
}

// What the shared buffer held while each glyph procedure of glyph data ran.
std::vector<std::string> g_whileRunning;
void NoteSharedBuffer(int32_t phase) {
  if (phase != 1) return;
  const uint8_t* shared = SharedGlyphDataBuffer();
  g_whileRunning.push_back(shared ? std::string(reinterpret_cast<const char*>(shared), kGlyphDataBufferSize) : "");
}

TEST_F(CIDGlyphTest, GlyphDataIsReadFromItsFile) {
  TempFolder folder;
  std::string big(3000, '#');
  big.back() = '!';
  folder.Write("glyphs", "..HELLO" + big);
  const std::string name = "(" + folder.At("glyphs") + ")";
  // Entry 1: 3000 bytes at offset 7 (0x0BB8).
  const std::string table = "<000000020005 000000070BB8 000000070BB9>";
  const std::string font = CIDDataFont(name, "/a 0 /b 1 /c 2", table);
  SetUnrestrictedFileAccess(true);
  // The buffer is looked at while the bytes are in use: the small glyph is
  // read into it, the large one into a buffer of its own.
  g_whileRunning.clear();
  SetGlyphProcedureHook(NoteSharedBuffer);
  EXPECT_EQ(Job(font + "<00> show <01> show"), "HELLO" + big);
  SetGlyphProcedureHook(nullptr);
  ASSERT_EQ(g_whileRunning.size(), 2u);
  EXPECT_EQ(g_whileRunning[0].substr(0, 5), "HELLO");
  ASSERT_FALSE(g_whileRunning[1].empty());
  EXPECT_EQ(g_whileRunning[1].find('#'), std::string::npos);
  // Past the file's end; a name longer than the buffer.
  EXPECT_EQ(Job(font + "<02> show"), "%%[ Error: invalidfont; OffendingCommand: show ]%%\n");
  EXPECT_EQ(Job(CIDDataFont("(" + std::string(2100, 'n') + ")", "/a 0", table) + "<00> show"),
            "%%[ Error: invalidfont; OffendingCommand: show ]%%\n");
  // A name holding a zero byte would open another file.
  EXPECT_EQ(Job(CIDDataFont("(" + folder.At("glyphs") + "\\000x)", "/a 0", table) + "<00> show"),
            "%%[ Error: invalidfont; OffendingCommand: show ]%%\n");
  EXPECT_EQ(Job(CIDDataFont("(" + folder.At("none") + ")", "/a 0", table) + "<00> show"),
            "%%[ Error: undefinedfilename; OffendingCommand: show ]%%\n");
  // After errors the buffer is free again.
  EXPECT_EQ(Job(font + "<00> show"), "HELLO");
  // Memory pressure gives the idle buffer back; the next glyph takes a new one.
  PageArbiterOps* a = PageArbiter();
  a->EnableReclaim(a);
  a->PurgeAndCompact(a);
  EXPECT_EQ(SharedGlyphDataBuffer(), nullptr);
  EXPECT_EQ(Job(font + "<00> show"), "HELLO");
  SetUnrestrictedFileAccess(false);
  // A job reads glyph data only where it may read files.
  EXPECT_EQ(Job(CIDDataFont("(/usr/share/doc/quorinth-none/glyphs)", "/a 0", table) + "<00> show"),
            "%%[ Error: invalidfileaccess; OffendingCommand: show ]%%\n");
}

// A technology that leaves its build record attached while glyph data is
// run: the record notes whether it was finished while the glyph read still
// held the buffer, or only after the glyph.
std::vector<int32_t> g_finishedInside;
void NoteFinish(GlyphBuildRecord* r) {
  ShowContext* s = CurrentShowContext();
  g_finishedInside.push_back(GlyphDataBufferInUse() ? 1 : 0);
  s->buildRecord = nullptr;
  FreeGlyphBuildRecord(r);
}
void AttachRecord(int32_t phase) {
  ShowContext* s = CurrentShowContext();
  if (phase != 1 || !s || s->buildRecord) return;
  auto* r = static_cast<GlyphBuildRecord*>(NewGlyphBuildRecord());
  *r = GlyphBuildRecord{};
  r->abort = NoteFinish;
  s->buildRecord = r;
}

TEST_F(CIDGlyphTest, ABuildRecordLeftAttachedIsFinishedOnceTheDataIsRead) {
  TempFolder folder;
  folder.Write("glyphs", "..HELLO");
  SetUnrestrictedFileAccess(true);
  g_finishedInside.clear();
  SetGlyphProcedureHook(AttachRecord);
  EXPECT_EQ(Job(CIDDataFont("(" + folder.At("glyphs") + ")", "/a 0", "<000000020005>") + "<00> show"), "HELLO");
  EXPECT_EQ(Job(CIDDataFont("[(HELLO)]", "/a 0", "<000000000005>") + "<00> show"), "HELLO");
  SetGlyphProcedureHook(nullptr);
  SetUnrestrictedFileAccess(false);
  EXPECT_EQ(g_finishedInside, (std::vector<int32_t>{1, 0}));
}

// FD array elements that are not dictionaries are made ones by the
// interpreter's procedure, and kept where the array can hold them.
TEST_F(CIDGlyphTest, AnFDElementIsMadeADictionary) {
  const std::string fd =
      "/FD << /GlyphData [(ABC)] /Private << /GlyphRunKind /R /R {print pop pop pop 500 0 setcharwidth} >> >> def ";
  auto font = [](const std::string& fdArray) {
    return "/F << /FontType 3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] "
           "/Encoding [/a] /BuildChar /.cidglyph load /CharStrings << /a 0 >> /GlyphLocations <000000000003> "
           "/FDArray " +
           fdArray + " >> definefont 10 scalefont setfont 0 0 moveto ";
  };
  // The procedure lives in global VM: it stays from job to job.
  auto define = [](const std::string& body) {
    return "true setglobal 1183615869 internaldict /.fdelement " + body + " put false setglobal ";
  };
  EXPECT_EQ(Job(fd + font("[/FD]") + "<00> show"), "%%[ Error: invalidfont; OffendingCommand: show ]%%\n");
  EXPECT_EQ(Job(fd + define("{/FD eq {FD} {0} ifelse}") + "/A [/FD] def " + font("A") +
                "<00> show A 0 get type = <00> show"),
            "ABCdicttype\nABC");
  struct Row {
    const char* name;
    std::string proc;
  } rows[] = {
      {"a procedure answering no dictionary", "{pop 5}"},
      {"a procedure answering nothing", "{pop}"},
      {"a procedure answering two", "{FD}"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(Job(fd + define(r.proc) + font("[/FD]") + "<00> show"), "%%[ Error: invalidfont; OffendingCommand: show ]%%\n")
        << r.name;
  const std::string proc = define("{pop FD}");
  // A read-only array is left as it was.
  EXPECT_EQ(Job(fd + proc + "/A [/FD] readonly def " + font("A") + "<00> show A 0 get type ="),
            "ABCnametype\n");
}

TEST_F(CIDGlyphTest, OtherCharStringsValues) {
  // A procedure runs as the glyph's procedure; a charstring and data of the
  // Type 1 run kind are for the Type 1 build; other values are invalid.
  const std::string table = "<000000000001>";
  const std::string data = "[(Z)]";
  EXPECT_EQ(Job(CIDDataFont(data, "/a {(P) print pop 300 0 setcharwidth}", table) + "<00> show"), "P");
  EXPECT_EQ(Job(CIDDataFont(data, "/a (charstring)", table) + "<00> show"),
            "%%[ Error: invalidfont; OffendingCommand: show ]%%\n");
  std::string type1 = CIDDataFont(data, "/a 0", table);
  type1.replace(type1.find("/GlyphRunKind /R"), 16, "/GlyphRunKind /Type1");
  EXPECT_EQ(Job(type1 + "<00> show"), "%%[ Error: invalidfont; OffendingCommand: show ]%%\n");
  std::string noKind = CIDDataFont(data, "/a 0", table);
  noKind.replace(noKind.find("/GlyphRunKind /R"), 16, "/GlyphRunKind (R)");
  EXPECT_EQ(Job(noKind + "<00> show"), "%%[ Error: invalidfont; OffendingCommand: show ]%%\n");
  EXPECT_EQ(Job(CIDDataFont(data, "/a 1.5", table) + "<00> show"),
            "%%[ Error: invalidfont; OffendingCommand: show ]%%\n");
  // A code beyond the Encoding under the operator itself.
  EXPECT_EQ(Job("/F << /FontType 3 /FontMatrix [1 0 0 1 0 0] /FontBBox [0 0 1 1] /Encoding [/a] "
                "/BuildChar {pop 5 .cidglyph} >> definefont setfont 0 0 moveto (x) show"),
            "%%[ Error: rangecheck; OffendingCommand: show ]%%\n");
  EXPECT_EQ(Job("1 dict 0 .cidglyph"), "%%[ Error: undefined; OffendingCommand: .cidglyph ]%%\n");
}

}  // namespace

