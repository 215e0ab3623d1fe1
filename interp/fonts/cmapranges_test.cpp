// CMap building and lookup, from CMap programs run on the VM image; poppler-data's CMaps against a reader in Python.
#include "interp/fonts/cmapranges.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "interp/base/hostconfig.h"
#include "interp/fonts/cmapframes.h"
#include "interp/operands.h"
#include "interp/pkgservices.h"
#include "tests/cmapreader.h"
#include "tests/hostinterp.h"
#include "tests/tempdir.h"
#include "tests/pythoncommand.h"

namespace {

// Each test calls Start itself, apart from SetUp, so that it can first write resource files into
// the folder the interpreter is started with.
class CMapTest : public ::testing::Test {
 protected:
  FakeHost host;
  TempFolder temp;
  std::string resFolder;
  const char* dirs[1] = {nullptr};
  ResourceListRecord resources{};

  void Start() {
    InitHostInterpreterConfig(&host);
    resFolder = temp.At("res");
    // dirs points into resFolder's own buffer and resources points at dirs, so none of them may
    // change while the interpreter runs.
    dirs[0] = resFolder.c_str();
    resources = ResourceListRecord{"psres.upr", {1, dirs}};
    host.config.resourceList = &resources;
    ASSERT_TRUE(StartHostInterpreter(&host));
  }
  void SetUp() override { temp.MakeFolder("res"); }
  void TearDown() override { ForgetHostInterpreter(); }
  std::string Job(const std::string& text) { return RunHostJob(&host, text).output; }
  // The code map of a CMap resource (outside any job).
  PSObject CodeMap(const std::string& name) {
    // The program leaves the packed map as its one new operand, and the pop takes it off so that
    // later programs start with a balanced stack.
    EXPECT_EQ(RunString(("/" + name + " /CMap findresource /CodeMap get").c_str()), 0) << name;
    PSObject map;
    PopOperandOfKind(ObjectKind::Any, &map);
    return map;
  }
  // Defines a CMap from its body (outside any job).
  void Define(const std::string& name, const std::string& body) {
    // The body runs between begincmap and endcmap inside a new dictionary, which defineresource
    // then registers under the name. The two closing ends take off that dictionary and the
    // procedure set.
    std::string text = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap " + body +
                       " endcmap /" + name + " currentdict /CMap defineresource pop end end";
    ASSERT_EQ(RunString(text.c_str()), 0) << body;
  }
};

// The vector must hold at least one byte: the first is passed apart, the rest as the following
// bytes.
CMapLookup Lookup(const PSObject& map, std::vector<uint8_t> bytes, bool notdefOnly = false) {
  CMapLookup r;
  LookupCMapCode(map, bytes[0], bytes.data() + 1, uint32_t(bytes.size() - 1), notdefOnly, &r);
  return r;
}

// The newer range 41 to 5A cuts the older one in two: 40 still gives 1 + 32 = 33, 5A gives 500 +
// 25 = 525, and 5B resumes the older count at 1 + 59 = 60.
TEST_F(CMapTest, ANewerRangeSplitsTheOlderOne) {
  Start();
  Define("Over", "1 begincodespacerange <00> <FF> endcodespacerange "
                 "1 begincidrange <20> <7E> 1 endcidrange 1 begincidrange <41> <5A> 500 endcidrange");
  PSObject map = CodeMap("Over");
  struct Case {
    uint8_t code;
    uint32_t cid;
  };
  for (Case c : {Case{0x20, 1}, Case{0x40, 33}, Case{0x41, 500}, Case{0x5A, 525}, Case{0x5B, 60}, Case{0x7E, 95},
                 Case{0x7F, 0}, Case{0x10, 0}, Case{0xFF, 0}}) {
    CMapLookup r = Lookup(map, {c.code});
    EXPECT_EQ(r.destination, c.cid) << int(c.code);
    EXPECT_EQ(r.codeBytes, 1u) << int(c.code);
  }
  EXPECT_EQ(Lookup(map, {0x7F}).kind, kRangeKindSingle);
}

// The range 8140 to 8243 counts only last bytes 40 to 43 in each row, so 8143 gives 103, 8240
// gives 104 and 8144 stays unmapped.
TEST_F(CMapTest, RangesCodeSpacesAndNotdefRanges) {
  Start();
  Define("Mixed", "2 begincodespacerange <00> <80> <8140> <FCFC> endcodespacerange "
                  "1 begincidrange <8140> <8243> 100 endcidrange "
                  "1 beginnotdefrange <8150> <815F> 7 endnotdefrange "
                  "1 begincidchar <41> 9 endcidchar "
                  "1 beginbfrange <30> <31> /zero endbfrange");
  PSObject map = CodeMap("Mixed");
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t cid, length, kind;
  };
  const std::vector<Case> cases = {
      {"81 40", {0x81, 0x40}, 100, 2, 1},
      {"81 43", {0x81, 0x43}, 103, 2, 1},
      {"82 40 continues", {0x82, 0x40}, 104, 2, 1},
      {"82 43", {0x82, 0x43}, 107, 2, 1},
      {"81 44 is not mapped", {0x81, 0x44}, 0, 2, 2},
      {"a notdef range", {0x81, 0x55}, 7, 2, 2},
      {"a one-byte code", {0x41, 0x42}, 9, 1, 1},
      {"unmapped one byte", {0x42, 0x81}, 0, 1, 2},
      {"unmapped 81 20 takes two bytes", {0x81, 0x20}, 0, 2, 2},
      {"above every range", {0xFC, 0xFC}, 0, 2, 2},
  };
  for (const Case& c : cases) {
    CMapLookup r = Lookup(map, c.bytes);
    EXPECT_EQ(r.destination, c.cid) << c.name;
    EXPECT_EQ(r.codeBytes, c.length) << c.name;
    EXPECT_EQ(r.kind, c.kind) << c.name;
  }
  CMapLookup name = Lookup(map, {0x30});
  ASSERT_EQ(name.kind, kRangeKindString);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(name.string), name.stringLength), "zero");
  EXPECT_EQ(Lookup(map, {0x31}).kind, kRangeKindSingle);  // a name maps only the low code
  // The notdef-only lookup skips the mappings list, and 8155 lies inside 8150 to 815F, so the
  // range's one value 7 comes back.
  EXPECT_EQ(Lookup(map, {0x81, 0x55}, true).destination, 7u);
}

// Each case must report its error in the job output and leave no building record behind, or the
// next program would start on top of a stale build.
TEST_F(CMapTest, BadOperandsEndTheBuild) {
  Start();
  const std::string begin = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap ";
  struct Case {
    const char* name;
    std::string body;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"code strings of different lengths", "1 begincodespacerange <00> <8140> endcodespacerange", "typecheck"},
      {"low above high", "1 begincidrange <50> <40> 1 endcidrange", "typecheck"},
      {"five-byte codes", "1 begincidrange <0000000000> <0000000001> 1 endcidrange", "typecheck"},
      {"an array shorter than the range", "1 beginbfrange <20> <22> [/a /b] endbfrange", "rangecheck"},
      {"an array of no names", "1 beginbfrange <20> <21> [/a 1] endbfrange", "typecheck"},
  };
  for (const Case& c : cases) {
    std::string out = Job(begin + c.body + " endcmap");
    EXPECT_NE(out.find(std::string("Error: ") + c.error), std::string::npos) << c.name << ": " << out;
    EXPECT_EQ(CMapFrameDepth(), 0u) << c.name;
  }
  // A restore inside the program ends the build it began; endcmap then has none.
  std::string out = Job("/CIDInit /ProcSet findresource begin save begincmap restore endcmap");
  EXPECT_NE(out.find("Error: typecheck; OffendingCommand: cid_endcmap"), std::string::npos) << out;
  EXPECT_EQ(CMapFrameDepth(), 0u);
}

// The base ranges count as the older definitions: 41 takes the new 900, while 40 and 42 keep 33
// and 35. The glyph name of 7F has to come through with its bytes intact.
TEST_F(CMapTest, UsecmapTakesTheOtherMapsRanges) {
  Start();
  Define("Base", "1 begincodespacerange <00> <FF> endcodespacerange 1 begincidrange <20> <7E> 1 endcidrange "
                 "1 beginbfchar <7F> /del endbfchar");
  Define("Derived", "/Base usecmap 1 begincidrange <41> <41> 900 endcidrange");
  PSObject map = CodeMap("Derived");
  EXPECT_EQ(Lookup(map, {0x40}).destination, 33u);
  EXPECT_EQ(Lookup(map, {0x41}).destination, 900u);
  EXPECT_EQ(Lookup(map, {0x42}).destination, 35u);
  CMapLookup del = Lookup(map, {0x7F});
  ASSERT_EQ(del.kind, kRangeKindString);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(del.string), del.stringLength), "del");
}

// --- poppler-data's CMaps ------------------------------------------------------------------------

const char kPopplerCMaps[] = "/usr/share/poppler/cMap/Adobe-Japan1";

// Judges by the first line alone; a file that cannot be opened gives an empty line and so false.
bool IsCMapFile(const std::string& path) {
  std::ifstream in(path);
  std::string first;
  std::getline(in, first);
  return first.find("Resource-CMap") != std::string::npos;
}

// The expected values come from a separate reader written in Python, run over the same files, so
// that a mistake shared by building and lookup still shows. Skipped where poppler-data is not
// installed.
TEST_F(CMapTest, PopplerCMapsAgreeWithAReaderInPython) {
  DIR* d = opendir(kPopplerCMaps);
  if (!d) GTEST_SKIP() << kPopplerCMaps << " is absent (poppler-data)";
  // The list names each copied file under the CMap category, so that findresource can load it by
  // name.
  std::string upr = "PS-Resources-1.0\nCMap\n.\nCMap\n";
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name, path = std::string(kPopplerCMaps) + "/" + name;
    if (name[0] == '.' || !IsCMapFile(path)) continue;
    temp.Write("res/" + name, ReadHostFile(path));
    upr += name + "=" + name + "\n";
  }
  closedir(d);
  temp.Write("res/psres.upr", upr + ".\n");
  temp.Write("reader.py", kCMapReader);
  Start();
  for (const char* name : {"90ms-RKSJ-V", "90ms-RKSJ-H", "EUC-H", "UniJIS-UCS2-H"}) {
    std::string command = PythonCommand() + " " + temp.At("reader.py") + " " + resFolder + " " + name;
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::map<std::string, uint32_t> expected;
    // The scan below takes at most 15 characters, leaving room for the closing null.
    char hex[16];
    unsigned cid = 0;
    while (std::fscanf(p, "%15s %u", hex, &cid) == 2) expected[hex] = cid;
    // A reader that failed or printed little would leave nothing to compare, so both its exit
    // status and the number of codes are checked before the loop.
    ASSERT_EQ(pclose(p), 0) << name;
    ASSERT_GT(expected.size(), 100u) << name;
    PSObject map = CodeMap(name);
    uint32_t wrong = 0;
    for (const auto& [code, cid] : expected) {
      std::vector<uint8_t> bytes;
      for (size_t i = 0; i < code.size(); i += 2) bytes.push_back(uint8_t(std::stoul(code.substr(i, 2), nullptr, 16)));
      CMapLookup r = Lookup(map, bytes);
      // The short circuit counts every wrong code but reports just the first five, so one broken
      // range does not flood the output.
      if ((r.destination != cid || r.codeBytes != bytes.size()) && wrong++ < 5)
        ADD_FAILURE() << name << " " << code << ": " << r.destination << " (" << r.codeBytes << " bytes), reader "
                      << cid;
    }
    EXPECT_EQ(wrong, 0u) << name << " of " << expected.size();
  }
}

}  // namespace
