// Fatal-error ids: the form of every subsystem's registry, its checks, and the ground layer's ids.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <span>

// A registry lists each id of its subsystem once, as a row
// X(name, id, "the fault it stands for"); the rows give the named constants
// (QUOR_FATAL_ID_CONSTANT) and the table the checks read (QUOR_FATAL_ID_ENTRY).
// Each registry asserts that its ids are unique among its own and those of
// every registry below it, so that a duplicate fails the build.
struct FatalIdEntry {
  uint32_t id;
  const char* fault;
};
#define QUOR_FATAL_ID_CONSTANT(name, id, fault) name = id,
#define QUOR_FATAL_ID_ENTRY(name, id, fault) FatalIdEntry{id, fault},
// The registry's constants and table from its rows, and the check against
// the tables of the registries below it.
#define QUOR_FATAL_REGISTRY(ROWS, TABLE, ...)                          \
  enum : uint32_t { ROWS(QUOR_FATAL_ID_CONSTANT) };                     \
  inline constexpr FatalIdEntry TABLE[] = {ROWS(QUOR_FATAL_ID_ENTRY)}; \
  static_assert(FatalIdsUnique({TABLE __VA_OPT__(, ) __VA_ARGS__}), "a fatal id is used twice")

// True when no id of the tables is 0 and none stands twice, within a table or across them.
constexpr bool FatalIdsUnique(std::initializer_list<std::span<const FatalIdEntry>> tables) {
  for (auto a = tables.begin(); a != tables.end(); ++a) {
    for (size_t i = 0; i < a->size(); ++i) {
      uint32_t id = (*a)[i].id;
      if (id == 0) return false;
      for (size_t j = i + 1; j < a->size(); ++j)
        if ((*a)[j].id == id) return false;
      for (auto b = a + 1; b != tables.end(); ++b)
        for (const FatalIdEntry& e : *b)
          if (e.id == id) return false;
    }
  }
  return true;
}

// A fault reported without an id of its own: the report names the fault
// address instead. Not a registry entry.
constexpr uint32_t kFatalNoId = 0;

#define BASE_FATAL_IDS(X) \
  X(kFatalNoHandlerFrame, 0x23000001, "an error raised with no handler frame at all")

QUOR_FATAL_REGISTRY(BASE_FATAL_IDS, kBaseFatalIds);
