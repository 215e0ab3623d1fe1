// The shell extensions as the desktop's shell meets them: loaded with dlopen,
// registered and unregistered, their factories and handlers asked through
// their interfaces, and the desktop's MIME database judged by gio.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/envscope.h"
#include "tests/loadedmodule.h"
#include "tests/tempdir.h"
#include "umshell/shellobjects.h"

namespace {

using RegisterFn = int32_t (*)();
using GetClassObjectFn = HRESULT (*)(const char*, const char*, void**);
using CanUnloadFn = HRESULT (*)();
using FailAtFn = void (*)(uint32_t);

int CountLines(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

// Collects what the command prints to its standard output. Errors show up only if the command
// redirects them, and the exit status is dropped.
std::string RunOutput(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// Each test gets its own XDG data folder. The libraries are loaded into the test's process and so
// read this environment, which keeps their records and desktop files out of the user's own.
class Shell : public ::testing::Test {
 protected:
  void SetUp() override {
    env.Set("XDG_DATA_HOME", data.path);
    env.Unset("DBUS_SESSION_BUS_ADDRESS");
  }
  std::string Record(const char* name) const { return data.Read("quorinth/umshell/" + std::string(name) + ".reg"); }

  // Takes the shell's route: the class object, an instance from it, then the factory's release.
  // The caller holds the one reference to the result and must release it. The checks are EXPECT
  // because gtest's ASSERT cannot be used in a function that returns a value; a failure gives
  // null.
  template <typename T>
  T* Create(const LoadedModule& m, const char* clsid, const char* iid) {
    IClassFactory* factory = nullptr;
    auto get = m.Symbol<GetClassObjectFn>("DllGetClassObject");
    EXPECT_EQ(get(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    if (!factory) return nullptr;
    T* out = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, iid, reinterpret_cast<void**>(&out)), S_OK);
    factory->Release();
    return out;
  }

  TempFolder data;
  EnvScope env;
};

TEST_F(Shell, RegistrationWritesTheTablesAndTheDesktopKnowsTheTypes) {
  // Another package claims .ud already.
  data.Write("mime/packages/other.xml",
             "<?xml version=\"1.0\"?>\n<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">"
             "<mime-type type=\"text/x-other-ud\"><glob pattern=\"*.ud\"/></mime-type></mime-info>\n");
  LoadedModule icon(UMICONEX_PATH), menu(UMMENUEX_PATH);
  ASSERT_TRUE(icon.ok() && menu.ok()) << icon.error() << menu.error();
  EXPECT_EQ(icon.Symbol<RegisterFn>("RegisterThisExtension")(), 1);
  EXPECT_EQ(menu.Symbol<RegisterFn>("RegisterThisExtension")(), 1);

  std::string iconRecord = Record("UMICONEX"), menuRecord = Record("UMMENUEX");
  // Lines count distinct pairs of key and value name, since SetRegistryString replaces a value it
  // already holds. The last write, the library's own path, therefore adds no line.
  EXPECT_EQ(CountLines(iconRecord), 19);
  EXPECT_EQ(CountLines(menuRecord), 14);
  // The two tabs enclose an empty value name, which is the key's default value. The library
  // resolves its path with realpath, so the expected path has to be canonical too.
  EXPECT_NE(iconRecord.find("CLSID\\{3a91c6d2-5e08-11d0-a7b4-0060973e2f15}\\InProcServer32\t\t" +
                            std::filesystem::canonical(UMICONEX_PATH).string() + "\n"),
            std::string::npos)
      << iconRecord;
  EXPECT_NE(menuRecord.find("\\InProcServer32\t\t" + std::filesystem::canonical(UMMENUEX_PATH).string() + "\n"),
            std::string::npos);
  EXPECT_EQ(menuRecord.find(".um4"), std::string::npos);

  EXPECT_TRUE(data.Exists("icons/hicolor/scalable/mimetypes/application-x-umbrelle-multimodule.svg"));
  EXPECT_TRUE(data.Exists("icons/hicolor/scalable/mimetypes/application-x-umbrelle-randomizer.svg"));
  std::string entry = data.Read("applications/quorinth-umbrelle.desktop");
  // This name stands in the entry's action section; the main section is named Umbrelle.
  EXPECT_NE(entry.find("Name=&Open"), std::string::npos) << entry;
  EXPECT_NE(entry.find("/umopen\" %f"), std::string::npos) << entry;

  if (!std::filesystem::exists("/usr/bin/update-mime-database") || !std::filesystem::exists("/usr/bin/gio"))
    GTEST_SKIP() << "no update-mime-database or gio to judge the types";
  TempFolder files;
  struct Row {
    const char* name;
    const char* type;
  } rows[] = {{"a.ud", "application/x-umbrelle-module"},
              {"SPACE.UM4", "application/x-umbrelle-multimodule"},
              {"x.udr", "application/x-umbrelle-randomizer"}};
  // A module's bytes (binary: text would be sniffed as text and handed to
  // the other package's text type).
  const std::string module("UMB\0\1\2\3\xff\xfe", 9);
  // The package holds lower-case globs, so SPACE.UM4 also checks that case does not matter. The
  // a.ud row is claimed by both packages and must go to the one with the greater glob weight.
  for (const Row& r : rows) {
    files.Write(r.name, module);
    std::string out = RunOutput("XDG_DATA_HOME='" + data.path + "' gio info -a standard::content-type '" +
                                files.At(r.name) + "' 2>&1");
    EXPECT_NE(out.find(std::string("standard::content-type: ") + r.type), std::string::npos) << r.name << ": " << out;
  }

  // Unregistration removes what the records name; the other package stays.
  EXPECT_EQ(menu.Symbol<RegisterFn>("UnregisterThisExtension")(), 1);
  // With the menu record gone no type has an Open command, so the entry is removed, while the
  // package is written again from the icon record alone.
  EXPECT_FALSE(data.Exists("applications/quorinth-umbrelle.desktop"));
  EXPECT_TRUE(data.Exists("mime/packages/quorinth-umbrelle.xml")) << "the icon handler's types remain";
  EXPECT_EQ(icon.Symbol<RegisterFn>("UnregisterThisExtension")(), 1);
  EXPECT_FALSE(data.Exists("quorinth/umshell/UMICONEX.reg"));
  EXPECT_FALSE(data.Exists("mime/packages/quorinth-umbrelle.xml"));
  EXPECT_FALSE(data.Exists("icons/hicolor/scalable/mimetypes/application-x-umbrelle-multimodule.svg"));
  EXPECT_TRUE(data.Exists("mime/packages/other.xml"));
}

TEST_F(Shell, AFailedWriteStopsTheRegistrationBeforeTheFlush) {
  LoadedModule icon(UMICONEX_PATH);
  ASSERT_TRUE(icon.ok());
  // The fifth value fails inside the loop over the table. Four lines are written by then and stay,
  // and RegisterThisExtension returns before it reaches the library's path or the flush.
  icon.Symbol<FailAtFn>("UmShellFailWriteAt")(5);
  EXPECT_EQ(icon.Symbol<RegisterFn>("RegisterThisExtension")(), 0);
  // The hook's counters live in the library, not in the test, so it has to be ended there.
  icon.Symbol<FailAtFn>("UmShellFailWriteAt")(0);
  std::string record = Record("UMICONEX");
  EXPECT_EQ(CountLines(record), 4) << record;
  EXPECT_NE(record.find(".ud\t\tUMFile\n"), std::string::npos);
  EXPECT_FALSE(data.Exists("mime/packages/quorinth-umbrelle.xml"));
  EXPECT_NE(record.find("c:\\umbrelle\\umiconex.dll"), std::string::npos) << "the path is written only at the end";
}

TEST_F(Shell, UnregisteringWhatWasNeverRegisteredSucceeds) {
  LoadedModule menu(UMMENUEX_PATH);
  // Without a record no key exists, so nothing is deleted. The flush then finds no types and has
  // only files to remove, and one that is already absent counts as success.
  EXPECT_EQ(menu.Symbol<RegisterFn>("UnregisterThisExtension")(), 1);
  EXPECT_FALSE(data.Exists("quorinth/umshell/UMMENUEX.reg"));
}

TEST_F(Shell, FactoriesCountTheirObjects) {
  LoadedModule icon(UMICONEX_PATH);
  auto get = icon.Symbol<GetClassObjectFn>("DllGetClassObject");
  auto canUnload = icon.Symbol<CanUnloadFn>("DllCanUnloadNow");
  // Starting from a non-null value shows that a refused call clears the pointer.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(get(CLSID_UmMenuHandler, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
  // The class id is right this time, but the factory answers only for IUnknown and IClassFactory;
  // the handler's interface has to come from CreateInstance.
  EXPECT_EQ(get(CLSID_UmIconHandler, IID_IExtractIcon, &out), E_NOINTERFACE);
  EXPECT_EQ(canUnload(), S_OK) << "a factory that was refused is gone";

  IClassFactory* factory = nullptr;
  ASSERT_EQ(get(CLSID_UmIconHandler, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  EXPECT_EQ(canUnload(), S_FALSE);
  // CreateInstance only tests whether outer is null, so the factory itself can serve as one.
  IUnknown* outer = factory;
  EXPECT_EQ(factory->CreateInstance(outer, IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IContextMenu, &out), E_NOINTERFACE);
  EXPECT_EQ(factory->LockServer(true), E_NOTIMPL);
  IExtractIcon* handler = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IExtractIcon, reinterpret_cast<void**>(&handler)), S_OK);
  // Factory and handler are counted separately: this release takes the library's count from 2 to
  // 1, and the handler alone keeps it loaded.
  factory->Release();
  EXPECT_EQ(canUnload(), S_FALSE) << "the handler is still alive";
  IPersistFile* file = nullptr;
  ASSERT_EQ(handler->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
  // Both interfaces share one reference count. The query raised it to 2, this release leaves 1,
  // and the release through the other interface destroys the handler.
  handler->Release();
  EXPECT_EQ(canUnload(), S_FALSE);
  file->Release();
  EXPECT_EQ(canUnload(), S_OK);
}

TEST_F(Shell, IconLocations) {
  LoadedModule icon(UMICONEX_PATH);
  TempFolder dir;
  // Six header bytes (type 1, one image) and four of filling. The length is given because a plain
  // C string would end at the first zero.
  const std::string ico("\0\0\1\0\1\0rest", 10);
  // Of the two .ufi files Beta.UFI must be chosen: B sorts before z in byte order, and the
  // extension's case is ignored.
  dir.Write("docs/zeta.ufi", "x");
  dir.Write("docs/Beta.UFI", "x");
  dir.Write("docs/plain.ud", "no icon here");
  dir.Write("docs/README", "no dot");
  dir.Write("docs/own.ud", ico);
  dir.Write("empty/lonely.ud", "x");
  std::string self = std::filesystem::canonical(UMICONEX_PATH).string();
  struct Row {
    std::string file, iconFile;
    int32_t index;
  } rows[] = {
      {dir.At("SPACE.UM4"), self, 0},
      {dir.At("a.udm"), self, 0},
      {dir.At("x.udr"), self, 1},
      {dir.At("x.UR3"), self, 1},
      {dir.At("docs/plain.ud"), dir.At("docs/Beta.UFI"), 0},
      {dir.At("docs/README"), dir.At("docs/Beta.UFI"), 0},
      {dir.At("docs/own.ud"), dir.At("docs/own.ud"), 0},
      {dir.At("empty/lonely.ud"), "", 0},
  };
  for (const Row& r : rows) {
    // Each row gets a new handler, so no result can be left over from the file loaded before.
    auto* persist = Create<IPersistFile>(icon, CLSID_UmIconHandler, IID_IPersistFile);
    ASSERT_NE(persist, nullptr);
    EXPECT_EQ(persist->Load(r.file.c_str(), 0), S_OK);
    IExtractIcon* extract = nullptr;
    ASSERT_EQ(persist->QueryInterface(IID_IExtractIcon, reinterpret_cast<void**>(&extract)), S_OK);
    // The junk text and the -7 show that the call sets both results, even for the row whose
    // location is empty.
    char location[4096] = "junk";
    int32_t index = -7;
    uint32_t flags = 0;
    EXPECT_EQ(extract->GetIconLocation(0, location, sizeof location, &index, &flags), S_OK);
    EXPECT_EQ(location, r.iconFile) << r.file;
    EXPECT_EQ(index, r.index) << r.file;
    EXPECT_EQ(flags, GIL_PERINSTANCE);
    // By the shell's convention S_FALSE tells the caller to extract the icon from the location
    // itself.
    EXPECT_EQ(extract->Extract(location, 0, nullptr, nullptr, 0), S_FALSE);
    // A short buffer gets the location cut, never overrun.
    char small[8];
    std::memset(small, 'Z', sizeof small);
    // Size 5 leaves room for four characters and the end, in small[0] to small[4]; the Z in
    // small[5] must survive.
    extract->GetIconLocation(0, small, 5, &index, &flags);
    EXPECT_EQ(std::string(small).size(), std::min<size_t>(4, r.iconFile.size())) << r.file;
    EXPECT_EQ(small[5], 'Z');
    extract->Release();
    persist->Release();
  }
  // Every row released both of its references, so a count above zero here would mean a leaked
  // handler or factory.
  EXPECT_EQ(icon.Symbol<CanUnloadFn>("DllCanUnloadNow")(), S_OK);
}

// Keeps each inserted item as position:command id:text, so that one string comparison checks all
// three.
class Menu : public ShellMenu {
 public:
  bool InsertItem(uint32_t position, uint32_t commandId, const char* text) override {
    items.push_back(std::to_string(position) + ":" + std::to_string(commandId) + ":" + text);
    return true;
  }
  std::vector<std::string> items;
};

// A selection whose answer the test chooses: a negative result is a failure code and hands over no
// files.
class Selection : public IDataObject {
 public:
  explicit Selection(std::vector<std::string> f, HRESULT r = S_OK) : files(std::move(f)), result(r) {}
  HRESULT GetData(uint32_t format, StorageMedium* medium) override {
    if (format != CF_HDROP) return E_INVALIDARG;
    if (result >= 0) medium->files = files;
    return result;
  }
  std::vector<std::string> files;
  HRESULT result;
};

// The menu handler copied beside a control program that only notes it was started.
TEST_F(Shell, MenuCommand) {
  // The handler starts umcontrol from the folder its library was loaded from. Copying the library
  // into a new folder makes it find the script written below.
  TempFolder dir;
  std::filesystem::copy_file(UMMENUEX_PATH, dir.At("UMMENUEX.so"));
  dir.Write("umcontrol", "#!/bin/sh\necho started >> \"$(dirname \"$0\")/started\"\n");
  chmod(dir.At("umcontrol").c_str(), 0755);
  LoadedModule menuLib(dir.At("UMMENUEX.so"));
  ASSERT_TRUE(menuLib.ok()) << menuLib.error();

  auto* init = Create<IShellExtInit>(menuLib, CLSID_UmMenuHandler, IID_IShellExtInit);
  ASSERT_NE(init, nullptr);
  // Having no selection and having one that refuses its files must both end in E_FAIL.
  EXPECT_EQ(init->Initialize(nullptr, nullptr, nullptr), E_FAIL);
  Selection refused({}, E_INVALIDARG);
  EXPECT_EQ(init->Initialize(nullptr, &refused, nullptr), E_FAIL);
  Selection two({dir.At("first.um3"), dir.At("second.ud")});
  EXPECT_EQ(init->Initialize(nullptr, &two, nullptr), S_OK);
  IContextMenu* cm = nullptr;
  ASSERT_EQ(init->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(&cm)), S_OK);
  // The handler lives on through cm and keeps the selection it was initialized with.
  init->Release();

  Menu menu;
  EXPECT_EQ(cm->QueryContextMenu(&menu, 3, 100, 200, 0), 1);
  ASSERT_EQ(menu.items.size(), 1u);
  // The item takes the position 3 and the first command id 100 that were passed in.
  EXPECT_EQ(menu.items[0], "3:100:&Open");

  char text[64] = "";
  EXPECT_EQ(cm->GetCommandString(0, 0, nullptr, text, sizeof text), S_OK);
  EXPECT_STREQ(text, "Open Umbrelle");
  // Five bytes hold the first four characters of "Open Umbrelle" and the end.
  char cut[5];
  EXPECT_EQ(cm->GetCommandString(0, 0, nullptr, cut, sizeof cut), S_OK);
  EXPECT_STREQ(cut, "Open");
  EXPECT_EQ(cm->GetCommandString(0, 1, nullptr, text, sizeof text), E_INVALIDARG);

  static const char kVerb[] = "open";
  // The verb field holds either a number or the address of a text; this call passes an address.
  CommandInvocation byText{reinterpret_cast<uintptr_t>(kVerb)};
  HRESULT textAnswer = cm->InvokeCommand(&byText);
  EXPECT_TRUE(textAnswer == E_INVALIDARG || textAnswer == E_FAIL);
  CommandInvocation other{1};
  EXPECT_EQ(cm->InvokeCommand(&other), E_INVALIDARG);
  // A program started by mistake would leave its mark a little later, so the test waits before it
  // looks.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(dir.Exists("started")) << "neither a text verb nor verb 1 starts the control program";

  // Verb 0 starts it (no bus here: the file cannot be passed, which is no failure).
  CommandInvocation open{0};
  EXPECT_EQ(cm->InvokeCommand(&open), S_OK);
  // The program runs detached and there is nothing to wait on, so the test looks for its file
  // every 50 ms, 1200 times at most, which makes one minute.
  for (int i = 0; i < 1200 && !dir.Exists("started"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(dir.Read("started"), "started\n");
  cm->Release();
  EXPECT_EQ(menuLib.Symbol<CanUnloadFn>("DllCanUnloadNow")(), S_OK);
}

}  // namespace
