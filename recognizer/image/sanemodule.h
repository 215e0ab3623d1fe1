// The scanner module: the calls of libsane that a scanner page is read
// with live in scanner-sane.so, which a program loads at its first scanner
// page, so that a program that reads none never loads libsane and what it
// links (USB, udev, libxml2, ICU).
#pragma once
#include <sane/sane.h>

#include <cstdint>
#include <string>

// What the module's entry answers: the SANE calls by their names, and the
// interface number and the version that keep a module of another build out.
struct SaneModuleTable {
  uint32_t interface;
  const char* version;  // the project version the module was built with
  SANE_Status (*init)(SANE_Int* version, SANE_Auth_Callback authorize);
  void (*exit)();
  SANE_Status (*open)(SANE_String_Const name, SANE_Handle* handle);
  void (*close)(SANE_Handle handle);
  void (*cancel)(SANE_Handle handle);
  SANE_Status (*controlOption)(SANE_Handle handle, SANE_Int option, SANE_Action action, void* value, SANE_Int* info);
  const SANE_Option_Descriptor* (*getOptionDescriptor)(SANE_Handle handle, SANE_Int option);
  SANE_Status (*read)(SANE_Handle handle, SANE_Byte* data, SANE_Int maxLength, SANE_Int* length);
  SANE_Status (*getParameters)(SANE_Handle handle, SANE_Parameters* parameters);
  SANE_Status (*start)(SANE_Handle handle);
};

constexpr uint32_t kSaneModuleInterface = 1;
constexpr const char* kSaneModuleFile = "scanner-sane.so";
// The module's one exported function: extern "C" const SaneModuleTable* QuorSaneModule().
constexpr const char* kSaneModuleEntry = "QuorSaneModule";
using SaneModuleEntryProc = const SaneModuleTable* (*)();

// The module beside this program, loaded at the first call (later calls
// give the same answer). Null, with why it failed in *why, when it is
// missing, cannot be loaded or is not this build's.
const SaneModuleTable* LoadSaneModule(std::string* why);
