// The class factory and the class-object entries of both libraries.
#include <dlfcn.h>
#include <stdlib.h>

#include <new>

#include "umshell/objectcount.h"
#include "umshell/shelllibrary.h"

namespace {

// Makes COM-style objects for the library's one class id. DllGetClassObject hands out a factory,
// and the factory's CreateInstance gets the handler from ThisShellLibrary().createHandler and asks
// it for the wanted interface. A factory counts among the library's objects while it lives, and
// DllCanUnloadNow answers from that count. ThisLibraryPath asks the loader where the library
// itself lies.
class ClassFactory final : public IClassFactory {
 public:
  ClassFactory() { ObjectCountUp(); }
  HRESULT QueryInterface(const char* iid, void** out) override {
    if (!out) return E_INVALIDARG;
    if (SameId(iid, IID_IUnknown) || SameId(iid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    uint32_t left = --refs_;
    if (left == 0) {
      delete this;
      ObjectCountDown();
    }
    return left;
  }
  HRESULT CreateInstance(IUnknown* outer, const char* iid, void** out) override {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    IUnknown* handler = ThisShellLibrary().createHandler();
    if (!handler) return E_OUTOFMEMORY;
    // A refused iid takes no reference, so the Release below then destroys the new handler and the
    // caller gets the error with a null pointer.
    HRESULT hr = handler->QueryInterface(iid, out);
    handler->Release();  // it lives on only through the reference handed out
    return hr;
  }
  HRESULT LockServer(bool) override { return E_NOTIMPL; }

 private:
  ~ClassFactory() = default;
  uint64_t refs_ = 1;
};

}  // namespace

std::string ThisLibraryPath() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<const void*>(&ThisLibraryPath), &info) || !info.dli_fname) return {};
  // The loader keeps the name the library was opened by, which may be relative.
  char* full = realpath(info.dli_fname, nullptr);
  // realpath fails with null when the name cannot be resolved; the loader's own name is then the
  // answer.
  if (!full) return info.dli_fname;
  std::string path = full;
  free(full);
  return path;
}

std::string ThisLibraryFolder() {
  std::string path = ThisLibraryPath();
  std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

UM_EXPORT HRESULT DllGetClassObject(const char* classId, const char* iid, void** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!SameId(classId, ThisShellLibrary().classId)) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) ClassFactory;
  if (!factory) return E_OUTOFMEMORY;
  // Success raises the count to 2 and the Release below leaves the caller's 1; a refusal goes from
  // 1 to 0 and deletes the factory.
  HRESULT hr = factory->QueryInterface(iid, out);
  factory->Release();
  return hr;
}

UM_EXPORT HRESULT DllCanUnloadNow() { return ObjectCount() == 0 ? S_OK : S_FALSE; }
