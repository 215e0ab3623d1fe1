// pdfmark's value model and named objects: PostScript operands copied into values, the {name} table, and their writing at file end.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "interp/base/objects.h"

// Value types as pdfmark keeps them.
enum : int32_t {
  kMarkNull = 0,
  kMarkBoolean = 1,
  kMarkInteger = 2,
  kMarkReference = 3,  // number: the named object's number
  kMarkReal = 4,
  kMarkName = 5,
  kMarkString = 6,
  kMarkArray = 7,
  kMarkDict = 8,
  kMarkStream = 9,
  kMarkRefOnly = 12,
};

struct PdfmarkEntry;

struct PdfmarkValue {
  int32_t type = kMarkNull;
  int32_t number = 0;  // Boolean, integer, reference
  float real = 0;
  std::string text;    // name or string bytes
  std::vector<PdfmarkValue> items;
  std::vector<PdfmarkEntry> entries;  // a dictionary's keys in arrival order
};

// A dictionary entry: its key and value.
struct PdfmarkEntry {
  std::string first;
  PdfmarkValue second;
};

// Named-object flags.
constexpr uint32_t kNamedDefined = 0x1;
constexpr uint32_t kNamedWritten = 0x2;
constexpr uint32_t kNamedSpecial = 0x4;

struct NamedObject {
  int32_t number = 0;  // -1: written inside another object only
  uint32_t flags = 0;
  int32_t type = kMarkRefOnly;  // kMarkArray, kMarkDict, kMarkStream or kMarkRefOnly
  PdfmarkValue value;           // the array or dictionary; a stream's dictionary
  std::string data;             // a stream's bytes
  bool closed = false;
};

// The object number pdfmark reserved for a named object ("Catalog",
// "DocInfo", "Page%d", or a name object); 0: none.
int32_t NamedObjectNumber(const char* text);
int32_t NamedObjectNumberOf(const PSObject& name);
// Writes the entries of the named object's dictionary when it is defined.
void WriteNamedDictEntries(const char* text);
void WriteNamedDictEntriesOf(const PSObject& name);
// The named objects still pending at file end.
void WritePendingNamedObjects();

// Stores or replaces a dictionary entry.
void SetMarkEntry(PdfmarkValue* dict, const std::string& key, PdfmarkValue value);
const PdfmarkValue* FindMarkEntry(const PdfmarkValue& dict, const char* key);

// The name of a {name} operand ({ThisPage}, {PrevPage}, {NextPage} become
// "Page<n>" of the current page); false when the object has another form.
// With refuseSpecial, {Catalog}, {DocInfo} and {Page<n>} are refused.
bool ResolveObjectRef(const PSObject& object, bool refuseSpecial, std::string* name);
bool IsSpecialPageName(const std::string& text);
bool IsSpecialName(const std::string& text);
// The entry of a name; null when none. Special names are made on first use.
NamedObject* LookupNamedObject(const std::string& name);
// Enters or replaces the object (number 0 takes a new one).
NamedObject* DefineNamedObject(int32_t type, const std::string& name, int32_t number);
// The number of a named object; an unknown name is entered as reference only.
int32_t ReferenceNamedObject(const std::string& name);
// The object number of page n, kept as the named object "Page<n>" so that
// the page, when made later, gets the same number.
int32_t PageReference(int32_t page);
// The conversion of a PostScript operand (undefined for types pdfmark cannot keep).
PdfmarkValue ConvertPdfmarkValue(const PSObject& object);
// Writes a value inside the object being written, a blank after it.
void WritePdfmarkValue(const PdfmarkValue& value);
// "/key value" lines of a dictionary value.
void WritePdfmarkEntries(const PdfmarkValue& dict);
// Writes the object now: "%d 0 obj", the value, "endobj"; marks it written.
void WriteNamedObject(NamedObject* object);
// Frees every named object (the end of the job).
void ClearNamedObjects();
// Every name in the table with its entry (tests and the end-of-file walk).
std::vector<std::pair<std::string, NamedObject*>> NamedObjectsInOrder();
