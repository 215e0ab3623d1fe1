// Math, relational, bitwise and random-number operators.
#pragma once
#include <cstdint>

#include "interp/initreason.h"

// Operands and results of these handlers travel on the operand stack, so the signatures carry
// neither. A failing handler raises a PostScript error instead of returning a status; the tests
// run handlers through CallOperator, which turns that error into a code.
void AddOperator();
void SubOperator();
void MulOperator();
void DivOperator();
void IdivOperator();
void ModOperator();
void AbsOperator();
void NegOperator();
void CeilingOperator();
void FloorOperator();
void RoundOperator();
void TruncateOperator();
void SqrtOperator();
void AtanOperator();
void CosOperator();
void SinOperator();
void ExpOperator();
void LnOperator();
void LogOperator();
void RandOperator();
void SrandOperator();
void RrandOperator();
void AndOperator();
void OrOperator();
void XorOperator();
void NotOperator();
void BitshiftOperator();
void EqOperator();
void NeOperator();
void GtOperator();
void GeOperator();
void LtOperator();
void LeOperator();

// Reason 1 installs the handlers in their operator sets.
void InitMathOperators(InitReason reason);
