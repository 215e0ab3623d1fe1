// Font definition: definefont, undefinefont, the internal operators of the Font and CIDFont categories and the font checks.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"

void DefineFontUserOperator();  // definefont, through the Font category
void UndefineFontUserOperator();  // undefinefont, through the Font category
// The internal operators the categories end in.
void DefineFontOperator();
void MakeCIDFontOperator();
void UndefineFontOperator();

void CheckFontTechnology(const PSObject& dict, int32_t fontType);
// Answers the nesting depth.
int32_t CheckCompositeFont(const PSObject& dict);
void SetUpType32Font(const PSObject& dict);
