// UMICONEX: the icon handler of the screen saver's files and its registry table.
#include <strings.h>

#include <cstring>
#include <new>

#include "umshell/fileicon.h"
#include "umshell/handlerobject.h"
#include "umshell/shelllibrary.h"

namespace {

// Answers the shell's question of which icon a file shows. The host hands over a file name through
// Load, which keeps it in path_; GetIconLocation then judges that stored name by its extension,
// then by an icon of the file's own, then by its folder. CreateIconHandler makes the object, and
// kLibrary offers it to the shared code with the class id and the registry table.
#define ICON_CLSID "{3a91c6d2-5e08-11d0-a7b4-0060973e2f15}"
const RegistryTriple kTable[] = {
    {"CLSID\\" ICON_CLSID, "", "Umbrelle Icon Extension"},
    {"CLSID\\" ICON_CLSID "\\InProcServer32", "", "c:\\umbrelle\\umiconex.dll"},
    {"CLSID\\" ICON_CLSID "\\InProcServer32", "ThreadingModel", "Apartment"},
    {".ud", "", "UMFile"},
    {"UMFile", "", "Umbrelle Module File"},
    {"UMFile\\DefaultIcon", "", "%1"},
    {"UMFile\\shellex\\IconHandler", "", ICON_CLSID},
    {".um4", "", "UMMMFile"},
    {".um3", "", "UMMMFile"},
    {".udm", "", "UMMMFile"},
    {"UMMMFile", "", "Umbrelle MultiModule File"},
    {"UMMMFile\\DefaultIcon", "", "%1"},
    {"UMMMFile\\shellex\\IconHandler", "", ICON_CLSID},
    {".ur4", "", "UMRFile"},
    {".ur3", "", "UMRFile"},
    {".udr", "", "UMRFile"},
    {"UMRFile", "", "Umbrelle Randomizer File"},
    {"UMRFile\\DefaultIcon", "", "%1"},
    {"UMRFile\\shellex\\IconHandler", "", ICON_CLSID},
};

// The limit counts a closing null, so path_ holds at most 4095 bytes.
constexpr size_t kPathField = 4096;

class UmIconHandler final : public HandlerObject<IExtractIcon, IPersistFile> {
 public:
  UmIconHandler() : HandlerObject(IID_IExtractIcon, IID_IPersistFile) {}

  HRESULT GetIconLocation(uint32_t flags, char* iconFile, uint32_t size, int32_t* index,
                          uint32_t* flagsOut) override {
    if (flagsOut) *flagsOut = GIL_PERINSTANCE;
    if (index) *index = 0;
    // Starts from an empty name, which is what the host gets, still with S_OK, when no icon is
    // found below.
    CopyCut(iconFile, size, "");
    const char* dot = std::strrchr(path_.c_str(), '.');
    const char* slash = std::strrchr(path_.c_str(), '/');
    // In /a.b/file the last dot stands before the last slash, so dot becomes null and no extension
    // matches.
    if (dot && slash && dot < slash) dot = nullptr;  // a dot in a folder's name is no extension
    auto is = [dot](const char* ext) { return dot && strcasecmp(dot, ext) == 0; };
    if (is(".um4") || is(".um3") || is(".udm") || is(".ur4") || is(".ur3") || is(".udr")) {
      CopyCut(iconFile, size, ThisLibraryPath());
      // Both kinds take their picture from this library: x.um3 gives index 0, x.ur3 gives index 1.
      if (index) *index = (is(".um4") || is(".um3") || is(".udm")) ? 0 : 1;
      return S_OK;
    }
    if (FileHasOwnIcon(path_)) {
      CopyCut(iconFile, size, path_);
      return S_OK;
    }
    std::string::size_type cut = path_.rfind('/');
    // A bare name such as x.ud has no slash, so the search runs in "." and the result begins with
    // "./".
    std::string folder = cut == std::string::npos ? std::string(".") : path_.substr(0, cut);
    std::string ufi = FirstUfiFileIn(folder);
    if (!ufi.empty()) CopyCut(iconFile, size, (folder.empty() ? std::string() : folder) + "/" + ufi);
    return S_OK;
  }
  // S_FALSE tells the host to load the picture itself from the location GetIconLocation gave.
  HRESULT Extract(const char*, uint32_t, void**, void**, uint32_t) override { return S_FALSE; }

  HRESULT GetClassID(char*, uint32_t) override { return E_FAIL; }
  HRESULT IsDirty() override { return E_FAIL; }
  HRESULT Load(const char* fileName, uint32_t) override {
    // A null name is stored as empty, which also replaces the name of an earlier Load.
    path_.assign(fileName ? fileName : "");
    if (path_.size() > kPathField - 1) path_.resize(kPathField - 1);
    return S_OK;
  }
  HRESULT Save(const char*, bool) override { return E_FAIL; }
  HRESULT SaveCompleted(const char*) override { return E_FAIL; }
  HRESULT GetCurFile(char**) override { return E_FAIL; }

 private:
  std::string path_;
};

// The object has two IUnknown bases, so the cast has to pick one. A failed allocation gives null,
// and the cast keeps it null.
IUnknown* CreateIconHandler() { return static_cast<IExtractIcon*>(new (std::nothrow) UmIconHandler); }

const ShellLibrary kLibrary = {"UMICONEX", ICON_CLSID, kTable, sizeof kTable / sizeof kTable[0],
                               CreateIconHandler};

}  // namespace

const ShellLibrary& ThisShellLibrary() { return kLibrary; }
