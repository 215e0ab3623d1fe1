// The writer's name table: the 390 names of package 6's root, by which the output finds its keys and parameters.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "pdfout/device/pdfnames.h"

constexpr uint32_t kPDFOutputPackage = 6;

// Package reason 1: takes the root of the loaded VM (a wrong type or length is fatal).
void BindPDFNameTable();
// Before the VM is loaded, and in tests: no table.
void UnbindPDFNameTable();
// The image generator and tests: stores package 6's root from kPDFNameTexts
// into a VM built in bootstrap mode.
void CreatePDFNameRoot();

// The literal name at an index; a null object without a table or out of range.
PSObject PDFName(int32_t index);
// Its text (NUL-terminated, from the list).
const char* PDFNameText(int32_t index);
// True when the object is the name at the index.
bool IsPDFName(const PSObject& object, int32_t index);
// The index of a name object, or of a name or string by its text; -1 when
// it is none of the table's.
int32_t PDFNameIndexOf(const PSObject& object);
