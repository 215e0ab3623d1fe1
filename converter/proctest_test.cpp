// Running quorvapr in tests.
#include "converter/proctest.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <sstream>

#include "tests/tempdir.h"
#include "tests/testsupport.h"

// Launches quorvapr as a child process whose output goes to numbered files, and reads back its
// status, output and messages log. Start records the output file names and the log's length under
// the child's pid; Err and WaitForLog use those records while the child runs, and Wait reaps it
// and drops them. Run is Start followed by Wait, and Stop sends a signal first. The free functions
// at the end run shell tools and pick page counts and fonts out of their text.
extern char** environ;

std::string QuorvaprPath() { return BuildDir() + "/bin/quorvapr"; }

QuorvaprHome::QuorvaprHome(const std::string& r)
    : root(r), tmp(r + "/tmp"), state(r + "/state"), config(r + "/config"), runtime(r + "/run") {
  // The root comes first because the others lie inside it; mkdir makes one level only, so the
  // root's own parent must exist.
  for (const auto& d : {root, tmp, state, config, runtime}) ::mkdir(d.c_str(), 0700);
}

pid_t QuorvaprHome::Start(const std::vector<std::string>& args, const std::string& cwd,
                          const std::vector<std::string>& env) {
  // Names no other run of this test program has used, whatever home it has.
  static int serial = 0;
  ++serial;
  std::string outFile = root + "/out." + std::to_string(serial);
  std::string errFile = root + "/err." + std::to_string(serial);
  std::vector<std::string> envs;
  // The extra settings replace inherited ones of the same name.
  auto given = [&env](const std::string& v) {
    for (const auto& e : env) {
      // The name is compared with its '=' included, so "A=1" replaces "A=2" but leaves "AB=2"
      // alone.
      size_t eq = e.find('=');
      if (eq != std::string::npos && v.compare(0, eq + 1, e, 0, eq + 1) == 0) return true;
    }
    return false;
  };
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    if (v.rfind("XDG_", 0) == 0 || v.rfind("TMPDIR=", 0) == 0 || v.rfind("QUORINTH_DATA=", 0) == 0 || given(v))
      continue;
    envs.push_back(v);
  }
  envs.push_back("XDG_STATE_HOME=" + state);
  envs.push_back("XDG_CONFIG_HOME=" + config);
  envs.push_back("XDG_CACHE_HOME=" + root + "/cache");
  envs.push_back("XDG_RUNTIME_DIR=" + runtime);
  envs.push_back("TMPDIR=" + tmp);
  for (const auto& e : env) envs.push_back(e);
  // execve runs the first element without searching PATH, so a wrapper must come before quorvapr's
  // path.
  std::vector<std::string> argv = wrapper;
  argv.push_back(QuorvaprPath());
  // Measured before the fork, so nothing the child writes counts as old text. The marker for a
  // missing file would otherwise count as nine characters of log.
  std::string logBefore = ReadHostFile(MessagesLog());
  if (logBefore == "<missing>") logBefore.clear();
  argv.insert(argv.end(), args.begin(), args.end());
  pid_t pid = ::fork();
  if (pid == 0) {
    int o = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(o, 1);
    ::dup2(e, 2);
    // The output files are already open here, so a relative root is still resolved against the
    // parent's folder. 99 tells a failed chdir from 98, a failed execve.
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) _exit(99);
    // These point into the strings of argv and envs, which must stay unchanged until execve.
    std::vector<char*> a, v;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    for (auto& s : envs) v.push_back(s.data());
    v.push_back(nullptr);
    ::execve(a[0], a.data(), v.data());
    _exit(98);
  }
  files_[pid] = {outFile, errFile};
  logFrom_[pid] = logBefore.size();
  return pid;
}

QuorvaprRun QuorvaprHome::Stop(pid_t* pid, int sig) {
  ::kill(*pid, sig);
  QuorvaprRun r = Wait(*pid, 20000);
  *pid = -1;
  return r;
}

QuorvaprRun QuorvaprHome::Wait(pid_t pid, int timeoutMs) {
  QuorvaprRun r;
  int st = 0;
  // The time limit adds up the 10 ms sleeps rather than reading a clock, so the real wait can be
  // somewhat longer.
  for (int waited = 0;; waited += 10) {
    pid_t w = ::waitpid(pid, &st, WNOHANG);
    if (w == pid) break;
    if (waited >= timeoutMs) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &st, 0);
      break;
    }
    ::usleep(10000);
  }
  // A child killed at the time limit gives 128 + 9 = 137.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  r.out = ReadHostFile(files_[pid].first);
  r.err = ReadHostFile(files_[pid].second);
  files_.erase(pid);
  logFrom_.erase(pid);
  return r;
}

std::string QuorvaprHome::Err(pid_t pid) const {
  auto it = files_.find(pid);
  return it == files_.end() ? std::string() : ReadHostFile(it->second.second);
}

bool QuorvaprHome::WaitForLog(pid_t pid, const std::string& text, int timeoutMs) {
  // Once Wait has dropped the pid's record there is no starting length to search from, so the
  // answer is false.
  if (!files_.count(pid)) return false;
  const size_t from = logFrom_[pid];
  auto written = [&] {
    std::string log = ReadHostFile(MessagesLog());
    // A log emptied at the start (TruncateLog) is all this run's.
    return log.find(text, log.size() >= from ? from : 0) != std::string::npos;
  };
  for (int waited = 0; waited <= timeoutMs; waited += 10) {
    if (written()) return true;
    // Ended: looked at without reaping it, which Wait does.
    siginfo_t info{};
    // With WNOHANG the call also returns 0 while the child still runs, leaving si_pid at 0, hence
    // the second test. The log is read once more because the text may have come between the last
    // look and the exit.
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
      return written();
    ::usleep(10000);
  }
  return false;
}

QuorvaprRun QuorvaprHome::Run(const std::vector<std::string>& args, const std::string& cwd,
                              const std::vector<std::string>& env) {
  return Wait(Start(args, cwd, env));
}

// The result is -1 when the pipe cannot be opened or the shell ends by a signal; *out is filled
// even when the command fails.
int RunTool(const std::string& command, std::string* out) {
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return -1;
  char b[4096];
  size_t n;
  std::string text;
  while ((n = std::fread(b, 1, sizeof b, p)) > 0) text.append(b, n);
  int st = ::pclose(p);
  if (out) *out = text;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

int PdfPages(const std::string& pdf) {
  std::string out;
  if (RunTool("pdfinfo '" + pdf + "' 2>/dev/null", &out) != 0) return -1;
  size_t at = out.find("Pages:");
  // Skips the six characters of "Pages:"; atoi passes over the blanks before the number.
  return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 6);
}

std::map<std::string, std::string> PdfFontsEmbedded(const std::string& pdf) {
  std::map<std::string, std::string> fonts;
  std::string out;
  if (RunTool("pdffonts '" + pdf + "' 2>/dev/null", &out) != 0) return fonts;
  // name, type (one or more words), encoding, then emb sub uni and the object number.
  std::regex row("^(\\S+) +.*? (yes|no) +(?:yes|no) +(?:yes|no) +\\d+ +\\d+ *$");
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    // The heading and ruler lines do not fit the pattern and drop out here.
    if (!std::regex_match(line, m, row)) continue;
    std::string name = m[1].str();
    // "ABCDEF+Name" becomes "Name". Subsets of one font then share a key, and the last row's value
    // stays.
    if (name.size() > 7 && name[6] == '+') name = name.substr(7);
    fonts[name] = m[2].str();
  }
  return fonts;
}
