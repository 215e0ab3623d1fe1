// The calls into the application's services, the clock and the state folder.
#include "recognizer/framework/hostservices/hostservices.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/xdg.h"

namespace {

// A function's static is made on first use, so the table can be filled at any point of program
// start. The empty braces make every entry null until one is registered.
AppServiceTable& Table() {
  static AppServiceTable table{};
  return table;
}
bool registered = false;

// The registered entry, or the end of the process when there is none.
template <class F>
F Entry(F AppServiceTable::*slot, const char* name) {
  // The member pointer picks the entry and F takes on its signature, so one template serves all
  // the calls below. A null entry in a registered table ends the process just as a missing
  // registration does.
  F f = registered ? Table().*slot : nullptr;
  if (!f) {
    std::fprintf(stderr, "recognizer: %s called before the application's services were installed\n", name);
    std::abort();
  }
  return f;
}

}  // namespace

// The table is copied, so the caller's own need not live on. A second call replaces every entry;
// entries left null there are not kept from the first.
void RegisterAppServices(const AppServiceTable& table) {
  Table() = table;
  registered = true;
}
bool AppServicesRegistered() { return registered; }

HostState& HostGlobals() {
  static HostState state;
  return state;
}

// Assigning a fresh state makes both hooks null again, which brings back the system's clock and
// the default disk query.
void ResetHostState() { HostGlobals() = HostState(); }

void SetRecognizerClock(int64_t (*secondsSinceEpoch)()) { HostGlobals().clock = secondsSinceEpoch; }

// The hook is looked up at each call, so a clock set or reset later takes effect at once.
int64_t RecognizerNow() {
  if (HostGlobals().clock) return HostGlobals().clock();
  return static_cast<int64_t>(std::time(nullptr));
}

// localtime_r writes into the local struct rather than the C library's shared one, so a later
// conversion elsewhere cannot change the result.
std::tm RecognizerLocalTime() {
  std::time_t t = static_cast<std::time_t>(RecognizerNow());
  std::tm out{};
  localtime_r(&t, &out);
  return out;
}

// Fills out only on success; a null or empty sub gives the program's own state folder.
bool StateFolderPath(const char* sub, char* out, size_t size) {
  std::string path = XdgStateHome() + "/quorinth";
  if (sub && *sub) path += std::string("/") + sub;
  // The folders are made before the length is tested, so false can come back with them already
  // there. The >= keeps room for the final zero: a size of 10 takes a path of 9 characters and
  // refuses one of 10.
  if (!MakeFolders(path, 0700) || path.size() >= size) return false;
  std::memcpy(out, path.c_str(), path.size() + 1);
  return true;
}

void SetDiskFreeQuery(uint64_t (*query)(const char* path)) { HostGlobals().diskFree = query; }

// In this and the calls below, Entry checks and returns the function pointer, and the second
// parentheses call it with the caller's arguments.
const char* GetModuleFolderText() { return Entry(&AppServiceTable::moduleFolderText, "GetModuleFolderText")(); }
const char* GetPluginsFolder(bool trailing) {
  return Entry(&AppServiceTable::pluginsFolder, "GetPluginsFolder")(trailing);
}
const char* GetWorkTempFolder() { return Entry(&AppServiceTable::workTempFolder, "GetWorkTempFolder")(); }
const char* GetTempFolder() { return Entry(&AppServiceTable::tempFolder, "GetTempFolder")(); }
void SetRecognizerView(ShellView* view) {
  Entry(&AppServiceTable::setMainWindowHandle, "SetRecognizerView")(view);
}
ShellView* GetMainWindowHandle() { return Entry(&AppServiceTable::mainWindowHandle, "GetMainWindowHandle")(); }
bool IsWindowsNT() { return Entry(&AppServiceTable::isWindowsNT, "IsWindowsNT")(); }
bool IsWin32s() { return Entry(&AppServiceTable::isWin32s, "IsWin32s")(); }
Status SetLastStatus(Status code) { return Entry(&AppServiceTable::setLastStatus, "SetLastStatus")(code); }
Status GetLastStatus(bool reset) { return Entry(&AppServiceTable::getLastStatus, "GetLastStatus")(reset); }
uint64_t GetDiskFreeBytes(const char* path) {
  return Entry(&AppServiceTable::diskFreeBytes, "GetDiskFreeBytes")(path);
}
bool TestFileExists(const char* path) { return Entry(&AppServiceTable::testFileExists, "TestFileExists")(path); }
bool TestFileReadable(const char* path) {
  return Entry(&AppServiceTable::testFileReadable, "TestFileReadable")(path);
}
bool TestFileWritable(const char* path) {
  return Entry(&AppServiceTable::testFileWritable, "TestFileWritable")(path);
}
Status CopyOneFile(const char* newName, const char* existingName) {
  return Entry(&AppServiceTable::copyOneFile, "CopyOneFile")(newName, existingName);
}
bool IsWin32Executable(const char* path) {
  return Entry(&AppServiceTable::isWin32Executable, "IsWin32Executable")(path);
}
void PumpMessages(bool force) { Entry(&AppServiceTable::pumpMessages, "PumpMessages")(force); }
int32_t MulDivShort(int32_t a, int32_t b, int32_t c) {
  return Entry(&AppServiceTable::mulDivShort, "MulDivShort")(a, b, c);
}
// FillFileKindTable calls this after its fixed rows, and a failure here keeps the image rows from
// being added.
Status AddOutputFormatRows() { return Entry(&AppServiceTable::addOutputFormatRows, "AddOutputFormatRows")(); }
const char* DefaultFontFace() { return Entry(&AppServiceTable::defaultFontFace, "DefaultFontFace")(); }
bool FontTableFacts(bool jobTable, int32_t index, kwFontFacts* out) {
  return Entry(&AppServiceTable::fontFacts, "FontTableFacts")(jobTable, index, out);
}
int16_t ResolveFontIndex(bool jobTable, int32_t index) {
  return Entry(&AppServiceTable::resolveFontIndex, "ResolveFontIndex")(jobTable, index);
}
uint8_t TestFontFlag(bool jobTable, int32_t index) {
  return Entry(&AppServiceTable::testFontFlag, "TestFontFlag")(jobTable, index);
}
Status SaveFontTable(bool jobTable, kwDataStream& stream) {
  return Entry(&AppServiceTable::saveFontTable, "SaveFontTable")(jobTable, stream);
}
Status LoadFontTable(bool jobTable, kwDataStream& stream) {
  return Entry(&AppServiceTable::loadFontTable, "LoadFontTable")(jobTable, stream);
}
Status FindFontForHeight(const kwRect& box, int16_t* index) {
  return Entry(&AppServiceTable::findFontForHeight, "FindFontForHeight")(box, index);
}
