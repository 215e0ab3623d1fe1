// Knowledge sources for tests, put in the factory's maker slots:
//   trace        records its run and does nothing else
//   make:TYPE*N  adds N children of BBO type TYPE (a name or a number)
//   result:CONF  adds a result of confidence CONF
//   fail:CODE    returns status CODE
//   stop         requests the user stop
//   sleep:MS     sleeps MS milliseconds
//   divide       divides by a zero it cannot see coming (SIGFPE)
//   nullwrite    writes through a null pointer (SIGSEGV)
//   throw        throws a C++ exception
//   workimage:DEG  on a page object: its scanned image turned clockwise by
//                DEG (0, 90, 180, 270) becomes its work image (one there goes)
//   none         empties the maker slot: the knowledge source cannot be made
// Every fake first records "KS_NAME TYPE_NAME SERIAL" in the trace.
#pragma once
#include <cstdint>
#include <string>

#include "recognizer/framework/bbo.h"
#include "recognizer/framework/ks.h"

enum class FakeKind { kTrace, kMake, kResult, kFail, kStop, kSleep, kDivide, kNullWrite, kThrow, kWorkImage, kNone };

struct FakeSpec {
  FakeKind kind = FakeKind::kTrace;
  int32_t a = 0;  // type, confidence, status, milliseconds or degrees
  int32_t b = 0;  // count of make
};

// Reads a fake's text; false when it names no fake or its number is bad.
bool ParseFakeSpec(const std::string& text, FakeSpec* spec);
// Puts the fake in the maker slot of id; false for a bad text or an id
// without a class.
bool RegisterFakeKS(int32_t id, const std::string& text);
// Reads "ID=KIND" (ID a KS name or a number) and registers it.
bool RegisterFakeKSArgument(const std::string& argument);
// Fakes of other libraries (the oracle's): a text none of the fakes above
// reads is offered to each added registrar in turn, which puts its own maker
// in the slot of id and says true, or says false for a text not its own.
// The registrars stay through the recognizer's state resets.
using FakeKSRegistrar = bool (*)(int32_t id, const std::string& text);
void AddFakeKSRegistrar(FakeKSRegistrar registrar);

// The lines the fakes have recorded, one a run.
std::string& FakeTrace();
// Called with each line as a fake records it (it stays in the trace too);
// null for none. Reset with the recognizer's state.
using FakeTraceSink = void (*)(const char* line);
void SetFakeTraceSink(FakeTraceSink sink);

// A blackboard object that counts as solved when its best result reaches
// the strategy's confidence threshold of its type.
class kwTestBBO : public kwBBO {
 public:
  kwTestBBO(int32_t type, const kwRect& position) : kwBBO(type, position) {}
  bool IsSolved() const override;
};

// Makes count children of the type under parent, top to bottom.
Status AddTestChildren(kwBBO& parent, int32_t type, int32_t count);
