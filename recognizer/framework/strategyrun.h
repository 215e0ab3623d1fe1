// Running a loaded strategy on the blackboard: the nodes of a procedure, their
// conditions and scopes, the knowledge-source runs with the user-stop test,
// progress phases, stage timers and focus marks, and the exception that a
// failing knowledge source becomes. Processor faults (SIGFPE, SIGSEGV,
// SIGBUS) inside a running knowledge source become that exception too and
// the blackboard is cleared once the run is left; elsewhere they keep their
// default action.
#pragma once
#include <cstdint>
#include <exception>

#include "recognizer/framework/marktarget.h"
#include "recognizer/framework/status.h"

class kwBBO;
class kwKS;
struct kwStrategyNode;

constexpr int32_t kExceptionTextChars = 79;

// Base of the server's exceptions; thrown by value.
class ScrivanException : public std::exception {
 public:
  ScrivanException(const char* name, int32_t value);
  virtual const char* GetName() const { return name_; }
  virtual int32_t GetValue() const { return value_; }
  const char* what() const noexcept override { return name_; }

 private:
  char name_[kExceptionTextChars + 1] = {};
  int32_t value_;
};

// A knowledge source that raised something instead of returning a status.
class BlackboardException : public ScrivanException {
 public:
  BlackboardException(const char* bboTypeName, const char* ksName, int32_t bboSerial, int32_t loopCount,
                      int32_t pageNumber);
  const char* BBOTypeName() const { return bboTypeName_; }
  const char* KSName() const { return ksName_; }
  int32_t BBOSerial() const { return bboSerial_; }
  int32_t LoopCount() const { return loopCount_; }
  int32_t PageNumber() const { return pageNumber_; }
  // "Blackboard Exception: KS NAME on TYPE SERIAL, page N, loop N".
  const char* what() const noexcept override { return text_; }

 private:
  char bboTypeName_[kExceptionTextChars + 1] = {};
  char ksName_[kExceptionTextChars + 1] = {};
  int32_t pageNumber_;
  int32_t loopCount_;
  int32_t bboSerial_;
  char text_[3 * (kExceptionTextChars + 1) + 64] = {};
};

// What the page driver gives the run: the job's page counter, its
// graphic-feedback switch and mark view; and the KS running now (-1 none).
struct StrategyRunState {
  int32_t pageCounter = 0;
  bool graphicFeedback = false;
  kwMarkTarget* markView = nullptr;
  int32_t runningKS = -1;
  // Procedures entered and not yet left.
  int32_t depth = 0;
  // A processor fault was turned into the exception: clear the blackboard
  // when the outermost procedure is left.
  bool faulted = false;
};
StrategyRunState& StrategyRunGlobals();
void ResetStrategyRunState();

Status RunStrategyNode(kwStrategyNode* node, kwBBO* bbo);
Status ExecuteNodeAction(kwStrategyNode* node, kwBBO* target);
// The KS's status; what it raises is thrown on as a BlackboardException.
Status RunKSGuarded(kwStrategyNode* node, kwKS* ks, kwBBO* bbo);
// The progress phase reported before a KS of the id runs.
int32_t KSPhase(int32_t ksId);
// The paint colour of a number 0-9 as 0x00BBGGRR.
uint32_t PaintColour(int32_t number);
