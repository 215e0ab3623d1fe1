// The line parameter operators: width, cap, join, miter limit, dash and stroke adjustment.
#pragma once

void SetLineWidthOperator();
void CurrentLineWidthOperator();
void SetLineCapOperator();
void CurrentLineCapOperator();
void SetLineJoinOperator();
void CurrentLineJoinOperator();
void SetMiterLimitOperator();
void CurrentMiterLimitOperator();
void SetDashOperator();
void CurrentDashOperator();
void SetStrokeAdjustOperator();
void CurrentStrokeAdjustOperator();
