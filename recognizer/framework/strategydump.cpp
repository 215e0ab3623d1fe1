/*
 * Turns the loaded strategy into text, looks for run nodes whose KS has no class, and splits a
 * strategy path into the two parts LoadStrategy takes. The dump reads the procedure table,
 * KSGlobals and StrategyGlobals in a fixed order and prints no procedure or file name, so two
 * loads can be compared as strings. Values without a word are printed as "?" and the number, so
 * odd nodes stay visible. Nothing here changes the loaded strategy.
 */
#include "recognizer/framework/strategydump.h"

#include <cstring>
#include <string>

#include "recognizer/framework/bbo.h"
#include "recognizer/framework/ks.h"
#include "recognizer/framework/ksentry.h"
#include "recognizer/framework/strategy.h"

namespace {

// Each condition carries its own trailing blank, so that condition 0 adds nothing at all to the
// statement.
const char* const kConditionWords[] = {"", "if not solved ", "if solved ", "if no result ", "if has result "};
const char* const kActionWords[] = {"", "run", "do", "mark"};
const char* const kScopeWords[] = {"", "parent", "this", "component", "level-2", "level-3"};
// The position is the colour number, and both spellings of a grey have their own: "ltgrey" is 6
// and "ltgray" is 7.
const char* const kColourWords[] = {"red",    "blue", "green",  "purple", "yellow",
                                    "aqua",   "ltgrey", "ltgray", "dkgrey", "dkgray"};

// The word of a value in a table, else "?VALUE".
std::string Word(const char* const* words, int32_t count, int32_t value) {
  // The count is passed by hand at each call and is the only bound on the index, so a word added
  // to a table needs its count raised in Statement too.
  if (value >= 0 && value < count) return words[value];
  return "?" + std::to_string(value);
}

std::string Named(const IdName* table, int32_t id) {
  const char* name = FindNameById(table, id);
  return name ? name : "?" + std::to_string(id);
}

std::string Statement(const kwStrategyNode& n) {
  std::string s = Word(kConditionWords, 5, n.condition);
  // An unknown condition comes back as "?7" without the blank that the table's words carry, so it
  // is added here.
  if (n.condition < 0 || n.condition > 4) s += " ";
  s += Word(kActionWords, 4, n.action) + " ";
  // The target's meaning depends on the action. A colour waits until after the BBO type; an
  // unknown action shows its bare target, so [0 5 3 0 9 1] reads "?5 3 ?9 PAGE".
  if (n.action == 1)
    s += Named(kKSNames, n.target) + " ";
  else if (n.action != 3)  // a procedure number
    s += std::to_string(n.target) + " ";
  if (n.extraCondition == 1)
    s += "unsolved ";
  else if (n.extraCondition == 2)
    s += "without result ";
  else if (n.extraCondition != 0)
    s += "?" + std::to_string(n.extraCondition) + " ";
  s += Word(kScopeWords, 6, n.scope) + " " + Named(kBBOTypeNames, n.bboType);
  if (n.action == 3) s += " " + Word(kColourWords, 10, n.target);
  return s;
}

}  // namespace

void DumpStrategy(std::ostream& out) {
  for (int32_t p = 0; p < kProcedureCount; ++p) {
    kwProcedure* procedure = GetProcedure(p);
    // Undefined numbers are skipped, but a defined procedure without nodes still gets its heading.
    if (!procedure) continue;
    out << "procedure " << p << "\n";
    for (kwStrategyNode* n = procedure->First(); n; n = n->next)
      out << "  [" << n->condition << " " << n->action << " " << n->target << " " << n->extraCondition << " "
          << n->scope << " " << n->bboType << "] " << Statement(*n) << "\n";
  }
  const KSState& g = KSGlobals();
  out << "parameters\n";
  for (int32_t id = 0; id < kParamIds; ++id) {
    if (id >= 8 && id <= 10) continue;  // per KS, below
    const char* name = FindNameById(kParamNames, id);
    // Owner 0 means the global section and is not looked up as a KS.
    out << "  " << id << " " << (name ? name : "-") << " = " << g.value[id] << " "
        << (g.owner[id] == 0 ? std::string("global") : Named(kKSNames, g.owner[id])) << "\n";
  }
  out << "knowledge sources\n";
  for (int32_t id = 0; id < kKSIds; ++id) {
    int32_t reliability = StrategyGlobals().reliability[id];
    int32_t generic = g.generic[id];
    // The defaults are reliability 100 and 0 for the rest; a KS that has them all is left out.
    if (g.speed[id] == 0 && reliability == 100 && g.param10[id] == 0 && generic == 0) continue;
    // The generic word is printed byte by byte from the lowest: 1 | (3 << 16) gives 1/0/3.
    out << "  " << id << " " << Named(kKSNames, id) << " speed " << g.speed[id] << " reliability " << reliability
        << " parameter-10 " << g.param10[id] << " generic " << (generic & 0xFF) << "/" << ((generic >> 8) & 0xFF)
        << "/" << ((generic >> 16) & 0xFF) << "\n";
  }
  out << "switches SHOW_FOCUS " << (g.showFocus ? 1 : 0) << " LOG_LEAKS " << (g.logLeaks ? 1 : 0) << " MONOSPACE "
      << g.monospace << " LOG_MEMORY " << g.logMemory << " LOG_TIMING " << (g.logTiming ? 1 : 0) << "\n";
  out << "confidence thresholds\n";
  for (int32_t type = 0; type < kBBOTypeCount; ++type)
    out << "  " << type << " " << (type == 0 ? std::string("-") : Named(kBBOTypeNames, type)) << " = "
        << g.thresholds[type] << "\n";
}

Status CheckStrategyClasses(int32_t* procedure, int32_t* ksId) {
  for (int32_t p = 0; p < kProcedureCount; ++p) {
    kwProcedure* proc = GetProcedure(p);
    if (!proc) continue;
    // Only action 1 has a KS id as target. With other actions the same number may be a procedure
    // or a colour, and must not be tested for a class.
    for (kwStrategyNode* n = proc->First(); n; n = n->next)
      if (n->action == 1 && !KSIdHasClass(n->target)) {
        // Either pointer may be null, and both stay unwritten when no such node exists.
        if (procedure) *procedure = p;
        if (ksId) *ksId = n->target;
        return kStatusNoMemory;
      }
  }
  return kStatusOk;
}

Status SplitStrategyPath(const char* path, char* folder, size_t folderSize, char* stem, size_t stemSize) {
  if (!path || !folder || !stem || folderSize == 0 || stemSize == 0) return kStatusWrongObject;
  const char* slash = std::strrchr(path, '/');
  // The slash is counted in: "a/forms.kwx" gives 2. Without a slash the length is 0 and the whole
  // path is the name.
  size_t folderLength = slash ? static_cast<size_t>(slash - path) + 1 : 0;
  const char* name = path + folderLength;
  size_t stemLength = std::strlen(name);
  // One suffix is taken off, in lower case only: "forms.kwx.kwx" keeps "forms.kwx", and
  // "forms.KWX" stays whole.
  if (stemLength >= 4 && std::strcmp(name + stemLength - 4, ".kwx") == 0) stemLength -= 4;
  // Using >= leaves room for the closing zero: "ab/" fits a buffer of 4 and "abc/" does not. All
  // checks come before the first copy, so a refused path leaves both buffers as they were.
  if (stemLength == 0 || folderLength >= folderSize || stemLength >= stemSize) return kStatusWrongObject;
  std::memcpy(folder, path, folderLength);
  folder[folderLength] = '\0';
  std::memcpy(stem, name, stemLength);
  stem[stemLength] = '\0';
  return kStatusOk;
}
