// Starting an interpreter from a VM image file and running jobs through its job server (tools and tests).
#pragma once
#include <cstdint>

struct StreamRecord;

// Memory, the standard streams, the image, a local VM with a context and the
// package inits, as the start-up does; systemdict becomes read-only. Answers
// 0, or 1 when the interpreter could not start (a message on standard error).
int32_t StartFromVMImageFile(const char* path);

// Runs a job as the job loop does: the job server start with the flag, the
// job's input and output files and job type 0, under stopped. Answers 0 when
// the job ended without error, 1 with an error.
int32_t RunImageJob(StreamRecord* input, StreamRecord* output);
