// Operator sets: the handler array, set registration against the VM's name arrays, operators by name.
#include "interp/opsets.h"

#include <cstring>

#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/dicts.h"
#include "interp/dictstack.h"
#include "interp/fatalids.h"
#include "interp/names.h"
#include "interp/vm/save.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmroot.h"

// Indexed by the operator index stored in each operator object. EnsureHandlerSlots may replace the
// block when it grows, so a pointer into it must not be kept across a registration.
OperatorHandler* g_handlers = nullptr;
// Slots allocated, which can exceed the high water in the VM root; slots past the high water are
// spare and hold the default handler.
uint32_t g_handlerCapacity = 0;

namespace {

// --- names of the sets, in handler order ------------------------------------------------------

const char* const kLanguageNames[] = {
    "abs", "add", "aload", "anchorsearch", "and", "array", "astore", "atan", "begin", "bind", "bitshift",
    "bytesavailable", "ceiling", "clear", "cleardictstack", "cleartomark", "closefile", "copy", "cos", "count",
    "countdictstack", "countexecstack", "counttomark", "currentdict", "currentfile", "currentpacking", "cvi",
    "cvlit", "cvn", "cvr", "cvrs", "cvs", "cvx", "def", "deletefile", "devdismount", "devforall", "devformat",
    "devmount", "devstatus", "dict", "dictstack", "div", "dup", "eexec", "end", "eq", "exch", "exec",
    "execstack", "executeonly", "exit", "exp", "file", "filenameforall", "fileposition", "floor", "flush",
    "flushfile", "for", "forall", "ge", "get", "getinterval", "gt", "idiv", "if", "ifelse", "index",
    "internaldict", "known", "le", "length", "ln", "load", "log", "loop", "lt", "mark", "maxlength", "mod",
    "mul", "ne", "neg", "noaccess", "not", "or", "packedarray", "pop", "print", "put", "putinterval", "rand",
    "rcheck", "read", "readhexstring", "readline", "readonly", "readstring", "renamefile", "repeat", "resetfile",
    "roll", "round", "rrand", "search", "serialnumber", "setfileposition", "setpacking", "sin", "sqrt", "srand",
    "status", "stop", "store", "string", "sub", "token", "truncate", "type", "wcheck", "where", "write",
    "writehexstring", "writestring", "xcheck", "xor",
};
// The position of a name is its index within the set: "abs" is 0, "add" is 1. Handler tables and
// the VM's name arrays use the same positions, so moving or inserting a name shifts the operators
// after it. The assertion catches a changed count, but not a changed order.
static_assert(sizeof(kLanguageNames) / sizeof(kLanguageNames[0]) == 127);

const char* const kLanguageLevel2Names[] = {
    "<<", ">>", "currentobjectformat", "currentdevparams", "currentsystemparams", "currentuserparams",
    "defineresource", "defineuserobject", "execuserobject", "findresource", "gcheck", "printobject",
    "resourceforall", "resourcestatus", "scheck", "setobjectformat", "setdevparams", "setsystemparams",
    "setuserparams", "startjob", "undef", "undefineuserobject", "undefineresource", "writeobject",
};
static_assert(sizeof(kLanguageLevel2Names) / sizeof(kLanguageLevel2Names[0]) == 24);

// The internal language set: the job frame, the password state (set, query)
// and the job's standard files; private names, used by the job server.
const char* const kLanguageInternalNames[] = {".jobframe", ".setpasswordstate", ".currentpasswordstate", ".setstdfiles"};

// The internal set of the resource procedures: the instance enumerator, the
// full enumerator, GenericResourceDir and GenericResourcePathSep.
const char* const kResourceInternalNames[] = {".forallinstances", ".forallresources", ".genericresourcedir",
                                 ".genericresourcepathsep"};

const char* const kVMNames[] = {"restore", "save", "vmstatus"};
const char* const kVMLevel2Names[] = {"setvmthreshold", "vmreclaim"};

const char* const kGraphicsNames[] = {
    "arc", "arcn", "arcto", "charpath", "clip", "clippath", "closepath", "concat", "concatmatrix", "copypage",
    "currentdash", "currentflat", "currentgray", "currenthsbcolor", "currentlinecap", "currentlinejoin",
    "currentlinewidth", "currentmatrix", "currentmiterlimit", "currentpoint", "currentrgbcolor", "currentscreen",
    "currenttransfer", "curveto", "defaultmatrix", "dtransform", "eoclip", "eofill", "erasepage", "fill",
    "flattenpath", "grestore", "grestoreall", "gsave", "identmatrix", "idtransform", "image", "imagemask",
    "initclip", "initgraphics", "initmatrix", "invertmatrix", "itransform", "lineto", "matrix", "moveto",
    "newpath", "nulldevice", "pathbbox", "pathforall", "rcurveto", "reversepath", "rlineto", "rmoveto", "rotate",
    "scale", "setdash", "setflat", "setgray", "sethsbcolor", "setlinecap", "setlinejoin", "setlinewidth",
    "setmatrix", "setmiterlimit", "setrgbcolor", "setscreen", "settransfer", "showpage", "stroke", "strokepath",
    "transform", "translate",
};
static_assert(sizeof(kGraphicsNames) / sizeof(kGraphicsNames[0]) == 73);

const char* const kGraphicsLevel2Names[] = {
    "arct", "currentcolor", "currentcolorrendering", "currentcolorspace", "currentgstate", "currenthalftone",
    "currentoverprint", "currentpagedevice", "currentstrokeadjust", "execform", "gstate", "ineofill", "infill",
    "instroke", "inueofill", "inufill", "inustroke", "makepattern", "rectclip", "rectfill", "rectstroke", "setbbox",
    "setcolor", "setcolorrendering", "setcolorspace", "setgstate", "sethalftone", "setoverprint", "setpagedevice",
    "setpattern", "setstrokeadjust", "setucacheparams", "uappend", "ucache", "ucachestatus", "ueofill", "ufill",
    "upath", "ustroke", "ustrokepath", "colorimage", "currentblackgeneration", "currentcmykcolor",
    "currentcolorscreen", "currentcolortransfer", "currentundercolorremoval", "setblackgeneration", "setcmykcolor",
    "setcolorscreen", "setcolortransfer", "setundercolorremoval",
};
// The list is not alphabetical throughout: "colorimage" follows "ustrokepath". Sorting it would
// change the indexes of the names that move.
static_assert(sizeof(kGraphicsLevel2Names) / sizeof(kGraphicsLevel2Names[0]) == 51);

// The internal graphics set: the built-in spot function's sampler and the
// installation of the default page device (private names).
const char* const kGraphicsInternalNames[] = {".builtinspotfunction", ".installdefaultpagedevice"};

const char* const kFontNames[] = {
    "ashow", "awidthshow", "cachestatus", "currentcacheparams", "currentfont", "definefont", "kshow", "makefont",
    "scalefont", "setcachedevice", "setcachelimit", "setcacheparams", "setcharwidth", "setfont", "show",
    "stringwidth", "widthshow",
};
static_assert(sizeof(kFontNames) / sizeof(kFontNames[0]) == 17);

const char* const kFontLevel2Names[] = {"glyphshow", "selectfont", "undefinefont", "xshow", "xyshow",
                                         "yshow", "cshow", "rootfont", "setcachedevice2"};
// The internal font sets (private names): the glyph-run and glyph-data
// operators, and the operators the Font and CIDFont categories end in.
const char* const kFontInternalNames[] = {".cidglyphrun", ".charstringrun", ".charstringrun3", ".cidglyph",
                                          ".defaultvmetrics", ".loadfontprogram", ".weightvector"};
const char* const kFontDefinitionNames[] = {".definefont", ".makecidfont", ".undefinefont", ".fontresourcedir"};

const char* const kContextNames[] = {"quit", "realtime", "usertime"};
const char* const kContextLevel2Names[] = {"currentglobal", "currentshared", "setglobal", "setshared"};
// The interrupt hold: reset, hold, release (private names).
const char* const kInterruptHoldNames[] = {".resetinterrupthold", ".holdinterrupts", ".releaseinterrupts"};

// The PDF output's sets: pdfmark; the encoding definition and the two output
// controls (moved into internaldict by the image's PostScript).
const char* const kPdfmarkNames[] = {"pdfmark"};
const char* const kPDFOutputNames[] = {"definepdfencoding", "pdfoutputcontrol", "setpdfoutputenabled"};

// The count is taken from the array itself, so a table and its count cannot drift apart.
#define OPSET(code, table) {code, static_cast<uint16_t>(sizeof(table) / sizeof(table[0])), table}
const OpSetNames kBootstrapSets[] = {
    OPSET(kOpSetLanguage, kLanguageNames),
    OPSET(kOpSetLanguageLevel2, kLanguageLevel2Names),
    OPSET(kOpSetLanguageInternal, kLanguageInternalNames),
    OPSET(kOpSetResourceInternal, kResourceInternalNames),
    OPSET(kOpSetVM, kVMNames),
    OPSET(kOpSetVMLevel2, kVMLevel2Names),
    OPSET(kOpSetGraphics, kGraphicsNames),
    OPSET(kOpSetGraphicsLevel2, kGraphicsLevel2Names),
    OPSET(kOpSetGraphicsInternal, kGraphicsInternalNames),
    OPSET(kOpSetFonts, kFontNames),
    OPSET(770, kFontLevel2Names),
    OPSET(771, kFontInternalNames),
    OPSET(772, kFontDefinitionNames),
    OPSET(kOpSetContexts, kContextNames),
    OPSET(kOpSetContextsLevel2, kContextLevel2Names),
    OPSET(kOpSetInterruptHold, kInterruptHoldNames),
    OPSET(kOpSetPdfmark, kPdfmarkNames),
    OPSET(kOpSetPDFOutput, kPDFOutputNames),
};
#undef OPSET

// --- state --------------------------------------------------------------------------------------

uint16_t g_byNameCode = 0;  // 0 until the first by-name registration
// While on, a newly created name array is filled from the tables above and its operators are
// defined in systemdict.
bool g_bootstrap = false;

// The codes are kept as 16-bit values in an object whose length counts bytes, so a length of 64
// gives room for 32 sets. Entry i belongs to entry i of the name arrays.
inline uint16_t* CodeTable(uint32_t* capacity) {
  PSObject codes = g_globalRoot->opSetCodes;
  *capacity = ObjLength(codes) / 2;
  return RefTo<uint16_t>(codes.value);
}
inline PSObject* NameArrays() { return RefTo<PSObject>(g_globalRoot->opSetNameArrays.value); }
// A slot that holds no name array yet counts as zero operators, so it does not move the first
// index of the sets after it.
inline uint32_t CountOf(const PSObject& na) {
  return IsExtended(na, ExtSubtype::OpSetNames) ? NameArrayOf(na)->count : 0;
}

// Fills a new name array from the bootstrap table and defines its operators in systemdict.
void BootstrapSet(const PSObject& na, uint16_t code, uint32_t first) {
  // A code without a table, as by-name sets may have, gets no names here and its array stays as it
  // was created.
  const OpSetNames* t = BootstrapNamesOf(code);
  if (!t) return;
  NameArrayRecord* rec = NameArrayOf(na);
  // The smaller count wins, so neither the table nor the record is read or written past its end.
  uint32_t n = t->count < rec->count ? t->count : rec->count;
  for (uint32_t j = 0; j < n; ++j) {
    PSObject name;
    NameFromTerminatedText(t->names[j], &name);
    // Making a name can allocate, so the record is looked up again and not held across the call.
    rec = NameArrayOf(na);
    rec->names[j] = name.value;
    // The operator carries its index over all sets, first + j, and not its position in the set;
    // this is the index into g_handlers.
    PSObject op = MakeOperatorObj(name.value, static_cast<uint16_t>(first + j));
    // The key is made literal before it goes into the dictionary; the operator has already taken
    // the name's value.
    SetExecutable(name, false);
    DictPut(g_globalRoot->systemDict, &name, &op);
  }
}

}  // namespace

const OpSetNames* BootstrapNamesOf(uint16_t code) {
  for (const OpSetNames& s : kBootstrapSets)
    if (s.code == code) return &s;
  return nullptr;
}

// Gives the index over all sets, or -1 when the code has no table, the VM root is not there yet,
// the set is not registered, or the name is not in it. The position comes from the bootstrap
// table, so it relies on the VM's name array having the same order.
int32_t OperatorIndexByName(uint16_t code, const char* name) {
  const OpSetNames* t = BootstrapNamesOf(code);
  uint32_t first = 0;
  if (!t || !g_globalRoot || FindOperatorSet(code, false, &first) < 0) return -1;
  for (uint32_t j = 0; j < t->count; ++j)
    if (std::strcmp(t->names[j], name) == 0) return static_cast<int32_t>(first + j);
  return -1;
}

void SetOperatorBootstrap(bool on) { g_bootstrap = on; }
bool OperatorBootstrap() { return g_bootstrap; }

// Turns name and handler pairs, given in any order, into a table ordered like the set, ready for
// RegisterOperatorSet. Names without a pair stay null, which SetOperatorHandler later turns into
// the default handler. A pair whose name is not in the set, or lies beyond count, is fatal. If a
// name appears twice, the later pair wins.
void BuildHandlerTable(uint16_t code, const NamedHandler* pairs, uint32_t pairCount, OperatorHandler* out,
                       uint32_t count) {
  const OpSetNames* t = BootstrapNamesOf(code);
  for (uint32_t j = 0; j < count; ++j) out[j] = nullptr;
  for (uint32_t p = 0; p < pairCount; ++p) {
    uint32_t j = 0;
    while (t && j < t->count && std::strcmp(t->names[j], pairs[p].name) != 0) ++j;
    if (!t || j >= t->count || j >= count) FatalSystemError(kFatalHandlerName);
    out[j] = pairs[p].handler;
  }
}

// Puts handlers into a set that is already registered and leaves the set's other handlers alone.
// An unregistered set is passed over silently, but an unknown name in a registered one is fatal.
void InstallSetHandlers(uint16_t code, const NamedHandler* pairs, uint32_t pairCount) {
  uint32_t first = 0;
  int32_t pos = FindOperatorSet(code, false, &first);
  if (pos < 0) return;
  uint32_t n = CountOf(NameArrays()[pos]);
  const OpSetNames* t = BootstrapNamesOf(code);
  for (uint32_t p = 0; p < pairCount; ++p) {
    uint32_t j = 0;
    while (t && j < t->count && std::strcmp(t->names[j], pairs[p].name) != 0) ++j;
    // The limit n comes from the VM's name array, so a table longer than that array cannot write
    // into the slots of the next set.
    if (!t || j >= t->count || j >= n) FatalSystemError(kFatalHandlerName);
    SetOperatorHandler(first + j, pairs[p].handler);
  }
}

// Fills the slots that have no handler of their own, so calling such an operator raises the
// unregistered error and does not jump through a null pointer.
void DefaultOperatorHandler() { RaiseUnregistered(); }

// The mark lives in the VM root and not in a static, so it belongs to the VM in use. Before there
// is a root it is 0.
uint32_t HandlerHighWater() { return g_globalRoot ? g_globalRoot->handlerHighWater : 0; }

// Returns the set's position and, through firstIndex, the sum of the counts of the sets before it.
// If the first two sets have 127 and 24 names, the third starts at 151. With append, an unknown
// code claims the first free entry; a full table then raises limitcheck. Without append the answer
// is -1.
int32_t FindOperatorSet(uint16_t code, bool append, uint32_t* firstIndex) {
  uint32_t capacity;
  uint16_t* codes = CodeTable(&capacity);
  PSObject* arrays = NameArrays();
  uint32_t first = 0;
  for (uint32_t i = 0; i < capacity; ++i) {
    if (codes[i] == code || codes[i] == 0) {
      // A zero code ends the list. Sets are added without gaps, so no set can follow it and the
      // search need go no further.
      if (codes[i] == 0) {
        if (!append) return -1;
        // The code is entered before its name array exists; RegisterOperatorSet creates the array
        // next.
        codes[i] = code;
      }
      if (firstIndex) *firstIndex = first;
      return static_cast<int32_t>(i);
    }
    first += CountOf(arrays[i]);
  }
  if (append) RaiseLimitCheck();
  return -1;
}

// Makes room for indexes first to first + count - 1 and raises the high water to match. It must
// run before SetOperatorHandler for those indexes, which treats anything above the mark as fatal.
void EnsureHandlerSlots(uint32_t first, uint32_t count) {
  uint32_t need = first + count;
  // Operator indexes and the high water are 16-bit values, so a larger total would wrap when
  // stored.
  if (need > 0xFFFF) RaiseLimitCheck();
  if (need > g_handlerCapacity) {
    // Grows by the slack at least, so that a run of small registrations does not copy the table
    // each time; a request larger than that gets just what it needs.
    uint32_t cap = g_handlerCapacity + kHandlerSlack > need ? g_handlerCapacity + kHandlerSlack : need;
    auto* bigger = static_cast<OperatorHandler*>(VMAllocOrLimit(cap, sizeof(OperatorHandler)));
    // Old handlers keep their index and new slots get the default. The old block is freed only
    // after this copy, and if the allocation raises, the old table is still in place.
    for (uint32_t i = 0; i < cap; ++i) bigger[i] = i < g_handlerCapacity ? g_handlers[i] : DefaultOperatorHandler;
    if (g_handlers) VMFreeBlock(g_handlers);
    g_handlers = bigger;
    g_handlerCapacity = cap;
  }
  // The mark only rises, so registering an earlier set again does not cut off the later ones.
  if (g_globalRoot->handlerHighWater < need) g_globalRoot->handlerHighWater = static_cast<uint16_t>(need);
}

void SetOperatorHandler(uint32_t index, OperatorHandler proc) {
  // Both limits are needed: the high water comes from the VM root and the capacity from the
  // process, and the two can differ until EnsureHandlerSlots has run.
  if (index >= HandlerHighWater() || index >= g_handlerCapacity) FatalSystemError(kFatalHandlerIndex);
  g_handlers[index] = proc ? proc : DefaultOperatorHandler;
}

// Registers a set in one of two situations. If the VM already has its name array, that array is
// kept and only the handlers are connected; otherwise a new array of count names is created, and
// in bootstrap mode filled. A null table reserves the slots without setting handlers, which is how
// the by-name sets are made.
void RegisterOperatorSet(const OperatorHandler* table, uint32_t count, uint16_t code) {
  uint32_t first = 0;
  int32_t pos = FindOperatorSet(code, true, &first);
  PSObject* slot = &NameArrays()[pos];
  if (!IsExtended(*slot, ExtSubtype::OpSetNames)) {
    PSObject na;
    {
      // The name array hangs from the global root, so it is allocated in global mode; the scope
      // ends before the store.
      AllocationModeScope global(true);
      NewNameArray(count, &na);
    }
    PSObject arrays = g_globalRoot->opSetNameArrays;
    // Write access is added only to the tag passed to this call, so the root's own array object
    // keeps the access it had.
    StoreIntoComposite(arrays.tag | kTagWrite, arrays.value, static_cast<uint32_t>(pos), &na);
    if (g_bootstrap) BootstrapSet(na, code, first);
    // The slot is located again after the allocations and the store above.
    slot = &NameArrays()[pos];
  }
  // The size comes from the stored array and not from the argument. When they differ, all the
  // array's indexes get slots, but handlers are set only up to the smaller of the two.
  uint32_t n = CountOf(*slot);
  EnsureHandlerSlots(first, n);
  if (table)
    for (uint32_t j = 0; j < count && j < n; ++j) SetOperatorHandler(first + j, table[j]);
}

// Finds the set by subtracting counts. With sets of 127 and 24 names first, index 130 passes the
// first set and becomes entry 3 of the second. The object still carries the full index 130, since
// that is what selects the handler. An index past the last set is fatal.
void OperatorObjectByIndex(uint32_t index, PSObject* out) {
  uint32_t capacity;
  uint16_t* codes = CodeTable(&capacity);
  PSObject* arrays = NameArrays();
  uint32_t i = index;
  for (uint32_t k = 0; k < capacity && codes[k] != 0; ++k) {
    uint32_t n = CountOf(arrays[k]);
    if (i < n) {
      *out = MakeOperatorObj(NameArrayOf(arrays[k])->names[i], static_cast<uint16_t>(index));
      return;
    }
    i -= n;
  }
  FatalSystemError(kFatalOperatorIndex);
}

// Gives a name an operator index outside the fixed sets. It takes the first free entry of the
// current by-name set, opens another set when that one is full, writes the name into the VM, and
// then installs the handler. It does not look for an earlier entry with the same name; the callers
// do that.
void BindNamedOperator(const PSObject& name, OperatorHandler proc, PSObject* out) {
  uint32_t first = 0;
  // The code in use is worked out once, from the sets the VM already holds. If the first two
  // by-name codes exist, the loop stops at the third and steps back to the second, the last one
  // present. If none exists, the first is registered.
  if (g_byNameCode == 0) {
    uint16_t code = kOpSetByNameFirst;
    while (FindOperatorSet(code, false, nullptr) >= 0) ++code;
    if (code == kOpSetByNameFirst) {
      RegisterOperatorSet(nullptr, kByNameSetSize, code);
    } else {
      --code;
    }
    g_byNameCode = code;
  }
  int32_t pos = FindOperatorSet(g_byNameCode, false, &first);
  PSObject na = NameArrays()[pos];
  NameArrayRecord* rec = NameArrayOf(na);
  // A zero name reference marks a free entry, and entries are filled from the front, so the first
  // zero is the next free place.
  uint32_t k = 0;
  while (k < rec->count && rec->names[k] != 0) ++k;
  // The set is full, so the next code is registered. Both first and na must be fetched again,
  // because they still describe the full set, and its successor begins at entry 0.
  if (k == rec->count) {
    ++g_byNameCode;
    RegisterOperatorSet(nullptr, kByNameSetSize, g_byNameCode);
    pos = FindOperatorSet(g_byNameCode, false, &first);
    na = NameArrays()[pos];
    k = 0;
  }
  // The entry is written through the record store, which keeps undo.
  rec = NameArrayOf(na);
  // The whole record is copied, one name is changed in the copy, and the copy is passed on from
  // its fifth byte, after the header. The temporary block is freed once the update is done.
  uint32_t size = RecordSize(rec->header);
  auto* copy = static_cast<uint8_t*>(VMAllocOrLimit(1, size));
  std::memcpy(copy, rec, size);
  reinterpret_cast<NameArrayRecord*>(copy)->names[k] = name.value;
  UpdateVMRecord(na.tag, na.value, copy + 4);
  VMFreeBlock(copy);
  // A set found already in the VM may not have its slots in this process's table yet, so room is
  // made before the handler is set.
  EnsureHandlerSlots(first, NameArrayOf(na)->count);
  SetOperatorHandler(first + k, proc);
  *out = MakeOperatorObj(name.value, static_cast<uint16_t>(first + k));
}

// A name not found through LookupName becomes a new operator in the current dictionary. A name
// that already stands for an operator keeps its object and only gets the handler. If it stands for
// anything else, nothing changes and the handler is not installed.
void RegisterOperatorByName(const char* text, OperatorHandler proc) {
  PSObject name = LiteralNameFromText(text), value;
  if (!LookupName(name, &value)) {
    PSObject op;
    BindNamedOperator(name, proc, &op);
    DefineInCurrentDict(&name, &op);
    return;
  }
  if (ObjType(value) != PSObjectType::Operator) return;
  uint32_t index = LengthOrIndex(value.tag);
  OperatorHandler current = OperatorHandlerAt(index);
  // Filling a default slot or setting the same handler again is allowed to anyone; replacing a
  // different handler needs superexec.
  if (current != DefaultOperatorHandler && current != proc) CheckSuperExecAccess();
  SetOperatorHandler(index, proc);
}

// Keeps the operator in internaldict and not in the current dictionary. One that is already there
// is returned as stored, with its old tag, so the kind argument matters only when the operator is
// first created.
void DefineControlOperator(const char* text, OperatorHandler proc, ControlKind kind, PSObject* out) {
  PSObject name = LiteralNameFromText(text), stored;
  PSObject internal = g_globalRoot->internalDict;
  if (DictFindNoCheck(internal, name, &stored) && ObjType(stored) == PSObjectType::Operator) {
    SetOperatorHandler(LengthOrIndex(stored.tag), proc);
    *out = stored;
    return;
  }
  PSObject op;
  BindNamedOperator(name, proc, &op);
  // The kind takes the place of the access bits, shifted up by one: a numeric kind of 2 sets 0x4.
  // The tag must be complete before the put, so that the stored object and the one returned are
  // alike.
  op.tag = (op.tag & ~kTagAccessMask) | (static_cast<uint32_t>(kind) << 1);
  DictPutChecked(internal, &name, &op);
  *out = op;
}

// ResetStatics forgets the table without freeing it and must come first. RegisterOperators then
// allocates a new one, sized from the VM's high water plus slack, so the sets the VM already knows
// fit without growth.
void InitOperatorTable(InitReason reason) {
  if (reason == InitReason::ResetStatics) {
    g_byNameCode = 0;
    g_handlers = nullptr;
    g_handlerCapacity = 0;
  } else if (reason == InitReason::RegisterOperators) {
    uint32_t cap = HandlerHighWater() + kHandlerSlack;
    g_handlers = static_cast<OperatorHandler*>(VMAllocOrLimit(cap, sizeof(OperatorHandler)));
    // Each slot starts with the default handler, so operators already in the VM raise an error
    // until their sets are registered.
    for (uint32_t i = 0; i < cap; ++i) g_handlers[i] = DefaultOperatorHandler;
    g_handlerCapacity = cap;
  }
}
