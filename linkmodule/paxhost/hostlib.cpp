// The host table, its services and the items.
#include "linkmodule/paxhost/hostlib.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>

#include "linkmodule/paxhost/tiffpages.h"
#include "platform/dialog.h"
#include "platform/settings.h"
#include "platform/xdg.h"

namespace paxhost {
namespace {

using pax::Item;
using pax::Slot;

// The gate hands this value to the module. Enter and Leave compare what comes back with it.
constexpr int32_t kContext = 0x5158;
// The kinds an item carries in w0; w1 is then an index into Host::items and w2 a page counted from
// zero.
constexpr int32_t kFileItem = 1, kPageItem = 2;

struct HostItem {
  std::string path, title;
  int32_t pages = 0;
};

// All state of the host, reached through H(). The table stores the addresses of second and
// contextVar, so the object must stay where it is while a module holds the table.
struct Host {
  HostOptions options;
  // One line per recorded call, in call order; the first word names the function or service.
  std::vector<std::string> calls;
  std::vector<HostItem> items;
  Slot table[pax::kTableSlots] = {};
  Slot second[11] = {};
  int32_t contextVar = 0;
  Slot* callbacks = nullptr;
  Slot moduleHandle = 0;
  bool bound = false;
  // The block the module last passed to S40. CallInfo and the setup dialog hand it back to the
  // module; SCC clears it when that block is freed.
  Slot* record = nullptr;
  int32_t progressUpdates = 0;
  int32_t exports = 0;
  std::string tempFolder;
  std::string tempName, settingsPath;
  // Decoded pages by file index and page number, kept until ResetHost, so that reading a page in
  // several bands decodes it once.
  std::map<std::pair<int32_t, int32_t>, std::unique_ptr<TiffPage>> pages;
  int32_t enterDepth = 0;
};
Host& H() {
  static Host host;
  return host;
}

void Record(const std::string& line) { H().calls.push_back(line); }
std::string Text(const char* s) { return s ? s : "(null)"; }

// An item reference: {1, file, 0} a file, {2, file, page} one of its pages.
const HostItem* Find(int32_t w0, int32_t w1) {
  // The range test comes before the cast to size_t, so a negative index is refused instead of
  // becoming a huge one.
  if ((w0 != kFileItem && w0 != kPageItem) || w1 < 0 || w1 >= static_cast<int32_t>(H().items.size())) return nullptr;
  return &H().items[static_cast<size_t>(w1)];
}
// The page an item shows: a file its first.
const HostItem* FindPage(int32_t w0, int32_t w1, int32_t w2, int32_t* page) {
  // For example {1, 3, 7} means page 0 of file 3, its w2 being ignored, while {2, 3, 7} means page
  // 7 and needs a file of at least 8 pages.
  const HostItem* item = Find(w0, w1);
  if (!item) return nullptr;
  *page = w0 == kPageItem ? w2 : 0;
  return *page >= 0 && *page < item->pages ? item : nullptr;
}
const TiffPage* Page(int32_t file, int32_t page) {
  // The lookup creates an empty entry. A failed read leaves it empty, so the next request tries
  // again. The file index is not checked here; callers must have passed it through FindPage.
  auto& slot = H().pages[{file, page}];
  if (!slot) {
    auto p = std::make_unique<TiffPage>();
    if (!ReadTiffPage(H().items[static_cast<size_t>(file)].path, page, p.get())) return nullptr;
    slot = std::move(p);
  }
  return slot.get();
}

// --- the table's own functions ------------------------------------------------------------
Slot Enter(int32_t context) {
  ++H().enterDepth;
  // The token Leave expects back. A wrong context gets 0, so the matching Leave is logged as
  // mismatched too.
  return context == kContext ? 0x5A5A : 0;
}
void Leave(int32_t context, Slot saved) {
  --H().enterDepth;
  if (context != kContext || saved != 0x5A5A) Record("Leave mismatched");
}
int32_t RegisterModule(int32_t context) {
  Record("Register " + std::to_string(context));
  return H().options.registerResult;
}
int32_t UnregisterModule(int32_t context) {
  Record("Unregister " + std::to_string(context));
  return 0;
}
// GetCaps, SendFn, GetFn and SetupFn answer 31 to 34, so a caller can tell from the result which
// function it reached.
int32_t GetCaps(int32_t c, Slot a, Slot b, Slot d) {
  Record("GetCaps " + std::to_string(c) + " " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(d));
  return 31;
}
int32_t SendFn(int32_t c, Slot a, Slot b, Slot d, Slot e, Slot f, Slot g, Slot h) {
  Record("Send " + std::to_string(c) + " " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(d) +
         " " + std::to_string(e) + " " + std::to_string(f) + " " + std::to_string(g) + " " + std::to_string(h));
  return 32;
}
int32_t GetFn(int32_t c, Slot a, Slot b, Slot d, Slot e, Slot f) {
  Record("Get " + std::to_string(c) + " " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(d) +
         " " + std::to_string(e) + " " + std::to_string(f));
  return 33;
}
int32_t SetupFn(int32_t c, Slot a, Slot b) {
  Record("Setup " + std::to_string(c) + " " + std::to_string(a) + " " + std::to_string(b));
  return 34;
}

// The second table: each records the context the module stored and its arguments.
template <int I, typename... A>
Slot Second(A... args) {
  // The line is built before contextVar is cleared below, so it shows the context the module
  // stored for this very call.
  std::string line = "Second " + std::to_string(I) + " context " + std::to_string(H().contextVar);
  ((line += " " + std::to_string(args)), ...);
  Record(line);
  // Clearing makes each call prove itself: if the module does not store the context again, the
  // next line shows context 0.
  H().contextVar = 0;
  return 100 + I;
}

// --- the services -----------------------------------------------------------------------
int32_t S3C(int32_t v) { Record("3C " + std::to_string(v)); return 1; }
Slot S40(Slot* record) {
  H().record = record;
  Record("40");
  return H().options.handle40;
}
void S44(Slot handle) { Record("44 " + std::to_string(handle)); }
int32_t S50(int32_t v) { Record("50 " + std::to_string(v)); return 1; }
// Only a whole file with more than one page gives 1. With a three-page file 0, {1, 0, 0} gives 1
// and {2, 0, 1} gives 0.
int32_t S54(int32_t a, int32_t b, int32_t c) {
  const HostItem* item = Find(a, b);
  Record("54 " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
  return item && a == kFileItem && item->pages > 1 ? 1 : 0;
}
// An unknown item or one without pages gives -1, not 0. A page item counts as 1, whatever the size
// of its file.
int32_t S58(int32_t a, int32_t b, int32_t c) {
  const HostItem* item = Find(a, b);
  Record("58 " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
  if (!item || item->pages <= 0) return -1;
  return a == kFileItem ? item->pages : 1;
}
// Builds the reference without checking file or page; a bad one is refused later, when Find or
// FindPage meets it.
Item S5C(int32_t a, int32_t b, int32_t c, int32_t page) {
  Record("5C " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(page));
  return Item{kPageItem, b, page};
}
int32_t S6C(int32_t a, int32_t b, int32_t c, Slot* d) {
  int32_t page = 0;
  const HostItem* item = FindPage(a, b, c, &page);
  Record("6C " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
  TiffPage header;
  // Reads just the header, past the page cache, so asking for the size does not decode the image.
  // On any failure the description is left untouched.
  if (!item || !d || !ReadTiffPageHeader(item->path, page, &header)) return 0;
  d[pax::kDescWidth] = header.width;
  d[pax::kDescHeight] = header.height;
  d[pax::kDescResolution] = header.resolution;
  d[pax::kDescBitsPerPixel] = header.bits;
  d[pax::kDescRowBytes] = header.rowBytes;
  return 1;
}
// The result is derived from the argument so it can be followed through the log: 2 gives 0x782,
// and S80 turns that into 0x783.
Slot S78(int32_t v) {
  Record("78 " + std::to_string(v));
  return 0x780 + v;
}
Slot S80(Slot h) {
  Record("80 " + std::to_string(h));
  return h + 1;
}
// Copies the item's whole file, even for a page item, and replaces what the target held. An empty
// source gives 0 as well, because << sets the fail bit when it inserts nothing.
int32_t S84(int32_t a, int32_t b, int32_t c, const char* name, Slot handle, Slot zero) {
  const HostItem* item = Find(a, b);
  Record("84 " + std::to_string(a) + " " + std::to_string(b) + " " + Text(name));
  if (!item || !name || H().options.failTempCopy) return 0;
  std::ifstream in(item->path, std::ios::binary);
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
  return in && out ? 1 : 0;
}
int32_t S88(int32_t a, int32_t b, int32_t c, Slot handle, Slot value, int32_t* zero) {
  Record("88 " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(handle) + " " +
         std::to_string(value) + " " + (zero ? std::to_string(*zero) : "(null)"));
  return 1;
}
void S90() { Record("90"); }
const char* SAC() {
  Record("AC");
  // The string is kept in Host because the caller gets a bare pointer into it; the next call of
  // this service may invalidate that pointer.
  H().settingsPath = SettingsPath();
  return H().settingsPath.c_str();
}
Slot* SC4(int32_t bytes) {
  Record("C4 " + std::to_string(bytes));
  // The byte count is the 32-bit one, so it is turned into slots: 12 bytes become 3 slots, which
  // take 24 bytes where a pointer has 8. The block is zeroed, and SCC frees it.
  return bytes > 0 ? static_cast<Slot*>(std::calloc(pax::SlotsFor(static_cast<size_t>(bytes)), sizeof(Slot))) : nullptr;
}
void SCC(Slot* block) {
  Record("CC");
  // Forgets the record before freeing it, so that later callbacks receive null and not a dangling
  // pointer.
  if (block == H().record) H().record = nullptr;
  std::free(block);
}
int32_t SD8(int32_t kind, const char* title, const char* line1, const char* line2, int32_t percent) {
  Record("D8 " + std::to_string(kind) + " " + std::to_string(percent) + " " + Text(title) + "|" + Text(line1) + "|" +
         Text(line2));
  if (kind != 24) return 1;
  int32_t stopAfter = H().options.progressStopAfter;
  // With progressStopAfter 2 the first two updates answer 1, and the third and later ones 0. A
  // negative value never stops, and the counter then stays still because the left test fails
  // first.
  return stopAfter >= 0 && H().progressUpdates++ >= stopAfter ? 0 : 1;
}
int32_t SDC(Slot handle, int32_t one) {
  Record("DC " + std::to_string(handle) + " " + std::to_string(one));
  return 1;
}
// Hands out a fresh name, export-1.tif, then export-2.tif, without creating the file. The pointer
// refers to Host::tempName and holds until the next call. RemoveFolder relies on this numbering.
const char* SE4(Slot value, int32_t one, int32_t zero) {
  Record("E4 " + std::to_string(value) + " " + std::to_string(one) + " " + std::to_string(zero));
  std::string folder = TempFolder();
  if (folder.empty()) return nullptr;
  H().tempName = folder + "/export-" + std::to_string(++H().exports) + ".tif";
  return H().tempName.c_str();
}
int32_t S12C(int32_t a, int32_t b, int32_t c, int32_t zero, int32_t two, char* buffer, int32_t size) {
  const HostItem* item = Find(a, b);
  Record("12C " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(size));
  if (!item || !buffer || size <= 0) return 0;
  // A long title is cut but still terminated, and the answer is still 1: "Invoice" in a buffer of
  // 5 becomes "Invo".
  std::snprintf(buffer, static_cast<size_t>(size), "%s", item->title.c_str());
  return 1;
}
Slot* S178(int32_t a, int32_t b, int32_t c, int32_t first, int32_t rows, int32_t zero, Slot* request) {
  int32_t page = 0;
  const HostItem* item = FindPage(a, b, c, &page);
  Record("178 " + std::to_string(b) + " " + std::to_string(page) + " " + std::to_string(first) + " " +
         std::to_string(rows));
  // The options can name one file and page whose bands fail, whichever rows are asked for.
  if (!item || (b == H().options.failBandItem && page == H().options.failBandPage)) return nullptr;
  const TiffPage* p = Page(b, page);
  // The sum is made in 64 bits so that large arguments cannot wrap past the height test. For a
  // page of 100 rows, first 90 with 10 rows passes and 11 rows is refused.
  if (!p || !request || request[pax::kReqSize] != pax::kBandRequestBytes || request[pax::kReqBits] != p->bits ||
      first < 0 || rows <= 0 || first + static_cast<int64_t>(rows) > p->height)
    return nullptr;
  size_t colours = p->colours.size();
  // Header, colour table and rows share one block. With 8-byte slots the header takes 11 * 8 = 88
  // bytes, so two colours and 10 rows of 4 bytes make 88 + 8 + 40 = 136.
  size_t bytes = pax::SlotBytes(pax::kBandHeaderBytes) + 4 * colours +
                 static_cast<size_t>(p->rowBytes) * static_cast<size_t>(rows);
  // Zeroed memory supplies the fourth byte of each colour and the header slots not set below.
  auto* block = static_cast<Slot*>(std::calloc(1, bytes));
  if (!block) return nullptr;
  block[0] = pax::kBandHeaderBytes;
  block[pax::kBandWidth] = p->width;
  block[pax::kBandHeight] = rows;
  // Must be set before BandRows is called, since that skips the colour table by reading this slot.
  block[pax::kBandColours] = static_cast<Slot>(colours);
  uint8_t* table = pax::BandColourTable(block);
  for (size_t i = 0; i < colours; ++i) {
    // The lowest byte of the packed colour is blue: 0x112233 is stored as 33, 22, 11, 00 in
    // hexadecimal.
    table[4 * i] = static_cast<uint8_t>(p->colours[i]);
    table[4 * i + 1] = static_cast<uint8_t>(p->colours[i] >> 8);
    table[4 * i + 2] = static_cast<uint8_t>(p->colours[i] >> 16);
  }
  // Source and answer have the same row length, so one copy moves the whole band; the range test
  // above keeps it within the page's height.
  std::memcpy(pax::BandRows(block), p->rows.data() + static_cast<size_t>(first) * static_cast<size_t>(p->rowBytes),
              static_cast<size_t>(p->rowBytes) * static_cast<size_t>(rows));
  return block;
}

template <typename F>
void Put(size_t offset, F f) {
  // Offsets are the 32-bit ones: 0x14 lands in slot 5. The cast drops the function's type, so the
  // compiler cannot notice a signature that differs from the one in paxabi.h.
  H().table[pax::SlotOf(offset)] = reinterpret_cast<Slot>(f);
}

// Runs at each successful gate call, so tableLength has to be set in the options before the module
// binds. Services not listed here stay null.
void FillTable() {
  Host& h = H();
  std::memset(h.table, 0, sizeof h.table);
  h.table[pax::SlotOf(pax::kTabLength)] = h.options.tableLength;
  // Entries start at slot 2, and their argument counts must follow pax::kForwardArgs, 1, 4, 5,
  // five times 2, then 7; the casts hide any mismatch.
  h.second[2] = reinterpret_cast<Slot>(&Second<0, Slot>);
  h.second[3] = reinterpret_cast<Slot>(&Second<1, Slot, Slot, Slot, Slot>);
  h.second[4] = reinterpret_cast<Slot>(&Second<2, Slot, Slot, Slot, Slot, Slot>);
  h.second[5] = reinterpret_cast<Slot>(&Second<3, Slot, Slot>);
  h.second[6] = reinterpret_cast<Slot>(&Second<4, Slot, Slot>);
  h.second[7] = reinterpret_cast<Slot>(&Second<5, Slot, Slot>);
  h.second[8] = reinterpret_cast<Slot>(&Second<6, Slot, Slot>);
  h.second[9] = reinterpret_cast<Slot>(&Second<7, Slot, Slot>);
  h.second[10] = reinterpret_cast<Slot>(&Second<8, Slot, Slot, Slot, Slot, Slot, Slot, Slot>);
  h.table[pax::SlotOf(pax::kTabSecond)] = reinterpret_cast<Slot>(h.second);
  h.table[pax::SlotOf(pax::kTabContextVar)] = reinterpret_cast<Slot>(&h.contextVar);
  Put(pax::kTabEnter, &Enter);
  Put(pax::kTabLeave, &Leave);
  Put(pax::kTabRegister, &RegisterModule);
  Put(pax::kTabUnregister, &UnregisterModule);
  Put(pax::kTabGetCaps, &GetCaps);
  Put(pax::kTabSend, &SendFn);
  Put(pax::kTabGet, &GetFn);
  Put(pax::kTabSetup, &SetupFn);
  Put(pax::kSvc3C, &S3C);
  Put(pax::kSvc40, &S40);
  Put(pax::kSvc44, &S44);
  Put(pax::kSvc50, &S50);
  Put(pax::kSvc54, &S54);
  Put(pax::kSvc58, &S58);
  Put(pax::kSvc5C, &S5C);
  Put(pax::kSvc6C, &S6C);
  Put(pax::kSvc78, &S78);
  Put(pax::kSvc80, &S80);
  Put(pax::kSvc84, &S84);
  Put(pax::kSvc88, &S88);
  Put(pax::kSvc90, &S90);
  Put(pax::kSvcAC, &SAC);
  Put(pax::kSvcC4, &SC4);
  Put(pax::kSvcCC, &SCC);
  Put(pax::kSvcD8, &SD8);
  Put(pax::kSvcDC, &SDC);
  Put(pax::kSvcE4, &SE4);
  Put(pax::kSvc12C, &S12C);
  Put(pax::kSvc178, &S178);
}

void RemoveFolder(const std::string& folder) {
  if (folder.empty()) return;
  // Tries each name SE4 has handed out; a name whose file was never written just makes unlink
  // fail. The rmdir after it removes the folder only if nothing else is in it.
  for (int32_t i = 1; i <= H().exports; ++i) unlink((folder + "/export-" + std::to_string(i) + ".tif").c_str());
  rmdir(folder.c_str());
}

// Routes the dialog's events to the module's procedure.
class SetupRouter : public DialogProc {
 public:
  SetupRouter(pax::SetupDlgProc proc, Slot* record) : proc_(proc), record_(record) {}
  void OnInit(DialogControls& c) override {
    // The controls travel as the window argument; the procedure must cast the slot back to
    // DialogControls*.
    proc_(0, record_, reinterpret_cast<Slot>(&c), pax::kWmInitDialog, 0);
  }
  void OnEvent(DialogControls& c, int32_t id, ControlEvent event) override {
    if (event != ControlEvent::kClicked) return;
    int32_t handled = proc_(0, record_, reinterpret_cast<Slot>(&c), pax::kWmCommand, id);
    // OK closes the dialog only if the procedure returns non-zero, so the module can refuse the
    // input and keep it open. Cancel closes it whatever the procedure returns.
    if (id == pax::kIdOk && handled) c.End(kDialogOk);
    if (id == pax::kIdCancel) c.End(kDialogCancel);
  }

 private:
  pax::SetupDlgProc proc_;
  Slot* record_;
};

}  // namespace

HostOptions& Options() { return H().options; }
std::vector<std::string>& Calls() { return H().calls; }
// A plain prefix match in call order: "5" would also pick up 50, 54, 58 and 5C, so end a service
// name with a space.
std::vector<std::string> CallsOf(const std::string& start) {
  std::vector<std::string> out;
  for (const std::string& line : H().calls)
    if (line.rfind(start, 0) == 0) out.push_back(line);
  return out;
}

// Unbinds the module without calling its term callback; call CallTerm first if that is wanted.
// From then on the Call functions refuse until the gate is passed again.
void ResetHost() {
  Host& h = H();
  // Has to run before exports is set to 0, because that count tells which files to delete.
  RemoveFolder(h.tempFolder);
  h.tempFolder.clear();
  h.options = HostOptions();
  h.calls.clear();
  h.items.clear();
  h.pages.clear();
  h.callbacks = nullptr;
  h.bound = false;
  h.record = nullptr;
  h.progressUpdates = 0;
  h.exports = 0;
  h.contextVar = 0;
}

Item AddItem(const std::string& path, const std::string& title) {
  HostItem item;
  item.path = path;
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
  // "/a/scan.tif" yields "scan"; a name without a dot is kept whole.
  std::string base = path.substr(path.rfind('/') + 1);
  item.title = title.empty() ? base.substr(0, base.rfind('.')) : title;
  item.pages = CountTiffPages(path);
  H().items.push_back(item);
  // The position in the list is the item's identity, so items are only appended, and ResetHost
  // makes all earlier references void.
  return Item{kFileItem, static_cast<int32_t>(H().items.size() - 1), 0};
}

std::vector<Item> Items() {
  std::vector<Item> out;
  for (size_t i = 0; i < H().items.size(); ++i) out.push_back(Item{kFileItem, static_cast<int32_t>(i), 0});
  return out;
}

std::string SettingsPath() {
  // A path from the options is returned as it stands, and no folder is made for it.
  if (!H().options.settingsPath.empty()) return H().options.settingsPath;
  std::string folder = XdgConfigHome() + "/quorinth";
  MakeFolders(folder, 0700);
  return folder + "/paxhost.ini";
}

bool ModuleBound() { return H().bound; }
int32_t LinkContext() { return kContext; }
Slot* HostTable() { return H().table; }
int32_t StoredContext() { return H().contextVar; }
Slot* ModuleRecord() { return H().record; }

int32_t CallInit() {
  // The same code the gate returns for a callback block it refuses; CallSend uses it too.
  if (!H().bound) return 2;
  return reinterpret_cast<pax::InitCallback>(H().callbacks[pax::kCbInit])(H().moduleHandle);
}
void CallTerm() {
  if (H().bound) reinterpret_cast<pax::TermCallback>(H().callbacks[pax::kCbTerm])();
}
int32_t CallInfo(int32_t type, Slot* answer) {
  if (!H().bound) return 0;
  // The record is null until the module has passed one to S40, and again once it has been freed.
  return reinterpret_cast<pax::InfoCallback>(H().callbacks[pax::kCbInfo])(0, H().record, type, answer);
}
int32_t CallSend(const std::vector<Item>& items) {
  if (!H().bound) return 2;
  return reinterpret_cast<pax::SendCallback>(H().callbacks[pax::kCbSend])(
      0, 0, items.data(), static_cast<int32_t>(items.size()), 0);
}
// Calls the module's forwarder, which should end up in Second with the same index; its result is
// then 100 + index.
Slot CallForward(int index, const std::vector<Slot>& a) {
  if (!H().bound || index < 0 || index >= pax::kForwardCount) return 0;
  auto* block = reinterpret_cast<Slot*>(H().callbacks[pax::kCbPassThrough]);
  Slot f = block[2 + index];
  std::vector<Slot> v = a;
  // Missing arguments become 0 and those past the seventh are dropped, so the indexing below is
  // always in range.
  v.resize(7, 0);
  // The pointer is cast back to the exact number of arguments, as calling through another type is
  // undefined. Index 1, for example, takes slot 3 with four arguments.
  switch (pax::kForwardArgs[index]) {
    case 1: return reinterpret_cast<Slot (*)(Slot)>(f)(v[0]);
    case 2: return reinterpret_cast<Slot (*)(Slot, Slot)>(f)(v[0], v[1]);
    case 4: return reinterpret_cast<Slot (*)(Slot, Slot, Slot, Slot)>(f)(v[0], v[1], v[2], v[3]);
    case 5: return reinterpret_cast<Slot (*)(Slot, Slot, Slot, Slot, Slot)>(f)(v[0], v[1], v[2], v[3], v[4]);
    default:
      return reinterpret_cast<Slot (*)(Slot, Slot, Slot, Slot, Slot, Slot, Slot)>(f)(v[0], v[1], v[2], v[3], v[4],
                                                                                      v[5], v[6]);
  }
}

// A resource of the module that owns the callbacks, by its name; the
// program itself when the module is linked into it.
void* ModuleSymbol(const char* name) {
  if (!H().bound) return nullptr;
  Dl_info info;
  // The init callback's address tells which loaded file the module came from, so no path needs to
  // be known beforehand.
  if (!dladdr(reinterpret_cast<void*>(H().callbacks[pax::kCbInit]), &info) || !info.dli_fname) return nullptr;
  // RTLD_NOLOAD yields a handle only if the file is already loaded, so this never brings in a
  // second copy.
  void* module = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  if (!module) module = dlopen(nullptr, RTLD_NOW);
  void* symbol = module ? dlsym(module, name) : nullptr;
  // The module stays loaded while it is bound: its symbols stay valid.
  if (module) dlclose(module);
  return symbol;
}

void LendView(ShellView* view) {
  // A module that does not export the function is left alone; its boxes then stay without a view
  // from here.
  if (auto use = reinterpret_cast<void (*)(ShellView*)>(ModuleSymbol("LinkModuleUseView"))) use(view);
}

int32_t RunSetup(ShellView& view) {
  if (!H().bound) return kDialogCancel;
  Slot id = 0;
  // The module writes its dialog's id into the slot, which stays 0 if it does not answer.
  CallInfo(256, &id);
  auto dialogOf = reinterpret_cast<const DialogSpec* (*)(int32_t)>(ModuleSymbol("LinkModuleDialog"));
  const DialogSpec* spec = dialogOf ? dialogOf(static_cast<int32_t>(id)) : nullptr;
  // A missing function or an unknown id looks to the caller just like a cancelled dialog.
  if (!spec) return kDialogCancel;
  // Lent for the length of the dialog so the module's boxes appear in this view, and taken back
  // afterwards because the module keeps a bare pointer.
  LendView(&view);
  SetupRouter router(reinterpret_cast<pax::SetupDlgProc>(H().callbacks[pax::kCbSetupDlgProc]), H().record);
  int32_t result = view.RunDialog(*spec, router);
  LendView(nullptr);
  return result;
}

bool RegisterHostLibrary() {
  Dl_info info;
  // Looks up the file that holds the gate itself. "/opt/x/libhost.so" is stored as folder "/opt/x"
  // and name "libhost.so"; a path without a slash gives false.
  if (!dladdr(reinterpret_cast<void*>(&MaxLink_Entry_Gate), &info) || !info.dli_fname) return false;
  std::string path = info.dli_fname;
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return false;
  SettingsFile config(XdgConfigHome() + "/quorinth/paxhost.conf");
  config.Refresh();
  MakeFolders(XdgConfigHome() + "/quorinth", 0700);
  // The chain stops at the first failure, so nothing is saved unless both values were set.
  return config.Set("Directories", "MaxUtilities", path.substr(0, slash)) &&
         config.Set("MaxLink32DllName", "MaxLink32DllName", path.substr(slash + 1)) && config.Save();
}

std::string TempFolder() {
  if (H().tempFolder.empty()) {
    // mkdtemp writes the final name over the X's in place, so it needs this writable string. If it
    // fails, the member stays empty and the next call tries again.
    std::string pattern = TempRoot() + "/paxhost-XXXXXX";
    if (mkdtemp(pattern.data())) H().tempFolder = pattern;
  }
  return H().tempFolder;
}

}  // namespace paxhost

extern "C" __attribute__((visibility("default"))) int32_t MaxLink_Entry_Gate(pax::Slot moduleHandle,
                                                                             pax::Slot* callbacks,
                                                                             pax::Slot** table, int32_t* context) {
  using namespace paxhost;
  Host& h = H();
  // Logged before the checks, so refused calls show up as well.
  Record("Gate");
  if (!callbacks || !table || !context || callbacks[pax::kCbVersion] != pax::kInterfaceVersion ||
      callbacks[pax::kCbSize] != pax::kCallbackBlockBytes)
    return 2;
  // A forced result leaves everything as it was: no table is filled, the outputs are not written
  // and an earlier binding remains.
  if (h.options.gateResult != 0) return h.options.gateResult;
  FillTable();
  // Only the pointer is kept, so the module's block must stay alive and in place while it is
  // bound. A later successful call replaces the binding.
  h.callbacks = callbacks;
  h.moduleHandle = moduleHandle;
  h.bound = true;
  *table = h.table;
  *context = kContext;
  return 0;
}
