// UMMENUEX: the "&Open" command of the screen saver's files and its registry table.
#include <cstring>
#include <new>

#include "umshell/controlclient.h"
#include "umshell/handlerobject.h"
#include "umshell/shelllibrary.h"

namespace {

// Puts one command in a file's context menu and carries it out. Initialize keeps the first
// selected file in path_, QueryContextMenu adds the command, and InvokeCommand starts the control
// program and sends it path_ over the session bus. Initialize has to come before InvokeCommand, or
// there is no file to send.
#define MENU_CLSID "{3a91c6d3-5e08-11d0-a7b4-0060973e2f15}"
const RegistryTriple kTable[] = {
    {"CLSID\\" MENU_CLSID, "", "Umbrelle Menu Extension"},
    {"CLSID\\" MENU_CLSID "\\InProcServer32", "", "c:\\umbrelle\\ummenuex.dll"},
    {"CLSID\\" MENU_CLSID "\\InProcServer32", "ThreadingModel", "Apartment"},
    {".ud", "", "UMFile"},
    {"UMFile", "", "Umbrelle Module File"},
    {"UMFile\\shellex\\ContextMenuHandlers\\" MENU_CLSID, "", ""},
    {".um3", "", "UMMMFile"},
    {".udm", "", "UMMMFile"},
    {"UMMMFile", "", "Umbrelle MultiModule File"},
    {"UMMMFile\\shellex\\ContextMenuHandlers\\" MENU_CLSID, "", ""},
    {".ur3", "", "UMRFile"},
    {".udr", "", "UMRFile"},
    {"UMRFile", "", "Umbrelle Randomizer File"},
    {"UMRFile\\shellex\\ContextMenuHandlers\\" MENU_CLSID, "", ""},
};

constexpr size_t kPathField = 4096;
// How long "&Open" waits for a control program it started to take its name.
constexpr int kControlStartWaitMs = 5000;

class UmMenuHandler final : public HandlerObject<IContextMenu, IShellExtInit> {
 public:
  UmMenuHandler() : HandlerObject(IID_IContextMenu, IID_IShellExtInit) {}

  HRESULT QueryContextMenu(ShellMenu* menu, uint32_t position, uint32_t firstId, uint32_t, uint32_t) override {
    // The item takes firstId itself, so its offset is 0, the one verb InvokeCommand carries out.
    if (menu) menu->InsertItem(position, firstId, "&Open");
    return 1;  // one command added
  }

  HRESULT InvokeCommand(const CommandInvocation* info) override {
    if (!info) return E_INVALIDARG;
    // Anything above 16 bits is a text verb and is refused: 0x10001 gives E_INVALIDARG, while
    // 0x10000, whose low half is zero, gives E_FAIL.
    if ((info->verb >> 16) != 0) return (info->verb & 0xFFFF) != 0 ? E_INVALIDARG : E_FAIL;
    if (info->verb != 0) return E_INVALIDARG;
    // The start comes first in the condition, so the program is started even when path_ is empty;
    // only the sending is then left out.
    if (StartControlProgram(ThisLibraryFolder()) && !path_.empty()) {
      // A program just started takes its name a moment later: wait for it
      // (bounded) rather than look once and miss it.
      if (WaitForBusName(kControlBusName, kControlStartWaitMs)) SendCurrentModule(path_);
    }
    return S_OK;
  }

  HRESULT GetCommandString(uintptr_t, uint32_t type, uint32_t*, char* buffer, uint32_t size) override {
    if (type != 0) return E_INVALIDARG;
    CopyCut(buffer, size, "Open Umbrelle");
    return S_OK;
  }

  HRESULT Initialize(const char*, IDataObject* data, const char*) override {
    if (!data) return E_FAIL;
    StorageMedium medium;
    HRESULT hr = data->GetData(CF_HDROP, &medium);
    // Failure codes have the top bit set and are negative as int32_t. S_FALSE is 1, so it passes
    // here and goes back to the host unchanged.
    if (hr < 0) return E_FAIL;
    // Further selected files are ignored, and an empty list clears a path kept from an earlier
    // call.
    path_ = medium.files.empty() ? std::string() : medium.files[0];
    if (path_.size() > kPathField - 1) path_.resize(kPathField - 1);
    return hr;
  }

 private:
  std::string path_;
};

// The cast chooses between the two IUnknown bases; null from a failed allocation stays null.
IUnknown* CreateMenuHandler() { return static_cast<IContextMenu*>(new (std::nothrow) UmMenuHandler); }

const ShellLibrary kLibrary = {"UMMENUEX", MENU_CLSID, kTable, sizeof kTable / sizeof kTable[0],
                               CreateMenuHandler};

}  // namespace

const ShellLibrary& ThisShellLibrary() { return kLibrary; }
