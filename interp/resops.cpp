// Resource operators: the native side of the Level 2 resource machinery, its instance cache and its parameters.
#include "interp/resops.h"

#include <string_view>

#include "interp/access.h"
#include "interp/base/bytes.h"
#include "interp/base/errors.h"
#include "interp/base/wildcard.h"
#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/dictstack.h"
#include "interp/entries.h"
#include "interp/exec.h"
#include "interp/memory/arbiter.h"
#include "interp/memory/caches.h"
#include "interp/memory/heaps.h"
#include "interp/memory/params.h"
#include "interp/memory/pools.h"
#include "interp/names.h"
#include "interp/operands.h"
#include "interp/opsets.h"
#include "interp/packages.h"
#include "interp/pkgservices.h"
#include "interp/stacks.h"
#include "interp/stream/devices.h"
#include "interp/strings.h"
#include "interp/vm/save.h"
#include "interp/vm/scratch.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmroot.h"

namespace {

constexpr const char* kCacheName = "Resource";
constexpr uint32_t kRecordLevelMask = 0xFF;
constexpr uint32_t kRecordGlobal = 0x100;
constexpr uint32_t kMaxTemplate = 127;
constexpr uint32_t kFileNameScratch = 100;

// One cached instance: the cache's key and value are both the record.
struct ResourceRecord {
  PSObject key;       // a name, or any other non-null key object
  PSObject category;  // a name
  PSObject instance;
  uint32_t flags;     // bits 0-7 the save level when cached, bit 8 allocation global
};

NamedCache* g_cache = nullptr;
RecordPool* g_pool = nullptr;
char* g_resourceDir = nullptr;  // GenericResourceDir; null while unset
char* g_pathSep = nullptr;      // GenericResourcePathSep

ResourceRecord* RecordOf(uintptr_t v) { return reinterpret_cast<ResourceRecord*>(v); }

// --- the cache --------------------------------------------------------------------------

uint32_t HashRecord(uintptr_t k) {
  const ResourceRecord* r = RecordOf(k);
  return r->key.value + r->category.value + ((r->flags & kRecordGlobal) ? 1u : 0u);
}

bool ResourceKeysEqual(const PSObject& a, const PSObject& b) {
  if (IsType(a, PSObjectType::Name) && IsType(b, PSObjectType::Name)) return a.value == b.value;
  return CompareStringValues(a, b) != 0;
}

int32_t RecordsEqual(uintptr_t a, uintptr_t b) {
  const ResourceRecord* x = RecordOf(a);
  const ResourceRecord* y = RecordOf(b);
  return ResourceKeysEqual(x->key, y->key) && x->category.value == y->category.value &&
         (x->flags & kRecordGlobal) == (y->flags & kRecordGlobal);
}

void ReleaseRecord(uintptr_t v, int32_t) {
  if (g_pool) g_pool->ops->Free(g_pool, RecordOf(v));
}

// What one purge removes.
struct PurgeSpec {
  const PSObject* key;       // null pointer: no pattern
  const PSObject* category;
  int32_t level;
  const VMEvent* event;      // records whose objects the event ends
};

bool Matches(const PSObject* pattern, const PSObject& o) {
  return IsType(*pattern, PSObjectType::Null) || ResourceKeysEqual(*pattern, o);
}

// Composite objects of a record that a VM event may end.
bool EndedBy(ResourceRecord* r, const VMEvent* e) {
  for (PSObject* o : {&r->key, &r->instance})
    if (IsComposite(*o) && TrackHeldObject(o, e)) return true;
  return false;
}

int32_t PurgeFilter(intptr_t, void* data, uintptr_t k, uintptr_t) {
  const PurgeSpec* p = static_cast<const PurgeSpec*>(data);
  ResourceRecord* r = RecordOf(k);
  if (static_cast<int32_t>(r->flags & kRecordLevelMask) > p->level) return 1;
  if (p->key && Matches(p->key, r->key) && Matches(p->category, r->category)) return 1;
  return p->event && EndedBy(r, p->event) ? 1 : 0;
}

const NamedCacheOps kCacheOps = {HashRecord, RecordsEqual, nullptr, ReleaseRecord, PurgeFilter, nullptr};

void Purge(const PurgeSpec& spec) {
  if (g_cache) CachePurge(g_cache, 0, const_cast<PurgeSpec*>(&spec));
}

uint32_t ModeFlag() { return AllocIsGlobal() ? kRecordGlobal : 0; }

// Restores drop what was cached above the level; restores and collections
// drop records whose key or instance they end.
void VMEventPurge(VMEventReason reason, const VMEvent* event, void*) {
  int32_t level = reason == VMEventReason::LevelDropped ? event->level : 0x7FFFFFFF;
  Purge({nullptr, nullptr, level, event});
}

void MemoryPressure(int32_t op, void*) {
  if (op != kMemOpReclaim && op != kMemOpReclaimHard) return;
  if (!g_cache || g_cache->total == 0) return;
  PurgeResourceCache(MakeNull(), MakeNull(), -1);
  if (g_pool) TrimRecordPool(g_pool);
}

// Caches the top operand as the instance of (key, category) in the current
// allocation mode at the current save level.
void CacheResourceInstance(const PSObject& key, const PSObject& category) {
  if (!g_cache || StackDepth(g_operandStack) == 0) return;
  ResourceRecord probe{key, category, MakeNull(), ModeFlag()};
  CacheRemove(g_cache, reinterpret_cast<uintptr_t>(&probe));
  auto* r = static_cast<ResourceRecord*>(g_pool->ops->TryAlloc(g_pool));
  if (!r) RaiseLimitCheck();
  *r = probe;
  r->instance = TopOperand();
  r->flags |= g_localSaveLevel & kRecordLevelMask;
  uintptr_t v = reinterpret_cast<uintptr_t>(r);
  if (!CacheInsert(g_cache, v, v, 1)) RaiseLimitCheck();
}

// --- the fonts a job finds ------------------------------------------------------------------

const FontFindHooks* g_fontFindHooks = nullptr;

bool IsFontCategory(const PSObject& category) {
  PSObject font, cidFont;
  NameFromText("Font", 4, &font);
  NameFromText("CIDFont", 7, &cidFont);
  return category.value == font.value || category.value == cidFont.value;
}

// --- operands and the resource procedures -------------------------------------------------------

PSObject LiteralRootName(uint32_t index) {
  PSObject n = LanguageRootEntry(index);
  SetExecutable(n, false);
  return n;
}

// A key operand: null is a typecheck, a string becomes a name.
PSObject ResourceKey(PSObject key) {
  if (IsType(key, PSObjectType::Null)) RaiseTypeCheck();
  if (IsType(key, PSObjectType::String)) {
    PSObject name;
    StringToName(key.tag, key.value, &name);
    SetExecutable(name, false);
    return name;
  }
  if (IsScratchObj(key)) PersistScratchRegion(&key, nullptr);
  return key;
}

PSObject CategoryOperand(const PSObject& o) {
  if (!IsType(o, PSObjectType::Name)) RaiseTypeCheck();
  return o;
}

// Runs the resource procedure that internaldict holds under a name of the
// language root; answers ExecuteObject's result.
int32_t RunResourceProcedure(uint32_t rootIndex) {
  PSObject name = LiteralRootName(rootIndex);
  PSObject internal, proc;
  GetInternalDict(&internal);
  if (!IsType(name, PSObjectType::Name) || !DictFind(internal, name, &proc)) RaiseUndefined();
  return ExecuteObject(proc);
}

void RequireOperands(uint32_t n) {
  if (StackDepth(g_operandStack) < n) RaiseStackUnderflow();
}

// Purges (key, category) and, for a category being defined or undefined,
// every cached instance of that category.
void PurgeForChange(const PSObject& key, const PSObject& category) {
  int32_t level = static_cast<int32_t>(g_localSaveLevel);
  PurgeResourceCache(key, category, level);
  PSObject categories = LiteralRootName(kLangCategory);
  if (category.value == categories.value && IsType(key, PSObjectType::Name))
    PurgeResourceCache(MakeNull(), key, level);
}

// --- enumerators ------------------------------------------------------------------------------

// What one enumeration keeps; execution-stack entries it made are counted
// so that an error takes them off again.
struct Enumeration {
  PSObject pattern;   // the template
  PSObject procedure;
  PSObject scratch;
  PSObject categoryDict;
  PSObject categoryName;
  char text[kMaxTemplate + 1];
  bool all;           // the template is "*"
  PSObject local;     // instance dictionaries (null when none)
  PSObject global;
  const char* prefix; // of the file names
  int32_t prefixLength;
  uint32_t pushed;
  bool stopped;       // the procedure ended the enumeration (exit, stop, error)
};

void KeepOnExecStack(Enumeration* e, const PSObject& o) {
  PushExec(o);
  ++e->pushed;
}

void DropFromExecStack(Enumeration* e, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) StackDiscard(g_execStack);
  e->pushed -= n;
}

// Runs the procedure on the top operand; false when it ended the enumeration.
bool RunProcedure(Enumeration* e) {
  if (ExecuteObject(e->procedure) == 0) return true;
  if (PendingInterrupt() == kRaiseExitNested) SetPendingInterrupt(0);
  e->stopped = true;
  return false;
}

// Writes text into the scratch string and pushes that part of it.
void PushScratchText(Enumeration* e, const uint8_t* text, uint32_t n) {
  if (n > ObjLength(e->scratch)) RaiseRangeCheck();
  MoveBytes(text, RefTo<uint8_t>(e->scratch.value), static_cast<int32_t>(n));
  PSObject part = e->scratch;
  SetObjLength(part, n);
  if (n == 0) part.value = 0;
  PushOperand(part);
}

bool KeyText(const PSObject& key, const uint8_t** text, uint32_t* n) {
  if (IsType(key, PSObjectType::Name)) {
    NameRecord* r = NameOf(key);
    *text = NameText(r);
    *n = NameLength(r);
    return true;
  }
  if (IsType(key, PSObjectType::String)) {
    *text = RefTo<const uint8_t>(key.value);
    *n = ObjLength(key);
    return true;
  }
  return false;
}

bool KeyMatches(const Enumeration* e, const PSObject& key) {
  const uint8_t* text;
  uint32_t n;
  if (!KeyText(key, &text, &n)) return e->all;
  return MatchWildcard(std::string_view(reinterpret_cast<const char*>(text), n), e->text);
}

// The status word of an instance entry: the first element of the entry
// array that the resource procedures store, 0 for any other value.
int32_t EntryStatus(const PSObject& value) {
  if (!IsType(value, PSObjectType::Array) || ObjLength(value) == 0) return 0;
  PSObject first = RefTo<PSObject>(value.value)[0];
  return IsType(first, PSObjectType::Integer) ? ObjInt(first) : 0;
}

bool IsDict(const PSObject& o) { return IsType(o, PSObjectType::Dictionary); }

struct Collect {
  Enumeration* e;
  const PSObject* skip;  // keys present here are left out
  int32_t pass;          // -1 every entry, 0 status 0, 1 other status
  PSObject keys;         // array to fill
  uint32_t count;
};

// Takes a matching key; answers false so that the walk goes on.
bool CollectKey(DictSlot* slot, void* data) {
  auto* c = static_cast<Collect*>(data);
  if (!SlotHasKey(*slot) || c->count >= ObjLength(c->keys)) return false;
  if (c->pass >= 0 && (EntryStatus(slot->value) != 0) != (c->pass == 1)) return false;
  if (!KeyMatches(c->e, slot->key)) return false;
  if (c->skip && IsDict(*c->skip) && DictFind(*c->skip, slot->key, nullptr)) return false;
  PSObject key = slot->key;
  StoreIntoComposite(c->keys.tag, c->keys.value, c->count++, &key);
  return false;
}

// Visits the matching keys of one dictionary; the keys are taken first, so
// that procedures that define or undefine resources do not disturb the walk.
void VisitDict(Enumeration* e, const PSObject& dict, const PSObject* skip, int32_t pass) {
  if (!IsDict(dict) || e->stopped) return;
  uint32_t n = DictLength(dict);
  if (n == 0) return;
  Collect c{e, skip, pass, MakeNull(), 0};
  NewArray(n, &c.keys);
  KeepOnExecStack(e, c.keys);
  DictIterate(dict, CollectKey, &c);
  for (uint32_t i = 0; i < c.count && !e->stopped; ++i) {
    PSObject key = RefTo<PSObject>(c.keys.value)[i];
    const uint8_t* text;
    uint32_t len;
    if (KeyText(key, &text, &len)) {
      PushScratchText(e, text, len);
    } else {
      PushOperand(key);
    }
    RunProcedure(e);
  }
  DropFromExecStack(e, 1);
}

// The instance dictionary through the VM's procedure; null when there is
// none, or when the procedure was cut short (e->stopped is then set).
PSObject InstanceDict(Enumeration* e, bool global) {
  PushOperand(e->categoryName);
  PushOperand(MakeBool(global));
  PushOperand(MakeNull());
  if (RunResourceProcedure(kLangResourceInstance) != 0) {
    e->stopped = true;
    return MakeNull();
  }
  PSObject d = PopOperand();
  if (!IsDict(d)) return MakeNull();
  KeepOnExecStack(e, d);
  return d;
}

bool InstanceKnown(const Enumeration* e, const char* text) {
  PSObject name;
  if (StringLength(text) > static_cast<int32_t>(kMaxNameLength) || !NameExists(text, &name)) return false;
  SetExecutable(name, false);
  return (IsDict(e->local) && DictFind(e->local, name, nullptr)) ||
         (IsDict(e->global) && DictFind(e->global, name, nullptr));
}

int32_t VisitResourceFile(const char* name, void* data) {
  auto* e = static_cast<Enumeration*>(data);
  const char* rest = name;
  if (e->prefixLength > 0 && CompareStringsN(name, e->prefix, e->prefixLength) == 0) rest = name + e->prefixLength;
  if (InstanceKnown(e, rest)) return 0;
  PushScratchText(e, reinterpret_cast<const uint8_t*>(rest), static_cast<uint32_t>(StringLength(rest)));
  return RunProcedure(e) ? 0 : 1;
}

// The file part: the category's file-name procedure turns the template into
// a file-name pattern whose names the file devices enumerate.
void VisitResourceFiles(Enumeration* e) {
  PSObject fileName;
  if (!DictFind(e->categoryDict, LiteralRootName(kLangResourceFileName), &fileName)) return;
  PSObject buffer;
  NewString(kFileNameScratch, &buffer);
  uint32_t depth = StackDepth(g_operandStack);
  uint32_t dictDepth = StackDepth(g_dictStack);
  bool wasGlobal = AllocIsGlobal();
  PushOperand(e->pattern);
  PushOperand(buffer);
  BeginDict(e->categoryDict);
  int32_t r = ExecuteObject(fileName);
  while (StackDepth(g_dictStack) > dictDepth) EndDict();
  if (r != 0) {
    // An error of the procedure ends the file part silently; anything else
    // (an interrupt, a timeout) goes on.
    if (PendingInterrupt() != kRaiseStop) {
      e->stopped = true;
      return;
    }
    SetPendingInterrupt(0);
    SetStackDepth(g_operandStack, depth);
    SetGlobalAllocation(wasGlobal);
    return;
  }
  if (StackDepth(g_operandStack) <= depth) return;
  PSObject pattern = PopOperand();
  SetStackDepth(g_operandStack, depth);
  if (!IsType(pattern, PSObjectType::String) || ObjLength(pattern) == 0) return;
  KeepOnExecStack(e, pattern);
  uint32_t n = ObjLength(pattern);
  char* text = static_cast<char*>(VMAllocOrLimit(n + 1, 1));
  RunGuarded(
      [&] {
        MoveBytes(RefTo<uint8_t>(pattern.value), text, static_cast<int32_t>(n));
        text[n] = 0;
        // The leading part before the template is the directory prefix.
        int32_t t = StringLength(e->text);
        e->prefix = text;
        e->prefixLength = 0;
        if (static_cast<int32_t>(n) >= t && CompareStrings(text + n - t, e->text) == 0)
          e->prefixLength = static_cast<int32_t>(n) - t;
        EnumerateNamedFiles(text, VisitResourceFile, e);
      },
      [&] { VMFreeBlock(text); });
  VMFreeBlock(text);
  DropFromExecStack(e, 1);
}

void EnumerateInstances(Enumeration& e, bool full) {
  if (!HasWriteAccess(e.scratch)) CheckSuperExecAccess();
  if (!HasReadAccess(e.pattern)) CheckSuperExecAccess();
  uint32_t n = ObjLength(e.pattern);
  if (n > kMaxTemplate) RaiseLimitCheck();
  if (n) MoveBytes(RefTo<uint8_t>(e.pattern.value), e.text, static_cast<int32_t>(n));
  e.text[n] = 0;
  e.all = n == 1 && e.text[0] == '*';
  e.local = e.global = MakeNull();
  e.categoryDict = CurrentDict();
  RequireTypedEntry(e.categoryDict, LiteralRootName(kLangCategory), &e.categoryName,
                    static_cast<int32_t>(PSObjectType::Name));
  // The category dictionary leaves the dictionary stack while the
  // procedure runs.
  EndDict();
  auto finish = [&] {
    DropFromExecStack(&e, e.pushed);
    BeginDict(e.categoryDict);
  };
  RunGuarded(
      [&] {
        KeepOnExecStack(&e, e.pattern);
        KeepOnExecStack(&e, e.procedure);
        KeepOnExecStack(&e, e.scratch);
        KeepOnExecStack(&e, e.categoryDict);
        if (!full) {
          e.global = InstanceDict(&e, true);
          VisitDict(&e, e.global, nullptr, -1);
          return;
        }
        if (!AllocIsGlobal()) e.local = InstanceDict(&e, false);
        if (!e.stopped) e.global = InstanceDict(&e, true);
        for (int32_t pass = 0; pass < 2; ++pass) VisitDict(&e, e.local, nullptr, pass);
        for (int32_t pass = 0; pass < 2; ++pass) VisitDict(&e, e.global, &e.local, pass);
        if (!e.stopped) VisitResourceFiles(&e);
      },
      finish);
  finish();
}

// The enumerators run for resourceforall: an error they raise themselves
// names resourceforall, with its operands back on the stack.
void Enumerate(bool full) {
  RequireOperands(3);
  Enumeration e{};
  e.categoryName = MakeNull();
  e.scratch = PopOperand();
  e.procedure = PopOperand();
  e.pattern = PopOperand();
  HandlerFrame f;
  if (RunProtected(f, [&] {
        if (!IsType(e.scratch, PSObjectType::String) || !IsType(e.pattern, PSObjectType::String)) RaiseTypeCheck();
        CheckProcedure(e.procedure);
        EnumerateInstances(e, full);
      }))
    return;
  PSObject name = LiteralNameFromText("resourceforall"), command;
  if ((f.code == kRaisePSError || PSErrorOfCode(f.code) >= 0) && g_contextState &&
      DictFindNoCheck(g_globalRoot->systemDict, name, &command)) {
    PushOperand(e.pattern);
    PushOperand(e.procedure);
    PushOperand(e.scratch);
    PushOperand(e.categoryName);
    PushOperand(command);
    g_contextState->pushOffending = 0;
  }
  Reraise(f);
}

// --- parameters ---------------------------------------------------------------------------------

char* CopyText(const char* text) {
  Allocator* a = DefaultAllocator();
  int32_t n = StringLength(text);
  auto* copy = static_cast<char*>(a->ops->Alloc(a, static_cast<uint32_t>(n) + 1));
  if (!copy) RaiseLimitCheck();
  CopyString(copy, text);
  return copy;
}

void FreeText(char** text) {
  if (!*text) return;
  Allocator* a = DefaultAllocator();
  a->ops->Free(a, *text);
  *text = nullptr;
}

void ResourceDirParam(const ParamDescriptor*, const char*, int32_t op, ParamValue* value, intptr_t) {
  if (op == kParamRead) {
    value->text = g_resourceDir ? g_resourceDir : "%null";
    return;
  }
  const char* t = value->text ? value->text : "%null";
  if (CompareStrings(t, "%null") == 0 || CompareStrings(t, "%null%") == 0) {
    FreeText(&g_resourceDir);
    return;
  }
  char* copy = CopyText(t);
  FreeText(&g_resourceDir);
  g_resourceDir = copy;
}

void PathSepParam(const ParamDescriptor*, const char*, int32_t op, ParamValue* value, intptr_t) {
  if (op == kParamRead) {
    value->text = g_pathSep ? g_pathSep : "";
    return;
  }
  char* copy = CopyText(value->text ? value->text : "");
  FreeText(&g_pathSep);
  g_pathSep = copy;
}

const ParamDescriptor kResourceParams[] = {
    {"GenericResourceDir", kParamString, 0, "Resource/", ResourceDirParam, 0},
    {"GenericResourcePathSep", kParamString, 0, "/", PathSepParam, 0},
    {nullptr, 0, 0, nullptr, nullptr, 0},
};

// --- registration -----------------------------------------------------------------------------

const NamedHandler kResourceHandlers[] = {
    {"defineresource", DefineResourceOperator},     {"findresource", FindResourceOperator},
    {"resourceforall", ResourceForAllOperator},     {"resourcestatus", ResourceStatusOperator},
    {"undefineresource", UndefineResourceOperator},
};

const NamedHandler kInternalHandlers[] = {
    {".forallinstances", ForAllInstancesOperator},
    {".forallresources", ForAllResourcesOperator},
    {".genericresourcedir", GenericResourceDirOperator},
    {".genericresourcepathsep", GenericResourcePathSepOperator},
};

}  // namespace

// --- operators ------------------------------------------------------------------------------------

void SetFontFindHooks(const FontFindHooks* hooks) { g_fontFindHooks = hooks; }

int32_t BeginFontFind() { return g_fontFindHooks && g_fontFindHooks->begin ? g_fontFindHooks->begin() : 0; }

void EndFontFind(int32_t mark, const PSObject& font) {
  if (g_fontFindHooks && g_fontFindHooks->end) g_fontFindHooks->end(mark, font);
}

void FindResourceOperator() {
  PSObject category = CategoryOperand(PopOperand());
  PSObject key = ResourceKey(PopOperand());
  bool font = g_fontFindHooks && IsFontCategory(category);
  ResourceRecord probe{key, category, MakeNull(), ModeFlag()};
  uintptr_t found = 0;
  if (g_cache && CacheLookup(g_cache, reinterpret_cast<uintptr_t>(&probe), &found, nullptr)) {
    PushOperand(RecordOf(found)->instance);
    if (font) EndFontFind(BeginFontFind(), RecordOf(found)->instance);
    return;
  }
  int32_t mark = font ? BeginFontFind() : 0;
  PushOperand(key);
  PushOperand(category);
  if (RunResourceProcedure(kLangFindResource) != 0) return;
  CacheResourceInstance(key, category);
  if (font && StackDepth(g_operandStack) > 0) EndFontFind(mark, TopOperand());
}

void DefineResourceOperator() {
  RequireOperands(3);
  PSObject category = CategoryOperand(PopOperand());
  PSObject instance = PopOperand();
  PSObject key = ResourceKey(PopOperand());
  PurgeForChange(key, category);
  PushOperand(key);
  PushOperand(instance);
  PushOperand(category);
  if (RunResourceProcedure(kLangDefineResource) != 0) return;
  CacheResourceInstance(key, category);
}

void UndefineResourceOperator() {
  RequireOperands(2);
  PSObject category = CategoryOperand(PopOperand());
  PSObject key = ResourceKey(PopOperand());
  PurgeForChange(key, category);
  PushOperand(key);
  PushOperand(category);
  RunResourceProcedure(kLangUndefineResource);
}

void ResourceStatusOperator() {
  RequireOperands(2);
  RunResourceProcedure(kLangResourceStatus);
}

void ResourceForAllOperator() {
  RequireOperands(4);
  RunResourceProcedure(kLangResourceForAll);
}

void ForAllInstancesOperator() { Enumerate(false); }

void ForAllResourcesOperator() { Enumerate(true); }

void GenericResourceDirOperator() {
  PushOperand(g_resourceDir ? MakeStringObject(g_resourceDir, false) : MakeNull());
}

void GenericResourcePathSepOperator() { PushOperand(MakeStringObject(g_pathSep ? g_pathSep : "", false)); }

void PurgeResourceCache(const PSObject& key, const PSObject& category, int32_t level) {
  Purge({&key, &category, level, nullptr});
}

void InitResourcePackage(InitReason reason) {
  switch (reason) {
    case InitReason::ResetStatics:
      // Memory start-up forgot the old pool, cache and texts with their memory.
      g_resourceDir = g_pathSep = nullptr;
      if (NamedCache* old = FindNamedCache(kCacheName)) DestroyNamedCache(old);
      g_cache = nullptr;
      g_pool = CreateRecordPool(PageArbiter(), DefaultAllocator(), sizeof(ResourceRecord),
                                kResourceRecordsPerBlock, 0, 0, 0);
      g_cache = CreateNamedCache(kCacheName, &kCacheOps, kResourceCacheLimit, kResourceCacheBuckets);
      AddRestoreCallback(VMEventPurge, nullptr);
      break;
    case InitReason::RegisterOperators:
      InstallSetHandlers(kOpSetLanguageLevel2, kResourceHandlers, sizeof(kResourceHandlers) / sizeof(kResourceHandlers[0]));
      InstallSetHandlers(kOpSetResourceInternal, kInternalHandlers,
                         sizeof(kInternalHandlers) / sizeof(kInternalHandlers[0]));
      break;
    case InitReason::LateSetUp:
      if (ParamType("system", "GenericResourceDir") == 0) {
        RegisterParams("system", nullptr, kResourceParams, nullptr);
        PageArbiterOps* a = PageArbiter();
        a->AddReclaimObserver(a, kDefaultStorageClass, MemoryPressure, nullptr);
      }
      break;
    case InitReason::ShutDown:
      if (g_cache) DestroyNamedCache(g_cache);
      g_cache = nullptr;
      UnregisterParams("system", kResourceParams);
      FreeText(&g_resourceDir);
      FreeText(&g_pathSep);
      break;
    default:
      break;
  }
}
