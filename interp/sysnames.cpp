// The Level 2 system name table: the names that binary tokens and binary object sequences give by index.
#include "interp/sysnames.h"

#include "interp/base/errors.h"
#include "interp/names.h"
#include "interp/vm/save.h"
#include "interp/vm/scratch.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmroot.h"

namespace {

// Indices 0-227: the standard operators, dictionaries and fonts.
const char* const kStandardNames[] = {
    "abs", "add", "aload", "anchorsearch", "and", "arc", "arcn", "arct", "arcto", "array",                 // 0
    "ashow", "astore", "awidthshow", "begin", "bind", "bitshift", "ceiling", "charpath", "clear",          // 10
    "cleartomark", "clip", "clippath", "closepath", "concat", "concatmatrix", "copy", "copypage", "cos",   // 19
    "count", "counttomark", "currentcmykcolor", "currentdash", "currentdict", "currentfile",               // 28
    "currentfont", "currentgray", "currentgstate", "currenthsbcolor", "currentlinecap",                   // 34
    "currentlinejoin", "currentlinewidth", "currentmatrix", "currentpoint", "currentrgbcolor",            // 39
    "currentshared", "curveto", "cvi", "cvlit", "cvn", "cvr", "cvrs", "cvs", "cvx", "def",                // 44
    "defineusername", "dict", "div", "dtransform", "dup", "end", "eoclip", "eofill", "eoviewclip", "eq",  // 54
    "exch", "exec", "exit", "file", "fill", "findfont", "flattenpath", "floor", "flush", "flushfile",     // 64
    "for", "forall", "ge", "get", "getinterval", "grestore", "gsave", "gstate", "gt", "identmatrix",      // 74
    "idiv", "idtransform", "if", "ifelse", "image", "imagemask", "index", "ineofill", "infill",           // 84
    "initviewclip", "inueofill", "inufill", "invertmatrix", "itransform", "known", "le", "length",        // 93
    "lineto", "load", "loop", "lt", "makefont", "matrix", "maxlength", "mod", "moveto", "mul", "ne",      // 101
    "neg", "newpath", "not", "null", "or", "pathbbox", "pathforall", "pop", "print", "printobject",       // 112
    "put", "putinterval", "rcurveto", "read", "readhexstring", "readline", "readstring", "rectclip",      // 122
    "rectfill", "rectstroke", "rectviewclip", "repeat", "restore", "rlineto", "rmoveto", "roll",          // 130
    "rotate", "round", "save", "scale", "scalefont", "search", "selectfont", "setbbox", "setcachedevice", // 138
    "setcachedevice2", "setcharwidth", "setcmykcolor", "setdash", "setfont", "setgray", "setgstate",      // 147
    "sethsbcolor", "setlinecap", "setlinejoin", "setlinewidth", "setmatrix", "setrgbcolor", "setshared",  // 154
    "shareddict", "show", "showpage", "stop", "stopped", "store", "string", "stringwidth", "stroke",      // 161
    "strokepath", "sub", "systemdict", "token", "transform", "translate", "truncate", "type", "uappend",  // 170
    "ucache", "ueofill", "ufill", "undef", "upath", "userdict", "ustroke", "viewclip", "viewclippath",    // 179
    "where", "widthshow", "write", "writehexstring", "writeobject", "writestring", "wtranslation", "xor", // 188
    "xshow", "xyshow", "yshow", "FontDirectory", "SharedFontDirectory", "Courier", "Courier-Bold",        // 196
    "Courier-BoldOblique", "Courier-Oblique", "Helvetica", "Helvetica-Bold", "Helvetica-BoldOblique",     // 203
    "Helvetica-Oblique", "Symbol", "Times-Bold", "Times-BoldItalic", "Times-Italic", "Times-Roman",       // 208
    "execuserobject", "currentcolor", "currentcolorspace", "currentglobal", "execform", "filter",         // 214
    "findresource", "globaldict", "makepattern", "setcolor", "setcolorspace", "setglobal",                // 220
    "setpagedevice", "setpattern",                                                                        // 226
};
// SystemNameText uses 228 as a literal bound, so the count must stay the same. The check catches a
// lost or extra name but not two swapped ones, which would silently give both the wrong index.
static_assert(sizeof(kStandardNames) / sizeof(kStandardNames[0]) == 228);

// Indices 256-426.
const char* const kExtendedNames[] = {
    "=", "==", "ISOLatin1Encoding", "StandardEncoding", "[", "]", "atan", "banddevice", "bytesavailable",  // 256
    "cachestatus", "closefile", "colorimage", "condition", "copydevice", "countdictstack",                 // 265
    "countexecstack", "cshow", "currentblackgeneration", "currentcacheparams", "currentcolorscreen",       // 271
    "currentcolortransfer", "currentcontext", "currentflat", "currenthalftone", "currenthalftonephase",   // 276
    "currentmiterlimit", "currentobjectformat", "currentpacking", "currentscreen", "currentstrokeadjust", // 281
    "currenttransfer", "currentundercolorremoval", "defaultmatrix", "definefont", "deletefile", "detach", // 286
    "deviceinfo", "dictstack", "echo", "erasepage", "errordict", "execstack", "executeonly", "exp",       // 292
    "false", "filenameforall", "fileposition", "fork", "framedevice", "grestoreall", "handleerror",       // 300
    "initclip", "initgraphics", "initmatrix", "instroke", "inustroke", "join", "kshow", "ln", "lock",     // 307
    "log", "mark", "monitor", "noaccess", "notify", "nulldevice", "packedarray", "quit", "rand", "rcheck", // 316
    "readonly", "realtime", "renamefile", "renderbands", "resetfile", "reversepath", "rootfont", "rrand", // 326
    "run", "scheck", "setblackgeneration", "setcachelimit", "setcacheparams", "setcolorscreen",           // 334
    "setcolortransfer", "setfileposition", "setflat", "sethalftone", "sethalftonephase", "setmiterlimit", // 340
    "setobjectformat", "setpacking", "setscreen", "setstrokeadjust", "settransfer", "setucacheparams",    // 346
    "setundercolorremoval", "sin", "sqrt", "srand", "stack", "status", "statusdict", "true",              // 352
    "ucachestatus", "undefinefont", "usertime", "ustrokepath", "version", "vmreclaim", "vmstatus",        // 360
    "wait", "wcheck", "xcheck", "yield", "defineuserobject", "undefineuserobject", "UserObjects",         // 367
    "cleardictstack",                                                                                     // 374
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T",   // 375
    "U", "V", "W", "X", "Y", "Z",                                                                         // 395
    "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t",   // 401
    "u", "v", "w", "x", "y", "z",                                                                         // 421
};
// 256 + 171 names = 427. A name added at the end needs kSystemNameCount raised with it, and one
// inserted earlier would shift the index of those behind it.
static_assert(256 + sizeof(kExtendedNames) / sizeof(kExtendedNames[0]) == kSystemNameCount);

}  // namespace

// Joins the two arrays into one index range with a hole from 228 to 255. The hole and indices from
// 427 up answer null, so a caller has to test the result before using it.
const char* SystemNameText(uint32_t index) {
  if (index < 228) return kStandardNames[index];
  // The second array starts at index 256, so 260 reads its element 4, which is "[".
  if (index >= 256 && index < kSystemNameCount) return kExtendedNames[index - 256];
  return nullptr;
}

// Fills a fresh array by index from SystemNameText and publishes it in the global root as the last
// step, so SystemNameAt does not meet a half-filled table through the root.
void CreateSystemNameTable() {
  PSObject table;
  {
    // The array and the names stored in it are made inside this scope, because the global root is
    // to refer to them. The inner braces end the scope before the table is handed on.
    AllocationModeScope global(true);
    NewArray(kSystemNameCount, &table);
    for (uint32_t i = 0; i < kSystemNameCount; ++i) {
      const char* text = SystemNameText(i);
      // An index in the hole keeps the null element of the new array. SystemNameAt relies on that
      // to tell an unassigned index from a name.
      if (!text) continue;
      PSObject name = LiteralNameFromText(text);
      // The store goes through the composite's tag and reference with the system index as the
      // element index, so no translation is needed when looking up.
      StoreIntoComposite(table.tag, table.value, i, &name);
    }
  }
  // The table is passed by address and stored in the root afterwards, so the root receives the
  // object as it stands after this call. Swapping the two lines would publish the earlier state.
  PersistScratchRegion(&table, nullptr);
  g_globalRoot->systemNameTable = table;
}

// Looks up the VM's own table rather than the C++ arrays. On false, out is left untouched, so a
// caller must not read it then.
bool SystemNameAt(uint32_t index, PSObject* out) {
  // Before there is a global root a null object stands in for the table, and the type test below
  // turns that into false.
  PSObject table = g_globalRoot ? g_globalRoot->systemNameTable : MakeNull();
  // The type is tested before the length is used. The bound is the length of the table found in
  // the VM, not kSystemNameCount.
  if (ObjType(table) != PSObjectType::Array || index >= ObjLength(table)) return false;
  PSObject e = RefTo<PSObject>(table.value)[index];
  // Null elements from the hole end here: index 230 is within the table's length but has no name.
  if (ObjType(e) != PSObjectType::Name) return false;
  *out = e;
  // Clears the executable flag on the caller's copy, leaving the table's element as it is.
  SetExecutable(*out, false);
  return true;
}
