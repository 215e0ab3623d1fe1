// PostScript text for tests on the core context: run through the scanner, with what it printed and the error it stopped with.
#pragma once
#include <string>
#include <vector>

#include "interp/base/objects.h"
#include "tests/corecontext.h"

// Installs errordict handlers that push the error's name and stop, and
// defines true, false, null and = (the text that cvs gives, then a new line) in userdict.
void PreparePostScriptJobs();

// A core test whose context is prepared for PostScript jobs.
class PostScriptJobTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    PreparePostScriptJobs();
  }
};

// The procedure { {text} stopped }, the text an executable string.
PSObject StoppedProcedure(const std::string& text);

// Runs the text as an executable string under stopped. Answers what it
// wrote to the standard output; *error is the name of the error it stopped
// with, "" when it ended without one. The operand stack is cleared.
std::string RunPostScript(const std::string& text, std::string* error = nullptr);

// Runs the text under stopped and answers the operand stack it leaves, bottom
// first, as TakeOperandText gives it, or "error: NAME" when it stopped with
// an error. The operand stack is cleared.
std::string RunForStack(const std::string& text);

// A job and the operand stack it leaves, as RunForStack answers it.
struct StackCase {
  const char* job;
  const char* stack;
};

// Checks the stack each job leaves; runs `after` (when given) after each job,
// so that one job's state does not reach the next.
void RunStackCases(const std::vector<StackCase>& cases, const char* after = nullptr);
