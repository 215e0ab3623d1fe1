// The shell's object interfaces as the screen saver's shell extensions
// implement them: abstract classes in the order the shell calls through them,
// the result codes and the interface names a host asks for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);

// Interface and class ids travel as their registry texts.
inline constexpr const char* IID_IUnknown = "{00000000-0000-0000-C000-000000000046}";
inline constexpr const char* IID_IClassFactory = "{00000001-0000-0000-C000-000000000046}";
inline constexpr const char* IID_IPersistFile = "{0000010b-0000-0000-C000-000000000046}";
inline constexpr const char* IID_IExtractIcon = "{000214fa-0000-0000-c000-000000000046}";
inline constexpr const char* IID_IContextMenu = "{000214e4-0000-0000-c000-000000000046}";
inline constexpr const char* IID_IShellExtInit = "{000214e8-0000-0000-c000-000000000046}";
inline constexpr const char* CLSID_UmIconHandler = "{3a91c6d2-5e08-11d0-a7b4-0060973e2f15}";
inline constexpr const char* CLSID_UmMenuHandler = "{3a91c6d3-5e08-11d0-a7b4-0060973e2f15}";

// True when the two ids name the same thing (ids compare without regard to case).
bool SameId(const char* a, const char* b);

class IUnknown {
 public:
  virtual HRESULT QueryInterface(const char* iid, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};

class IClassFactory : public IUnknown {
 public:
  virtual HRESULT CreateInstance(IUnknown* outer, const char* iid, void** out) = 0;
  virtual HRESULT LockServer(bool lock) = 0;

 protected:
  ~IClassFactory() = default;
};

constexpr uint32_t GIL_PERINSTANCE = 2;
class IExtractIcon : public IUnknown {
 public:
  virtual HRESULT GetIconLocation(uint32_t flags, char* iconFile, uint32_t size, int32_t* index,
                                  uint32_t* flagsOut) = 0;
  virtual HRESULT Extract(const char* file, uint32_t index, void** large, void** small, uint32_t sizes) = 0;

 protected:
  ~IExtractIcon() = default;
};

class IPersistFile : public IUnknown {
 public:
  virtual HRESULT GetClassID(char* out, uint32_t size) = 0;
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(const char* fileName, uint32_t mode) = 0;
  virtual HRESULT Save(const char* fileName, bool remember) = 0;
  virtual HRESULT SaveCompleted(const char* fileName) = 0;
  virtual HRESULT GetCurFile(char** fileName) = 0;

 protected:
  ~IPersistFile() = default;
};

// The menu a context-menu handler adds its command to.
class ShellMenu {
 public:
  virtual ~ShellMenu() = default;
  virtual bool InsertItem(uint32_t position, uint32_t commandId, const char* text) = 0;
};

// The invocation record: a verb below 0x10000 is a command offset, any other
// value points at a text verb.
struct CommandInvocation {
  uintptr_t verb;
};

class IContextMenu : public IUnknown {
 public:
  virtual HRESULT QueryContextMenu(ShellMenu* menu, uint32_t position, uint32_t firstId, uint32_t lastId,
                                   uint32_t flags) = 0;
  virtual HRESULT InvokeCommand(const CommandInvocation* info) = 0;
  virtual HRESULT GetCommandString(uintptr_t command, uint32_t type, uint32_t* reserved, char* buffer,
                                   uint32_t size) = 0;

 protected:
  ~IContextMenu() = default;
};

// The selection a shell extension is started for: format 15 asks for the
// dropped-file list.
constexpr uint32_t CF_HDROP = 15;
struct StorageMedium {
  std::vector<std::string> files;
};
class IDataObject {
 public:
  virtual ~IDataObject() = default;
  virtual HRESULT GetData(uint32_t format, StorageMedium* medium) = 0;
};

class IShellExtInit : public IUnknown {
 public:
  virtual HRESULT Initialize(const char* folder, IDataObject* data, const char* typeKey) = 0;

 protected:
  ~IShellExtInit() = default;
};
