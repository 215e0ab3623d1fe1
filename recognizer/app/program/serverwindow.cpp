#include "recognizer/app/program/serverwindow.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/cairo/cairocontext.h"
#include "platform/xdg.h"
#include "recognizer/app/drawing.h"
#include "recognizer/app/program/automation.h"
#include "recognizer/app/program/automationbus.h"
#include "recognizer/app/server/jobcontroller.h"
#include "recognizer/app/w3util.h"
#include "recognizer/framework/hostservices/hostservices.h"

namespace {

// The program path for the service file's Exec line: in single quotes (a
// quote inside as '\''), so that no character of the path is read as
// anything but the path, and every backslash doubled, as the key file
// takes it.
bool QuotedProgram(const char* path, std::string* out) {
  if (!path[0] || std::strchr(path, '\n') || std::strchr(path, '\r')) return false;
  *out = "'";
  for (const char* p = path; *p; ++p) {
    if (*p == '\'')
      *out += "'\\\\''";
    else if (*p == '\\')
      *out += "\\\\";
    else
      *out += *p;
  }
  *out += "'";
  return true;
}

bool WriteWhole(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

}  // namespace

const char* ServiceFilePath() {
  static char path[kHostPathChars];
  std::snprintf(path, sizeof path, "%s/dbus-1/services/%s.service", XdgDataHome().c_str(), kServerBusName);
  return path;
}

kwServerWindow::kwServerWindow(const char* title) : kwMainWindow(title) {
  kwWindowStyle style;
  GetStyle(&style);
  style.derived1 = style.derived2 = style.derived3 = 0;
  style.minimizeBox = style.maximizeBox = 0;
  style.systemMenu = 0;
  style.visible = 0;
  style.sizingFrame = 0;
  SetStyle(style);
}

kwServerWindow::~kwServerWindow() {
  delete controller_;
  controller_ = nullptr;
}

Status kwServerWindow::Start() {
  StartBusyCursor(0);
  Status status = FillFileKindTable();
  EndBusyCursor();
  if (!RegisterServerKeys()) status = kStatusGenericText;
  PumpMessages(true);
  if (status != kStatusOk) return status;
  // The controller tests the font database's faces on the screen: a view
  // context of one pixel draws with the faces fontconfig gives.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(surface);
  dc::DeviceContext* before = GetDrawingDC();
  {
    CairoContext screen(cr, 1, 1);
    SetDrawingDC(&screen);
    controller_ = new kwJobController();
    SetDrawingDC(before);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  if (!controller_) return kStatusNoMemory;
  return TakeConstructionStatus();
}

bool kwServerWindow::RegisterServerKeys() {
  std::string program;
  if (!QuotedProgram(ProgramFilePath(), &program)) return false;
  const std::string path = ServiceFilePath();
  const std::string folder = path.substr(0, path.rfind('/'));
  if (!MakeFolders(folder, 0755)) return false;
  return WriteWhole(path, "[D-BUS Service]\nName=" + std::string(kServerBusName) + "\nExec=" + program +
                              " --automation\n");
}
