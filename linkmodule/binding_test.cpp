// The module's binding to its host: where the host library is found, what
// a short table or a refusing host gives, the forwarding functions and the
// exports, once through dlopen as a host loads the module.
#include "linkmodule/binding.h"

#include <gtest/gtest.h>

#include "linkmodule/linkfixture.h"
#include "tests/loadedmodule.h"

namespace linktest {
namespace {

// Drives the link module against the paxhost test host. A test sets the host's options or its
// configuration file where it needs to, binds through Bind(), calls the module, then compares the
// host's call log and the boxes in the module's own log. Options and configuration have to be in
// place before Bind(), since that call finds and loads the library and takes its table. The last
// test goes the same way with a module loaded at run time.
const std::string kMissing = "PaperPort application link error|Link module ";
const std::string kLoadFailure = "PaperPort application link load failure|Link module ";

bool HasBox(const std::vector<std::string>& boxes, const std::string& start) {
  for (const std::string& b : boxes)
    if (b.rfind(start, 0) == 0) return true;
  return false;
}

using BindingTest = LinkTest;

// The service names are hexadecimal: E4 is 228 and DC is 220, so a table of 228 bytes ends just
// before E4 and still holds DC.
TEST_F(BindingTest, Table228LacksE4ButHasDC) {
  paxhost::Options().tableLength = 228;
  ASSERT_EQ(0, Bind());
  EXPECT_EQ(nullptr, quillet::HostServiceE4(1, 1, 0));
  ASSERT_EQ(1u, Boxes().size());
  EXPECT_TRUE(HasBox(Boxes(), kMissing));
  EXPECT_NE(std::string::npos, Boxes()[0].find("attempted to call service not available in this version of PaperPort"));
  EXPECT_TRUE(paxhost::CallsOf("E4").empty());
  EXPECT_EQ(1, quillet::HostServiceDC(7, 1));
  EXPECT_EQ(std::vector<std::string>{"DC 7 1"}, paxhost::CallsOf("DC"));
  EXPECT_EQ(1u, Boxes().size());
}

TEST_F(BindingTest, ShortTableGivesEachServicesFailureValue) {
  // 300 is 12C in hexadecimal, so 12C and 178 (376) lie beyond the table while 58 (88) is inside
  // it.
  paxhost::Options().tableLength = 300;
  ASSERT_EQ(0, Bind());
  pax::Item item{1, 0, 0};
  char title[8] = "x";
  EXPECT_EQ(1, quillet::HostService12C(item, 0, 2, title, sizeof title));
  EXPECT_EQ(nullptr, quillet::HostService178(item, 0, 1, nullptr));
  EXPECT_EQ(2u, Boxes().size());
  EXPECT_TRUE(paxhost::CallsOf("12C").empty());
  // Below 300 the services exist and answer as the host does.
  EXPECT_EQ(-1, quillet::HostService58(item));  // no such item
  // The logged call shows that the -1 above came from the host and not from the module's own check
  // of the table.
  EXPECT_EQ(1u, paxhost::CallsOf("58").size());

}

// How initialisation fails: code 2 with the load-failure box, other codes without.
TEST_F(BindingTest, InitialisationFailures) {
  struct Case {
    const char* what;
    std::function<void(BindingTest*)> arrange;
    int32_t code;
    bool box;
  };
  // Trouble finding or using the library gives 2, while a host that refuses has its own number
  // passed on, 7 or 5. 227 bytes is one short of the 228 that the first test binds with.
  const Case cases[] = {
      {"no host library named", [](BindingTest* t) { t->WriteHostConfig(""); }, 2, true},
      {"host library missing",
       [](BindingTest* t) { t->WriteHostConfig("[MaxLink32DllName]\nMaxLink32DllName=libnosuchhost.so\n"); }, 2, true},
      {"no entry gate",
       [](BindingTest* t) { t->WriteHostConfig("[MaxLink32DllName]\nMaxLink32DllName=libc.so.6\n"); }, 2, true},
      {"table of 227 bytes", [](BindingTest*) { paxhost::Options().tableLength = 227; }, 2, true},
      {"gate refuses", [](BindingTest*) { paxhost::Options().gateResult = 7; }, 7, false},
      {"register refuses", [](BindingTest*) { paxhost::Options().registerResult = 5; }, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp writes a good configuration and resets the host's options, so it has to run before
    // arrange or it would undo the fault. It also removes the log, which keeps a box of the
    // previous case out of this one's check.
    TearDown();
    SetUp();
    c.arrange(this);
    EXPECT_EQ(c.code, Bind());
    EXPECT_EQ(c.box, HasBox(Boxes(), kLoadFailure));
    if (c.box) {
      EXPECT_NE(std::string::npos, Boxes().back().find("cannot locate or load PaperPort module MAXLINK3.DLL"));
    }
    EXPECT_FALSE(quillet::HostBound());
  }
  // A refused registration is undone.
  EXPECT_EQ(1u, paxhost::CallsOf("Unregister").size());
}

TEST_F(BindingTest, HostLibraryPathFromTheConfiguration) {
  struct Case {
    const char* config;
    const char* options;  // the options file's text, when there is one
    std::string path;
  };
  const std::string optionsFile = dir.At("options.ini");
  // The folder comes from Directories in the configuration or, if empty or absent there, from the
  // options file that MaxMate names. One slash joins it to the library name, and without a library
  // name the path is empty even when a folder is set.
  const Case cases[] = {
      {"[Directories]\nMaxUtilities=/opt/pp\n[MaxLink32DllName]\nMaxLink32DllName=libx.so\n", nullptr,
       "/opt/pp/libx.so"},
      {"[Directories]\nMaxUtilities=/opt/pp/\n[MaxLink32DllName]\nMaxLink32DllName=libx.so\n", nullptr,
       "/opt/pp/libx.so"},
      // No folder in either place: the bare name goes through dlopen's search.
      {"[MaxLink32DllName]\nMaxLink32DllName=libx.so\n", nullptr, "libx.so"},
      {"[Directories]\nMaxUtilities=\n[MaxMate]\nOptionsFile=OPTIONS\n[MaxLink32DllName]\nMaxLink32DllName=libx.so\n",
       "[Directories]\nMaxUtilities=/srv/opt\n", "/srv/opt/libx.so"},
      {"[MaxMate]\nOptionsFile=OPTIONS\n[MaxLink32DllName]\nMaxLink32DllName=libx.so\n", "[Other]\nA=1\n",
       "libx.so"},
      {"[Directories]\nMaxUtilities=/opt/pp\n", nullptr, ""},
  };
  for (const Case& c : cases) {
    std::string config = c.config;
    // The search is case-sensitive, so it finds the capital OPTIONS and passes over the key
    // OptionsFile. The 7 is the length of that word, which gives way to the real path.
    size_t at = config.find("OPTIONS");
    if (at != std::string::npos) config.replace(at, 7, optionsFile);
    SCOPED_TRACE(config);
    WriteHostConfig(config);
    // The file of an earlier case must not supply a folder to a case that has none.
    std::remove(optionsFile.c_str());
    if (c.options) dir.Write("options.ini", c.options);
    EXPECT_EQ(c.path, quillet::HostLibraryPath());
  }
  // A folder ending in "/" loads the library.
  WriteHostConfig(std::string("[Directories]\nMaxUtilities=") + PAXHOST_FOLDER +
                  "/\n[MaxLink32DllName]\nMaxLink32DllName=libpaxhost.so\n");
  EXPECT_EQ(0, Bind());
}

TEST_F(BindingTest, CheckPresenceBeforeInitialisation) {
  EXPECT_FALSE(quillet::HostBound());
  EXPECT_EQ(0, PAXLINK_CheckPresence());
  ASSERT_EQ(0, Bind());
  EXPECT_EQ(0, PAXLINK_CheckPresence());
}

TEST_F(BindingTest, ForwardingFunctionsStoreTheContextThenCallTheSecondTable) {
  ASSERT_EQ(0, Bind());
  for (int i = 0; i < pax::kForwardCount; ++i) {
    SCOPED_TRACE(i);
    std::vector<pax::Slot> args;
    std::string expected = "Second " + std::to_string(i) + " context " + std::to_string(paxhost::LinkContext());
    for (int a = 0; a < pax::kForwardArgs[i]; ++a) {
      // Each argument is a different number, for example 3001 for function 2, argument 1, so a
      // swapped, lost or repeated one changes the logged line.
      args.push_back(1000 * (i + 1) + a);
      expected += " " + std::to_string(args.back());
    }
    paxhost::Calls().clear();
    EXPECT_EQ(100 + i, paxhost::CallForward(i, args));
    EXPECT_EQ(std::vector<std::string>{expected}, paxhost::Calls());
  }
}

TEST_F(BindingTest, ExportsCallTheHostWithTheContextFirst) {
  EXPECT_EQ(2, PAXLINK_GetCaps(1, 2, 3));  // not bound: nothing to call
  ASSERT_EQ(0, Bind());
  const std::string c = std::to_string(paxhost::LinkContext());
  EXPECT_EQ(std::vector<std::string>{"Register " + c}, paxhost::CallsOf("Register"));
  EXPECT_EQ(31, PAXLINK_GetCaps(1, 2, 3));
  EXPECT_EQ(32, PAXLINK_Send(1, 2, 3, 4, 5, 6, 7));
  EXPECT_EQ(33, PAXLINK_Get(1, 2, 3, 4, 5));
  EXPECT_EQ(34, PAXLINK_Setup(1, 2));
  EXPECT_EQ(std::vector<std::string>{"GetCaps " + c + " 1 2 3"}, paxhost::CallsOf("GetCaps"));
  EXPECT_EQ(std::vector<std::string>{"Send " + c + " 1 2 3 4 5 6 7"}, paxhost::CallsOf("Send"));
  // The space after Get keeps the GetCaps call out, as the names are matched by their start.
  EXPECT_EQ(std::vector<std::string>{"Get " + c + " 1 2 3 4 5"}, paxhost::CallsOf("Get "));
  EXPECT_EQ(std::vector<std::string>{"Setup " + c + " 1 2"}, paxhost::CallsOf("Setup"));
  EXPECT_EQ(0, PAXLINK_Uninitialize());
  // TearDown would otherwise uninitialise a second time.
  initialised = false;
  EXPECT_EQ(std::vector<std::string>{"Unregister " + c}, paxhost::CallsOf("Unregister"));
  EXPECT_FALSE(quillet::HostBound());
}

// The module as a host loads it: only the entry points are exported, and
// they bind it to the host library.
TEST_F(BindingTest, LoadedWithDlopen) {
  LoadedModule module(QUILLET_PATH);
  ASSERT_TRUE(module.ok()) << module.error();
  for (const char* name : {"PAXLINK_Initialize", "PAXLINK_Uninitialize", "PAXLINK_GetCaps", "PAXLINK_Send",
                           "PAXLINK_Get", "PAXLINK_Setup", "PAXLINK_CheckPresence", "LinkModuleDialog"})
    EXPECT_NE(nullptr, module.Symbol<void*>(name)) << name;
  // Internal C++ functions, given by their mangled names, must stay hidden from whoever loads the
  // module.
  EXPECT_EQ(nullptr, module.Symbol<void*>("_ZN7quillet13HostServiceE4Elii"));
  EXPECT_EQ(nullptr, module.Symbol<void*>("_Z14XdgConfigHomev"));
  auto check = module.Symbol<int32_t (*)()>("PAXLINK_CheckPresence");
  EXPECT_EQ(0, check());
  auto init = module.Symbol<int32_t (*)()>("PAXLINK_Initialize");
  auto uninit = module.Symbol<int32_t (*)()>("PAXLINK_Uninitialize");
  // This binds the loaded module without Bind(), so initialised stays false and the test itself
  // has to end what it began, in the reverse order.
  ASSERT_EQ(0, init());
  EXPECT_TRUE(paxhost::ModuleBound());
  EXPECT_EQ(0, paxhost::CallInit());
  pax::Slot answer = 0;
  EXPECT_EQ(383, paxhost::CallInfo(256, &answer));
  EXPECT_EQ(131, answer);
  paxhost::CallTerm();
  EXPECT_EQ(0, uninit());
}

}  // namespace
}  // namespace linktest
