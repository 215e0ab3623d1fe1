// Test helper: quorvapr runs as a process of its own, with every XDG folder and TMPDIR in a test folder.
#pragma once
#include <sys/types.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

struct QuorvaprRun {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

class QuorvaprHome {
 public:
  // The folders below `root` (made when missing).
  explicit QuorvaprHome(const std::string& root);
  // Starts quorvapr with the arguments in folder `cwd`; extra "NAME=VALUE" settings.
  pid_t Start(const std::vector<std::string>& args, const std::string& cwd = "",
              const std::vector<std::string>& env = {});
  // Waits for a started process (at most timeoutMs, then it is killed); several may run at once.
  QuorvaprRun Wait(pid_t pid, int timeoutMs = 120000);
  // Waits until a started process has written `text` to the messages log
  // (what the log held at its start does not count), at most timeoutMs; false
  // when it ended before or the time ran out.
  bool WaitForLog(pid_t pid, const std::string& text, int timeoutMs = 120000);
  // What a started process has written to its stderr so far.
  std::string Err(pid_t pid) const;
  // Ends a resident copy with the signal and waits for it (at most 20 s); *pid becomes -1.
  QuorvaprRun Stop(pid_t* pid, int sig);
  QuorvaprRun Run(const std::vector<std::string>& args, const std::string& cwd = "",
                  const std::vector<std::string>& env = {});
  std::string root, tmp, state, config, runtime;
  // A program (absolute path) and its arguments that quorvapr is run under:
  // quorvapr's path and arguments follow them (e.g. setpriv, unshare, sh -c).
  std::vector<std::string> wrapper;
  std::string MessagesLog() const { return state + "/quorinth/messages.log"; }
  std::string Socket() const { return runtime + "/quorinth/quorvapr.sock"; }

 private:
  // Each started process's stdout and stderr files.
  std::map<pid_t, std::pair<std::string, std::string>> files_;
  // The length of the messages log when each process was started.
  std::map<pid_t, size_t> logFrom_;
};

std::string QuorvaprPath();
// Exit status of a shell command, its stdout in *out.
int RunTool(const std::string& command, std::string* out);
// pdfinfo's page count, or -1.
int PdfPages(const std::string& pdf);
// pdffonts' fonts by name (a subset tag dropped): "yes" or "no" as its emb
// column says; empty when pdffonts fails.
std::map<std::string, std::string> PdfFontsEmbedded(const std::string& pdf);
