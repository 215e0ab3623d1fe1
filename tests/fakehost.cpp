// A fake shell for tests.
#include "tests/fakehost.h"

#include "interp/base/messages.h"
#include "tests/testsupport.h"

namespace {

// Records what the interpreter reports to its host: the callbacks get the FakeHost back from the
// user data pointer and add to its fields. A fatal error arrives through a hook that carries no
// user data, so g_fatalHost holds the host to pass it to.
FakeHost* Host(void* userData) { return static_cast<FakeHost*>(userData); }

void FakeOutput(const uint8_t* buffer, int32_t count, void* userData) {
  Host(userData)->output.append(reinterpret_cast<const char*>(buffer), count);
  Host(userData)->outputChunks.push_back(count);
}

void FakeStatus(int32_t code, const char* text, int32_t length, void* userData) {
  Host(userData)->statuses.emplace_back(code, std::string(text, length));
}

void FakePoll(void* userData) { ++Host(userData)->polls; }

// The code is stored before the throw, so a test that catches FatalCaught finds it in the host.
void FakeFatal(uint32_t code, void* userData) {
  Host(userData)->fatalCodes.push_back(code);
  throw FatalCaught{code};
}

FakeHost* g_fatalHost = nullptr;

void FakeFatalHook(uint32_t id) { g_fatalHost->config.callbacks.fatal(id, g_fatalHost->config.userData); }

}  // namespace

void InitFakeHost(FakeHost* host) {
  // Only the configuration is renewed; output and other records from earlier use stay.
  host->config = InterpreterConfig{};
  host->config.callbacks.standardOutput = FakeOutput;
  host->config.callbacks.status = FakeStatus;
  host->config.callbacks.poll = FakePoll;
  host->config.callbacks.fatal = FakeFatal;
  host->config.userData = host;
}

void InstallFakeHostFatalHook(FakeHost* host) {
  g_fatalHost = host;
  ResetFatalErrorState();
  SetFatalErrorHook(FakeFatalHook);
}
