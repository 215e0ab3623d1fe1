// Tests of the resource operators and the resource machinery, from PostScript text.
#include "interp/resops.h"

#include <gtest/gtest.h>

#include "interp/fonts/technologies.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "interp/access.h"
#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/dictstack.h"
#include "interp/exec.h"
#include "interp/memory/arbiter.h"
#include "interp/memory/params.h"
#include "interp/opsets.h"
#include "interp/stacks.h"
#include "interp/stream/devices.h"
#include "interp/stream/fontdevice.h"
#include "interp/stream/stream.h"
#include "interp/vm/gc.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmroot.h"
#include "tests/filetest.h"
#include "tests/testsupport.h"

namespace {
namespace QUOR_UNITY_ID {

// setglobal and currentglobal belong to the contexts package; until it is
// there the tests give them the allocation-mode core.
void StandInSetGlobal() { SetGlobalAllocation(PopBoolean()); }
void StandInCurrentGlobal() { PushOperand(MakeBool(AllocIsGlobal())); }

void DefineIfMissing(const char* name, OperatorHandler handler) {
  PSObject value;
  if (DictFindNoCheck(g_globalRoot->systemDict, Name(name), &value)) return;
  RegisterOperatorByName(name, handler);
}

// Runs text as an executable string (through the scanner); answers
// ExecuteObject's result.
// One of the VM image's PostScript sources.
std::string ImageSource(const char* name) {
  std::ifstream in(SourceDir() + "/interp/ps/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int32_t RunPostScript(const std::string& text) {
  PSObject s;
  NewString(static_cast<uint32_t>(text.size()), &s);
  std::copy(text.begin(), text.end(), RefTo<char>(s.value));
  SetExecutable(s, true);
  return ExecuteObject(s);
}

// A core context with the host device, the font-outline device over the
// folder "res" of the temporary folder, and the start-up and resource
// PostScript run as the VM image runs them.
class ResourceTest : public FileTest {
 protected:
  std::string res;
  std::string initialDir;  // GenericResourceDir as registered

  void SetUp() override {
    FileTest::SetUp();
    temp.MakeFolder("res");
    res = temp.At("res");
    const char* dirs[] = {res.c_str()};
    DirectoryList list{1, dirs};
    NewFontOutlineDevice(&list, "psres.upr");
    BeginDict(g_globalRoot->systemDict);
    DefineIfMissing("setglobal", StandInSetGlobal);
    DefineIfMissing("currentglobal", StandInCurrentGlobal);
    EndDict();
    SelectAllocationVM(true);
    for (const char* source : {"bootstrap.ps", "resource.ps"}) {
      std::string text = ImageSource(source);
      ASSERT_FALSE(text.empty()) << source;
      ASSERT_EQ(RunPostScript(text), 0) << source << ": " << ErrorText();
    }
    SelectAllocationVM(false);
    ASSERT_EQ(OperandDepth(), 0u);
    if (!FindFontTechnology(3)) NewFontTechnology(3, 0);
    ParamValue v;
    ASSERT_TRUE(GetParam("system", "GenericResourceDir", &v));
    initialDir = v.text;
    SetResourceDir("%genericresource%");
  }

  std::string ErrorText() {
    PSObject n = *ErrorNameSlot();
    return IsType(n, PSObjectType::Name) ? NameText(n) : "?";
  }

  void SetResourceDir(const char* dir) {
    ParamPair p{"GenericResourceDir", {}};
    p.value.text = dir;
    SetParam("system", &p, 1, 0);
  }

  // Runs the text as a job would, T standing for the temporary folder; an
  // error is reported by handleerror. Answers what was printed.
  std::string Ps(std::string text) {
    text = InTemp(text, temp.path);
    TestStdout().clear();
    uint32_t exec = StackDepth(g_execStack);
    uint32_t dicts = StackDepth(g_dictStack);
    EXPECT_EQ(RunPostScript("{ " + text + " } stopped { handleerror } if"), 0) << text;
    EXPECT_EQ(StackDepth(g_execStack), exec) << text;
    EXPECT_EQ(StackDepth(g_dictStack), dicts) << text;
    SetPendingInterrupt(0);
    ClearStack(g_operandStack);
    if (StreamRecord* out = GetStdStream(StdStream::Output)) out->procs->Flush(out);
    return TestStdout();
  }
};

// A font the Font category takes: a Type 3 font with its BuildChar (an
// operator, which global and local fonts alike may hold).
const char kType3Font[] =
    "<< /FontType 3 /FontMatrix [1 0 0 1 0 0] /FontBBox [0 0 1 1] /Encoding [/a] /BuildChar /pop load >>";

// The printed lines, sorted (enumeration order is not fixed).
std::string SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// A local category on Generic's procedures whose FindResource prints F and
// answers what make gives for any key.
std::string CountingCategory(const char* name, const char* make) {
  return std::string("/Generic /Category findresource dup length dict copy dup /FindResource { (F) print pop ") +
         make + " } put /" + name + " exch /Category defineresource pop ";
}

TEST_F(ResourceTest, TheStandardCategoriesExist) {
  EXPECT_EQ(SortedLines(Ps("(*) { = } 100 string /Category resourceforall")),
            "CIDFont\nCMap\nCategory\nColorRendering\nColorRenderingType\nColorSpace\nColorSpaceFamily\nEmulator\n"
            "Encoding\nFMapType\nFilter\nFont\nFontType\nForm\nFormType\nGeneric\nHalftone\nHalftoneType\n"
            "IODevice\nIdiomSet\nImageType\nPattern\nPatternType\nProcSet\n");
}

TEST_F(ResourceTest, InstancesAreDefinedFoundAndUndefined) {
  struct Row {
    const char* category;
    const char* key;
    const char* instance;
  };
  const std::vector<Row> rows = {
      {"Generic", "/G", "(any)"},           {"ProcSet", "/P", "<< /a 1 >>"},
      {"Encoding", "/E", "[ /a /b ]"},      {"Form", "/F", "<< /FormType 1 >>"},
      {"Pattern", "/Pt", "<< >>"},          {"ColorSpace", "/C", "[ /DeviceRGB ]"},
      {"Halftone", "/H", "<< >>"},          {"ColorRendering", "/R", "<< >>"},
      {"IdiomSet", "/I", "<< >>"},          {"CMap", "/M", "<< >>"},
      {"FontType", "3", "3"},               {"Emulator", "/PCL", "/PCL"},
      {"Font", "/Fo", kType3Font},          {"Generic", "(S)", "(string key)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.category);
    std::string c = std::string(" /") + r.category + " ";
    std::string k = std::string(" ") + r.key + " ";
    EXPECT_EQ(Ps("/inst " + std::string(r.instance) + " def" + k + "inst" + c + "defineresource inst eq =" + k + c +
                 "findresource inst eq =" + k + c + "resourcestatus = = =" + k + c + "undefineresource" + k + c +
                 "resourcestatus =" + k + c + "findresource"),
              "true\ntrue\ntrue\n-1\n0\nfalse\n%%[ Error: undefinedresource; OffendingCommand: findresource ]%%\n");
  }
}

TEST_F(ResourceTest, ASecondFindUsesTheCacheUntilARestoreBelowIt) {
  // A global collection compacts memory, and memory pressure empties the cache.
  if (CollectAtEveryPoll() == 2) GTEST_SKIP() << "a global collection at every poll";
  Ps(CountingCategory("Counted", "(inst)"));
  // Found once, then from the cache; a string key is the same key.
  EXPECT_EQ(Ps("/k /Counted findresource = /k /Counted findresource = (k) /Counted findresource ="),
            "Finst\ninst\ninst\n");
  // Cached inside a save level, gone with it.
  EXPECT_EQ(Ps("save /j /Counted findresource pop /j /Counted findresource pop restore (|) print "
               "/j /Counted findresource pop"),
            "F|F");
  // The cache keeps instances that live on through a collection.
  CollectLocal(g_localVM);
  EXPECT_EQ(Ps("/k /Counted findresource pop"), "");
}

TEST_F(ResourceTest, TheCacheDropsInstancesThatACollectionTakes) {
  // A global collection compacts memory, and memory pressure empties the cache.
  if (CollectAtEveryPoll() == 2) GTEST_SKIP() << "a global collection at every poll";
  Ps(CountingCategory("Fresh", "3 string"));
  EXPECT_EQ(Ps("/a /Fresh findresource pop /a /Fresh findresource pop"), "F");
  CollectLocal(g_localVM);
  EXPECT_EQ(Ps("/a /Fresh findresource length ="), "F3\n");
}

TEST_F(ResourceTest, MemoryPressureEmptiesTheCache) {
  Ps(CountingCategory("Pressed", "(inst)"));
  EXPECT_EQ(Ps("/k /Pressed findresource pop"), "F");
  PageArbiter()->PurgeAndCompact(PageArbiter());
  EXPECT_EQ(Ps("/k /Pressed findresource pop"), "F");
}

TEST_F(ResourceTest, DefiningPurgesTheCache) {
  // A new instance for the key, and a new category under the same name.
  EXPECT_EQ(Ps("/X (one) /Generic defineresource pop /X /Generic findresource = "
               "/X (two) /Generic defineresource pop /X /Generic findresource ="),
            "one\ntwo\n");
  Ps(CountingCategory("Twice", "(first)"));
  EXPECT_EQ(Ps("/k /Twice findresource = " + CountingCategory("Twice", "(second)") + " /k /Twice findresource ="),
            "Ffirst\nFsecond\n");
  EXPECT_EQ(Ps("/X /Generic undefineresource /X /Generic findresource"),
            "%%[ Error: undefinedresource; OffendingCommand: findresource ]%%\n");
}

TEST_F(ResourceTest, ARestoreTakesLocalInstancesAway) {
  EXPECT_EQ(Ps("save /T (local) /Generic defineresource pop /T /Generic findresource = restore "
               "/T /Generic resourcestatus = /T /Generic findresource"),
            "local\nfalse\n%%[ Error: undefinedresource; OffendingCommand: findresource ]%%\n");
}

TEST_F(ResourceTest, LocalInstancesHideGlobalOnesInLocalAllocation) {
  EXPECT_EQ(Ps("true setglobal /G (global) dup length string copy /Generic defineresource pop false setglobal "
               "/G /Generic findresource = /G (local) /Generic defineresource pop /G /Generic findresource = "
               "true setglobal /G /Generic findresource = false setglobal "
               "(*) { = } 100 string /Generic resourceforall "
               "/G /Generic undefineresource /G /Generic findresource ="),
            "global\nlocal\nglobal\nG\nglobal\n");
  // A local instance cannot be defined in global VM.
  EXPECT_EQ(Ps("1 dict true setglobal /L exch /ProcSet defineresource"),
            "%%[ Error: invalidaccess; OffendingCommand: defineresource ]%%\n");
  EXPECT_EQ(Ps("false setglobal"), "");
}

TEST_F(ResourceTest, Errors) {
  struct Row {
    const char* text;
    const char* report;
  };
  const std::vector<Row> rows = {
      {"/X /NoSuchCategory findresource", "undefined; OffendingCommand: findresource"},
      {"/X (Generic) findresource", "typecheck; OffendingCommand: findresource"},
      {"null /Generic findresource", "typecheck; OffendingCommand: findresource"},
      {"/X /ProcSet findresource", "undefinedresource; OffendingCommand: findresource"},
      {"/X 5 /ProcSet defineresource", "typecheck; OffendingCommand: defineresource"},
      {"/X 5 /NoSuchCategory defineresource", "undefined; OffendingCommand: defineresource"},
      {"/X 5 /Filter defineresource", "invalidaccess; OffendingCommand: defineresource"},
      {"/X /NoSuchCategory resourcestatus", "undefined; OffendingCommand: resourcestatus"},
      {"/X resourcestatus", "stackunderflow; OffendingCommand: resourcestatus"},
      {"(*) {} 10 string /NoSuchCategory resourceforall", "undefined; OffendingCommand: resourceforall"},
      {"(*) { = } 3 string /Category resourceforall", "rangecheck; OffendingCommand: resourceforall"},
      {"(*) { = } (abc) readonly /Category resourceforall", "invalidaccess; OffendingCommand: resourceforall"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(Ps(r.text), std::string("%%[ Error: ") + r.report + " ]%%\n");
  }
  // Undefining what is not there is no error.
  EXPECT_EQ(Ps("/Nothing /ProcSet undefineresource (done) ="), "done\n");
}

TEST_F(ResourceTest, ResourceForAllMatchesTemplates) {
  Ps("/Times-Roman 1 dict /ProcSet defineresource pop /Times-Bold 1 dict /ProcSet defineresource pop "
     "/Helvetica 1 dict /ProcSet defineresource pop 7 7 /FontType defineresource pop");
  struct Row {
    const char* text;
    const char* lines;
  };
  const std::vector<Row> rows = {
      {"(Times*) { = } 100 string /ProcSet resourceforall", "Times-Bold\nTimes-Roman\n"},
      {"(*) { = } 100 string /ProcSet resourceforall", "Helvetica\nTimes-Bold\nTimes-Roman\n"},
      {"(?elvetica) { = } 100 string /ProcSet resourceforall", "Helvetica\n"},
      {"(Courier) { = } 100 string /ProcSet resourceforall", ""},
      // A key that is not a name or a string matches "*" only; the key itself is given.
      {"(*) { == } 100 string /FontType resourceforall", "7\n"},
      {"(7) { == } 100 string /FontType resourceforall", ""},
      {"(*) { pop (one) = exit } 100 string /ProcSet resourceforall", "one\n"},
      // The category dictionary is off the dictionary stack while the procedure runs.
      {"(Helvetica) { pop currentdict /Category known = } 100 string /ProcSet resourceforall", "false\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(SortedLines(Ps(r.text)), r.lines);
  }
}

TEST_F(ResourceTest, ResourceForAllVisitsTheInstancesItFoundAtItsStart) {
  // Each visit defines one more instance: the walk still ends after the five.
  EXPECT_EQ(Ps("[ /A /B /C /D /E ] { 0 /Generic defineresource pop } forall /n 0 def "
               "(*) { pop /n n 1 add def n 10 string cvs cvn n /Generic defineresource pop } 100 string "
               "/Generic resourceforall n ="),
            "5\n");
}

TEST_F(ResourceTest, ResourceFilesAreFoundThroughTheResourceDatabase) {
  temp.Write("res/psres.upr", "PS-Resources-1.0\nProcSet\n.\nProcSet\nGreeting=greeting.ps\n"
                              "Other=other.ps\nSilent=silent.ps\nBroken=broken.ps\n.\n");
  temp.Write("res/greeting.ps", "/Greeting << /text (hello) >> /ProcSet defineresource pop\n");
  temp.Write("res/other.ps", "/Other 1 dict /ProcSet defineresource pop\n");
  temp.Write("res/silent.ps", "% defines nothing\n");
  temp.Write("res/broken.ps", "nosuchoperator\n");
  EXPECT_EQ(Ps("/ProcSet /Category findresource begin /Greeting 100 string ResourceFileName = end"),
            "%genericresource%ProcSet/Greeting\n");
  EXPECT_EQ(Ps("/Greeting /ProcSet resourcestatus = = ="), "true\n-1\n2\n");
  EXPECT_EQ(SortedLines(Ps("(*) { = } 100 string /ProcSet resourceforall")), "Broken\nGreeting\nOther\nSilent\n");
  // Loaded with global allocation; then an instance of status 1, listed once.
  EXPECT_EQ(Ps("/Greeting /ProcSet findresource dup /text get = gcheck = currentglobal ="), "hello\ntrue\nfalse\n");
  EXPECT_EQ(Ps("/Greeting /ProcSet resourcestatus = = ="), "true\n-1\n1\n");
  EXPECT_EQ(SortedLines(Ps("(*) { = } 100 string /ProcSet resourceforall")), "Broken\nGreeting\nOther\nSilent\n");
  EXPECT_EQ(SortedLines(Ps("(G*) { = } 100 string /ProcSet resourceforall")), "Greeting\n");
  EXPECT_EQ(Ps("/Silent /ProcSet findresource"), "%%[ Error: undefinedresource; OffendingCommand: findresource ]%%\n");
  // An error of the file is the error; the allocation mode comes back.
  EXPECT_EQ(Ps("/Broken /ProcSet findresource"), "%%[ Error: undefined; OffendingCommand: nosuchoperator ]%%\n");
  EXPECT_EQ(Ps("currentglobal ="), "false\n");
  EXPECT_EQ(Ps("/Missing /ProcSet resourcestatus ="), "false\n");
  // Without GenericResourceDir there are no resource files.
  SetResourceDir("%null");
  EXPECT_EQ(Ps("/Other /ProcSet resourcestatus ="), "false\n");
  EXPECT_EQ(SortedLines(Ps("(*) { = } 100 string /ProcSet resourceforall")), "Greeting\n");
}

TEST_F(ResourceTest, ResourceFilesInAFolderOfTheHostDevice) {
  temp.Write("plain/Encoding/Short", "/Short [ /a /b ] /Encoding defineresource pop\n");
  SetResourceDir((temp.path + "/plain/").c_str());
  EXPECT_EQ(Ps("/Short /Encoding findresource length ="), "2\n");
  EXPECT_EQ(Ps("(*) { = } 100 string /Encoding resourceforall"), "Short\n");
  // A file-name procedure that fails ends the file part without an error.
  Ps("/Generic /Category findresource dup length dict copy dup /ResourceFileName { nosuchoperator } put "
     "/Failing exch /Category defineresource pop /x 1 /Failing defineresource pop");
  EXPECT_EQ(Ps("(*) { = } 100 string /Failing resourceforall currentglobal ="), "x\nfalse\n");
}

// FontDirectory answers the global directory while allocation is global, the local one otherwise.
TEST_F(ResourceTest, FontsLiveInTheFontDirectories) {
  EXPECT_EQ(Ps(std::string("/F ") + kType3Font + " /Font defineresource pop FontDirectory /F known = " +
               "GlobalFontDirectory /F known = true setglobal /G " + kType3Font +
               " /Font defineresource pop false setglobal "
               "GlobalFontDirectory /G known = FontDirectory /G known = /F /Font resourcestatus = = = "
               "/F /Font undefineresource FontDirectory /F known ="),
            "true\nfalse\ntrue\nfalse\ntrue\n-1\n0\nfalse\n");
  EXPECT_EQ(SortedLines(Ps("(*) { = } 100 string /Font resourceforall")), "G\n");
}

TEST_F(ResourceTest, FiltersAreThoseOfFilterDict) {
  EXPECT_EQ(Ps("/ASCIIHexDecode /Filter resourcestatus = = = /ASCIIHexDecode /Filter findresource =="),
            "true\n-1\n0\n/ASCIIHexDecode\n");
  EXPECT_EQ(SortedLines(Ps("(ASCII*) { = } 100 string /Filter resourceforall")),
            "ASCII85Decode\nASCII85Encode\nASCIIHexDecode\nASCIIHexEncode\n");
  EXPECT_EQ(Ps("/NoSuchDecode /Filter findresource"),
            "%%[ Error: undefinedresource; OffendingCommand: findresource ]%%\n");
  EXPECT_EQ(Ps("/NoSuchDecode /Filter resourcestatus ="), "false\n");
}

TEST_F(ResourceTest, GenericResourceParameters) {
  EXPECT_EQ(initialDir, "Resource/");
  ParamValue v;
  ASSERT_TRUE(GetParam("system", "GenericResourcePathSep", &v));
  EXPECT_STREQ(v.text, "/");
  for (const char* unset : {"%null", "%null%"}) {
    SCOPED_TRACE(unset);
    SetResourceDir(unset);
    ASSERT_TRUE(GetParam("system", "GenericResourceDir", &v));
    EXPECT_STREQ(v.text, "%null");
    EXPECT_EQ(Ps("/ProcSet /Category findresource begin /X 100 string ResourceFileName length = end"), "0\n");
  }
  SetResourceDir("R/");
  ParamPair sep{"GenericResourcePathSep", {}};
  sep.value.text = ":";
  SetParam("system", &sep, 1, 0);
  EXPECT_EQ(Ps("/Form /Category findresource begin /X 100 string ResourceFileName = end"), "R/Form:X\n");
}

}  // namespace QUOR_UNITY_ID
}  // namespace
