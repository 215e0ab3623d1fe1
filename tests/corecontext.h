// A bootstrap interpreter for core tests: global and local VM, a context, the dictionary stack.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "interp/base/errors.h"
#include "interp/base/objects.h"
#include "interp/opsets.h"

// Builds memory, the bootstrap global VM with its operator sets, a local VM
// and a current context whose dictionary stack holds systemdict, globaldict
// and userdict; without page devices. The global VM made so far is permanent, as an image's is.
// Allocation is local afterwards.
void StartCoreContext();
// The same with a package of a library above the core joining in: after the
// package inits of reason 0, after the global VM is made, and after the
// context is open (still global and in bootstrap mode). Any hook may be null.
struct CoreContextHooks {
  void (*afterInit0)();
  void (*afterGlobalVM)();
  void (*afterContext)();
  uint32_t memoryBytes = 0;  // 0: the usual test memory
};
void StartCoreContext(const CoreContextHooks& hooks);

// The standard streams of the test context: input reads the text last given
// to SetTestStdin (empty at the start), output and error (kept open) collect
// what is written to them.
void SetTestStdin(const std::string& text);
// Makes those three streams (after memory starts).
void OpenTestStreams();
std::string& TestStdout();
std::string& TestStderr();

// Calls an operator handler as the execution loop does: on an error the
// operand stack returns to its depth at the call. Answers 0 when it returned,
// else the PostScript error (PSError index + 1), or the raised code when it
// was not a PostScript error.
int32_t CallOperator(OperatorHandler handler);
// Runs work under a frame; answers as CallOperator.
template <class Work>
int32_t Raised(Work&& work);
int32_t RaisedCodeToResult(int32_t code);

// Helpers.
PSObject Name(const char* text, bool exec = false);
PSObject Str(const char* text);  // a new VM string
std::string NameText(const PSObject& name);
std::string StringText(const PSObject& s);
uint32_t OperandDepth();
void PushInts(std::initializer_list<int32_t> values);
// The object with these access bits (kTagRead and the others), or executable.
PSObject WithAccess(PSObject o, uint32_t access);
PSObject Executable(PSObject o);
// A new array of the integers.
PSObject IntArray(std::initializer_list<int32_t> values);
// Pushes the integers 0 to n - 1.
void PushCountingIntegers(int32_t n);
// The operand stack bottom to top, as integers (-999 for anything else).
std::vector<int32_t> OperandIntegers();
// 0 to n - 1.
std::vector<int32_t> Iota(int32_t n);

// One operator call: the operands given, the error it answers (as
// CallOperator) and the operands it leaves when it returns.
struct OperatorCase {
  const char* name;
  std::vector<PSObject> in;
  OperatorHandler op;
  int32_t error;
  std::vector<PSObject> out;
};
// Runs each case on a clear stack: an error leaves the operands as they
// were. Objects compare by the text that show gives them.
void RunOperatorCases(const std::vector<OperatorCase>& cases, std::string (*show)(const PSObject&));

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override { StartCoreContext(); }
};

template <class Work>
int32_t Raised(Work&& work) {
  HandlerFrame f;
  if (RunProtected(f, work)) return 0;
  return RaisedCodeToResult(f.code);
}
