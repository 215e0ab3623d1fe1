// psrun: runs one PostScript job through the interpreter and writes the job's standard output to stdout.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "interp/access.h"
#include "interp/bootstrap.h"
#include "interp/errors.h"
#include "interp/memory/vm.h"
#include "interp/stream/hostfile.h"
#include "interp/stream/messages.h"
#include "interp/stream/stream.h"
#include "interp/vmstart.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitJobError = 1;
constexpr int kExitNoStart = 2;

void FatalExit(uint32_t id) {
  std::fprintf(stderr, "psrun: fatal system error 0x%08x\n", id);
  std::fflush(stdout);
  std::_Exit(kExitNoStart);
}

int Usage() {
  std::fprintf(stderr, "usage: psrun [--vm FILE] (-e TEXT | FILE | -)\n");
  return kExitNoStart;
}

bool ReadAll(int fd, std::string* out) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    out->append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* vmFile = nullptr;
  const char* text = nullptr;
  const char* file = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--vm") == 0 && i + 1 < argc) {
      vmFile = argv[++i];
    } else if (std::strcmp(argv[i], "-e") == 0 && i + 1 < argc) {
      text = argv[++i];
    } else if (!file && !text) {
      file = argv[i];
    } else {
      return Usage();
    }
  }
  if (!text && !file) return Usage();

  std::string job;
  if (text) {
    job = text;
  } else {
    int fd = std::strcmp(file, "-") == 0 ? 0 : ::open(file, O_RDONLY);
    if (fd < 0 || !ReadAll(fd, &job)) {
      std::fprintf(stderr, "psrun: cannot read %s: %s\n", file, std::strerror(errno));
      return kExitNoStart;
    }
    if (fd != 0) ::close(fd);
  }

  SetFatalErrorHook(FatalExit);
  if (vmFile) {
    // The job runs through the image's job server.
    if (StartFromVMImageFile(vmFile) != 0) return kExitNoStart;
    StreamRecord* in = OpenBufferStream(reinterpret_cast<uint8_t*>(job.data()), static_cast<int32_t>(job.size()), 1);
    StreamRecord* out = GetStdStream(StdStream::Output);
    if (!in || !out) return kExitNoStart;
    return RunImageJob(in, out) == 0 ? kExitOk : kExitJobError;
  }
  if (StartBootstrapInterpreter(OpenStdStreams) != 0) {
    std::fprintf(stderr, "psrun: the interpreter could not start\n");
    return kExitNoStart;
  }
  StreamRecord* out = GetStdStream(StdStream::Output);
  if (!out) return kExitNoStart;

  // The job: an executable string, or an executable file over the text when
  // the file package is there (strings hold at most 65535 bytes).
  PSObject jobObject;
  const FileObjectProcs* fp = GetFileObjectProcs();
  if (fp && fp->makeFileObject) {
    StreamRecord* in = OpenBufferStream(reinterpret_cast<uint8_t*>(job.data()), static_cast<int32_t>(job.size()), 1);
    if (!in) return kExitNoStart;
    fp->makeFileObject(in, true, &jobObject);
  } else if (job.size() <= 65535) {
    SelectAllocationVM(false);
    HandlerFrame f;
    if (!RunProtected(f, [&] {
          NewString(static_cast<uint32_t>(job.size()), &jobObject);
          if (!job.empty()) std::memcpy(RefToPtr(jobObject.value), job.data(), job.size());
          SetExecutable(jobObject, true);
        }))
      return kExitNoStart;
  } else {
    std::fprintf(stderr, "psrun: a job longer than 65535 bytes needs file objects\n");
    return kExitNoStart;
  }
  int32_t status = RunBootstrapJob(jobObject);
  out->procs->Flush(out);
  return status == 0 ? kExitOk : kExitJobError;
}
