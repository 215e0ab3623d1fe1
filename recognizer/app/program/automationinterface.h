// The automation interface as a client sees it: every member's dispatch
// number, name, kind and the types its values cross in, and the bus's
// description made from them. Plain data without the server's code, so
// that the server and its test stand-ins serve the very same interface.
#pragma once
#include <cstdint>

// How a value crosses: long (32 bits), short (16 bits), BOOL (32 bits,
// -1 true), a text, a path; none for a method without it.
enum class kwAutoType : uint8_t { kNone, kLong, kShort, kBool, kText, kPath };

struct kwAutomationMember {
  int32_t dispid;
  const char* name;
  uint8_t isMethod;
  uint8_t canPut;      // properties: written as well as read
  kwAutoType type;     // a property's value; a method's argument
  kwAutoType result;   // a method's answer (a status is a long)
};

// The members in the order of the interface.
const kwAutomationMember* AutomationMembers(int32_t* count);
const kwAutomationMember* FindAutomationMember(const char* name);
// The member's place in the table.
int32_t AutomationMemberIndex(const kwAutomationMember& member);
// The type's letter on the bus: i, n or s; 0 for none.
char AutomationTypeLetter(kwAutoType type);
// The bus's description of the interface (introspection XML) into xml,
// ended by a 0 when it fits; the length it takes without the 0.
int32_t DescribeAutomationInterface(const char* interfaceName, char* xml, int32_t size);
