// Tests of the typed pops and pushes.
#include "interp/operands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/names.h"
#include "interp/stacks.h"
#include "interp/vm/vm.h"
#include "tests/corecontext.h"

namespace {
namespace QUOR_UNITY_ID {

using AccessTest = CoreTest;

// Raised answers 0 for no error, so error codes are shifted by one to keep the first PSError
// distinct from success.
constexpr int32_t Err(PSError e) { return static_cast<int32_t>(e) + 1; }

TEST_F(AccessTest, PopUInt16AndCheckIndex16) {
  PushOperand(MakeInteger(65536));
  EXPECT_EQ(Raised([] { PopUInt16(); }), Err(PSError::rangecheck));
  PushOperand(MakeInteger(-1));
  EXPECT_EQ(Raised([] { PopUInt16(); }), Err(PSError::rangecheck));
  PushOperand(MakeInteger(65535));
  EXPECT_EQ(PopUInt16(), 65535);
  EXPECT_EQ(CheckIndex16(MakeInteger(7)), 7);
  EXPECT_EQ(Raised([] { CheckIndex16(MakeReal(7.0f)); }), Err(PSError::typecheck));
  EXPECT_EQ(Raised([] { CheckIndex16(MakeInteger(70000)); }), Err(PSError::rangecheck));
}

TEST_F(AccessTest, TypedPops) {
  PSObject out;
  // A packed array has its own kind, so a request for Array refuses it, although PopArray would
  // accept both.
  PushOperand(MakePackedArrayObj(0, 0, true, 0, true));
  EXPECT_EQ(TopOperandKind(), ObjectKind::PackedArray);
  EXPECT_EQ(Raised([&] { PopOperandOfKind(ObjectKind::Array, &out); }), Err(PSError::typecheck));
  // A mark's kind is Other, which cannot be asked for by name; the same object then passes as Any.
  PushOperand(MakeMark());
  EXPECT_EQ(Raised([&] { PopOperandOfKind(ObjectKind::Other, &out); }), Err(PSError::typecheck));
  PushOperand(MakeMark());
  PopOperandOfKind(ObjectKind::Any, &out);
  EXPECT_TRUE(IsMark(out));

  PushOperand(MakeInteger(3));
  PushOperand(MakeReal(4.5f));
  FloatPoint p;
  PopPoint(&p);
  EXPECT_EQ(p.x, 3.0f);
  EXPECT_EQ(p.y, 4.5f);
  PushPoint(p);
  uint32_t word;
  // PushPoint leaves y on top, so the real 4.5 comes off first and answers 0, and x follows as
  // 3.0.
  EXPECT_EQ(PopNumberKind(&word), 0);
  EXPECT_EQ(PopNumber(), 3.0f);

  PushOperand(WithAccess(Str("s"), 0));
  EXPECT_EQ(Raised([&] { PopReadableString(&out); }), Err(PSError::invalidaccess));
  PushOperand(IntArray({1}));
  EXPECT_EQ(Raised([&] { PopProcedure(&out); }), Err(PSError::typecheck));
  // Read access alone is enough to pop a procedure; execute access is not required when reading is
  // allowed.
  PushOperand(WithAccess(Executable(IntArray({1})), kTagRead));
  PopProcedure(&out);
  // An empty stack here shows that the pops that raised errors also removed their operands.
  EXPECT_EQ(OperandDepth(), 0u);

  PushUInt16(0x12345);
  EXPECT_EQ(PopInteger(), 0x2345);
  PushExecInteger(7);
  PushExecReal(1.5f);
  EXPECT_EQ(PopExecNumber(), 1.5f);
  EXPECT_EQ(PopExecInteger(), 7);
}

}  // namespace QUOR_UNITY_ID
}  // namespace
