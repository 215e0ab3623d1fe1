/*
 * Builds knowledge sources that do one scripted thing when run. A text is parsed into a spec, the
 * spec is stored under the source's id, and MakeFake goes into the factory's maker slot. When the
 * factory calls it, the new source gets its own copy of the spec; each run records a trace line
 * first and then acts on the spec. Specs, trace and sink sit in one state that is cleared with the
 * recognizer's, so fakes have to be registered again after a reset.
 */
#include "recognizer/testks/fakeks.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <vector>

#include "recognizer/framework/ksentry.h"
#include "recognizer/framework/page.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/framework/userstop.h"
#include "recognizer/testks/turnimage.h"

namespace {

struct FakeState {
  FakeSpec specs[kKSIds];
  std::string trace;
  FakeTraceSink sink = nullptr;
};

void ResetFakes();

// The first call also registers ResetFakes, through the initializer of a static, so this happens
// once and before anything in the state has been touched.
FakeState& Fakes() {
  static FakeState state;
  static bool registered = (RegisterStateReset(ResetFakes), true);
  (void)registered;
  return state;
}

// Assigns into the same object, so a reference got from FakeTrace stays valid and sees an empty
// trace.
void ResetFakes() { Fakes() = FakeState(); }

// Kept outside FakeState so that ResetFakes leaves it alone, and built on first use so that static
// initializers of other files can add to it.
std::vector<FakeKSRegistrar>& Registrars() {
  static std::vector<FakeKSRegistrar> registrars;
  return registrars;
}

// Takes the text only if all of it is a number: "12x" stops at the x and is refused. The output is
// written on success only.
bool ReadNumber(const std::string& text, int32_t* out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  // Where long has 64 bits, 3000000000 passes strtol without an error, so the int32_t range is
  // checked as well.
  if (*end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

class FakeKS : public kwKS {
 public:
  FakeKS(int32_t id, const FakeSpec& spec) : kwKS(id), spec_(spec) {}
  Status RunOnBBO(kwBBO* bbo) override;

 private:
  // A copy, so registering another text for the id does not change a source already made.
  FakeSpec spec_;
};

// The page's scanned image turned becomes its work image; 9019 for an object that is no page.
Status SetTurnedWorkImage(kwBBO* bbo, int32_t degrees) {
  kwPageBBO* page = dynamic_cast<kwPageBBO*>(bbo);
  if (!page) return RecordError(kStatusWrongObject);
  kwImageHandle scan = page->GetResolution(kScannedImage);
  BitmapHandle turned = 0;
  Status s = TurnImageExactly(scan, degrees, &turned);
  // Leaving here on failure keeps the page's former work image in place.
  if (s != kStatusOk) return s;
  kwImageHandle old = page->GetResolution(kWorkImage);
  // The work image may be the scanned image itself under the same handle; freeing it then would
  // take the scan from the page.
  if (old > 0 && old != scan) BFree(old);
  page->SetResolution(turned, kWorkImage);
  return kStatusOk;
}

// Volatile, so the values are read at run time and the compiler cannot work out the fault
// beforehand.
volatile int32_t zeroDivisor = 0;
int* volatile nullTarget = nullptr;

// The processor must fault here, also under the undefined-behaviour checks.
__attribute__((noinline, no_sanitize("undefined"))) void DivideByZero() {
  volatile int32_t r = 1000 / zeroDivisor;
  (void)r;
}
__attribute__((noinline, no_sanitize("undefined"))) void WriteThroughNull() { *nullTarget = 1; }

Status FakeKS::RunOnBBO(kwBBO* bbo) {
  const char* type = bbo ? bbo->GetTypeName() : nullptr;
  std::string line = std::string(GetName() ? GetName() : "?") + " " + (type ? type : "?") + " " +
                     std::to_string(bbo ? bbo->GetSerial() : 0) + "\n";
  // Recorded before the action, so a run that fails, faults or throws still has its line.
  Fakes().trace += line;
  if (Fakes().sink) Fakes().sink(line.c_str());
  switch (spec_.kind) {
    case FakeKind::kTrace: return kStatusOk;
    case FakeKind::kMake: return bbo ? AddTestChildren(*bbo, spec_.a, spec_.b) : kStatusBadArgument;
    case FakeKind::kResult: {
      if (!bbo) return kStatusBadArgument;
      kwKSTableEntry* entry = new kwKSTableEntry(id_, spec_.a);
      if (!entry) return kStatusNoMemory;
      Status s = bbo->AddKSEntry(entry);
      // An entry that was not added still belongs to this run.
      if (s != kStatusOk) delete entry;
      return s;
    }
    case FakeKind::kFail: return static_cast<Status>(spec_.a);
    case FakeKind::kStop: return RequestUserStop();
    case FakeKind::kSleep: {
      // The nanosecond part must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
      timespec t{spec_.a / 1000, (spec_.a % 1000) * 1000000L};
      // A signal can cut the sleep short; nanosleep then stores the rest in t, and the loop sleeps
      // only that.
      while (nanosleep(&t, &t) != 0 && errno == EINTR) {
      }
      return kStatusOk;
    }
    case FakeKind::kDivide:
      DivideByZero();
      return kStatusOk;
    case FakeKind::kNullWrite:
      WriteThroughNull();
      return kStatusOk;
    case FakeKind::kThrow: throw std::runtime_error("fake knowledge source");
    case FakeKind::kWorkImage: return SetTurnedWorkImage(bbo, spec_.a);
  }
  // kNone has no case, because its registration empties the slot instead of installing MakeFake.
  return kStatusOk;
}

kwKS* MakeFake(int32_t id, Pool* pool) {
  // Guards the index into the specs.
  if (id < 0 || id >= kKSIds) return nullptr;
  return new (pool) FakeKS(id, Fakes().specs[id]);
}

}  // namespace

// Splits at the first colon. hasArg keeps "trace" apart from "trace:", which is refused. The
// result is built in s, so the caller's spec is unchanged when the answer is false.
bool ParseFakeSpec(const std::string& text, FakeSpec* spec) {
  std::string word = text.substr(0, text.find(':'));
  std::string arg = text.find(':') == std::string::npos ? "" : text.substr(text.find(':') + 1);
  bool hasArg = text.find(':') != std::string::npos;
  FakeSpec s;
  struct Plain {
    const char* name;
    FakeKind kind;
  };
  static const Plain plain[] = {{"trace", FakeKind::kTrace},   {"stop", FakeKind::kStop},
                                {"divide", FakeKind::kDivide}, {"nullwrite", FakeKind::kNullWrite},
                                {"throw", FakeKind::kThrow},   {"none", FakeKind::kNone}};
  for (const Plain& p : plain)
    if (word == p.name) {
      if (hasArg) return false;
      s.kind = p.kind;
      *spec = s;
      return true;
    }
  if (!hasArg) return false;
  if (word == "make") {
    size_t star = arg.find('*');
    if (star == std::string::npos) return false;
    std::string type = arg.substr(0, star);
    // A name is tried first, then a number. "make:WORD*3" ends with a = 7 and b = 3. A number read
    // here can be negative or too large, hence the range check that follows.
    int32_t t = FindIdByName(kBBOTypeNames, type.c_str());
    if (t < 0 && !ReadNumber(type, &t)) return false;
    if (t < 0 || t >= kBBOTypeCount || !ReadNumber(arg.substr(star + 1), &s.b) || s.b < 0 || s.b > 10000)
      return false;
    s.kind = FakeKind::kMake;
    s.a = t;
  } else if (word == "result") {
    if (!ReadNumber(arg, &s.a) || s.a < 0 || s.a > 99) return false;
    s.kind = FakeKind::kResult;
  } else if (word == "fail") {
    if (!ReadNumber(arg, &s.a) || s.a < INT16_MIN || s.a > INT16_MAX) return false;
    s.kind = FakeKind::kFail;
  } else if (word == "workimage") {
    if (!ReadNumber(arg, &s.a) || (s.a != 0 && s.a != 90 && s.a != 180 && s.a != 270)) return false;
    s.kind = FakeKind::kWorkImage;
  } else if (word == "sleep") {
    if (!ReadNumber(arg, &s.a) || s.a < 0 || s.a > 60000) return false;
    s.kind = FakeKind::kSleep;
  } else {
    return false;
  }
  *spec = s;
  return true;
}

bool RegisterFakeKS(int32_t id, const std::string& text) {
  FakeSpec spec;
  if (!KSIdHasClass(id)) return false;
  // Any text that does not parse comes here, also one that begins like a fake, such as
  // "make:WORD". The first registrar to say true ends the search.
  if (!ParseFakeSpec(text, &spec)) {
    for (FakeKSRegistrar registrar : Registrars())
      if (registrar(id, text)) return true;
    return false;
  }
  // MakeFake looks the spec up by id when the source is made, so it is stored before the maker is
  // installed.
  Fakes().specs[id] = spec;
  return RegisterKSMaker(id, spec.kind == FakeKind::kNone ? nullptr : MakeFake);
}

bool RegisterFakeKSArgument(const std::string& argument) {
  // Splits at the first equals sign: "WORD_MAKER=fail:9013" gives the name WORD_MAKER and the text
  // "fail:9013".
  size_t eq = argument.find('=');
  if (eq == std::string::npos) return false;
  std::string name = argument.substr(0, eq);
  int32_t id = FindIdByName(kKSNames, name.c_str());
  if (id < 0 && !ReadNumber(name, &id)) return false;
  return RegisterFakeKS(id, argument.substr(eq + 1));
}

// Adding a registrar twice keeps one entry, so it is not asked twice about the same text.
void AddFakeKSRegistrar(FakeKSRegistrar registrar) {
  for (FakeKSRegistrar r : Registrars())
    if (r == registrar) return;
  Registrars().push_back(registrar);
}

std::string& FakeTrace() { return Fakes().trace; }

void SetFakeTraceSink(FakeTraceSink sink) { Fakes().sink = sink; }

// Without a result, or with a type outside the threshold table, the object is unsolved. A
// confidence equal to the threshold is enough.
bool kwTestBBO::IsSolved() const {
  kwKSTableEntry* best = const_cast<kwTestBBO*>(this)->FirstKSEntry();
  int32_t type = GetType();
  if (!best || type < 0 || type >= kBBOTypeCount) return false;
  return best->GetConfidence() >= KSGlobals().thresholds[type];
}

Status AddTestChildren(kwBBO& parent, int32_t type, int32_t count) {
  // New children go below those already there: with 3 present, the next one spans 30 to 39.
  int32_t base = parent.HasChildList() ? parent.GetChildren().Count() : 0;
  for (int32_t i = 0; i < count; ++i) {
    int16_t top = static_cast<int16_t>((base + i) * 10);
    kwTestBBO* child = new kwTestBBO(type, kwRect(top, static_cast<int16_t>(top + 9), 0, 9));
    if (!child) return kStatusNoMemory;
    // Made only when a child is about to be added, so a count of 0 leaves the parent without a
    // list.
    if (!parent.HasChildList()) parent.CreateChildList(0);
    if (!parent.GetChildren().Add(*child)) {
      // The list did not take this child, so it is deleted here; those added earlier stay under
      // the parent.
      delete child;
      return kStatusNoMemory;
    }
    child->SetParent(&parent);
  }
  return kStatusOk;
}
