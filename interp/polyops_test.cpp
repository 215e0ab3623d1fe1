/*
 * Runs the polymorphic, conversion, string and search operators against a real interpreter context
 * and compares results, errors and side effects. Most tests are tables of operands, handler, error
 * code and expected stack; objects are compared through the text that Show makes, so equal
 * contents in different storage match. Other tests look at what such a table cannot show: shared
 * storage, writes to the destination, the steps of forall, and registration. The last test runs
 * PostScript text, so that the operators work together with the execution loop and the error
 * handlers.
 */
#include "interp/polyops.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

#include "interp/access.h"
#include "interp/dicts.h"
#include "interp/exec.h"
#include "interp/objtext.h"
#include "interp/packed.h"
#include "interp/stacks.h"
#include "interp/stream/stream.h"
#include "interp/vm/save.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmroot.h"
#include "tests/corecontext.h"
#include "tests/pstext.h"

namespace {
namespace QUOR_UNITY_ID {

// A string holding any bytes, zeros included.
PSObject StrBytes(const std::string& b) {
  PSObject s;
  NewString(static_cast<uint32_t>(b.size()), &s);
  // Skipped for an empty string, which has no bytes to write. Copying by size keeps the zeros that
  // a C string would end at.
  if (!b.empty()) std::memcpy(RefTo<uint8_t>(s.value), b.data(), b.size());
  return s;
}

using PolyOpsTest = CoreTest;

// Operators report the PSError value plus one, so that 0 can mean success.
constexpr int32_t Err(PSError e) { return static_cast<int32_t>(e) + 1; }

PSObject I(int32_t v) { return MakeInteger(v); }
PSObject R(float f) { return MakeReal(f); }
PSObject B(bool b) { return MakeBool(b); }
PSObject DictOf(std::vector<std::pair<const char*, PSObject>> entries) {
  PSObject d;
  // Made with capacity 8, more than the two entries that the tests put in at most.
  NewDict(8, &d);
  for (auto& e : entries) {
    // Local copies, because DictPut takes the key and the value by pointer.
    PSObject k = Name(e.first), v = e.second;
    DictPut(d, &k, &v);
  }
  return d;
}
// Type, executable bit, text form and, for simple objects, the value word.
std::string Show(const PSObject& o) {
  // An object's text has to fit these 512 bytes, so the rows keep arrays and dictionaries short.
  uint8_t buffer[512];
  StreamRecord* s = OpenBufferStream(buffer, sizeof buffer, 0);
  WriteObjectText(o, 2, s);
  // The written length comes from the cursor, and the text is copied out before the stream is
  // freed, because the cursor belongs to the stream.
  std::string text(reinterpret_cast<char*>(buffer), static_cast<size_t>(s->cursor - buffer));
  FreeStream(s);
  std::string head = std::to_string(static_cast<int>(ObjType(o))) + (IsExecutable(o) ? "x " : " ");
  // The value word tells simple objects apart even when their texts agree. Strings, arrays and
  // dictionaries must leave it out, since theirs depends on where the contents lie and would
  // differ between two equal objects.
  if (!IsComposite(o) && ObjType(o) != PSObjectType::Name && ObjType(o) != PSObjectType::Operator)
    head += std::to_string(o.value) + " ";
  // The length shows that a result was cut down to its text and is not still the whole buffer.
  if (ObjType(o) == PSObjectType::String) head += "len " + std::to_string(ObjLength(o)) + " ";
  return head + text;
}

void RunCases(const std::vector<OperatorCase>& cases) { RunOperatorCases(cases, Show); }

TEST_F(PolyOpsTest, LengthGetAndGetinterval) {
  // Shared by several rows below, which only read it.
  PSObject packed = PackedOf({I(1), I(300), Name("n")});
  // The entry j is fetched with a string key, which must find the same entry as the name.
  PSObject d = DictOf({{"k", I(7)}, {"j", B(true)}});
  // Each row gives its label, the operands from the bottom up, the handler, the error code and the
  // expected stack. The index rows stand on both sides of the limits: in a string of 3, index 3 is
  // past the end for get, but is a valid empty tail for getinterval with count 0.
  RunCases({
      {"string length", {Str("abc")}, LengthOperator, 0, {I(3)}},
      {"array length", {ArrayOf({I(1), I(2)})}, LengthOperator, 0, {I(2)}},
      {"packed length", {packed}, LengthOperator, 0, {I(3)}},
      {"name length", {Name("abcd")}, LengthOperator, 0, {I(4)}},
      {"dictionary length", {d}, LengthOperator, 0, {I(2)}},
      {"integer length", {I(5)}, LengthOperator, Err(PSError::typecheck), {}},
      {"unreadable string length", {WithAccess(Str("a"), 0)}, LengthOperator, Err(PSError::invalidaccess), {}},
      {"string byte", {Str("abc"), I(1)}, GetOperator, 0, {I('b')}},
      {"high byte", {Str("\xfe"), I(0)}, GetOperator, 0, {I(254)}},
      {"string past the end", {Str("abc"), I(3)}, GetOperator, Err(PSError::rangecheck), {}},
      {"negative index", {Str("abc"), I(-1)}, GetOperator, Err(PSError::rangecheck), {}},
      {"real index", {Str("abc"), R(1.0f)}, GetOperator, Err(PSError::typecheck), {}},
      {"unreadable string", {WithAccess(Str("abc"), kTagExecAccess), I(0)}, GetOperator,
       Err(PSError::invalidaccess), {}},
      {"array element", {ArrayOf({I(1), I(2), I(3)}), I(2)}, GetOperator, 0, {I(3)}},
      {"packed element", {packed, I(1)}, GetOperator, 0, {I(300)}},
      {"packed past the end", {packed, I(3)}, GetOperator, Err(PSError::rangecheck), {}},
      {"unreadable array", {WithAccess(ArrayOf({I(1)}), 0), I(0)}, GetOperator, Err(PSError::invalidaccess), {}},
      {"dictionary value", {d, Name("k")}, GetOperator, 0, {I(7)}},
      {"dictionary with a string key", {d, Str("j")}, GetOperator, 0, {B(true)}},
      {"missing key", {d, Name("none")}, GetOperator, Err(PSError::undefined), {}},
      {"get from an integer", {I(5), I(0)}, GetOperator, Err(PSError::typecheck), {}},
      {"substring", {Str("abcdef"), I(1), I(3)}, GetIntervalOperator, 0, {Str("bcd")}},
      {"empty tail", {Str("abc"), I(3), I(0)}, GetIntervalOperator, 0, {Str("")}},
      {"substring too long", {Str("abc"), I(1), I(3)}, GetIntervalOperator, Err(PSError::rangecheck), {}},
      {"start past the end", {Str("abc"), I(4), I(0)}, GetIntervalOperator, Err(PSError::rangecheck), {}},
      {"negative start", {Str("abc"), I(-1), I(1)}, GetIntervalOperator, Err(PSError::rangecheck), {}},
      {"subarray", {ArrayOf({I(1), I(2), I(3)}), I(1), I(2)}, GetIntervalOperator, 0, {ArrayOf({I(2), I(3)})}},
      {"packed subarray", {packed, I(1), I(2)}, GetIntervalOperator, 0, {PackedOf({I(300), Name("n")})}},
      {"interval of a dictionary", {d, I(0), I(0)}, GetIntervalOperator, Err(PSError::typecheck), {}},
      {"unreadable interval", {WithAccess(Str("abc"), 0), I(0), I(1)}, GetIntervalOperator,
       Err(PSError::invalidaccess), {}},
  });
}

TEST_F(PolyOpsTest, GetintervalSharesStorage) {
  PSObject s = Str("abcdef");
  PushOperand(s);
  PushInts({2, 3});
  ASSERT_EQ(CallOperator(GetIntervalOperator), 0);
  PSObject part = PopOperand();
  // A string's value is the place of its first byte, so the part that starts at index 2 lies 2
  // further on.
  EXPECT_EQ(part.value, s.value + 2);
  PushOperand(part);
  // Index 0 of the part is index 2 of the whole string, so the X must show up in place of the c.
  PushInts({0, 'X'});
  ASSERT_EQ(CallOperator(PutOperator), 0);
  EXPECT_EQ(StringText(s), "abXdef");
}

TEST_F(PolyOpsTest, PutStoresIntoEveryKind) {
  PSObject s = Str("abc");
  PSObject a = ArrayOf({I(1), I(2)});
  PSObject d = DictOf({});
  PSObject packed = PackedOf({I(1)});
  struct Row {
    const char* name;
    // Operands from the bottom up: the object, the index or key, and the value.
    std::vector<PSObject> in;
    int32_t error;
  } rows[] = {
      {"string byte", {s, I(1), I('B')}, 0},
      {"value above 255", {s, I(1), I(256)}, Err(PSError::rangecheck)},
      {"negative value", {s, I(1), I(-1)}, Err(PSError::rangecheck)},
      {"string past the end", {s, I(3), I('x')}, Err(PSError::rangecheck)},
      {"read-only string", {WithAccess(s, kTagRead), I(0), I('x')}, Err(PSError::invalidaccess)},
      {"array element", {a, I(0), Name("z")}, 0},
      {"array past the end", {a, I(2), I(0)}, Err(PSError::rangecheck)},
      {"read-only array", {WithAccess(a, kTagRead), I(0), I(0)}, Err(PSError::invalidaccess)},
      {"dictionary entry", {d, Name("k"), I(9)}, 0},
      {"packed array", {packed, I(0), I(2)}, Err(PSError::invalidaccess)},
      {"name", {Name("x"), I(0), I(0)}, Err(PSError::typecheck)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A failed row leaves its operands behind, which would spoil the depth test of the next row.
    ClearStack(g_operandStack);
    for (const PSObject& o : r.in) PushOperand(o);
    EXPECT_EQ(CallOperator(PutOperator), r.error);
    // After an error the three operands are back on the stack, though the operator had popped
    // them; after success nothing is left.
    EXPECT_EQ(OperandDepth(), r.error ? 3u : 0u);
  }
  // The rows share one string, so this also shows that the refused ones wrote nothing: only the B
  // at index 1 has changed.
  EXPECT_EQ(StringText(s), "aBc");
  // The array too was written by one row only, the one that stored the name z at index 0.
  EXPECT_EQ(Show(a), Show(ArrayOf({Name("z"), I(2)})));
  PSObject v;
  DictGet(d, Name("k"), &v);
  // The entry was absent before, so put has added it as well as set its value.
  EXPECT_EQ(ObjInt(v), 9);
}

TEST_F(PolyOpsTest, PutintervalIntoStringsAndArrays) {
  PSObject s = Str("abcdef");
  PSObject a = ArrayOf({I(1), I(2), I(3)});
  PSObject packed = PackedOf({I(8), I(9)});
  // The same row layout as for put, with the source on top. A packed array may be a source for an
  // array but is refused as a destination with invalidaccess, whether the source is packed or not.
  struct Row {
    const char* name;
    std::vector<PSObject> in;
    int32_t error;
  } rows[] = {
      {"string", {s, I(2), Str("XY")}, 0},
      {"string to the end", {s, I(4), Str("ZW")}, 0},
      {"string too long", {s, I(5), Str("XY")}, Err(PSError::rangecheck)},
      {"read-only destination", {WithAccess(s, kTagRead), I(0), Str("X")}, Err(PSError::invalidaccess)},
      {"unreadable source", {s, I(0), WithAccess(Str("X"), 0)}, Err(PSError::invalidaccess)},
      {"packed into an array", {a, I(1), packed}, 0},
      {"array into an array", {a, I(0), ArrayOf({I(7)})}, 0},
      {"array too long", {a, I(2), ArrayOf({I(7), I(7)})}, Err(PSError::rangecheck)},
      {"into a packed array", {packed, I(0), PackedOf({I(1)})}, Err(PSError::invalidaccess)},
      {"array into a packed array", {packed, I(0), ArrayOf({I(1)})}, Err(PSError::invalidaccess)},
      {"string into an array", {a, I(0), Str("x")}, Err(PSError::typecheck)},
      {"array into a string", {s, I(0), ArrayOf({I(1)})}, Err(PSError::typecheck)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ClearStack(g_operandStack);
    for (const PSObject& o : r.in) PushOperand(o);
    EXPECT_EQ(CallOperator(PutIntervalOperator), r.error);
    // Again three operands after an error and none after success.
    EXPECT_EQ(OperandDepth(), r.error ? 3u : 0u);
  }
  // The two good rows add up: (abcdef) becomes (abXYef) and then (abXYZW). The refused row at
  // index 5 would have run past the end and must not have stored its first byte.
  EXPECT_EQ(StringText(s), "abXYZW");
  // The packed 8 and 9 go to indexes 1 and 2 first, giving 1 8 9, and the 7 then replaces the 1.
  EXPECT_EQ(Show(a), Show(ArrayOf({I(7), I(8), I(9)})));
}

TEST_F(PolyOpsTest, CopyOfStacksAndComposites) {
  // The count is popped before the copy, so a count of 3 over two elements underflows. For
  // composites the result has the source's length: 2 elements copied into an array of 3 answer an
  // array of 2. Packed into packed is invalidaccess, while array into packed is a typecheck,
  // because copy compares the types first. The gstate row fails on its types too, so it needs no
  // installed copy procedure.
  RunCases({
      {"stack copy", {I(1), I(2), I(3), I(2)}, CopyOperator, 0, {I(1), I(2), I(3), I(2), I(3)}},
      {"copy of none", {I(1), I(0)}, CopyOperator, 0, {I(1)}},
      {"copy of more than there are", {I(1), I(2), I(3)}, CopyOperator, Err(PSError::stackunderflow), {}},
      {"negative count", {I(1), I(-1)}, CopyOperator, Err(PSError::rangecheck), {}},
      {"string into a longer one", {Str("ab"), Str("xyz")}, CopyOperator, 0, {Str("ab")}},
      {"string into a shorter one", {Str("abc"), Str("xy")}, CopyOperator, Err(PSError::rangecheck), {}},
      {"into a read-only string", {Str("a"), WithAccess(Str("x"), kTagRead)}, CopyOperator,
       Err(PSError::invalidaccess), {}},
      {"array", {ArrayOf({I(1), I(2)}), ArrayOf({I(0), I(0), I(0)})}, CopyOperator, 0, {ArrayOf({I(1), I(2)})}},
      {"array into a shorter one", {ArrayOf({I(1), I(2)}), ArrayOf({I(0)})}, CopyOperator,
       Err(PSError::rangecheck), {}},
      {"packed into an array", {PackedOf({I(1), Name("p")}), ArrayOf({I(0), I(0), I(0)})}, CopyOperator, 0,
       {ArrayOf({I(1), Name("p")})}},
      {"packed into a shorter array", {PackedOf({I(1), I(2)}), ArrayOf({I(0)})}, CopyOperator,
       Err(PSError::rangecheck), {}},
      {"into a packed array", {PackedOf({I(1)}), PackedOf({I(2)})}, CopyOperator, Err(PSError::invalidaccess), {}},
      {"array into a packed array", {ArrayOf({I(1)}), PackedOf({I(2)})}, CopyOperator, Err(PSError::typecheck), {}},
      {"string into an array", {Str("a"), ArrayOf({I(0)})}, CopyOperator, Err(PSError::typecheck), {}},
      {"names", {Name("a"), Name("b")}, CopyOperator, Err(PSError::typecheck), {}},
      {"gstate into an array", {MakeGStateObj(0, false, 0), ArrayOf({I(0)})}, CopyOperator,
       Err(PSError::typecheck), {}},
  });
}

TEST_F(PolyOpsTest, CopyWritesTheDestination) {
  PSObject dest = Str("xyz");
  PushOperand(Str("ab"));
  PushOperand(dest);
  ASSERT_EQ(CallOperator(CopyOperator), 0);
  PopOperand();
  // The operand variable still covers all 3 bytes: copy wrote the first two and left the z alone.
  EXPECT_EQ(StringText(dest), "abz");

  PSObject source = DictOf({{"a", I(1)}, {"b", I(2)}});
  PSObject target = DictOf({});
  PushOperand(source);
  PushOperand(target);
  ASSERT_EQ(CallOperator(CopyOperator), 0);
  // The result is the destination dictionary itself, not a new one, so both objects lead to the
  // same record.
  EXPECT_EQ(ResolveDict(PopOperand()), ResolveDict(target));
  // The target started empty, so both entries must have come from the source.
  EXPECT_EQ(DictLength(target), 2u);
}

// Runs a string forall the way the execution loop would; answers the bytes given to the procedure.
std::vector<int32_t> RunStringForall(const PSObject& string, const PSObject& proc) {
  std::vector<int32_t> seen;
  // Frames that were there before the loop must stay, so the run ends at this depth and not at an
  // empty stack.
  uint32_t base = StackDepth(g_execStack);
  PushOperand(string);
  PushOperand(proc);
  EXPECT_EQ(CallOperator(ForallOperator), 0);
  // Plays the part of the execution loop. For (abc) it meets @stringforall, whose step pushes a
  // byte and the procedure, then the procedure, and so on. The step for the empty rest removes the
  // frame, and the depth is back at the base.
  while (StackDepth(g_execStack) > base) {
    PSObject top = PopExec();
    if (IsType(top, PSObjectType::Operator)) {
      // Comparing tags shows that it is the operator defined as @stringforall and not just some
      // operator.
      EXPECT_EQ(top.tag, g_stringForallOp.tag);
      EXPECT_EQ(CallOperator(StringForallStep), 0);
    } else {
      // Anything else on top must be the procedure: the remaining string always lies under the
      // operator, and the step takes it off itself.
      EXPECT_EQ(top.value, proc.value);
      // Stands in for the body of the procedure by consuming the byte that the step pushed.
      seen.push_back(PopInteger());
    }
  }
  return seen;
}

TEST_F(PolyOpsTest, ForallOverStrings) {
  // An empty executable array is enough, since its elements are not run here.
  PSObject proc = ArrayOf({}, true);
  // The literal is split because the c would otherwise be read as one more hex digit of the
  // escape. The FF byte must arrive as 255 and not as -1.
  EXPECT_EQ(RunStringForall(Str("a\xff" "c"), proc), (std::vector<int32_t>{'a', 255, 'c'}));
  // An empty string still gets a frame; its first step removes it without a call of the procedure.
  EXPECT_EQ(RunStringForall(Str(""), proc), (std::vector<int32_t>{}));
  EXPECT_EQ(OperandDepth(), 0u);
  // @stringforall is a loop frame of proc and string, so exit finds it.
  EXPECT_EQ(ObjControlKind(g_stringForallOp), ControlKind::Repeat);
  // The procedure is checked before the object, and the object's read access before anything goes
  // onto the execution stack.
  RunCases({
      {"over an integer", {I(5), proc}, ForallOperator, Err(PSError::typecheck), {}},
      {"with a literal array", {Str("a"), ArrayOf({})}, ForallOperator, Err(PSError::typecheck), {}},
      {"over an unreadable string", {WithAccess(Str("a"), 0), proc}, ForallOperator,
       Err(PSError::invalidaccess), {}},
  });
}

TEST_F(PolyOpsTest, AttributesAndAccess) {
  PSObject proc = ArrayOf({I(1)}, true);
  PSObject global;
  // Global allocation is switched on for this one string and off again, so that the strings made
  // in the rows below are local.
  SelectAllocationVM(true);
  NewString(2, &global);
  SelectAllocationVM(false);
  // The rows cover the kinds of access in turn. A packed array is not writable even when fresh, a
  // gstate has access bits but no execute-only form, and an integer counts as global. The reducing
  // operators may only take access away: readonly of an execute-only string is refused, while
  // noaccess of an execute-only array is allowed.
  RunCases({
      {"xcheck of a procedure", {proc}, XcheckOperator, 0, {B(true)}},
      {"xcheck of an integer", {I(1)}, XcheckOperator, 0, {B(false)}},
      {"rcheck of a read-only array", {WithAccess(ArrayOf({}), kTagRead)}, RcheckOperator, 0, {B(true)}},
      {"wcheck of a read-only array", {WithAccess(ArrayOf({}), kTagRead)}, WcheckOperator, 0, {B(false)}},
      {"wcheck of a packed array", {PackedOf({})}, WcheckOperator, 0, {B(false)}},
      {"rcheck of a gstate", {MakeGStateObj(0, false, 0)}, RcheckOperator, 0, {B(true)}},
      {"wcheck of a dictionary", {DictOf({})}, WcheckOperator, 0, {B(true)}},
      {"rcheck of a name", {Name("n")}, RcheckOperator, Err(PSError::typecheck), {}},
      {"wcheck of an integer", {I(1)}, WcheckOperator, Err(PSError::typecheck), {}},
      {"gcheck of a local string", {Str("a")}, GcheckOperator, 0, {B(false)}},
      {"gcheck of a global string", {global}, GcheckOperator, 0, {B(true)}},
      {"gcheck of an integer", {I(1)}, GcheckOperator, 0, {B(true)}},
      {"executeonly", {proc}, ExecuteOnlyOperator, 0, {WithAccess(proc, kTagExecAccess)}},
      {"executeonly of a dictionary", {DictOf({})}, ExecuteOnlyOperator, Err(PSError::typecheck), {}},
      {"executeonly of a gstate", {MakeGStateObj(0, false, 0)}, ExecuteOnlyOperator, Err(PSError::typecheck), {}},
      {"executeonly without access", {WithAccess(proc, 0)}, ExecuteOnlyOperator, Err(PSError::invalidaccess), {}},
      {"readonly", {Str("a")}, ReadOnlyOperator, 0, {WithAccess(Str("a"), kTagRead)}},
      {"readonly of an execute-only string", {WithAccess(Str("a"), kTagExecAccess)}, ReadOnlyOperator,
       Err(PSError::invalidaccess), {}},
      {"readonly of an integer", {I(1)}, ReadOnlyOperator, Err(PSError::typecheck), {}},
      {"noaccess of an execute-only array", {WithAccess(proc, kTagExecAccess)}, NoAccessOperator, 0,
       {WithAccess(proc, 0)}},
      {"noaccess of a name", {Name("n")}, NoAccessOperator, Err(PSError::typecheck), {}},
  });
}

TEST_F(PolyOpsTest, AccessReducersChangeWhatTheChecksSee) {
  PSObject a = ArrayOf({I(1)});
  PushOperand(a);
  ASSERT_EQ(CallOperator(ReadOnlyOperator), 0);
  PSObject ro = PopOperand();
  // The reduced object still refers to the same elements; only its tag has changed.
  EXPECT_EQ(ro.value, a.value);
  EXPECT_TRUE(HasReadAccess(ro));
  EXPECT_FALSE(HasWriteAccess(ro));

  PSObject d = DictOf({{"k", I(1)}});
  PushOperand(d);
  ASSERT_EQ(CallOperator(ReadOnlyOperator), 0);
  // Works on the dictionary that readonly left on the stack.
  ASSERT_EQ(CallOperator(WcheckOperator), 0);
  EXPECT_FALSE(PopBoolean());
  // Pushes the object as it was before readonly. It sees the reduced access too, because a
  // dictionary's access is kept in its record.
  PushOperand(d);
  ASSERT_EQ(CallOperator(RcheckOperator), 0);
  EXPECT_TRUE(PopBoolean());
  PSObject k = Name("j"), v = I(2);
  // The old reference cannot write either, so the checked put is refused.
  EXPECT_EQ(Raised([&] { DictPutChecked(d, &k, &v); }), Err(PSError::invalidaccess));

  PSObject other = DictOf({});
  PushOperand(other);
  ASSERT_EQ(CallOperator(NoAccessOperator), 0);
  // After noaccess even reading is gone, but rcheck itself still answers and does not raise an
  // error.
  ASSERT_EQ(CallOperator(RcheckOperator), 0);
  EXPECT_FALSE(PopBoolean());
}

TEST_F(PolyOpsTest, TypeNames) {
  // An empty reference will do here and in the rows below, since the type is found from the tag
  // without following the value.
  PSObject file = MakeFileObj(0, 0, false, 0);
  struct Row {
    const char* name;
    PSObject object;
    const char* type;
  } rows[] = {
      {"null", MakeNull(), "nulltype"},
      {"integer", I(1), "integertype"},
      {"real", R(1.0f), "realtype"},
      {"name", Name("n"), "nametype"},
      {"boolean", B(true), "booleantype"},
      {"string", Str("s"), "stringtype"},
      {"file", file, "filetype"},
      {"operator", SystemOperator("add"), "operatortype"},
      {"dictionary", DictOf({}), "dicttype"},
      {"array", ArrayOf({}), "arraytype"},
      {"font identifier", MakeFontId(0), "fonttype"},
      {"packed array", PackedOf({I(1)}), "packedarraytype"},
      {"mark", MakeMark(), "marktype"},
      {"save", MakeSaveObj(0, false, 0), "savetype"},
      {"gstate", MakeGStateObj(0, false, 0), "gstatetype"},
      {"condition", MakeExtendedObj(ExtSubtype::Condition, 0, 0, false, 0), "conditiontype"},
      {"lock", MakeExtendedObj(ExtSubtype::Lock, 0, 0, false, 0), "locktype"},
  };
  // The loop pushes one object per row and takes its type name off again, so the rows do not
  // depend on each other.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    PushOperand(r.object);
    ASSERT_EQ(CallOperator(TypeOperator), 0);
    PSObject t = PopOperand();
    ASSERT_EQ(ObjType(t), PSObjectType::Name);
    // The names come out executable, whatever attribute the operand had.
    EXPECT_TRUE(IsExecutable(t));
    EXPECT_EQ(NameText(t), r.type);
  }
}

TEST_F(PolyOpsTest, CvlitAndCvxChangeTheTopInPlace) {
  PSObject proc = ArrayOf({I(1)}, true);
  // The rows change the attribute both ways. It also works on an integer, whose shown value stays
  // 3, and an empty stack is a stackunderflow since there is no slot to change.
  RunCases({
      {"cvlit of a procedure", {proc}, CvlitOperator, 0, {ArrayOf({I(1)})}},
      {"cvx of a name", {Name("n")}, CvxOperator, 0, {Name("n", true)}},
      {"cvx of a string", {Str("s")}, CvxOperator, 0, {Executable(Str("s"))}},
      {"cvlit of an integer", {I(3)}, CvlitOperator, 0, {I(3)}},
      {"cvx of nothing", {}, CvxOperator, Err(PSError::stackunderflow), {}},
  });
  PushOperand(proc);
  ASSERT_EQ(CallOperator(CvlitOperator), 0);
  PSObject lit = PopOperand();
  // The literal array still has the procedure's elements; no copy was made.
  EXPECT_EQ(lit.value, proc.value);
  // Apart from the execute bit the tags must agree. The scratch bit is masked on both sides
  // because it may differ without changing what the object is.
  EXPECT_EQ(lit.tag & ~kTagScratch, proc.tag & ~(kTagExec | kTagScratch));
}

TEST_F(PolyOpsTest, NumberConversions) {
  // The limits stand in pairs. As a real, -2147483648 still fits an integer and 2147483648 does
  // not; a name may have 127 characters but not 128; and a string of 65536 is a limitcheck, while
  // a negative length is a rangecheck.
  RunCases({
      {"cvi of an integer", {I(5)}, CviOperator, 0, {I(5)}},
      {"cvi truncates", {R(3.7f)}, CviOperator, 0, {I(3)}},
      {"cvi truncates toward zero", {R(-3.7f)}, CviOperator, 0, {I(-3)}},
      {"cvi of the bottom", {R(-2147483648.0f)}, CviOperator, 0, {I(-2147483648)}},
      {"cvi too large", {R(2147483648.0f)}, CviOperator, Err(PSError::rangecheck), {}},
      {"cvi of a name", {Name("n")}, CviOperator, Err(PSError::typecheck), {}},
      {"cvr of an integer", {I(5)}, CvrOperator, 0, {R(5.0f)}},
      {"cvr of a real", {R(2.5f)}, CvrOperator, 0, {R(2.5f)}},
      {"cvr of a boolean", {B(true)}, CvrOperator, Err(PSError::typecheck), {}},
      {"cvn", {Str("abc")}, CvnOperator, 0, {Name("abc")}},
      {"cvn keeps the executable attribute", {Executable(Str("abc"))}, CvnOperator, 0, {Name("abc", true)}},
      {"cvn of 127 characters", {Str(std::string(127, 'n').c_str())}, CvnOperator, 0,
       {Name(std::string(127, 'n').c_str())}},
      {"cvn of 128 characters", {Str(std::string(128, 'n').c_str())}, CvnOperator, Err(PSError::limitcheck), {}},
      {"cvn of a name", {Name("n")}, CvnOperator, Err(PSError::typecheck), {}},
      {"cvn of an unreadable string", {WithAccess(Str("n"), 0)}, CvnOperator, Err(PSError::invalidaccess), {}},
      {"empty string", {I(0)}, StringOperator, 0, {Str("")}},
      {"string of 65536", {I(65536)}, StringOperator, Err(PSError::limitcheck), {}},
      {"string of -1", {I(-1)}, StringOperator, Err(PSError::rangecheck), {}},
  });
}

// A scanner stand-in that hands out one prepared token and records the string it was given.
struct FakeScan {
  // What the fake answers: whether there was a token, and which one.
  bool found;
  PSObject token;
  // What the operator handed in, recorded for the checks in the test.
  uint32_t tag;
  Ref value;
  int32_t mode;
} g_fakeScan;

// Gives back the whole string as the rest, which does not matter to cvi and cvr because they use
// the token alone.
int32_t FakeScanFromString(uint32_t tag, Ref value, PSObject* rest, PSObject* token, int32_t mode) {
  g_fakeScan.tag = tag;
  g_fakeScan.value = value;
  g_fakeScan.mode = mode;
  *rest = PSObject{tag, value};
  *token = g_fakeScan.token;
  return g_fakeScan.found ? 1 : 0;
}

TEST_F(PolyOpsTest, CviAndCvrOfStringsConvertTheFirstToken) {
  // The first procedure can stay null, since the conversion looks only for the one that scans a
  // string.
  const ScannerProcs fake = {nullptr, FakeScanFromString};
  // The fake is a local of this test, so the earlier scanner has to be put back before the test
  // returns.
  const ScannerProcs* previous = GetScannerProcs();
  SetScannerProcs(&fake);
  struct Row {
    const char* name;
    bool found;
    PSObject token;
    OperatorHandler op;
    int32_t error;
    PSObject result;
  } rows[] = {
      {"integer token", true, I(42), CviOperator, 0, I(42)},
      {"real token truncated", true, R(-3.7f), CviOperator, 0, I(-3)},
      {"real token too large", true, R(3e9f), CviOperator, Err(PSError::rangecheck), {}},
      {"name token", true, Name("abc", true), CviOperator, Err(PSError::typecheck), {}},
      {"no token", false, MakeNull(), CviOperator, Err(PSError::syntaxerror), {}},
      {"integer token to real", true, I(42), CvrOperator, 0, R(42.0f)},
      {"real token", true, R(2.5f), CvrOperator, 0, R(2.5f)},
      {"string token", true, Str("x"), CvrOperator, Err(PSError::typecheck), {}},
      {"no token for cvr", false, MakeNull(), CvrOperator, Err(PSError::syntaxerror), {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The mode starts at -1 and the string reference at 0, so the checks below see what this call
    // passed and not a leftover from the row before.
    g_fakeScan = {r.found, r.token, 0, 0, -1};
    // The text does not decide the result, because the fake answers the row's token whatever the
    // string holds.
    PSObject s = Str(" 42 ");
    PushOperand(s);
    EXPECT_EQ(CallOperator(r.op), r.error);
    EXPECT_EQ(g_fakeScan.value, s.value);
    EXPECT_EQ(g_fakeScan.mode, 0);
    // One operand remains either way: the result, or the string given back after an error.
    ASSERT_EQ(OperandDepth(), 1u);
    EXPECT_EQ(Show(PopOperand()), Show(r.error ? s : r.result));
  }
  g_fakeScan.found = true;
  g_fakeScan.token = I(1);
  // The fake would now find a good number, so the invalidaccess can only come from the read check
  // made before the scan.
  PushOperand(WithAccess(Str("1"), kTagExecAccess));
  EXPECT_EQ(CallOperator(CviOperator), Err(PSError::invalidaccess));
  SetScannerProcs(previous);
}

TEST_F(PolyOpsTest, StringOperatorZeroFills) {
  PushInts({4});
  ASSERT_EQ(CallOperator(StringOperator), 0);
  PSObject s = PopOperand();
  ASSERT_EQ(ObjLength(s), 4u);
  // The fresh bytes must all be zero, not leftovers from earlier use of the memory.
  EXPECT_EQ(StringText(s), std::string(4, '\0'));
  // The string comes from local VM, which is in effect when nothing has been selected.
  EXPECT_FALSE(IsGlobalObj(s));
}

// A destination for cvs and cvrs. Its zeros do not show in the results, which are cut to the text.
PSObject Buffer(uint32_t n) {
  PSObject s;
  NewString(n, &s);
  return s;
}

TEST_F(PolyOpsTest, CvsText) {
  // The object has a name, but its index is far beyond the registered handlers, so its text is
  // unregistered and not ghost.
  PSObject unnamed = MakeOperatorObj(Name("ghost").value, 0xFFFF);
  // Reals get six significant digits: 100000 stays plain and gains .0, while 1234567 turns into
  // 1.23457e+06. The smallest integer is written as a subtraction because its digits alone do not
  // fit an int. Its text takes 11 characters, which is why its buffer has 12. The last rows check
  // the destination: too short, read-only or no string at all.
  RunCases({
      {"integer", {I(-42), Buffer(8)}, CvsOperator, 0, {Str("-42")}},
      {"zero", {I(0), Buffer(8)}, CvsOperator, 0, {Str("0")}},
      {"largest integer", {I(2147483647), Buffer(12)}, CvsOperator, 0, {Str("2147483647")}},
      {"smallest integer", {I(-2147483647 - 1), Buffer(12)}, CvsOperator, 0, {Str("-2147483648")}},
      {"whole real", {R(1.0f), Buffer(8)}, CvsOperator, 0, {Str("1.0")}},
      {"fraction", {R(0.5f), Buffer(8)}, CvsOperator, 0, {Str("0.5")}},
      {"six digits", {R(3.14159f), Buffer(20)}, CvsOperator, 0, {Str("3.14159")}},
      {"large whole real", {R(100000.0f), Buffer(20)}, CvsOperator, 0, {Str("100000.0")}},
      {"exponent form", {R(1e10f), Buffer(20)}, CvsOperator, 0, {Str("1e+10")}},
      {"rounded exponent form", {R(1234567.0f), Buffer(20)}, CvsOperator, 0, {Str("1.23457e+06")}},
      {"small exponent", {R(1e-5f), Buffer(20)}, CvsOperator, 0, {Str("1e-05")}},
      {"boolean", {B(false), Buffer(8)}, CvsOperator, 0, {Str("false")}},
      {"name", {Name("abc"), Buffer(8)}, CvsOperator, 0, {Str("abc")}},
      {"string", {Str("hi"), Buffer(8)}, CvsOperator, 0, {Str("hi")}},
      {"operator", {SystemOperator("add"), Buffer(8)}, CvsOperator, 0, {Str("add")}},
      {"operator beyond the handlers", {unnamed, Buffer(20)}, CvsOperator, 0, {Str("unregistered")}},
      {"array", {ArrayOf({}), Buffer(20)}, CvsOperator, 0, {Str("--nostringval--")}},
      {"null", {MakeNull(), Buffer(20)}, CvsOperator, 0, {Str("--nostringval--")}},
      {"six digits into two bytes", {I(123456), Buffer(2)}, CvsOperator, Err(PSError::rangecheck), {}},
      {"string into a shorter one", {Str("abc"), Buffer(2)}, CvsOperator, Err(PSError::rangecheck), {}},
      {"read-only destination", {I(1), WithAccess(Buffer(4), kTagRead)}, CvsOperator,
       Err(PSError::invalidaccess), {}},
      {"destination not a string", {I(1), ArrayOf({I(0)})}, CvsOperator, Err(PSError::typecheck), {}},
  });
}

TEST_F(PolyOpsTest, CvrsText) {
  // Every radix but 10 shows the 32 bits without a sign: -1 is FFFFFFFF in hex and needs 32 digits
  // in binary, one more than the buffer of 31 holds. A real is truncated first, so -2.7 becomes -2
  // and then FFFFFFFE. The value 2^31 is still accepted as 80000000, and 3e9 is not. A bad radix
  // is an error, but an operand that is no number gives --nostringval--.
  RunCases({
      {"minus one in hex", {I(-1), I(16), Buffer(10)}, CvrsOperator, 0, {Str("FFFFFFFF")}},
      {"255 in hex", {I(255), I(16), Buffer(10)}, CvrsOperator, 0, {Str("FF")}},
      {"binary", {I(10), I(2), Buffer(10)}, CvrsOperator, 0, {Str("1010")}},
      {"radix 36", {I(35), I(36), Buffer(10)}, CvrsOperator, 0, {Str("Z")}},
      {"zero", {I(0), I(8), Buffer(10)}, CvrsOperator, 0, {Str("0")}},
      {"radix 10 as cvs", {I(-123), I(10), Buffer(10)}, CvrsOperator, 0, {Str("-123")}},
      {"real in radix 10", {R(2.0f), I(10), Buffer(10)}, CvrsOperator, 0, {Str("2.0")}},
      {"real truncated", {R(-2.7f), I(16), Buffer(10)}, CvrsOperator, 0, {Str("FFFFFFFE")}},
      {"real 2^31", {R(2147483648.0f), I(16), Buffer(10)}, CvrsOperator, 0, {Str("80000000")}},
      {"real too large", {R(3e9f), I(16), Buffer(10)}, CvrsOperator, Err(PSError::rangecheck), {}},
      {"radix 1", {I(5), I(1), Buffer(10)}, CvrsOperator, Err(PSError::rangecheck), {}},
      {"radix 37", {I(5), I(37), Buffer(10)}, CvrsOperator, Err(PSError::rangecheck), {}},
      {"negative radix", {I(5), I(-16), Buffer(10)}, CvrsOperator, Err(PSError::rangecheck), {}},
      {"name", {Name("n"), I(16), Buffer(20)}, CvrsOperator, 0, {Str("--nostringval--")}},
      {"string in radix 10", {Str("x"), I(10), Buffer(20)}, CvrsOperator, 0, {Str("--nostringval--")}},
      {"too short", {I(-1), I(2), Buffer(31)}, CvrsOperator, Err(PSError::rangecheck), {}},
  });
}

TEST_F(PolyOpsTest, SearchAndAnchorsearch) {
  // A match leaves post, match, pre and true from the bottom up; anchorsearch leaves out pre.
  // Without a match the string comes back with false. Searching (aaab) for (aab) has to start
  // again at index 1 after failing at the third byte. The row with zero bytes would fail if a C
  // string function did the search. Empty in empty is no match for search but is one for
  // anchorsearch.
  RunCases({
      {"match in the middle", {Str("abcabc"), Str("ca")}, SearchOperator, 0,
       {Str("bc"), Str("ca"), Str("ab"), B(true)}},
      {"match at the start", {Str("abc"), Str("ab")}, SearchOperator, 0, {Str("c"), Str("ab"), Str(""), B(true)}},
      {"match at the end", {Str("abc"), Str("bc")}, SearchOperator, 0, {Str(""), Str("bc"), Str("a"), B(true)}},
      {"whole string", {Str("abc"), Str("abc")}, SearchOperator, 0, {Str(""), Str("abc"), Str(""), B(true)}},
      {"no match", {Str("abc"), Str("x")}, SearchOperator, 0, {Str("abc"), B(false)}},
      {"seek longer", {Str("ab"), Str("abc")}, SearchOperator, 0, {Str("ab"), B(false)}},
      {"empty in empty", {Str(""), Str("")}, SearchOperator, 0, {Str(""), B(false)}},
      {"empty seek", {Str("abc"), Str("")}, SearchOperator, 0, {Str("abc"), Str(""), Str(""), B(true)}},
      {"first of two matches", {Str("xabab"), Str("ab")}, SearchOperator, 0, {Str("ab"), Str("ab"), Str("x"), B(true)}},
      {"after a partial match", {Str("aaab"), Str("aab")}, SearchOperator, 0, {Str(""), Str("aab"), Str("a"), B(true)}},
      {"zero bytes", {StrBytes(std::string("a\0b\0c", 5)), StrBytes(std::string("\0c", 2))}, SearchOperator, 0,
       {Str(""), StrBytes(std::string("\0c", 2)), StrBytes(std::string("a\0b", 3)), B(true)}},
      {"match at the last place", {StrBytes(std::string(3000, 'x') + "yz"), Str("yz")}, SearchOperator, 0,
       {Str(""), Str("yz"), StrBytes(std::string(3000, 'x')), B(true)}},
      {"unreadable seek", {Str("abc"), WithAccess(Str("a"), 0)}, SearchOperator, Err(PSError::invalidaccess), {}},
      {"unreadable string", {WithAccess(Str("abc"), 0), Str("a")}, SearchOperator, Err(PSError::invalidaccess), {}},
      {"seek not a string", {Str("abc"), Name("a")}, SearchOperator, Err(PSError::typecheck), {}},
      {"anchored match", {Str("abcdef"), Str("abc")}, AnchorSearchOperator, 0, {Str("def"), Str("abc"), B(true)}},
      {"not at the start", {Str("abc"), Str("bc")}, AnchorSearchOperator, 0, {Str("abc"), B(false)}},
      {"anchored seek longer", {Str("ab"), Str("abc")}, AnchorSearchOperator, 0, {Str("ab"), B(false)}},
      {"anchored empty", {Str(""), Str("")}, AnchorSearchOperator, 0, {Str(""), Str(""), B(true)}},
      {"anchored string not a string", {I(1), Str("a")}, AnchorSearchOperator, Err(PSError::typecheck), {}},
  });
}

TEST_F(PolyOpsTest, HandlersAreRegisteredUnderTheirNames) {
  // A sample of both operator tables, with the two names that share one handler.
  struct Row {
    const char* name;
    OperatorHandler handler;
  } rows[] = {
      {"length", LengthOperator}, {"copy", CopyOperator}, {"cvrs", CvrsOperator},
      {"anchorsearch", AnchorSearchOperator}, {"gcheck", GcheckOperator}, {"scheck", GcheckOperator},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    PSObject op = SystemOperator(r.name);
    ASSERT_EQ(ObjType(op), PSObjectType::Operator);
    // Goes from the name to the operator object and by its index to the handler, the same way the
    // interpreter finds it.
    EXPECT_EQ(OperatorHandlerAt(LengthOrIndex(op.tag)), r.handler);
  }
  PSObject stored;
  // The step operator is looked up in the internal dictionary, where control operators are
  // entered.
  ASSERT_TRUE(DictFindNoCheck(g_globalRoot->internalDict, Name("@stringforall"), &stored));
  EXPECT_EQ(OperatorHandlerAt(LengthOrIndex(stored.tag)), StringForallStep);
}

class PolyOpsTextTest : public CoreTest {
 protected:
  void SetUp() override {
    // The base class must set up the context first, because the handlers are installed into it.
    CoreTest::SetUp();
    // With these handlers an error leaves the operands, the failing operator and the error name on
    // the stack and stops, so that stopped can answer true.
    InstallStoppingErrorHandlers();
  }
};

TEST_F(PolyOpsTextTest, PostScriptUse) {
  // Each row is a program and the text of the operand stack it leaves, bottom first.
  struct Row {
    const char* text;
    const char* stack;
  } rows[] = {
      {"(abc) { } forall", "97 98 99"},
      {"0 (abc) { add } forall", "294"},
      {"(abcdef) { dup 99 eq { exit } if } forall 0", "97 98 99 0"},
      {"1 { (xy) { exit } forall } repeat", "120"},
      {"1 2 3 3 array astore { 10 mul } forall", "10 20 30"},
      {"/d 2 dict def d /k 5 put d /k get d length", "5 1"},
      {"(abc) dup 1 (X) putinterval", "(aXc)"},
      {"(abcdef) 2 3 getinterval length", "3"},
      {"(abcabc) (ca) search", "(bc) (ca) (ab) true"},
      {"(abc) (ab) anchorsearch", "(c) (ab) true"},
      {"123 10 string cvs", "(123)"},
      {"1.0 8 string cvs", "(1.0)"},
      {"-1 16 8 string cvrs", "(FFFFFFFF)"},
      {"(abc) cvn 5 type", "/abc integertype"},
      {"1 2 2 copy", "1 2 1 2"},
      {"3 array readonly dup wcheck exch rcheck", "false true"},
      {"{ (abc) 3 get } stopped", "(abc) 3 --get-- /rangecheck true"},
      {"{ (abc) 1 256 put } stopped", "(abc) 1 256 --put-- /rangecheck true"},
      {"{ 65536 string } stopped", "65536 --string-- /limitcheck true"},
      {"{ -1 string } stopped", "-1 --string-- /rangecheck true"},
      {"{ 1 dict executeonly } stopped 3", "-dict- --executeonly-- /typecheck true 3"},
      {"{ 123456 2 string cvs } stopped pop pop pop length", "123456 2"},
      {"{ 5 1 8 string cvrs } stopped pop pop pop length", "5 1 8"},
  };
  // Some rows need a second look. In 0 (abc) { add } forall the bytes 97, 98 and 99 add up to 294.
  // The exit inside 1 { (xy) { exit } forall } repeat leaves only the inner loop, after its first
  // byte 120. The rows ending in pop pop pop length drop true, the error name and the operator,
  // and then measure the destination string, which shows that the failed operator gave it back
  // whole.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    uint32_t exec = StackDepth(g_execStack);
    EXPECT_EQ(RunText(r.text), 0);
    // The loop frames must be gone after a normal end, after exit and after an error caught by
    // stopped.
    EXPECT_EQ(StackDepth(g_execStack), exec);
    EXPECT_EQ(TakeOperandText(), r.stack);
  }
}

}  // namespace QUOR_UNITY_ID
}  // namespace
