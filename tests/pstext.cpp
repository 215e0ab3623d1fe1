// PostScript text for core tests: procedures and runs through the scanner, and the operand stack as text.
#include "tests/pstext.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/dicts.h"
#include "interp/exec.h"
#include "interp/names.h"
#include "interp/opsets.h"
#include "interp/packages.h"
#include "interp/packed.h"
#include "interp/pkgservices.h"
#include "interp/stacks.h"
#include "interp/strings.h"
#include "interp/vm/save.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmroot.h"
#include "tests/corecontext.h"

// Builds PostScript objects for tests, runs text through the scanner and writes the operand stack
// as text. Procedures come either from element lists or from scanned text, and TakeOperandText
// empties the stack that a run leaves behind. The two Install functions change the shared context:
// one fills in missing arithmetic operators, the other makes errors push their name and stop. Both
// look operators up in systemdict, so the context must be started first.
PSObject ArrayOf(const std::vector<PSObject>& elems, bool exec) {
  PSObject a;
  NewArray(static_cast<uint32_t>(elems.size()), &a);
  for (uint32_t i = 0; i < elems.size(); ++i) {
    PSObject e = elems[i];
    StoreIntoComposite(a.tag, a.value, i, &e);
  }
  SetExecutable(a, exec);
  return a;
}

PSObject PackedOf(const std::vector<PSObject>& elems, bool exec) {
  // MakePackedArray takes its elements from the operand stack, so they are pushed in order, the
  // last one on top.
  for (const PSObject& e : elems) PushOperand(e);
  PSObject p;
  MakePackedArray(static_cast<uint32_t>(elems.size()), &p);
  SetExecutable(p, exec);
  return p;
}

PSObject SystemOperator(const char* name) {
  PSObject op;
  DictGet(g_globalRoot->systemDict, Name(name), &op);
  return op;
}

namespace {

int32_t IntOf(const PSObject& o) {
  if (!IsType(o, PSObjectType::Integer)) RaiseTypeCheck();
  return ObjInt(o);
}

void TestAdd() {
  PSObject b = PopOperand(), a = PopOperand();
  // The sum is formed unsigned so that overflow wraps instead of being undefined: 2147483647 plus
  // 1 gives -2147483648. TestSub and TestMul do the same.
  PushOperand(MakeInteger(static_cast<int32_t>(static_cast<uint32_t>(IntOf(a)) + static_cast<uint32_t>(IntOf(b)))));
}
void TestSub() {
  PSObject b = PopOperand(), a = PopOperand();
  PushOperand(MakeInteger(static_cast<int32_t>(static_cast<uint32_t>(IntOf(a)) - static_cast<uint32_t>(IntOf(b)))));
}
void TestMul() {
  PSObject b = PopOperand(), a = PopOperand();
  PushOperand(MakeInteger(static_cast<int32_t>(static_cast<uint32_t>(IntOf(a)) * static_cast<uint32_t>(IntOf(b)))));
}
void TestEq() {
  PSObject b = PopOperand(), a = PopOperand();
  PushOperand(MakeBool(CompareStringValues(a, b) != 0));
}

// Sets h only where systemdict has an operator of that name that still uses the default handler. A
// real implementation is thus kept, and a name that is missing or not an operator is passed over.
void FillIfUnregistered(const char* name, OperatorHandler h) {
  PSObject op;
  if (!DictFindNoCheck(g_globalRoot->systemDict, Name(name), &op) || !IsType(op, PSObjectType::Operator)) return;
  if (OperatorHandlerAt(LengthOrIndex(op.tag)) == DefaultOperatorHandler) SetOperatorHandler(LengthOrIndex(op.tag), h);
}

}  // namespace

PSObject ProcFromText(const char* text) {
  // The braces make the scanner push the text as a procedure without running it: "1 add" becomes
  // {1 add}. A scan error or an empty stack gives null.
  std::string t = std::string("{") + text + "}";
  if (RunString(t.c_str()) != 0 || StackDepth(g_operandStack) == 0) return MakeNull();
  return PopOperand();
}

int32_t RunText(const char* text) { return RunString(text); }

std::string ObjectTextForm(const PSObject& o) {
  char buf[64];
  switch (ObjType(o)) {
    case PSObjectType::Null: return "null";
    case PSObjectType::Integer: std::snprintf(buf, sizeof buf, "%d", ObjInt(o)); return buf;
    case PSObjectType::Real: {
      std::snprintf(buf, sizeof buf, "%g", static_cast<double>(ObjReal(o)));
      std::string s = buf;
      // A whole real gets ".0" to tell it from an integer, so 3 prints as "3.0". The "e" spares
      // exponents such as 1e+06, and the "n" spares inf and nan.
      if (s.find_first_of(".en") == std::string::npos) s += ".0";
      return s;
    }
    case PSObjectType::Boolean: return ObjBool(o) ? "true" : "false";
    // Only a literal name gets the slash, as in PostScript source.
    case PSObjectType::Name: return (IsExecutable(o) ? "" : "/") + NameText(o);
    case PSObjectType::Operator: return "--" + NameText(o) + "--";
    case PSObjectType::String: return "(" + StringText(o) + ")";
    case PSObjectType::Dictionary: return "-dict-";
    case PSObjectType::Array: {
      std::string s = IsExecutable(o) ? "{" : "[";
      for (uint32_t i = 0; i < ObjLength(o); ++i) {
        if (i) s += " ";
        // Nested arrays are written in full by recursion, for example {1 {2 add}}.
        s += ObjectTextForm(RefTo<PSObject>(o.value)[i]);
      }
      return s + (IsExecutable(o) ? "}" : "]");
    }
    case PSObjectType::PackedArray: return "-packedarray-";
    case PSObjectType::File: return "-file-";
    // Marks have no case of their own above and are recognised by IsMark.
    default: return IsMark(o) ? "-mark-" : "-extended-";
  }
}

std::string TakeOperandText() {
  std::vector<PSObject> objs;
  while (StackDepth(g_operandStack) > 0) objs.push_back(PopOperand());
  std::string s;
  // The objects were popped from the top down, so walking backwards gives the bottom first: 1
  // pushed before 2 reads "1 2".
  for (size_t i = objs.size(); i-- > 0;) {
    if (!s.empty()) s += " ";
    s += ObjectTextForm(objs[i]);
  }
  return s;
}

void InstallTestArithmetic() {
  FillIfUnregistered("add", TestAdd);
  FillIfUnregistered("sub", TestSub);
  FillIfUnregistered("mul", TestMul);
  FillIfUnregistered("eq", TestEq);
}

void InstallStoppingErrorHandlers() {
  PSObject errordict = LocalRootDictObject(static_cast<uint16_t>(LocalRootDict::errordict));
  PSObject stop;
  DictFindNoCheck(g_globalRoot->systemDict, Name("stop"), &stop);
  std::vector<const char*> names(kErrorNameTexts, kErrorNameTexts + kErrorNameCount);
  names.push_back("interrupt");
  names.push_back("timeout");
  for (const char* n : names) {
    // Each handler is the procedure { /name stop } with the stop operator itself in it, so a job
    // that redefines stop still ends here, with the error's name on top of the stack.
    PSObject handler = ArrayOf({Name(n), stop}, true);
    DictPutText(errordict, n, handler);
  }
}
