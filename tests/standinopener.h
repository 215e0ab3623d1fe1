// Test helper: an xdg-open of the test's own, first on PATH while it lives, so
// that what a test opens never reaches the desktop of the machine it runs on
// (whether that has a PDF viewer, or xdg-open at all). Each call notes its
// arguments and ends with the status the test chose: 0 as when the desktop
// opened the file, 3 or 4 as xdg-open answers when no program opens it.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "tests/envscope.h"
#include "tests/tempdir.h"

struct StandInOpener {
  explicit StandInOpener(int status = 0);
  // The status of the calls from now on.
  void EndWith(int status) const;
  // The arguments of the oldest call not yet taken, waiting for one up to a
  // minute while `pump` runs (the program's loop, say); empty when none came.
  std::vector<std::string> NextCall(const std::function<void()>& pump = nullptr);
  // A call came that NextCall has not taken.
  bool Called() const;

  TempFolder folder;
  EnvScope env;
};
