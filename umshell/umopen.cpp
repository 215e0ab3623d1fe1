// umopen FILE...: the "&Open" command of the desktop entry. It loads the menu
// handler beside it as the shell would and invokes its command 0 for the
// selected files, which starts the control program and passes the first file.
#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/process.h"
#include "umshell/shellobjects.h"

namespace {

class FileSelection : public IDataObject {
 public:
  explicit FileSelection(std::vector<std::string> files) : files_(std::move(files)) {}
  HRESULT GetData(uint32_t format, StorageMedium* medium) override {
    if (format != CF_HDROP || !medium || files_.empty()) return E_FAIL;
    medium->files = files_;
    return S_OK;
  }

 private:
  std::vector<std::string> files_;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files(argv + 1, argv + argc);
  std::string self = OwnProgramPath();
  std::string library = self.substr(0, self.rfind('/') + 1) + "UMMENUEX.so";
  void* module = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    std::fprintf(stderr, "umopen: %s\n", dlerror());
    return 2;
  }
  using GetClassObject = HRESULT (*)(const char*, const char*, void**);
  auto getClassObject = reinterpret_cast<GetClassObject>(dlsym(module, "DllGetClassObject"));
  IClassFactory* factory = nullptr;
  if (!getClassObject ||
      getClassObject(CLSID_UmMenuHandler, IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK) {
    std::fprintf(stderr, "umopen: no menu handler in %s\n", library.c_str());
    return 2;
  }
  IShellExtInit* init = nullptr;
  HRESULT hr = factory->CreateInstance(nullptr, IID_IShellExtInit, reinterpret_cast<void**>(&init));
  factory->Release();
  if (hr != S_OK) return 2;
  FileSelection selection(files);
  IContextMenu* menu = nullptr;
  hr = init->Initialize(nullptr, &selection, nullptr);
  if (hr == S_OK) hr = init->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(&menu));
  init->Release();
  if (hr != S_OK) return 1;
  CommandInvocation command{0};
  hr = menu->InvokeCommand(&command);
  menu->Release();
  return hr == S_OK ? 0 : 1;
}
