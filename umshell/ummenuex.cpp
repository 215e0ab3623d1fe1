// UMMENUEX: the "&Open" command of the screen saver's files and its registry table.
#include <cstring>
#include <new>

#include "umshell/controlclient.h"
#include "umshell/objectcount.h"
#include "umshell/shelllibrary.h"

namespace {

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

class UmMenuHandler final : public IContextMenu, public IShellExtInit {
 public:
  UmMenuHandler() { ObjectCountUp(); }

  HRESULT QueryInterface(const char* iid, void** out) override {
    if (!out) return E_INVALIDARG;
    if (SameId(iid, IID_IUnknown) || SameId(iid, IID_IContextMenu)) {
      *out = static_cast<IContextMenu*>(this);
    } else if (SameId(iid, IID_IShellExtInit)) {
      *out = static_cast<IShellExtInit*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT QueryContextMenu(ShellMenu* menu, uint32_t position, uint32_t firstId, uint32_t, uint32_t) override {
    if (menu) menu->InsertItem(position, firstId, "&Open");
    return 1;  // one command added
  }

  HRESULT InvokeCommand(const CommandInvocation* info) override {
    if (!info) return E_INVALIDARG;
    if ((info->verb >> 16) != 0) return (info->verb & 0xFFFF) != 0 ? E_INVALIDARG : E_FAIL;
    if (info->verb != 0) return E_INVALIDARG;
    if (StartControlProgram(ThisLibraryFolder()) && !path_.empty()) {
      // A program just started takes its name a moment later: wait for it
      // (bounded) rather than look once and miss it.
      if (WaitForBusName(kControlBusName, kControlStartWaitMs)) SendCurrentModule(path_);
    }
    return S_OK;
  }

  HRESULT GetCommandString(uintptr_t, uint32_t type, uint32_t*, char* buffer, uint32_t size) override {
    if (type != 0) return E_INVALIDARG;
    if (buffer && size > 0) {
      const char* text = "Open Umbrelle";
      size_t n = std::strlen(text) < size - 1 ? std::strlen(text) : size - 1;
      std::memcpy(buffer, text, n);
      buffer[n] = '\0';
    }
    return S_OK;
  }

  HRESULT Initialize(const char*, IDataObject* data, const char*) override {
    if (!data) return E_FAIL;
    StorageMedium medium;
    HRESULT hr = data->GetData(CF_HDROP, &medium);
    if (hr < 0) return E_FAIL;
    path_ = medium.files.empty() ? std::string() : medium.files[0];
    if (path_.size() > kPathField - 1) path_.resize(kPathField - 1);
    return hr;
  }

  const std::string& path() const { return path_; }

 private:
  ~UmMenuHandler() { ObjectCountDown(); }
  uint64_t refs_ = 1;
  std::string path_;
};

IUnknown* CreateMenuHandler() { return static_cast<IContextMenu*>(new (std::nothrow) UmMenuHandler); }

const ShellLibrary kLibrary = {"UMMENUEX", MENU_CLSID, kTable, sizeof kTable / sizeof kTable[0],
                               CreateMenuHandler};

}  // namespace

const ShellLibrary& ThisShellLibrary() { return kLibrary; }
