// RECORE in the programs: each call handed to the engine in its module,
// loaded at the first call. A module that cannot be loaded is said once on
// the standard error, naming the file and why; every call then fails as
// the engine's own failure does (kRecoreFailed), so that what needed the
// engine fails with it.
#include "platform/ocrengine/recore.h"

#include <errno.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/ocrengine/recoremodule.h"
#include "platform/programmodule.h"
#include "quorinth/version.h"

namespace {

// Outcome of the one load attempt: table is set on success; why is read only while table is null.
struct Loaded {
  const RecoreModuleTable* table = nullptr;
  std::string why;
};

// Loads the module at the first use and answers the same result from then on, for the life of the
// process.
const Loaded& Module() {
  static Loaded loaded;
  static std::once_flag once;
  // Threads arriving during the load wait here until it has finished. A failed load counts as done
  // too, so it is not tried again.
  std::call_once(once, [] {
    // RecoreCp1252 calls through the cp1252 pointer after testing only the table, so the check
    // passed here asks for that pointer as well as for calls.
    loaded.table = LoadProgramModuleTable<RecoreModuleTable>(
        kRecoreModuleFile, "character reader", kRecoreModuleEntry, kRecoreModuleInterface, QUORINTH_VERSION,
        [](const RecoreModuleTable& t) { return t.calls && t.cp1252; }, &loaded.why);
    if (!loaded.table) std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, loaded.why.c_str());
  });
  return loaded;
}

// Null stands for a module that did not load; each wrapper below tests for it before calling
// through.
const RecoreCalls* Calls() { return Module().table ? Module().table->calls : nullptr; }

}  // namespace

// Lets a caller force the load early and learn how it went. The reason is copied only on failure:
// on success *why keeps its old value, and why itself may be null.
const RecoreModuleTable* LoadRecoreModule(std::string* why) {
  const Loaded& m = Module();
  if (!m.table && why) *why = m.why;
  return m.table;
}

// Without the module *handle is not written, so the status has to be checked before the handle is
// used.
uint16_t RecoreOpen(uint16_t* handle) {
  const RecoreCalls* c = Calls();
  return c ? c->open(handle) : kRecoreFailed;
}
uint16_t RecoreSetEngineMode(uint16_t handle, int16_t mode) {
  const RecoreCalls* c = Calls();
  return c ? c->setEngineMode(handle, mode) : kRecoreFailed;
}
uint16_t RecoreSetLanguages(uint16_t handle, int32_t mask) {
  const RecoreCalls* c = Calls();
  return c ? c->setLanguages(handle, mask) : kRecoreFailed;
}
uint16_t RecoreSetChoiceCount(uint16_t handle, int16_t count) {
  const RecoreCalls* c = Calls();
  return c ? c->setChoiceCount(handle, count) : kRecoreFailed;
}
uint16_t RecoreSetCharMode(uint16_t handle, int16_t singleChar) {
  const RecoreCalls* c = Calls();
  return c ? c->setCharMode(handle, singleChar) : kRecoreFailed;
}
uint16_t RecoreSetResolution(uint16_t handle, int16_t dpi) {
  const RecoreCalls* c = Calls();
  return c ? c->setResolution(handle, dpi) : kRecoreFailed;
}
uint16_t RecoreSetRows(uint16_t handle, uint8_t* const* rows, int16_t rowCount, uint16_t bytesPerRow) {
  const RecoreCalls* c = Calls();
  return c ? c->setRows(handle, rows, rowCount, bytesPerRow) : kRecoreFailed;
}
uint16_t RecoreSetImageSize(uint16_t handle, int16_t width, int16_t rows) {
  const RecoreCalls* c = Calls();
  return c ? c->setImageSize(handle, width, rows) : kRecoreFailed;
}
uint16_t RecoreSetZone(uint16_t handle, const int16_t* zone, int16_t kind) {
  const RecoreCalls* c = Calls();
  return c ? c->setZone(handle, zone, kind) : kRecoreFailed;
}
uint16_t RecoreSetZoneOption(uint16_t handle, int16_t zone, int16_t value) {
  const RecoreCalls* c = Calls();
  return c ? c->setZoneOption(handle, zone, value) : kRecoreFailed;
}
uint16_t RecoreSetZoneChoices(uint16_t handle, int16_t zone, int16_t value) {
  const RecoreCalls* c = Calls();
  return c ? c->setZoneChoices(handle, zone, value) : kRecoreFailed;
}
uint16_t RecoreRecognize(uint16_t handle) {
  const RecoreCalls* c = Calls();
  return c ? c->recognize(handle) : kRecoreFailed;
}
// Without the module neither output is written: count and answers still hold whatever the caller
// put there.
uint16_t RecoreGetAnswers(uint16_t handle, int16_t* count, RecoreAnswer** answers) {
  const RecoreCalls* c = Calls();
  return c ? c->getAnswers(handle, count, answers) : kRecoreFailed;
}
uint16_t RecoreReleaseAnswers(uint16_t handle, int16_t count, RecoreAnswer* answers) {
  const RecoreCalls* c = Calls();
  return c ? c->releaseAnswers(handle, count, answers) : kRecoreFailed;
}
uint16_t RecoreClose(uint16_t handle) {
  const RecoreCalls* c = Calls();
  return c ? c->close(handle) : kRecoreFailed;
}

// The engine also answers -1 for a code point that has no cp1252 character; LoadRecoreModule tells
// the two cases apart.
int32_t RecoreCp1252(uint32_t codePoint) {
  const Loaded& m = Module();
  return m.table ? m.table->cp1252(codePoint) : -1;
}

// The table holds this file's wrappers, not the module's own pointers, so fetching it loads
// nothing; the load waits for the first call made through it.
const RecoreCalls& RecoreEngineCalls() {
  // The entries are positional and must follow the member order of RecoreCalls. Some share a
  // signature, such as RecoreSetZoneOption and RecoreSetZoneChoices, so swapping them would still
  // compile.
  static const RecoreCalls calls = {RecoreOpen,           RecoreSetEngineMode, RecoreSetLanguages,  RecoreSetChoiceCount,
                                    RecoreSetCharMode,    RecoreSetResolution, RecoreSetRows,       RecoreSetImageSize,
                                    RecoreSetZone,        RecoreSetZoneOption, RecoreSetZoneChoices, RecoreRecognize,
                                    RecoreGetAnswers,     RecoreReleaseAnswers, RecoreClose};
  return calls;
}
