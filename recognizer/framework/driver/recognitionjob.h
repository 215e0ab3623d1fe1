// The page driver: what the job controller calls for every page to prepare
// the blackboard, its pools and the strategy, to build the page object from
// the page image and run the strategy on it, to keep the processed page
// image, and to clean up. Per page, in this order: StartRecognitionJob,
// (the page image read), RecognizePage, (the result taken), ResetBlackboard;
// ClearBlackboardForJob when the job ends.
#pragma once
#include <cstdint>

#include "recognizer/framework/status.h"

class kwJobController;
class kwFileSpec;
class kwJobInfo;
class kwPageBBO;

// What the job set here for the knowledge sources: the job and its
// controller, the job's language and job type, and whether the page being
// recognized was read from half its lines (set by RecognizePage from the
// job's input page). The page counter, the graphic-feedback switch and the
// mark view are the strategy run's (StrategyRunGlobals).
struct RecognitionJobState {
  kwJobInfo* job = nullptr;  // during RecognizePage only
  kwJobController* controller = nullptr;
  int32_t languageId = 0;
  int32_t jobType = 0;
  bool halfLines = false;
};
RecognitionJobState& RecognitionJobGlobals();
void ResetRecognitionJobState();

// The blackboard reset (speller, blackboard, strategy, pools), the job and
// its controller remembered, the job's strategy loaded, the class table
// registered and the strategy's knowledge sources made: the status of the
// strategy's load, of the table or of the knowledge sources (9015, 9011,
// 9019, 1); 9019 without a job.
Status StartRecognitionJob(kwJobInfo* job, kwJobController* controller);
// The job controller's answer to UpdateJobStatus (the value a bitmap
// handle); registered by the application, none: updates are dropped.
using JobStatusHandler = void (*)(kwJobController* controller, int32_t value);
void SetJobStatusHandler(JobStatusHandler handler);
// The work image of a document page: the document's folder, the output
// base name (else the document's stem), cut to five characters with the
// page number in three digits unless every page is appended to one image.
void NamePageWorkImage(const kwJobInfo& job, int16_t documentPage, kwFileSpec* file);
// The page object from the job's page rectangle and image, the job's zones
// under it, procedure 0 of the strategy run on it and its work image kept:
// the first status that is not -100. A BlackboardException raised by a
// knowledge source passes through unchanged (the page object stays on the
// blackboard until ResetBlackboard).
Status RecognizePage(kwJobInfo* job);
// The speller closed, the blackboard cleared, the strategy freed, the page
// pools freed and made anew, the root list set up: the last step's status.
// Nothing made during the page may be used after it.
Status ResetBlackboard();
// The blackboard's resources go (at the end of a job).
void ClearBlackboardForJob();
// Hands the blackboard-spy display mode to the job controller (none: nothing).
void UpdateJobStatus(int32_t value);
// When the page holds a work image other than its scanned image: writes it
// as DOCFOLDER/STEM.qsi (STEM: the output file's stem, else the document
// file's; without append pages its first five characters and the page
// number as "%03d") and fills the job's saved-image record. -100 when there
// is nothing to write, else the write's status; 9019 for a path longer than
// an image request holds.
Status SavePageWorkImage(kwPageBBO* page, kwJobInfo* job);
