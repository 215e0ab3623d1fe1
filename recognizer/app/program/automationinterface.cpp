/*
 * Keeps the automation members in one constant table and answers from it: a lookup by name, a
 * member's place, the bus letter of a type and the introspection XML. The lookups hand out
 * addresses inside the table, so a member found by name can be turned back into its index. The XML
 * writer walks the rows in order, which means a new row appears in the description without further
 * code. The table never changes, so the functions can be called in any order.
 */
#include "recognizer/app/program/automationinterface.h"

#include <cstdio>
#include <cstring>

namespace {

using T = kwAutoType;
// The XML writer tests both flags as truth values, so kMethod and kReadWrite must stay non-zero
// and their partners zero.
constexpr uint8_t kProperty = 0, kMethod = 1;
constexpr uint8_t kReadOnly = 0, kReadWrite = 1;

// A row's index is not its dispatch number: the numbers skip 3, so performPref with number 4 sits
// at index 3, and the methods jump from 0x6002003A to 0x6002003C.
const kwAutomationMember kMembers[] = {
    {0, "Name", kProperty, kReadOnly, T::kText, T::kNone},
    {1, "Visible", kProperty, kReadWrite, T::kBool, T::kNone},
    {2, "FullName", kProperty, kReadOnly, T::kPath, T::kNone},
    {4, "performPref", kProperty, kReadWrite, T::kLong, T::kNone},
    {5, "orientOpts", kProperty, kReadWrite, T::kLong, T::kNone},
    {6, "languageID", kProperty, kReadWrite, T::kLong, T::kNone},
    {7, "suspectPrefs", kProperty, kReadWrite, T::kLong, T::kNone},
    {8, "bKeepACD", kProperty, kReadWrite, T::kBool, T::kNone},
    {9, "outputFormats", kProperty, kReadWrite, T::kText, T::kNone},
    {10, "bGraphicFbk", kProperty, kReadWrite, T::kBool, T::kNone},
    {11, "sOutBaseName", kProperty, kReadWrite, T::kPath, T::kNone},
    {12, "sOutPath", kProperty, kReadWrite, T::kPath, T::kNone},
    {13, "sInPath", kProperty, kReadWrite, T::kPath, T::kNone},
    {14, "suspectConfThreshold", kProperty, kReadWrite, T::kShort, T::kNone},
    {15, "imageOutRes", kProperty, kReadWrite, T::kShort, T::kNone},
    {16, "totalImageCnt", kProperty, kReadWrite, T::kShort, T::kNone},
    {17, "scriptName", kProperty, kReadWrite, T::kPath, T::kNone},
    {18, "tempPath", kProperty, kReadWrite, T::kPath, T::kNone},
    {19, "bAppendPgs", kProperty, kReadWrite, T::kBool, T::kNone},
    {20, "sZoneList", kProperty, kReadWrite, T::kText, T::kNone},
    {21, "sInputFbk", kProperty, kReadWrite, T::kText, T::kNone},
    {22, "sOutputFbk", kProperty, kReadWrite, T::kText, T::kNone},
    {0x6002002C, "ResetJobInfo", kMethod, 0, T::kNone, T::kNone},
    {0x6002002D, "StartJob", kMethod, 0, T::kNone, T::kLong},
    {0x6002002E, "StartDoc", kMethod, 0, T::kNone, T::kLong},
    {0x6002002F, "ProcessFile", kMethod, 0, T::kPath, T::kLong},
    {0x60020030, "FinishDoc", kMethod, 0, T::kNone, T::kLong},
    {0x60020031, "EndJob", kMethod, 0, T::kNone, T::kLong},
    {0x60020032, "GetScrivServerImgFormats", kMethod, 0, T::kNone, T::kText},
    {0x60020033, "GetScrivServerDocFormats", kMethod, 0, T::kNone, T::kText},
    {0x60020034, "SetParentWindowHandle", kMethod, 0, T::kLong, T::kNone},
    {0x60020035, "SetFontDatabaseName", kMethod, 0, T::kText, T::kNone},
    {0x60020036, "GetQueuePosition", kMethod, 0, T::kNone, T::kLong},
    {0x60020037, "ChangeQueuePosition", kMethod, 0, T::kShort, T::kLong},
    {0x60020038, "ClearQueue", kMethod, 0, T::kNone, T::kNone},
    {0x60020039, "GetQueueSize", kMethod, 0, T::kLong, T::kLong},
    {0x6002003A, "ShowBBSpy", kMethod, 0, T::kNone, T::kLong},
    {0x6002003C, "Quit", kMethod, 0, T::kNone, T::kNone},
};

constexpr int32_t kMemberCount = static_cast<int32_t>(sizeof kMembers / sizeof kMembers[0]);

// Appends to the description; the length grows even where it does not fit.
void Put(char* xml, int32_t size, int32_t* length, const char* text) {
  const int32_t n = static_cast<int32_t>(std::strlen(text));
  // The strict comparison leaves room for the 0 copied along: with size 10 and length 4 a text of
  // 5 fits and one of 6 does not. Once a piece is left out, length is at least size, so no later
  // piece is copied either and the buffer keeps an unbroken beginning.
  if (*length + n < size) std::memcpy(xml + *length, text, static_cast<size_t>(n) + 1);
  *length += n;
}

}  // namespace

const kwAutomationMember* AutomationMembers(int32_t* count) {
  *count = kMemberCount;
  return kMembers;
}

// The comparison is exact, case included, and a null name matches nothing. The result points into
// the table and stays valid as long as the program runs.
const kwAutomationMember* FindAutomationMember(const char* name) {
  for (const kwAutomationMember& m : kMembers)
    if (name && std::strcmp(m.name, name) == 0) return &m;
  return nullptr;
}

// The row is found by its address, so pass a reference into the table, as FindAutomationMember
// gives it, and not a copy of a row.
int32_t AutomationMemberIndex(const kwAutomationMember& member) {
  const int32_t i = static_cast<int32_t>(&member - kMembers);
  return i >= 0 && i < kMemberCount ? i : -1;
}

// A BOOL shares the letter of a long because both cross as 32 bits, and a path travels as a plain
// string.
char AutomationTypeLetter(kwAutoType type) {
  switch (type) {
    case kwAutoType::kLong:
    case kwAutoType::kBool: return 'i';
    case kwAutoType::kShort: return 'n';
    case kwAutoType::kText:
    case kwAutoType::kPath: return 's';
    default: return 0;
  }
}

// To size the buffer, call once with a null xml and then again with the returned length plus one.
// A result below size means that the whole description was written. The interface name must not be
// null, as Put measures it.
int32_t DescribeAutomationInterface(const char* interfaceName, char* xml, int32_t size) {
  int32_t length = 0;
  // The buffer is a valid empty string even if the first piece does not fit.
  if (xml && size > 0) xml[0] = 0;
  // With size 0 no piece passes the test in Put, so the calls only add up the length.
  if (!xml) size = 0;
  Put(xml, size, &length, "<node>\n  <interface name=\"");
  Put(xml, size, &length, interfaceName);
  Put(xml, size, &length, "\">\n");
  for (const kwAutomationMember& m : kMembers) {
    // Each letter becomes a string of one character; for kNone it is empty, which is how the tests
    // below leave out an argument or a result.
    const char type[2] = {AutomationTypeLetter(m.type), 0};
    const char result[2] = {AutomationTypeLetter(m.result), 0};
    if (!m.isMethod) {
      Put(xml, size, &length, "    <property name=\"");
      Put(xml, size, &length, m.name);
      Put(xml, size, &length, "\" type=\"");
      Put(xml, size, &length, type);
      Put(xml, size, &length, m.canPut ? "\" access=\"readwrite\"/>\n" : "\" access=\"read\"/>\n");
      continue;
    }
    Put(xml, size, &length, "    <method name=\"");
    Put(xml, size, &length, m.name);
    Put(xml, size, &length, "\">\n");
    if (type[0]) {
      Put(xml, size, &length, "      <arg name=\"value\" type=\"");
      Put(xml, size, &length, type);
      Put(xml, size, &length, "\" direction=\"in\"/>\n");
    }
    if (result[0]) {
      // A long answer is named status and a text answer result: StartJob ends with a status of
      // type i, GetScrivServerImgFormats with a result of type s.
      Put(xml, size, &length,
          m.result == kwAutoType::kLong ? "      <arg name=\"status\" type=\"" : "      <arg name=\"result\" type=\"");
      Put(xml, size, &length, result);
      Put(xml, size, &length, "\" direction=\"out\"/>\n");
    }
    Put(xml, size, &length, "    </method>\n");
  }
  Put(xml, size, &length, "  </interface>\n</node>\n");
  return length;
}
