// Running PostScript procedures at sample points, and number arrays read into C arrays.
#include "pdfout/device/sampling.h"

#include <cmath>

#include "interp/access.h"
#include "interp/exec.h"
#include "interp/stacks.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/device/writerutil.h"

namespace {

// Feeds sample inputs through a PostScript procedure, and unpacks PostScript number arrays, into
// memory the caller owns and has sized. Each sample pushes one operand, runs the procedure and
// pops its results from the top of the stack, so a result row is filled from its last slot back to
// its first. Failures surface as PostScript errors, and rows stored before the failing sample stay
// in the buffer.
void RunSample(const PSObject& procedure) {
  if (ExecuteObject(procedure) != 0) PDFRaiseUndefined();
}

bool IsArrayObject(const PSObject& o) {
  return ObjType(o) == PSObjectType::Array || ObjType(o) == PSObjectType::PackedArray;
}

}  // namespace

void SampleProcedure(int32_t first, int32_t last, int32_t outputs, const PSObject& procedure, uint8_t* buffer) {
  for (int32_t input = first; input <= last; ++input) {
    PushOperand(MakeInteger(input));
    RunSample(procedure);
    for (int32_t k = outputs - 1; k >= 0; --k) {
      PSObject r = PopOperand();
      int32_t v;
      if (ObjType(r) == PSObjectType::Real) {
        v = PDFFloatToInt(static_cast<double>(ObjReal(r)) * 255.0);
      } else if (ObjType(r) == PSObjectType::Integer) {
        // The product is formed unsigned so that a large integer wraps instead of overflowing a
        // signed type; the mask below then keeps the low byte, so 2 gives 510 and stores 254.
        v = static_cast<int32_t>(static_cast<uint32_t>(ObjInt(r)) * 255u);
      } else {
        PDFRaiseTypeCheck();
      }
      buffer[k] = static_cast<uint8_t>(v & 0xFF);
    }
    buffer += outputs;
    // When last is INT32_MAX the loop condition can't turn false, and the increment would
    // overflow.
    if (input == INT32_MAX) break;
  }
}

void SampleProcedureRange(float x0, float x1, int32_t count, int32_t outputs, const PSObject& procedure, float* out) {
  // Five samples over 0 to 1 step by 0.25. A single sample would divide by zero, so it gets step 0
  // and is taken at x0.
  float step = count < 2 ? 0.0f : (x1 - x0) / static_cast<float>(count - 1);
  float x = x0;
  for (int32_t i = 0; i < count; ++i) {
    PushOperand(MakeReal(x));
    RunSample(procedure);
    for (int32_t k = outputs - 1; k >= 0; --k) {
      PSObject r = PopOperand();
      if (ObjType(r) == PSObjectType::Integer) {
        out[k] = static_cast<float>(ObjInt(r));
      } else if (ObjType(r) == PSObjectType::Real) {
        out[k] = ObjReal(r);
      } else {
        PDFRaiseTypeCheck();
      }
    }
    out += outputs;
    x += step;
  }
}

void PDFNumberArrayToFloats(const PSObject& array, float* out) {
  if (!IsArrayObject(array)) PDFRaiseTypeCheck();
  uint32_t n = ObjLength(array);
  for (uint32_t i = 0; i < n; ++i) {
    PSObject e;
    ArrayGet(array, i, &e);
    ObjectFloatValue(e, &out[i]);
  }
}

void PDFNumberArrayToInts(const PSObject& array, int32_t* out) {
  if (!IsArrayObject(array)) PDFRaiseTypeCheck();
  uint32_t n = ObjLength(array);
  for (uint32_t i = 0; i < n; ++i) {
    PSObject e;
    ArrayGet(array, i, &e);
    // The sum is truncated toward zero: 2.5 becomes 3.0 and gives 3, while -3.7 becomes -3.2 and
    // gives -3.
    out[i] = ObjType(e) == PSObjectType::Real ? PDFFloatToInt(static_cast<double>(ObjReal(e)) + 0.5) : ObjInt(e);
  }
}
