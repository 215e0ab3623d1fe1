// The contour tracer: one pass over the rows of a 1-bit picture, delivered
// as runs, that turns every 8-connected black component into an outer
// contour carrying its holes as inner contours. Between two rows it keeps
// the open branches of the outlines, ordered by x; each run continues,
// forks, opens or joins branches, and branches that no run continues close.
// A subclass supplies the runs of each row.
#pragma once
#include <cstdint>

#include "recognizer/framework/status.h"
#include "recognizer/layout/lines/contour.h"

// One open branch of an outline: the run that continued it last, the ends
// of its two edges in the outline's open point and node chains, how each
// edge last moved, its partners (the neighbouring branches of the same
// outline) and the holes of the outline closed so far.
struct kwContourBranch {
  int16_t left = 0;
  int16_t right = 0;
  kwRingPoint* leftPoint = nullptr;
  kwRingPoint* rightPoint = nullptr;
  kwContourNode* leftNode = nullptr;
  kwContourNode* rightNode = nullptr;
  int16_t leftTurn = 0;
  int16_t rightTurn = 1;
  kwContourBranch* leftPartner = nullptr;
  kwContourBranch* rightPartner = nullptr;
  kwContourList holes;
  kwContourBranch* next = nullptr;
  kwContourBranch* previous = nullptr;

  static void* operator new(size_t size) noexcept { return PoolAlloc(size, 0, PoolGlobals().bboPool); }
  static void operator delete(void* block) noexcept { PoolFree(block); }
};

class kwContourTracer {
 public:
  kwContourTracer() = default;
  // Frees whatever a failed trace left open.
  virtual ~kwContourTracer();
  kwContourTracer(const kwContourTracer&) = delete;
  kwContourTracer& operator=(const kwContourTracer&) = delete;

  // The smoothing level of every contour built.
  void SetMode(int16_t mode) { mode_ = mode; }
  int16_t Mode() const { return mode_; }

 protected:
  // Appends the finished contour to the output list (9011 when it cannot take it).
  virtual Status EmitContour(kwContour* contour);
  // The run source: the row's runs come in increasing order, not empty and
  // apart; NextRun writes runStart_ and runEnd_ and gives -100, or 9013.
  virtual void BeginRow(int16_t y) { (void)y; }
  virtual Status NextRun() { return kStatusTooLittleData; }
  virtual Status ContinueBranch();
  virtual Status ForkBranch();
  virtual Status OpenBranch();
  virtual Status MergeBranches();
  virtual Status CloseBranch();
  virtual Status FinishContour(kwContourBranch* branch, kwContour* contour);

  // The pass over rowCount_ rows from row_ into output_: -100 or the first failure.
  Status Trace();

  int16_t mode_ = 0;
  kwContourBranch* first_ = nullptr;
  kwContourBranch* last_ = nullptr;
  kwContourBranch* cursor_ = nullptr;
  kwContourList* output_ = nullptr;
  int16_t row_ = 0;
  int16_t runStart_ = 0;
  int16_t runEnd_ = 0;
  int16_t rowCount_ = 0;

 private:
  void InsertBeforeCursor(kwContourBranch* branch);
  void RemoveBranch(kwContourBranch* branch);
  // The right edge of the branch continued to e, with its nodes.
  Status ContinueRight(kwContourBranch& b, int16_t e);
  // Frees the open branches with the chains and holes they hold.
  void FreeBranches();

  // The previous end of the current row's scan.
  int32_t previousEnd_ = -1;
};
