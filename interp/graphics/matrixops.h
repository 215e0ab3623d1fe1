// Matrix operands and the matrix operators, with the device-pixel snapping idioms that transform skips while the PDF output is current.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/base/objects.h"
#include "interp/initreason.h"

// An integer converted, a real copied; typecheck otherwise.
void NumberToReal(const PSObject& o, float* out);
// An array or packed array (typecheck) of 6 (rangecheck) numbers (typecheck).
void ArrayToMatrix(const PSObject& a, Matrix* out);
// Six reals into an array (a packed array is typecheck) of length 6
// (rangecheck), with the store's access and VM checks.
void MatrixToArray(const Matrix* m, const PSObject& a);
void PopMatrix(Matrix* out);
void StoreMatrixAndPush(const PSObject& a, const Matrix& m);
// The device box enclosing the transformed box, widened by 1 on every side;
// rangecheck for an inverted box.
void TransformBBox(const Matrix* m, const float box[4], float out[4]);
// 0 when the running procedure starts with a snapping idiom (then skipped),
// else 1.
int32_t SkipSnapIdiom();

void MatrixOperator();
void IdentMatrixOperator();
void ConcatMatrixOperator();
void InvertMatrixOperator();
void TranslateOperator();
void ScaleOperator();
void RotateOperator();
void TransformOperator();
void DTransformOperator();
void ITransformOperator();
void IDTransformOperator();

// Reason 1: the operator indexes the idioms name.
void InitMatrixOps(InitReason reason);
