// The main window's commands, drops and close.
#include <sys/stat.h>

#include "converter/app.h"
#include "converter/dialogviews.h"
#include "converter/foldersdialogview.h"
#include "converter/host.h"
#include "converter/joboptionsdialog.h"
#include "converter/log.h"
#include "converter/mainwindow.h"
#include "converter/queue.h"
#include "converter/shell.h"
#include "converter/watchtimer.h"
#include "converter/writerparams.h"
#include "platform/eventloop.h"
#include "platform/hostfs.h"
#include "platform/viewer.h"

namespace {

// Follows symbolic links, so a link to a regular file counts; a folder, a broken link or a path
// that stat cannot reach gives false.
bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The Open chooser's first folder when none was remembered.
std::string CurrentFolder() {
  std::string here = AbsolutePath(".");
  // A "/." left at the end is cut off: "/srv/jobs/." becomes "/srv/jobs".
  if (here.size() > 2 && here.compare(here.size() - 2, 2, "/.") == 0) here.resize(here.size() - 2);
  return here.empty() ? "/" : here;
}

// The handler runs after every command, drop and dialog; a close that
// waited for the job it just ran is carried out.
void TickAfterCommand() {
  OnTimerTick();
  // The flags are read after the tick, so whatever it changed counts. With no close pending, or a
  // job still running, the loop goes on.
  if (Shell().closePending && Shell().quitting && !Shell().jobRunning) EventLoopQuit();
}

bool ShiftHeld() {
  bool shift = false, ctrl = false;
  View().HeldKeys(&shift, &ctrl);
  return shift;
}

}  // namespace

std::string MainWindowTitle() { return "Quorinth Vapriller"; }

// The ids are those OnCommand switches on, so a new entry needs a case there or it does nothing.
// Cancel and pause are handled there too but have no menu entry.
std::vector<MenuSpec> MainMenus() {
  return {
      {"&File", {{kCommandOpen, "&Open...\tCtrl+O"}, {kCommandExit, "E&xit\tAlt+F4"}}},
      {"&Vapriller",
       {{kCommandPreferences, "&Preferences...\tCtrl+K"},
        {kCommandJobOptions, "&Job Options...\tCtrl+J"},
        {kCommandFontLocations, "Font &Locations...\tCtrl+L"},
        {kCommandWatchedFolders, "Watched &Folders...\tCtrl+F"}}},
      {"&Help",
       {{kCommandOnlineGuide, "&Vapriller Online Guide\tF1"},
        {kCommandParametersGuide, "Vapriller &Parameters Guide"},
        {kCommandPdfmarkGuide, "pdf&mark Guide"},
        {0, ""},
        {kCommandAbout, "A&bout Quorinth Vapriller..."}}},
  };
}

// Returns 0 only when a job was queued, and 1 for a full queue, a cancelled chooser or a cancelled
// destination. The queue is tested first, so nobody picks a file that could not be taken.
int32_t OpenFileCommand() {
  if (QueueCount() < 0 || QueueFull()) {
    ShowMessage(64);
    return 1;
  }
  std::string folder;
  ReadRegString("", "InPath", CurrentFolder(), &folder);
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::string file;
  bool ok;
  {
    // The scope covers the chooser alone and has ended before the output path is asked for.
    FileDialogScope open;
    ok = View().ChooseOpenFile(folder, &file);
  }
  // The path must leave one byte of entry.input for its ending zero, so kPathField - 1 bytes is
  // the longest taken.
  if (!ok || file.empty() || file.size() >= kPathField) return 1;
  std::string chosenFolder = PathFolder(file);
  // PathFolder's result is taken to end in a slash: "/srv/jobs/" is stored as "/srv/jobs", while
  // the root stays "/".
  if (chosenFolder.size() > 1) chosenFolder.pop_back();
  WriteRegString("", "InPath", chosenFolder);
  // The entry must start zeroed, because the copy below writes no ending zero.
  JobQueueEntry entry{};
  file.copy(entry.input, kPathField - 1);
  // The keys held after the chooser.
  bool shift = false, ctrl = false;
  View().HeldKeys(&shift, &ctrl);
  // A held key is passed as -1. Any result but 0 drops the entry, though the folder stored above
  // stays remembered.
  if (ChooseOutputPath(&entry, DestinationMode(shift ? -1 : 0, ctrl ? -1 : 0, 1)) != 0) return 1;
  EnqueueJob(entry);
  return 0;
}

std::vector<std::string> HelpFileCandidates(const std::string& name) {
  char folder[kHostPathSize];
  HostProgramFolder(folder);
  std::string program = folder;
  // Without its last slash the folder joins cleanly with the parts below: "/opt/x/" gives
  // "/opt/x/../tallet/help/" and the name.
  if (!program.empty() && program.back() == '/') program.pop_back();
  // The guides the build makes come first; then the places of the other products' help.
  return {Paths().dataFolder + "/help/" + name, program + "/../tallet/help/" + name,
          program + "/../tallet16/help/" + name, program + "/" + name};
}

// The first candidate that is a regular file is the only one opened; a viewer that fails does not
// lead to the next one. Message 4 means no candidate was found, message 81 that the viewer failed.
void OpenHelpFile(const std::string& name) {
  for (const auto& path : HelpFileCandidates(name)) {
    if (!IsFile(path)) continue;
    std::string viewer;
    ReadRegString("", "Viewer", "xdg-open", &viewer);
    // xdg-open fails when the desktop has no program for PDF files: that says
    // the same as a viewer that does not start.
    if (!OpenInViewer(viewer, path, [] { ShowMessage(81); })) ShowMessage(81);
    return;
  }
  ShowMessage(4);
}

// Cases that break share the tick at the end. Pause and open run it themselves before returning,
// while cancel, exit, the guides and unknown ids return without it.
void MainWindowCommands::OnCommand(int32_t id) {
  ShellState& s = Shell();
  switch (id) {
    case kCommandCancelJob:
      CancelConversionJob(true);
      return;
    case kCommandPause:
      // A pause that is only requested counts as paused, so a second press takes it back instead
      // of asking again.
      if (s.paused || s.pauseRequested)
        Resume();
      else
        RequestPause();
      TickAfterCommand();
      return;
    case kCommandOpen:
      OpenFileCommand();
      TickAfterCommand();
      return;
    case kCommandExit:
      OnCloseRequest();
      return;
    case kCommandPreferences:
      RunPreferencesDialog();
      break;
    case kCommandJobOptions:
      RunDefaultJobOptionsDialog();
      break;
    case kCommandWatchedFolders:
      RunWatchedFoldersDialog();
      break;
    case kCommandFontLocations:
      RunFontLocationsDialog(ShiftHeld());
      break;
    case kCommandOnlineGuide:
      OpenHelpFile("vaprillr.pdf");
      return;
    case kCommandParametersGuide:
      OpenHelpFile("vaprparm.pdf");
      return;
    case kCommandPdfmarkGuide:
      OpenHelpFile("pdfmark.pdf");
      return;
    case kCommandAbout:
      RunAboutDialog();
      break;
    default:
      return;
  }
  TickAfterCommand();
}

void MainWindowCommands::OnDrop(const std::vector<std::string>& paths, bool shift, bool ctrl) {
  // Keys are passed as in OpenFileCommand, but the last argument is 0 here and 1 there.
  QueueDroppedFiles(paths, DestinationMode(shift ? -1 : 0, ctrl ? -1 : 0, 0));
  TickAfterCommand();
}

void MainWindowCommands::OnCloseRequest() {
  // During the interpreter's start the close is only noted, without a question; TickAfterCommand
  // looks at closePending later.
  if (Shell().startingInterpreter) {
    Shell().closePending = true;
    return;
  }
  // With a job running, any answer but Yes leaves the program open. Without one the message box is
  // never shown.
  if (Shell().jobRunning &&
      View().MessageBox(ShellString(58), BoxButtons::kYesNo, BoxIcon::kWarning, kBoxNo) != kBoxYes)
    return;
  RequestClose();
}

// True lets the session end: at once when no job runs, else only on Yes. The reason is filled in
// only when the answer is false.
bool MainWindowCommands::OnSessionEndQuery(std::string* reason) {
  if (!Shell().jobRunning ||
      View().MessageBox(ShellString(58), BoxButtons::kYesNo, BoxIcon::kWarning, kBoxNo) == kBoxYes)
    return true;
  *reason = "A file is being vaprilled.";
  return false;
}

void MainWindowCommands::OnSessionEnd() {
  // The session may end the process once it has been answered: what the
  // program's end saves is saved now.
  SavePendingJobOptions();
  RequestClose();
}
