// A 72-dpi page for graphics tests: a US Letter raster output device with a page device's default matrix, installed as the current device, and the job fixture and job cases on it.
#pragma once
#include <vector>

#include "tests/psjob.h"

struct DeviceRecord;

// Installs the page (612 x 792 pixels, y running down from the top: default
// matrix [1 0 0 -1 0 792], clip 0 0 612 792) and runs initgraphics.
DeviceRecord* InstallTestPage();

// A core test prepared for PostScript jobs, with the test page installed.
class PageJobTest : public PostScriptJobTest {
 protected:
  void SetUp() override {
    PostScriptJobTest::SetUp();
    InstallTestPage();
  }
};

// A job and the operand stack it leaves, as RunForStack answers it.
struct PathJobCase {
  const char* job;
  const char* stack;
};
// Runs each job on a new path (after newpath) and checks the stack it leaves.
void RunPathJobCases(const std::vector<PathJobCase>& cases);
