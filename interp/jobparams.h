// System parameters over a job: what a job that does not last sets of them is put back when it ends.
#pragma once

// setsystemparams changes last for the whole run, so a job that sets a
// password would lock every job after it out of the parameters (and out of
// startjob). The job loop keeps the system parameters' values when a job
// that does not last begins and puts back, when it ends, each one that the
// job changed; a lasting job (run-job flag 1) keeps what it sets, and the
// next job starts from that.
void KeepSystemParamsForJob();
// Puts back what changed since KeepSystemParamsForJob; nothing without a kept set.
void RestoreSystemParamsAfterJob();
