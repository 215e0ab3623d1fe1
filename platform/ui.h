// The shell's view: what the program shows a person. The headless view
// writes information to stderr and answers every question with its default.
#pragma once
#include <string>

class ShellView {
 public:
  virtual ~ShellView() = default;
  // An information box.
  virtual void ShowInfo(const std::string& text) = 0;
  // A Yes/No or OK/Cancel question; the answer.
  virtual bool Ask(const std::string& text, bool defaultAnswer) = 0;
  // A line of the message list (without its line feed).
  virtual void ListLine(const std::string& line) {}
  // The status line.
  virtual void Status(const std::string& text) {}
};

class HeadlessView : public ShellView {
 public:
  // With `showList`, the message list's lines go to stderr as they come.
  explicit HeadlessView(bool showList = false) : showList_(showList) {}
  void ShowInfo(const std::string& text) override;
  bool Ask(const std::string& text, bool defaultAnswer) override { return defaultAnswer; }
  void ListLine(const std::string& line) override;

 private:
  bool showList_;
};
