// The headless view.
#include "platform/ui.h"

#include <cstdio>

void HeadlessView::ShowInfo(const std::string& text) {
  std::fprintf(stderr, "%s%s", text.c_str(), !text.empty() && text.back() == '\n' ? "" : "\n");
}

void HeadlessView::ListLine(const std::string& line) {
  if (showList_) std::fprintf(stderr, "%s\n", line.c_str());
}
