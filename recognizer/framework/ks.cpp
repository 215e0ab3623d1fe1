/*
 * Builds knowledge sources from makers registered per id, keeps one cached object per id, and
 * holds the strategy's settings until they are applied. StoreStrategyParameter fills tables in the
 * KSGlobals state; GetKS and EnsureStrategyKS create an object on the first request and hand it
 * the stored parameters its id owns, while ApplyGlobalParameters uses those owned by id 0. A
 * parameter stored after its object was created does not reach that object. The generic walk sees
 * cached objects only, so they must exist before FindGenericKS, which in turn must precede
 * NextGenericKS.
 */
#include "recognizer/framework/ks.h"

#include "recognizer/framework/ksentry.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/framework/stagetimers.h"

// Row order matters where two rows share an id: both names of 27 lead to 27, but 27 is reported as
// CHAR_REC_NN, the first of them. The 0xFFFF row closes the table.
const IdName kKSNames[] = {
    {0, "NULL_KS"}, {1, "PREPARE_PAGE"}, {2, "REGION_FINDER"}, {3, "PAGE_TEXT_REGION"},
    {4, "PAGE_TEXT_REGION_UNLV"}, {5, "PAGE_LANDSCAPE"}, {6, "REGION_FORMATTER"}, {7, "TEXT_LINE_FINDER"},
    {8, "BLOB_RETRIEVER"}, {10, "WORD_FINDER"}, {11, "CHAR_FINDER"}, {12, "WORD_CHAR_FINDER"},
    {13, "BLOB_FINDER"}, {9, "UNDERLINE_FINDER"}, {14, "GRAPHIC_LINE_FINDER"}, {15, "TEXTLINE_MONOSPACE"},
    {16, "TEXTLINE_TIGER_REC"}, {17, "WORD_TIGER_REC"}, {18, "CHAR_TIGER_REC"}, {19, "WORD_MAKER_FAST"},
    {20, "WORD_MAKER"}, {23, "WORD_MERGER"}, {21, "WORD_MATCHER"}, {22, "WORD_CUTTER"},
    {24, "WORD_REC_RECORE"}, {25, "WORD_REC_RECOGNITA"}, {26, "REPEAT_WORDS"}, {27, "CHAR_REC_NN"},
    {27, "CHAR_RECOGNIZER_1"}, {43, "CHAR_CUTTER"}, {44, "CHAR_REC_MCA"}, {28, "CHAR_REC_RR"},
    {29, "CHAR_REC_RRINTERNATIONAL"}, {31, "CHAR_REC_NOISE"}, {30, "CHAR_REC_RECORE"}, {32, "CHAR_MATCHER"},
    {33, "CHAR_MATCHER_PASS1"}, {34, "CHAR_MATCHER_NOISE"}, {35, "CHAR_MATCHER_NOISE_HARD"},
    {36, "CHAR_MATCHER_WORDCUT"}, {37, "CHAR_MATCHER_WORDCUT_HARD"}, {38, "CHAR_MATCHER_CONFIRM"},
    {39, "CHAR_MATCHER_LEARN"}, {40, "CHAR_MATCHER_REJECTER1"}, {41, "CHAR_MATCHER_REJECTER2"},
    {42, "CHAR_MATCHER_SAVE_TO_FONT"}, {45, "SUPER_CHAR_REC"}, {46, "FONT_CLASSIFIER"},
    {47, "FONT_RECOGNIZER"}, {48, "FONT_SEGREGATOR"}, {49, "LP_ANALYSIS"}, {50, "CHAR_REJECTER"},
    {51, "COLOR_RECOGNIZER"}, {52, "PAGE_STRUCTURE_ANALYZER"}, {54, "REJECT_ANALYZER"},
    {53, "FORMAT_ANALYZER"}, {55, "SAVE_IMAGE"}, {56, "CLOSE_IMAGE"}, {57, "CHAR_REC_MGR"},
    {58, "WORD_SEPARATOR"}, {59, "SUPER_WORD_RECOGNIZER"}, {60, "COMPOSE_IMAGE"}, {61, "FIX_BASELINE"},
    {62, "SUPER_CHAR_RECOGNIZER"}, {63, "SUPER_CHAR_REC_PASS2"}, {0xFFFF, nullptr}};

// Ids 2, 3 and 10 have no row here, although StoreStrategyParameter accepts them.
const IdName kParamNames[] = {
    {8, "SPEED"}, {9, "RELIABILITY"}, {1, "CONFIDENCE_THRESHOLD"}, {13, "DESKEW_THRESHOLD"},
    {12, "CHARS_PER_REG"}, {11, "ROTATE"}, {15, "PROCESS_COLOR"}, {16, "SAVE_PROC_IMAGE"},
    {17, "SAVE_DISTR_FUNC"}, {7, "LANGUAGE"}, {14, "BW_THRESH_LEVEL"}, {24, "SMOOTHING"},
    {18, "NN_ENGINE_TYPE"}, {19, "NN_ENGINE_REL_CONF_THRESHOLD"}, {20, "NN_ENGINE_CONF_THRESHOLD"},
    {21, "ITALIC_ENGINE_THRESHOLD"}, {22, "NON_ITALIC_ENGINE_THRESHOLD"}, {23, "WORD_MAKER_TYPE"},
    {25, "BLOB_MIN_AREA"}, {26, "MAX_CUTS"}, {28, "LINE_BREAK_THRESHOLD"}, {27, "GRLINE_SNAP_DISTANCE"},
    {29, "CONVERT_NONWORDS"}, {30, "REJECT_THRESHOLD"}, {31, "REJECT_BY_LINE"}, {32, "REJECT_BY_REGION"},
    {4, "SHOW_FOCUS"}, {5, "LOG_LEAKS"}, {33, "COURIER_ONLY"}, {34, "PROCESS_BW_TEXT_ONLY"},
    {35, "CLR_CLUSTER_DISTANCE"}, {36, "CLR_SAMPLE_RANGE"}, {37, "CLR_FAST_MODE"}, {6, "MONOSPACE"},
    {38, "WORDCUT_TIMEOUT"}, {39, "USE_RR_FIRST"}, {40, "LOG_MEMORY"}, {41, "LOG_TIMING"},
    {42, "MEM_SAFETY_LEVEL"}, {43, "FULL_HEAP_CHECK_FREQ"}, {44, "LOG_LEAKS_PAGE_START"},
    {45, "TEXT_LINE_GAP"}, {46, "TEXT_REGION_ROTATE"}, {47, "TEXT_REGION_BORDER"}, {48, "TEXT_REGION_TYPE"},
    {49, "WORD_MAKER_MODE"}, {50, "WORD_REC_ENGINES"}, {52, "DO_CLEAN_UP_FIELDS"},
    {51, "DO_IDEALIZE_COORDINATES"}, {53, "DO_IMAGE_CONSOLIDATION"}, {54, "DO_LOGICAL_STRUCTURE"},
    {55, "DO_REJECT_BAD_TEXT_LINE"}, {56, "DO_REJECT_BAD_TEXT_REGION"}, {57, "DO_REJECT_TEXT_REGIONS_BOUNDS"},
    {58, "DO_RENDER_COLOR_ZONE"}, {59, "DO_REPAIR_GRAPHIC_LINE"}, {60, "DO_SNAP_TEXT_LINES"},
    {0xFFFF, nullptr}};

// Numbering starts at 64, just past the last KS id, so that KS and stages share one range of timer
// ids; see NameTimers.
const IdName kStageNames[] = {{64, "KWAPPEND"},   {65, "BBFLUSH"},     {66, "OUTPUT"},     {67, "PDFAPPEND"},
                              {68, "INITBB"},     {69, "CREATINGPG"},  {70, "OPENINGIMG"}, {71, "CLOSINGIMG"},
                              {72, "Misc System"}, {73, "Extra 1"},    {74, "Extra 2"},    {75, "Extra 3"},
                              {76, "Extra 4"},    {77, "Extra 5"},     {0xFFFF, nullptr}};

const IdName kGenericNames[] = {{1, "GENERIC_CUTTER"}, {2, "GENERIC_CHAR_RECOGNIZER"}, {0xFFFF, nullptr}};

// The id alone decides, in step with GetHash: two objects of one id are equal whatever their
// parameters. The class check must come first, as it guards the cast.
bool kwKS::IsEqual(const kwObject& other) const {
  return other.GetClassId() == kClassKS && static_cast<const kwKS&>(other).id_ == id_;
}

bool kwKS::IsLessThan(const kwObject& other) const {
  return other.GetClassId() == kClassKS && id_ < static_cast<const kwKS&>(other).id_;
}

// The refusal in the default case has an effect beyond this call: CreateAndConfigure stops handing
// over parameters at the first one refused.
Status kwKS::SetParameter(int32_t parameterId, int32_t value) {
  switch (parameterId) {
    case 8: return SetSpeed(value);
    case 9: return SetReliability(value);
    case 10: return SetGenericWord(value);
    default: return kStatusWrongObject;
  }
}

const char* kwKS::GetName() const { return FindNameById(kKSNames, id_); }

// The job language is copied here, so a recognizer already in the cache keeps its old language
// when the global one changes, unless SetLanguage is called.
kwCharRecKS::kwCharRecKS(int32_t id) : kwKS(id), language_(KSGlobals().language) {}

// ---- state ------------------------------------------------------------------

KSState::KSState() {
  for (int32_t i = 0; i < kBBOTypeCount; ++i) thresholds[i] = 90;
  // Owner 0 marks a value as global, and every owner starts at 0. So even with nothing stored,
  // ApplyGlobalParameters passes on the defaults, such as 100 for parameter 43 and 2 for 44.
  owner[1] = 0, value[1] = 90;
  value[2] = 10;
  value[3] = 90;
  value[4] = 1;
  value[43] = 100;
  value[44] = 2;
}

KSState& KSGlobals() {
  static KSState state;
  // As the initialiser of a static, the registration runs once, on the first call.
  static bool registered = (RegisterStateReset(ResetKSState), true);
  (void)registered;
  return state;
}

void FreeKSCache() {
  KSState& g = KSGlobals();
  for (kwKS*& ks : g.cache) {
    delete ks;
    ks = nullptr;
  }
  // The list borrows its pointers from the cache; left in place, they would let NextGenericKS
  // return a deleted object.
  for (kwKS*& ks : g.genericList) ks = nullptr;
  g.genericCursor = 0;
}

void ResetKSState() {
  // Must come before the assignment, which overwrites the cache pointers and would leak the
  // objects.
  FreeKSCache();
  KSGlobals() = KSState();
}

// Narrower than ResetKSState: the makers, the generic words, the global switches and the language
// stay as they are.
void ResetKSTables() {
  FreeKSCache();
  KSState& g = KSGlobals();
  // A newly built state supplies the default values, so value[1] goes back to 90 and value[44] to
  // 2 without repeating the constructor's numbers.
  KSState fresh;
  for (int32_t i = 0; i < kKSIds; ++i) {
    g.speed[i] = 0;
    g.param10[i] = 0;
    StrategyGlobals().reliability[i] = 100;
  }
  for (int32_t i = 0; i < kParamIds; ++i) g.owner[i] = 0, g.value[i] = fresh.value[i];
  for (int32_t i = 0; i < kBBOTypeCount; ++i) g.thresholds[i] = 90;
}

// ---- factory ----------------------------------------------------------------

bool KSIdHasClass(int32_t id) {
  // A true result also means that the id is a valid index into the maker table. Id 0 is refused,
  // which fits its use as the global owner.
  if (id < 1 || id > 63) return false;
  switch (id) {
    case 5: case 10: case 11: case 16: case 17: case 18: case 21: case 25:
    case 42: case 44: case 55: case 56: case 61:
      return false;
    default:
      return true;
  }
}

bool RegisterKSMaker(int32_t id, KSMaker maker) {
  if (!KSIdHasClass(id)) return false;
  // A second registration replaces the first, but an object already cached from the old maker
  // stays.
  KSGlobals().makers[id] = maker;
  return true;
}

// The result is not cached and belongs to the caller.
kwKS* CreateKS(int32_t id) {
  if (!KSIdHasClass(id)) return nullptr;
  KSMaker maker = KSGlobals().makers[id];
  if (!maker) return nullptr;
  Pool* pool = PoolGlobals().bbPool;
  PoolGlobals().lastPool = pool ? pool : GetDefaultPool();
  kwKS* ks = maker(id, pool);
  if (!ks) return nullptr;
  // A constructor cannot return a status, so it leaves its failure in a shared word. Taking it
  // also puts the word back to OK, so that the next object is not blamed for it.
  if (TakeConstructionStatus() != kStatusOk) {
    delete ks;
    return nullptr;
  }
  return ks;
}

namespace {

kwKS* CreateAndConfigure(int32_t id) {
  KSState& g = KSGlobals();
  kwKS* ks = CreateKS(id);
  // Overwrites the slot without deleting, so callers check first that it is empty. A failure
  // stores null, and the next request tries again.
  g.cache[id] = ks;
  if (!ks) return nullptr;
  // Parameters go out in ascending id order and stop at the first refusal: if the KS owns 30 and
  // 49 and refuses 30, it is never offered 49. Ids 8, 9 and 10 do not come this way, as the store
  // keeps them in tables of their own.
  if (id != 0)
    for (int32_t p = 1; p < kParamIds; ++p)
      if (g.owner[p] == id && ks->SetParameter(p, g.value[p]) != kStatusOk) break;
  ks->Prepare();
  return ks;
}

}  // namespace

// The pointer stays the cache's property and is valid until FreeKSCache runs.
kwKS* GetKS(int32_t id) {
  if (id < 0 || id >= kKSIds) return nullptr;
  KSState& g = KSGlobals();
  if (g.cache[id]) return g.cache[id];
  return CreateAndConfigure(id);
}

Status EnsureStrategyKS(int32_t id) {
  if (id < 0 || id >= kKSIds) return kStatusNoMemory;
  KSState& g = KSGlobals();
  if (!g.cache[id]) CreateAndConfigure(id);
  if (!g.cache[id]) return kStatusNoMemory;
  // Set on every call, also for a KS that was already cached, so the generic table must be filled
  // before this runs.
  g.cache[id]->SetGenericWord(g.generic[id]);
  return kStatusOk;
}

Status StoreStrategyParameter(int32_t ksIndex, int32_t parameterId, int32_t value) {
  if (ksIndex < 0 || ksIndex >= kKSIds || parameterId < 0 || parameterId >= kParamIds) return kStatusWrongObject;
  KSState& g = KSGlobals();
  switch (parameterId) {
    case 8: g.speed[ksIndex] = value; break;
    case 9: StrategyGlobals().reliability[ksIndex] = value; break;
    case 10: g.param10[ksIndex] = value; break;
    default:
      // A parameter has one owner, and the last assignment wins: 30 stored for KS 50 and then for
      // KS 20 reaches only KS 20.
      g.owner[parameterId] = ksIndex;
      g.value[parameterId] = value;
  }
  return kStatusOk;
}

Status ApplyGlobalParameters() {
  KSState& g = KSGlobals();
  for (int32_t p = 1; p < kParamIds; ++p) {
    if (g.owner[p] != 0) continue;
    int32_t v = g.value[p];
    switch (p) {
      case 4: g.showFocus = v != 0; break;
      case 5: g.logLeaks = v != 0; break;
      case 6: g.monospace = v; break;
      case 40: g.logMemory = v; break;
      case 41: g.logTiming = v != 0; break;
      case 42: PoolParameter42(v); break;
      case 43: PoolParameter43(v); break;
      case 44: PoolParameter44(v); break;
      default: break;
    }
  }
  // Both settings come from bits of the same value: 1 turns on sampling, 2 or 4 stage tracking. A
  // value of 4 thus gives tracking without sampling.
  if (g.owner[40] == 0) {
    EnableFreeMemorySampling(g.logMemory & 1);
    SetStageMemoryTracking((g.logMemory & 6) != 0);
  }
  return kStatusOk;
}

void SetFixedGenericEntries() {
  KSState& g = KSGlobals();
  // The low byte is the key that groups sources, the next byte the sub key, the third the position
  // in the walk; this entry is 0x030001.
  g.generic[27] = 1 | (0 << 8) | (3 << 16);
  g.generic[28] = 1 | (0 << 8) | (2 << 16);
  g.generic[32] = 1 | (1 << 8) | (1 << 16);
  // Position 0 is filled but never returned, because FindGenericKS starts at position 1.
  g.generic[45] = 1 | (0 << 8) | (0 << 16);
}

kwKS* FindGenericKS(int32_t keyWord, int32_t mode, int32_t ksId) {
  KSState& g = KSGlobals();
  for (kwKS*& ks : g.genericList) ks = nullptr;
  int32_t count = 0;
  for (int32_t id = 1; id < kKSIds; ++id) {
    kwKS* ks = g.cache[id];
    if (!ks || ks->GetGenericWord() == 0) continue;
    int32_t word = ks->GetGenericWord();
    if ((word & 0xFF) != (keyWord & 0xFF)) continue;
    int32_t pos = (word >> 16) & 0xFF;
    if (pos < kKSIds) g.genericList[pos] = ks;
    ++count;
  }
  // The count serves as the end index, which fits positions that run from 0 without gaps: ids 45,
  // 32, 28 and 27 fill 0 to 3, and slot 4 ends the list.
  if (count < kKSIds) g.genericList[count] = nullptr;
  int32_t subKey = (keyWord >> 8) & 0xFF;
  // Sub key 0 starts a walk: position 1 is returned now and the cursor is left at 2 for
  // NextGenericKS. Any other sub key is a single lookup that leaves the cursor alone.
  if (subKey == 0) {
    g.genericCursor = 2;
    return g.genericList[1];
  }
  for (int32_t i = 1; i < kKSIds && g.genericList[i]; ++i) {
    kwKS* ks = g.genericList[i];
    // A given ksId is matched by id alone, without regard to the sub key; the sub key counts only
    // in mode 2 with ksId 0.
    if (ksId != 0 && ks->GetId() == ksId) return ks;
    if (ksId == 0 && mode == 2 && ((ks->GetGenericWord() >> 8) & 0xFF) == subKey) return ks;
  }
  return nullptr;
}

kwKS* NextGenericKS() {
  KSState& g = KSGlobals();
  if (g.genericCursor <= 0 || g.genericCursor >= kKSIds) return nullptr;
  kwKS* ks = g.genericList[g.genericCursor];
  // The cursor does not move past an empty slot, so further calls keep returning null.
  if (ks) ++g.genericCursor;
  return ks;
}

void NameTimers() {
  for (int32_t id = 1; id <= kTimerIds; ++id) {
    const char* name = FindNameById(kKSNames, id);
    if (!name) name = FindNameById(kStageNames, id);
    if (name) SetTimerName(id, name);
  }
}
