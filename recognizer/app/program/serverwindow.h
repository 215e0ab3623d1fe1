// The server's main window: a plain window (no bars, no splash) that owns
// the job controller and writes the server's registration, the session
// bus's service file, at every start.
#pragma once

#include "recognizer/app/mainwindow.h"

class kwJobController;

class kwServerWindow : public kwMainWindow {
 public:
  explicit kwServerWindow(const char* title);
  ~kwServerWindow() override;
  // The file-kind table, the registration (9009 when it cannot be written),
  // then the job controller (its construction status).
  Status Start() override;
  // $XDG_DATA_HOME/dbus-1/services/org.quorinth.QuorScrivan.service that
  // starts this program with --automation, written whole; false when it cannot be.
  virtual bool RegisterServerKeys();

  kwJobController* Controller() const { return controller_; }

 private:
  kwJobController* controller_ = nullptr;
};

// Where RegisterServerKeys writes.
const char* ServiceFilePath();
