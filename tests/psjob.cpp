// PostScript text for tests on the core context: run through the scanner, with what it printed and the error it stopped with.
#include "tests/psjob.h"

#include <gtest/gtest.h>

#include <cstring>

#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/exec.h"
#include "interp/packages.h"
#include "interp/stacks.h"
#include "interp/stream/stream.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmroot.h"
#include "tests/corecontext.h"
#include "tests/pstext.h"

// Runs PostScript text under stopped and turns the outcome into C++ strings. StoppedProcedure
// wraps the text, and RunPostScript and RunForStack execute it and read the flag that stopped
// leaves, with the error name below it. That name is there only because the handlers installed
// here push it before stopping, so this preparation must come before any job. Both runners share
// the operand stack and leave it empty.
void PreparePostScriptJobs() {
  InstallStoppingErrorHandlers();
  PSObject userdict = LocalRootDictObject(static_cast<uint16_t>(LocalRootDict::userdict));
  DictPutText(userdict, "true", MakeBool(true));
  DictPutText(userdict, "false", MakeBool(false));
  DictPutText(userdict, "null", MakeNull());
  // Strings print as they are; other values go through cvs with room for 200 characters. The
  // doubled backslash leaves \n for the PostScript scanner to turn into a new line.
  RunPostScript("userdict /= { dup type /stringtype ne { 200 string cvs } if print (\\n) print } put");
}

PSObject StoppedProcedure(const std::string& text) {
  PSObject str;
  NewString(static_cast<uint32_t>(text.size()), &str);
  if (!text.empty()) std::memcpy(RefToPtr(str.value), text.data(), text.size());
  SetExecutable(str, true);
  PSObject stopped, inner, proc;
  // The operator object itself is stored, so a job that redefines the name stopped does not change
  // the wrapper.
  DictFindNoCheck(g_globalRoot->systemDict, Name("stopped"), &stopped);
  // The string needs a procedure around it: a nested procedure is pushed as an operand for
  // stopped, while a bare executable string would run at once, outside its protection.
  NewArray(1, &inner);
  RefTo<PSObject>(inner.value)[0] = str;
  SetExecutable(inner, true);
  NewArray(2, &proc);
  RefTo<PSObject>(proc.value)[0] = inner;
  RefTo<PSObject>(proc.value)[1] = stopped;
  SetExecutable(proc, true);
  return proc;
}

std::string RunPostScript(const std::string& text, std::string* error) {
  TestStdout().clear();
  PSObject proc = StoppedProcedure(text);
  std::string err = "(cut short)";
  if (ExecuteObject(proc) == 0) {
    err.clear();
    // With "pop" on an empty stack, the handler leaves the name stackunderflow and stopped adds
    // true, so the flag is popped first and the name second. A stop without a name on top is
    // reported as "(stop)".
    PSObject flag = StackDepth(g_operandStack) ? PopOperand() : MakeNull();
    if (!IsType(flag, PSObjectType::Boolean)) {
      err = "(no result)";
    } else if (ObjBool(flag)) {
      PSObject name = StackDepth(g_operandStack) ? PopOperand() : MakeNull();
      err = IsType(name, PSObjectType::Name) ? NameText(name) : "(stop)";
    }
  } else {
    err = "(cut short " + std::to_string(PendingInterrupt()) + ")";
    // The pending interrupt is cleared so that it does not cut short the next run.
    SetPendingInterrupt(0);
  }
  // Output may still sit in the stream's buffer, so it is flushed before the captured text is
  // read.
  if (StreamRecord* out = GetStdStream(StdStream::Output)) out->procs->Flush(out);
  ClearStack(g_operandStack);
  if (error) *error = err;
  return TestStdout();
}

std::string RunForStack(const std::string& text) {
  PSObject proc = StoppedProcedure(text);
  if (ExecuteObject(proc) != 0) {
    std::string r = "error: (cut short " + std::to_string(PendingInterrupt()) + ")";
    SetPendingInterrupt(0);
    ClearStack(g_operandStack);
    return r;
  }
  PSObject flag = StackDepth(g_operandStack) ? PopOperand() : MakeNull();
  if (IsType(flag, PSObjectType::Boolean) && ObjBool(flag)) {
    PSObject name = StackDepth(g_operandStack) ? PopOperand() : MakeNull();
    // Operands that the failed job left are dropped, so only the error is answered.
    ClearStack(g_operandStack);
    return "error: " + (IsType(name, PSObjectType::Name) ? NameText(name) : std::string("(stop)"));
  }
  return TakeOperandText();
}

void RunStackCases(const std::vector<StackCase>& cases, const char* after) {
  for (const StackCase& c : cases) {
    EXPECT_EQ(RunForStack(c.job), c.stack) << c.job;
    // The result of this run is dropped; only the job's own stack is checked.
    if (after) RunForStack(after);
  }
}
