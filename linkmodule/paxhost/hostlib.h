// paxhost's host library: the entry gate a link module calls, the host
// table with its services, and the items it plays from TIFF files. The
// paxhost program and the tests drive a bound module through it and read
// what the module asked of the host.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "linkmodule/paxabi.h"
#include "platform/ui.h"

#pragma GCC visibility push(default)
namespace paxhost {

struct HostOptions {
  int32_t tableLength = pax::kTableStorageBytes;  // the length the table states
  int32_t gateResult = 0;                         // non-zero: the gate refuses
  int32_t registerResult = 0;
  pax::Slot handle40 = 0x4040;                    // what HostService40 answers
  int32_t progressStopAfter = -1;  // >= 0: progress answers "stop" after that many updates
  int32_t failBandItem = -1, failBandPage = -1;   // that page's bands cannot be had
  bool failTempCopy = false;
  std::string settingsPath;  // empty: paxhost.ini in the configuration folder
};

HostOptions& Options();
// Every call the module made of the host, one line each, in order.
std::vector<std::string>& Calls();
// The lines that begin with the text.
std::vector<std::string> CallsOf(const std::string& start);
// Back to the defaults: no items, no calls, the blocks forgotten.
void ResetHost();

// Items: a TIFF file each; its title is the file's stem unless one is given.
pax::Item AddItem(const std::string& path, const std::string& title = "");
std::vector<pax::Item> Items();

// The settings file the module is given.
std::string SettingsPath();

// The module as bound through the gate.
bool ModuleBound();
int32_t LinkContext();
pax::Slot* HostTable();
// What the forwarding functions last stored for the host.
int32_t StoredContext();
pax::Slot* ModuleRecord();
int32_t CallInit();
void CallTerm();
int32_t CallInfo(int32_t type, pax::Slot* answer);
int32_t CallSend(const std::vector<pax::Item>& items);
// The forwarding function at block slot 2 + index with its arguments.
pax::Slot CallForward(int index, const std::vector<pax::Slot>& args);
// The set-up dialog: its id from the information callback, its
// description from the module, shown by the view and routed to the
// module's procedure. The view's answer (kDialogCancel without a dialog).
int32_t RunSetup(ShellView& view);

// The temporary copies' folder (made on first use, removed by ResetHost).
std::string TempFolder();

// Lends the bound module the view its boxes are shown in (null: none).
void LendView(ShellView* view);
// Where paxhost.conf says the host library is: written by --register.
bool RegisterHostLibrary();

}  // namespace paxhost
#pragma GCC visibility pop

extern "C" int32_t MaxLink_Entry_Gate(pax::Slot moduleHandle, pax::Slot* callbacks, pax::Slot** table,
                                      int32_t* context);
