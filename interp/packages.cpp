// Package roots, the VM and language package initialisation, and the bootstrap VM.
#include "interp/packages.h"

#include <cstring>
#include <initializer_list>

#include "interp/access.h"
#include "interp/arrays.h"
#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/binobj.h"
#include "interp/context.h"
#include "interp/control.h"
#include "interp/dictops.h"
#include "interp/dicts.h"
#include "interp/exec.h"
#include "interp/fatalids.h"
#include "interp/fonts/fontnames.h"
#include "interp/graphics/gnames.h"
#include "interp/lineedit.h"
#include "interp/mathops.h"
#include "interp/names.h"
#include "interp/opsets.h"
#include "interp/packed.h"
#include "interp/pdfdevice.h"
#include "interp/polyops.h"
#include "interp/resops.h"
#include "interp/scanner.h"
#include "interp/stacks.h"
#include "interp/stream/ops/fileops.h"
#include "interp/stream/ops/files.h"
#include "interp/stream/ops/filterops.h"
#include "interp/sysnames.h"
#include "interp/sysparams.h"
#include "interp/vm/gc.h"
#include "interp/vm/save.h"
#include "interp/vm/scratch.h"
#include "interp/vm/statics.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmfile.h"
#include "interp/vm/vmops.h"
#include "interp/vm/vmroot.h"

// Positions matter: the kLang constants index this array, and 24 plus a type code gives a type's
// name (24 + 8 is dicttype). Positions without a constant still hold a text, so that the later
// entries keep their places. A new text in the middle would shift the names after it.
const char* const kLanguageRootTexts[kLanguageRootLength] = {
    "Category", ".langroot1", "ioerror", "<<", "%dictprocs%", ".langroot5", ">>", "ResourceFileName",
    "UserObjects", ".langroot9", "byteorder", ".defineresource", "$error", "errorinfo", ".findresource",
    ".resourceinstance", "interrupt", "realformat", ".resourceforall", ".resourcestatus", ".freehandwatch",
    "timeout", ".undefineresource", "buildtime",
    // type names by type code and extended subtype
    "nulltype", "integertype", "realtype", "nametype", "booleantype", "stringtype", "filetype", "operatortype",
    "dicttype", "arraytype", "fonttype", ".type11", ".type12", "packedarraytype", ".type14", ".type15",
    "marktype", "savetype", "gstatetype", "conditiontype", "locktype", ".opsetnamestype", ".computedtype",
};

namespace {

// These become elements 0 and 1 of the contexts root; CreateBootstrapVM adds the error report as
// element 2.
const char* const kContextsRootTexts[2] = {"FontDirectory", "GlobalFontDirectory"};

// Both pointers aim straight into root arrays of the VM. They are set for RegisterOperators and
// cleared for ResetStatics, and lookups give null while they are clear.
PSObject* g_errorNames = nullptr;
PSObject* g_languageRoot = nullptr;

PSObject ErrorNameOf(PSError e) { return g_errorNames ? g_errorNames[static_cast<int>(e)] : MakeNull(); }

// RecordError with dictionaries: writes errorinfo into $error and the name into the slot.
void LanguageRecordError(PSObject name, const PSObject* a, const PSObject* b) {
  // The slot keeps the previous error's name until the last statement of this function; the repeat
  // test below depends on that.
  PSObject* slot = ErrorNameSlot();
  PSObject errName = LanguageRootEntry(kLangDollarError);
  PSObject dollarError;
  // Without a context, with a code already pending, or before the language root and systemdict are
  // in place, $error is left alone and just the slot is written.
  bool record = g_contextState && g_contextState->pendingCode == 0 && g_globalRoot &&
                ObjType(errName) == PSObjectType::Name &&
                ObjType(g_globalRoot->systemDict) == PSObjectType::Dictionary;
  if (record) {
    // Changes the local copy; the entry in the root array keeps its attribute.
    SetExecutable(errName, false);
    record = DictFindNoCheck(g_globalRoot->systemDict, errName, &dollarError) &&
             ObjType(dollarError) == PSObjectType::Dictionary;
  }
  if (record) {
    // Both the new name and the name still in the slot must be ioerror for the record to be
    // skipped. After an ioerror with 1 and 2 and another with 3 and 4, errorinfo still holds 1 and
    // 2.
    PSObject repeat = LanguageRootEntry(kLangIOErrorRepeat);
    PSObject io = ErrorNameOf(PSError::ioerror);
    if (ObjType(name) == PSObjectType::Name && name.value == io.value && ObjType(*slot) == PSObjectType::Name &&
        slot->value == repeat.value)
      record = false;
  }
  if (record) {
    HandlerFrame f;
    // A pending code blocks nested recording: an error raised while $error is being written comes
    // back here, fails the first test and sets the slot without recursing. The result of
    // RunProtected is ignored, so after such a failure the original name still ends up in the
    // slot.
    g_contextState->pendingCode = kRaisePSError;
    RunProtected(f, [&] {
      // With a given, the pair is a and b, with null in place of an absent b. Otherwise it is the
      // dictionary and key that the context has noted.
      PSObject first = a ? *a : g_contextState->notedDict;
      PSObject second = a ? (b ? *b : MakeNull()) : g_contextState->notedKey;
      PSObject infoKey = LanguageRootEntry(kLangErrorInfo);
      SetExecutable(infoKey, false);
      PSObject info = MakeNull();
      // With no first value, info stays null and is stored as such, so the details of an older
      // error do not linger under the new one.
      if (ObjType(first) != PSObjectType::Null) {
        PSObject old;
        // The old array is reused only if it is a local, writable array of two elements. Programs
        // can put anything under errorinfo, so the shape is checked on each error.
        if (DictFindNoCheck(dollarError, infoKey, &old) && ObjType(old) == PSObjectType::Array &&
            ObjLength(old) == 2 && !IsGlobalObj(old) && HasWriteAccess(old)) {
          info = old;
        } else {
          // Forces local allocation whatever mode the program has set, because a global array may
          // not hold references to local objects, which the arguments can be.
          AllocationModeScope local(false);
          NewArray(2, &info);
        }
        StoreIntoComposite(info.tag, info.value, 0, &first);
        StoreIntoComposite(info.tag, info.value, 1, &second);
      }
      DictPut(dollarError, &infoKey, &info);
    });
    // Reached after a caught error too. Recording starts only with a code of 0, so this restores
    // the earlier value; left set, it would block the recording of later errors.
    g_contextState->pendingCode = 0;
  }
  *slot = name;
}

// Matched to the set by name, so the order of the pairs does not matter. The set has 127 operators
// and this table serves 33 of them; the remaining ones get no handler from here.
const NamedHandler kLanguageHandlers[] = {
    {"aload", AloadOperator},
    {"array", ArrayOperator},
    {"astore", AstoreOperator},
    {"begin", BeginOperator},
    {"clear", ClearOperator},
    {"cleardictstack", ClearDictStackOperator},
    {"cleartomark", ClearToMarkOperator},
    {"count", CountOperator},
    {"countdictstack", CountDictStackOperator},
    {"countexecstack", CountExecStackOperator},
    {"counttomark", CountToMarkOperator},
    {"currentdict", CurrentDictOperator},
    {"currentpacking", CurrentPackingOperator},
    {"def", DefOperator},
    {"dict", DictOperator},
    {"dictstack", DictStackOperator},
    {"dup", DupOperator},
    {"end", EndOperator},
    {"exch", ExchOperator},
    {"execstack", ExecStackOperator},
    {"index", IndexOperator},
    {"internaldict", InternalDictOperator},
    {"known", KnownOperator},
    {"load", LoadOperator},
    {"mark", MarkOperator},
    {"maxlength", MaxLengthOperator},
    {"packedarray", PackedArrayOperator},
    {"pop", PopOperator},
    {"roll", RollOperator},
    {"setpacking", SetPackingOperator},
    {"store", StoreOperator},
    {"token", TokenOperator},
    {"where", WhereOperator},
};

// In PostScript << pushes an ordinary mark, so it shares the handler of mark; >> does the work of
// collecting the pairs.
const NamedHandler kLanguageLevel2Handlers[] = {
    {"<<", MarkOperator},
    {">>", DictMarkCloseOperator},
    {"undef", UndefOperator},
};

const NamedHandler kVMHandlers[] = {{"restore", RestoreOperator}, {"save", SaveOperator}, {"vmstatus", VMStatusOperator}};
const NamedHandler kVMLevel2Handlers[] = {{"setvmthreshold", SetVMThresholdOperator}, {"vmreclaim", VMReclaimOperator}};

// count is the size of the whole set, not the number of pairs, and must not exceed the 128 entries
// of the local table. The largest set registered here has 127. BuildHandlerTable turns the pairs
// into set order, which RegisterOperatorSet expects.
template <size_t N>
void RegisterNamedSet(uint16_t code, const NamedHandler (&pairs)[N], uint32_t count) {
  OperatorHandler table[128];
  BuildHandlerTable(code, pairs, N, table, count);
  RegisterOperatorSet(table, count, code);
}

// The language level comes from the VM format and decides whether the level 2 sets take part in
// registration.
inline bool LevelTwo() { return g_vmFormat.languageLevel >= 2; }

}  // namespace

// The caller passes the length it was built for, so a VM with another layout stops here instead of
// being read with shifted indices. The result points into the VM's own array, not to a copy.
PSObject* GetPackageRoot(uint32_t package, uint32_t expectedLength) {
  PSObject roots = g_globalRoot ? g_globalRoot->packageRoots : MakeNull();
  // Also catches a call before a global VM exists, since roots is null then.
  if (ObjType(roots) != PSObjectType::Array || package >= ObjLength(roots)) FatalSystemError(kFatalPackageRoot);
  PSObject r = RefTo<PSObject>(roots.value)[package];
  if (ObjType(r) != PSObjectType::Array || ObjLength(r) != expectedLength) FatalSystemError(kFatalPackageRoot);
  return RefTo<PSObject>(r.value);
}

// Returns a copy, so a caller may change its attributes, as LanguageRecordError does. An index of
// 47 or more gives null.
PSObject LanguageRootEntry(uint32_t index) {
  return g_languageRoot && index < kLanguageRootLength ? g_languageRoot[index] : MakeNull();
}

// The object carries a table index instead of an address. The same object can therefore stand for
// a different dictionary in each local VM, depending on that VM's local table.
PSObject LocalRootDictObject(uint16_t index) { return MakeIndexedDictObj(index, false, 0); }

PSObject GlobalRootDictObject(uint16_t index) { return MakeIndexedDictObj(index, true, 0); }

// For ResetStatics the registry is reset before anything else. InitLanguagePackage calls
// RegisterContextState for the same reason code, so the VM package has to go first.
void InitVMPackage(InitReason reason) {
  if (reason == InitReason::ResetStatics) ResetStaticsRegistry();
  InitOperatorTable(reason);
  if (reason == InitReason::RegisterOperators) {
    // Root 0 is taken before the sets are registered, so errors raised during registration already
    // have their names.
    g_errorNames = GetPackageRoot(0, kErrorNameCount);
    SetErrorNameProc(ErrorNameOf);
    RegisterNamedSet(kOpSetVM, kVMHandlers, 3);
    if (LevelTwo()) RegisterNamedSet(kOpSetVMLevel2, kVMLevel2Handlers, 2);
  }
  InitVMPages(reason);
  InitGC(reason);
  InitVMFile(reason);
  InitSavePackage(reason);
  if (reason == InitReason::ResetStatics) {
    // Drops what belonged to an earlier VM; ErrorNameOf gives null until root 0 is taken again.
    g_errorNames = nullptr;
    SetErrorNameProc(nullptr);
    g_currentPDFDevice = nullptr;
  }
}

// The sets are registered ahead of the calls below. InstallSetHandlers does nothing for a set that
// is not registered, so an initialiser that installs handlers by name depends on this order.
void InitLanguagePackage(InitReason reason) {
  if (reason == InitReason::ResetStatics) {
    g_languageRoot = nullptr;
    RegisterContextState();
    SetRecordErrorProc(LanguageRecordError);
  } else if (reason == InitReason::RegisterOperators) {
    g_languageRoot = GetPackageRoot(1, kLanguageRootLength);
    RegisterNamedSet(kOpSetLanguage, kLanguageHandlers, 127);
    // A null table claims four indices without supplying handlers. OperatorHandlerAt gives
    // DefaultOperatorHandler for an index whose handler is still null.
    RegisterOperatorSet(nullptr, 4, kOpSetLanguageInternal);
    if (LevelTwo()) {
      RegisterNamedSet(kOpSetLanguageLevel2, kLanguageLevel2Handlers, 24);
      RegisterOperatorSet(nullptr, 4, kOpSetResourceInternal);
    }
  }
  InitObjectAccess(reason);
  InitExecution(reason);
  InitNameTable(reason);
  InitDicts(reason);
  InitBinaryObjects(reason);
  InitArrayForall(reason);
  InitPackedArrays(reason);
  InitControlOperators(reason);
  InitStacks(reason);
  InitStringOperators(reason);
  InitParamsPackage(reason);
  InitMathOperators(reason);
  InitFileOps(reason);
  InitFileOperators(reason);
  InitLineEditDevices(reason);
  InitScanner(reason);
  InitResourcePackage(reason);
}

// --- bootstrap ------------------------------------------------------------------------------------

namespace {

// Allocates in the VM selected at the time, which CreateBootstrapVM has made the global one. The
// name table must exist already.
PSObject NameArrayOfTexts(const char* const* texts, uint32_t n) {
  PSObject a;
  NewArray(n, &a);
  for (uint32_t i = 0; i < n; ++i) {
    PSObject name = LiteralNameFromText(texts[i]);
    StoreIntoComposite(a.tag, a.value, i, &name);
  }
  return a;
}

// A root dictionary: a global-VM dictionary that the tables hold by index.
void MakeRootDict(uint32_t capacity, uint16_t index, bool tableGlobal, PSObject* table) {
  PSObject d;
  NewDict(capacity, &d);
  DictRecord* rec = ResolveDict(d);
  // The header is changed in a copy and written back through UpdateDictHeader rather than in
  // place.
  DictRecord h = *rec;
  // Dictionaries of the local table are marked copy-on-write, because each new local VM starts
  // with a table pointing at these same records. One VM's definitions must not show up in another.
  h.flags |= (uint32_t(index) << kDictIndexShift) | (tableGlobal ? kDictTableGlobal : kDictCopyOnWrite);
  UpdateDictHeader(d.tag, PtrToRef(rec), &h);
  // The table entry holds the direct form, with the record's address; it is what an indexed object
  // of the same number leads to.
  PSObject direct = MakeDictObj(PtrToRef(rec), true, 0);
  StoreIntoComposite(table->tag, table->value, index, &direct);
}

}  // namespace

// The order follows the dependencies: the root record, then the name table, then the arrays filled
// with names, then the dictionary tables. The entries of systemdict come last, because systemdict
// is reached by index and its table slot must be filled first.
void CreateBootstrapVM() {
  g_globalVM = CreateVM(true, false);
  GrowVM(g_globalVM, 4 * kVMPageSize);
  // From here on VMAlloc, NewArray, NewString and NewDict work in the global VM.
  SelectAllocationVM(true);
  Ref r = VMAlloc(sizeof(VMRootRecord));
  g_globalRoot = RefTo<VMRootRecord>(r);
  *g_globalRoot = VMRootRecord{};
  g_globalRoot->header = sizeof(VMRootRecord);
  g_globalRoot->version = kRootVersion;
  g_globalRoot->globalDictTable = g_globalRoot->localDictTable = MakeNull();
  g_globalRoot->packageRoots = g_globalRoot->opSetNameArrays = g_globalRoot->opSetCodes = MakeNull();
  g_globalRoot->systemDict = g_globalRoot->internalDict = g_globalRoot->systemNameTable = MakeNull();
  CreateNameTable(kNameTableBuckets);
  CreateSystemNameTable();

  // Codes are 16 bits wide, so 64 of them take a string of 128 bytes. A set has the same position
  // in this string and in opSetNameArrays.
  NewString(2 * kOpSetCodeCapacity, &g_globalRoot->opSetCodes);
  NewArray(kOpSetCodeCapacity, &g_globalRoot->opSetNameArrays);
  PSObject roots;
  // Packages 0 to 7. GetPackageRoot is fatal for one whose element is not an array.
  NewArray(8, &roots);
  PSObject errors = NameArrayOfTexts(kErrorNameTexts, kErrorNameCount);
  PSObject language = NameArrayOfTexts(kLanguageRootTexts, kLanguageRootLength);
  StoreIntoComposite(roots.tag, roots.value, 0, &errors);
  StoreIntoComposite(roots.tag, roots.value, 1, &language);
  PSObject graphics = NameArrayOfTexts(kGraphicsRootTexts, kGraphicsRootLength);
  StoreIntoComposite(roots.tag, roots.value, kGraphicsPackage, &graphics);
  PSObject fonts = NameArrayOfTexts(kFontRootTexts, kFontRootLength);
  StoreIntoComposite(roots.tag, roots.value, kFontPackage, &fonts);
  // The contexts package: the font directory key, the global directory's
  // key, the error report of the start-up.
  PSObject contexts, report, handleerror;
  NewArray(3, &contexts);
  PSObject keys = NameArrayOfTexts(kContextsRootTexts, 2);
  // Copies two keys into an array of three, which leaves element 2 for the report.
  CopyObjectsWithUndo(keys.tag, keys.value, contexts.tag, contexts.value);
  NewArray(1, &report);
  NameFromTerminatedText("handleerror", &handleerror);
  StoreIntoComposite(report.tag, report.value, 0, &handleerror);
  // The executable attribute makes the one-element array a procedure.
  SetExecutable(report, true);
  StoreIntoComposite(contexts.tag, contexts.value, 2, &report);
  StoreIntoComposite(roots.tag, roots.value, 4, &contexts);
  PSObject filters = NameArrayOfTexts(kFilterRootTexts, kFilterRootLength);
  StoreIntoComposite(roots.tag, roots.value, kFilterPackage, &filters);
  g_globalRoot->packageRoots = roots;

  // Root dictionaries are numbered from 1, so element 0 stays unused and the tables need one
  // element more.
  NewArray(kGlobalRootDictCount + 1, &g_globalRoot->globalDictTable);
  NewArray(kLocalRootDictCount + 1, &g_globalRoot->localDictTable);
  // Ends the scratch state of what has been allocated so far. The objects in the root record were
  // stored earlier with the scratch bit in their tags, so the loop below clears it there as well.
  EndScratchRegion(g_globalVM);
  for (PSObject* o : {&g_globalRoot->opSetCodes, &g_globalRoot->opSetNameArrays, &g_globalRoot->packageRoots,
                      &g_globalRoot->globalDictTable, &g_globalRoot->localDictTable})
    o->tag &= ~kTagScratch;

  MakeRootDict(1024, 1, true, &g_globalRoot->globalDictTable);  // systemdict
  MakeRootDict(64, 2, true, &g_globalRoot->globalDictTable);    // globaldict
  // localCaps[i - 1] belongs to table index i: index 1 gets 200, index 2 gets 40. The order must
  // agree with LocalRootDict.
  const uint32_t localCaps[kLocalRootDictCount] = {200, 40, 40, 100, 50};
  for (uint16_t i = 1; i <= kLocalRootDictCount; ++i) MakeRootDict(localCaps[i - 1], i, false, &g_globalRoot->localDictTable);
  g_globalRoot->systemDict = GlobalRootDictObject(static_cast<uint16_t>(GlobalRootDict::systemdict));
  PSObject internal;
  // internaldict and the global font directory have no table slot and are held as the objects
  // NewDict returns.
  NewDict(200, &internal);
  g_globalRoot->internalDict = internal;
  PSObject globalFonts;
  NewDict(50, &globalFonts);

  // The local dictionaries go into systemdict in indexed form. A direct object would tie this
  // shared dictionary to the image's records and bypass a local VM's own copies.
  PSObject sd = g_globalRoot->systemDict;
  DictPutText(sd, "systemdict", sd);
  DictPutText(sd, "globaldict", GlobalRootDictObject(static_cast<uint16_t>(GlobalRootDict::globaldict)));
  DictPutText(sd, "userdict", LocalRootDictObject(static_cast<uint16_t>(LocalRootDict::userdict)));
  DictPutText(sd, "errordict", LocalRootDictObject(static_cast<uint16_t>(LocalRootDict::errordict)));
  DictPutText(sd, "$error", LocalRootDictObject(static_cast<uint16_t>(LocalRootDict::dollarError)));
  DictPutText(sd, "statusdict", LocalRootDictObject(static_cast<uint16_t>(LocalRootDict::statusdict)));
  DictPutText(sd, "FontDirectory", LocalRootDictObject(static_cast<uint16_t>(LocalRootDict::FontDirectory)));
  DictPutText(sd, "GlobalFontDirectory", globalFonts);
  DictPutText(sd, "null", MakeNull());
  DictPutText(sd, "true", MakeBool(true));
  DictPutText(sd, "false", MakeBool(false));
}

// Needs the global root with its local table filled. Only the table is copied here, not the
// dictionaries, which stay shared until a write because of their copy-on-write flag.
void InitLocalVMRoots(VMRecord* vm) {
  SelectLocalVM(vm);
  Ref r = VMAlloc(sizeof(VMRootRecord));
  auto* root = RefTo<VMRootRecord>(r);
  *root = VMRootRecord{};
  root->header = sizeof(VMRootRecord);
  root->version = kRootVersion;
  root->globalDictTable = g_globalRoot->globalDictTable;
  PSObject image = g_globalRoot->localDictTable;
  PSObject copy;
  NewArray(ObjLength(image), &copy);
  // The scratch bit is cleared in this object by hand, as ending the region does not reach a tag
  // held in a C++ variable.
  copy.tag &= ~kTagScratch;
  EndScratchRegion(vm);
  CopyObjectsWithUndo(image.tag, image.value, copy.tag, copy.value);
  root->localDictTable = copy;
  // Operator sets, package roots and the system dictionaries are found through the global root, so
  // the local record holds nulls for them.
  root->packageRoots = root->opSetNameArrays = root->opSetCodes = MakeNull();
  root->systemDict = root->internalDict = root->systemNameTable = MakeNull();
  SelectLocalVM(vm);
}
