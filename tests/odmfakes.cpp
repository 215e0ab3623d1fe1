// Test helpers for the output device manager: ODM values from and to text, fake output devices and one negotiation.
#include "tests/odmfakes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/graphics/odm/keys.h"
#include "interp/graphics/odm/setpagedevice.h"
#include "tests/memtest.h"
#include "tests/testsupport.h"

namespace {

// Turns PostScript-like text into ODM values and back, and runs page-device requests against fake
// devices. Parser is a recursive reader over one string, and ODMText writes values out again. A
// FakeDevice enters itself in the map behind Devices, where the callbacks find it from the
// description they are handed. A test first sets a device's answers; InitFakeODM then builds the
// root dictionary, starts the manager, and arms and registers the devices. Negotiate comes after
// that: it makes one request and reports the outcome as text.
struct Parser {
  const std::string& s;
  size_t i = 0;

  void Skip() {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  }
  bool At(const char* t) {
    Skip();
    return s.compare(i, std::strlen(t), t) == 0;
  }
  std::string Word() {
    Skip();
    size_t start = i;
    while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i])) && !std::strchr("[]<>()/", s[i])) ++i;
    return s.substr(start, i - start);
  }

  ODMValue Value() {
    Skip();
    if (At("<<")) {
      i += 2;
      ODMHandle d = NewODMDictionary();
      while (!At(">>")) {
        // At also answers false at the end of the text, so the end needs its own test. The failure
        // is recorded and the entries read so far are returned.
        if (i >= s.size()) {
          ADD_FAILURE() << "unterminated dictionary: " << s;
          return ODMDictValue(d);
        }
        ODMHandle key;
        if (At("/")) {
          ++i;
          std::string k = Word();
          key = HoldODMAtom(k.data(), static_cast<int32_t>(k.size()));
        } else if (At("(")) {
          // A key in parentheses becomes an atom like a /key, but may hold spaces or delimiters.
          // It runs to the first closing parenthesis; there is no nesting and no escape.
          ++i;
          size_t end = s.find(')', i);
          std::string k = s.substr(i, end - i);
          i = end + 1;
          key = HoldODMAtom(k.data(), static_cast<int32_t>(k.size()));
        } else {
          // A bare key, such as slot number 0, becomes an atom of its digits and one space, "0 ",
          // which keeps it distinct from the name /0.
          std::string k = Word() + " ";
          key = HoldODMAtom(k.data(), static_cast<int32_t>(k.size()));
        }
        ODMValue v = Value();
        ODMDictReplace(d, key, v);
        // Parsing took a hold on the key and on an atom value. Both are given back once the entry
        // is stored; an atom that is the whole text keeps its hold, which passes to the caller.
        if (v.kind == kODMAtom) ReleaseODMAtomHold(v.payload);
        ReleaseODMAtomHold(key);
      }
      i += 2;
      return ODMDictValue(d);
    }
    if (At("[")) {
      ++i;
      // The elements are collected first because the ODM array is created with its final length.
      std::vector<ODMValue> items;
      while (!At("]")) {
        if (i >= s.size()) {
          ADD_FAILURE() << "unterminated array: " << s;
          break;
        }
        items.push_back(Value());
      }
      ++i;
      ODMHandle a = NewODMArray(static_cast<int32_t>(items.size()));
      for (size_t k = 0; k < items.size(); ++k) {
        ODMArrayPut(a, static_cast<int32_t>(k), items[k]);
        if (items[k].kind == kODMAtom) ReleaseODMAtomHold(items[k].payload);
      }
      return ODMArrayValue(a);
    }
    if (At("(")) {
      ++i;
      size_t end = s.find(')', i);
      std::string t = s.substr(i, end - i);
      i = end + 1;
      return ODMStringValue(MakeODMString(static_cast<int32_t>(t.size()), t.data()));
    }
    if (At("/")) {
      ++i;
      std::string w = Word();
      return ODMAtomValue(HoldODMAtom(w.data(), static_cast<int32_t>(w.size())));
    }
    std::string w = Word();
    // These words are matched before the test for reals, since "true" and "false" contain an "e"
    // and would otherwise be read as numbers.
    if (w == "null") return ODMNullValue();
    if (w == "true") return ODMBooleanValue(true);
    if (w == "false") return ODMBooleanValue(false);
    // A point or an exponent makes a real: "612.0" and "1e3" are reals, "612" is an integer.
    if (w.find_first_of(".eE") != std::string::npos) return ODMRealValue(std::strtof(w.c_str(), nullptr));
    if (w.empty()) {
      ADD_FAILURE() << "bad ODM text at " << i << ": " << s;
      ++i;
      return ODMNullValue();
    }
    return ODMIntegerValue(std::atoi(w.c_str()));
  }
};

// Asks for the length first, then has the bytes copied into a string of that size. ODMText uses it
// for string values as well as atoms.
std::string AtomString(ODMHandle a) {
  std::string t(static_cast<size_t>(ODMAtomLength(a)), '\0');
  if (!t.empty()) ODMAtomText(a, t.data());
  return t;
}

// Maps the address of a description to its fake, since a callback receives only the description.
// The constructor adds the entry and the destructor removes it.
std::map<const OutputDeviceDescription*, FakeDevice*>& Devices() {
  static std::map<const OutputDeviceDescription*, FakeDevice*> m;
  return m;
}

FakeDevice* Of(OutputDeviceDescription* d) { return Devices().at(d); }

// Puts each entry of a dictionary text into dict, replacing entries with the same key and leaving
// the others. The text must be a dictionary, as its payload is walked without a check.
void MergeText(ODMHandle dict, const std::string& text) {
  ODMValue v = ODMFromText(text);
  ODMDictWalk walk(v.payload);
  ODMHandle key;
  ODMValue e;
  while (walk.Next(&key, &e)) {
    // The entry is copied because the parsed dictionary it belongs to is released below.
    ODMValue copy;
    CopyODMValue(&e, &copy);
    ODMDictReplace(dict, key, copy);
  }
  ReleaseODMValue(v);
}

void FakeSet(OutputDeviceDescription* d, ODMHandle, int32_t persistent) { Of(d)->notified.push_back(persistent); }

// Records the reason even when the test has set no entries for it; dict is then left as it came.
void FakeGet(OutputDeviceDescription* d, ODMHandle dict, int32_t reason) {
  FakeDevice* f = Of(d);
  f->reasons.push_back(reason);
  auto it = f->state.find(reason);
  if (it != f->state.end()) MergeText(dict, it->second);
}

void FakeSpec(OutputDeviceDescription* d, ODMHandle dict, int32_t input) {
  FakeDevice* f = Of(d);
  // A nonzero input asks for the input slots, zero for the output ones. A side without a text adds
  // nothing.
  const std::optional<std::string>& spec = input ? f->inputSpec : f->outputSpec;
  if (spec) MergeText(dict, *spec);
}

void FakeCheck(OutputDeviceDescription* d, ODMHandle candidate, int32_t matched, ODMRejectProc reject, void* data) {
  // The test's function names all rejected keys at once; they are passed on to the manager one
  // call at a time.
  for (const std::string& k : Of(d)->reject(candidate, matched)) reject(TestAtom(k.c_str()), data);
}

ODMHandle FakeConfirm(OutputDeviceDescription* d, ODMHandle candidate, ODMHandle change, const ODMHandle* keys) {
  FakeDevice* f = Of(d);
  std::vector<std::string> asked;
  // The key list ends with a null handle, so it is walked without a count.
  for (const ODMHandle* k = keys; *k; ++k) asked.push_back(AtomString(*k));
  f->asked.push_back(asked);
  std::string refused = f->confirm(candidate, change, asked);
  return refused.empty() ? kODMNullHandle : TestAtom(refused.c_str());
}

// The Printer's procedures, with its state.
void PrinterSet(OutputDeviceDescription* d, ODMHandle dict, int32_t persistent) {
  auto* p = static_cast<PrinterLike*>(Of(d));
  p->notified.push_back(persistent);
  // A call without the persistent flag is only recorded; the size and resolution that PrinterGet
  // reports change on persistent calls alone.
  if (!persistent) return;
  // The arrays decay to pointers in the pairs, so writing through out changes the device's own
  // fields. Only the first two elements of each entry are kept, and a missing entry is fatal.
  for (auto [key, out] : {std::pair{"HWResolution", p->resolution}, std::pair{"PageSize", p->pageSize}}) {
    ODMValue a, e;
    if (!ODMDictLookupText(dict, key, static_cast<int32_t>(std::strlen(key)), &a)) FatalSystemError(0x7E570001);
    for (int32_t i = 0; i < 2; ++i) {
      ODMArrayGet(a.payload, i, &e);
      out[i] = ODMNumber(e);
    }
  }
}

void PrinterGet(OutputDeviceDescription* d, ODMHandle dict, int32_t reason) {
  auto* p = static_cast<PrinterLike*>(Of(d));
  p->reasons.push_back(reason);
  char text[200];
  // The added ".0" makes whole numbers read back as reals: 612 gives "612.0". A fraction such as
  // 595.5 gives "595.5.0", which strtof still reads as 595.5. Width and height, like both
  // resolutions, are written twice.
  std::snprintf(text, sizeof text, "<< /PageSize [%g.0 %g.0 %g.0 %g.0 null] /HWResolution [%g.0 %g.0 %g.0 %g.0] >>",
                p->pageSize[0], p->pageSize[1], p->pageSize[0], p->pageSize[1], p->resolution[0], p->resolution[1],
                p->resolution[0], p->resolution[1]);
  MergeText(dict, text);
}

void PrinterCheck(OutputDeviceDescription*, ODMHandle c, int32_t, ODMRejectProc reject, void* data) {
  ODMValue v, ps, hw;
  if (ODMDictLookup(c, TestAtom("OutputDevice"), &v) && !(v.kind == kODMAtom && AtomString(v.payload) == "Printer")) {
    reject(TestAtom("OutputDevice"), data);
  }
  if (ODMDictLookup(c, TestAtom("NumCopies"), &v) && !(v.kind == kODMInteger && ODMInteger(v) >= 0)) {
    reject(TestAtom("NumCopies"), data);
  }
  bool havePs = ODMDictLookup(c, TestAtom("PageSize"), &ps), haveHw = ODMDictLookup(c, TestAtom("HWResolution"), &hw);
  // Size and resolution are needed together: a resolution alone is rejected here, and a size alone
  // below under its own key.
  if (haveHw && !havePs) reject(TestAtom("HWResolution"), data);
  if (havePs) {
    bool bad = !haveHw;
    if (!bad) {
      ODMValue w, h, x, y;
      ODMArrayGet(ps.payload, 0, &w);
      ODMArrayGet(ps.payload, 1, &h);
      ODMArrayGet(hw.payload, 0, &x);
      ODMArrayGet(hw.payload, 1, &y);
      // Points times dots per inch over 72, rounded, must give at least one pixel each way. At 72
      // dpi a width of 612 gives 612 pixels and passes; 0.4 gives floor(0.9) = 0 and rejects
      // PageSize.
      bad = std::floor(ODMNumber(w) * ODMNumber(x) / 72 + 0.5) <= 0 || std::floor(ODMNumber(h) * ODMNumber(y) / 72 + 0.5) <= 0;
    }
    if (bad) reject(TestAtom("PageSize"), data);
  }
  if (ODMDictLookup(c, TestAtom("DeferredMediaSelection"), &v) && !ODMIsTrue(v)) {
    reject(TestAtom("DeferredMediaSelection"), data);
  }
}

}  // namespace

ODMValue ODMFromText(const std::string& text) {
  Parser p{text};
  return p.Value();
}

ODMHandle ODMDictFromText(const std::string& text) {
  ODMValue v = ODMFromText(text);
  EXPECT_EQ(v.kind, kODMDict) << text;
  return v.payload;
}

ODMHandle TestAtom(const char* text) { return MakeODMAtom(static_cast<int32_t>(std::strlen(text)), text, 1); }

std::string ODMText(ODMValue v) {
  char buf[64];
  switch (v.kind) {
    case kODMEmpty:
    case kODMNull: return "null";
    case kODMInteger: return std::to_string(ODMInteger(v));
    case kODMReal: {
      std::snprintf(buf, sizeof buf, "%g", static_cast<double>(ODMReal(v)));
      std::string s = buf;
      // Keeps a whole real apart from an integer: 612 prints as "612.0", while "0.5" and "1e+06"
      // stay as they are.
      if (s.find_first_of(".e") == std::string::npos) s += ".0";
      return s;
    }
    case kODMBoolean: return v.payload ? "true" : "false";
    case kODMString: return "(" + AtomString(v.payload) + ")";
    case kODMAtom: {
      int32_t n;
      // An atom that parses as an integer prints as the bare number, so slot keys come out as they
      // were written in the text.
      if (ParseAtomInteger(v.payload, &n)) return std::to_string(n);
      return "/" + AtomString(v.payload);
    }
    case kODMArray: {
      std::string s = "[";
      int32_t n = ODMArrayLength(v.payload);
      for (int32_t i = 0; i < n; ++i) {
        ODMValue e;
        ODMArrayGet(v.payload, i, &e);
        s += (i ? " " : "") + ODMText(e);
      }
      return s + "]";
    }
    case kODMDict: {
      std::string s = "<<";
      ODMDictWalk walk(v.payload);
      ODMHandle key;
      ODMValue e;
      while (walk.Next(&key, &e)) {
        // The private entry is skipped, so expected texts need not mention it.
        if (key == ODMPrivateAtom()) continue;
        int32_t n;
        s += ParseAtomInteger(key, &n) ? " " + std::to_string(n) : " /" + AtomString(key);
        s += " " + ODMText(e);
      }
      return s + " >>";
    }
    default: return "-kind-";
  }
}

std::string ODMEntryText(ODMHandle dict, const char* key) {
  ODMValue v;
  if (!ODMDictLookupText(dict, key, static_cast<int32_t>(std::strlen(key)), &v)) return "absent";
  return ODMText(v);
}

FakeDevice::FakeDevice(std::string deviceName) : name(std::move(deviceName)) {
  // This points into the name member, so name must not change while the description is in use;
  // copying is deleted, which keeps both addresses fixed.
  description.name = name.c_str();
  description.procs = &procs;
  Devices()[&description] = this;
}

FakeDevice::~FakeDevice() { Devices().erase(&description); }

// Must run after the test has set its answers and before registration. Set and get procedures
// already in place are kept, as is a check procedure, so a PrinterLike keeps its own check even
// when reject is set. A confirm function, in contrast, replaces what was there.
void FakeDevice::Arm() {
  procs.setOutDevParams = procs.setOutDevParams ? procs.setOutDevParams : FakeSet;
  procs.getOutDevParams = procs.getOutDevParams ? procs.getOutDevParams : FakeGet;
  if (inputSpec || outputSpec) procs.getAttributeSpec = FakeSpec;
  if (reject && !procs.outDevParamsOk) procs.outDevParamsOk = FakeCheck;
  if (confirm) procs.getOdpConfirmation = FakeConfirm;
}

PrinterLike::PrinterLike() : FakeDevice("Printer") {
  defaults =
      "<< /OutputDevice /Printer /ProcessColorModel /DeviceRGB /PageSize [612.0 792.0 612.0 792.0 null]"
      " /HWResolution [72.0 72.0 72.0 72.0] /Orientation 0 /NumCopies 1 /OutputPage true /ExitJamRecovery false"
      " /OutputFaceUp false /TraySwitch false /ImagingBBox null /MediaColor null /MediaType null"
      " /MediaWeight null /PageDeviceName null"
      " /InputAttributes << 0 << /PageSize [612 792] /MediaType (Plain) >> 1 << /PageSize [595 842] >> >>"
      " /Policies << /MediaType 1 /MediaColor 1 /MediaWeight 1 /DeferredMediaSelection 1 /InputAttributes 1 >> >>";
  // Arm leaves these three in place, so state and reject have no effect on this device.
  procs.setOutDevParams = PrinterSet;
  procs.getOutDevParams = PrinterGet;
  procs.outDevParamsOk = PrinterCheck;
}

void StartFakeODM(const std::vector<FakeDevice*>& devices) {
  // The throwing hook and an empty handler chain come first, so that a failure while memory starts
  // does not meet a frame left by an earlier test.
  InstallThrowingFatalHook();
  *CurrentHandlerFrame() = nullptr;
  StartTestMemory();
  InitFakeODM(devices);
}

void InitFakeODM(const std::vector<FakeDevice*>& devices) {
  // The list must not be empty, as the first device gives the default. One device named A with no
  // entries yields "<< /DefaultDevice /A /A << >> >>".
  std::string root = "<< /DefaultDevice /" + devices.front()->name;
  for (FakeDevice* d : devices) root += " /" + d->name + " " + d->defaults;
  root += " >>";
  HandlerFrame f;
  // An error raised during setup is caught here and becomes a test failure with its code.
  ASSERT_TRUE(RunProtected(f, [&] {
    ODM_Init(ODMDictFromText(root), nullptr);
    for (FakeDevice* d : devices) {
      d->Arm();
      RegisterOutputDevice(&d->description);
    }
  })) << "raised " << f.code;
}

Negotiation Negotiate(const std::string& request, ODMHandle current, int32_t persist) {
  Negotiation n;
  // An empty text means a null request, which is not the same as an empty dictionary "<< >>".
  ODMHandle req = request.empty() ? kODMNullHandle : ODMDictFromText(request);
  ODMHandle errors = NewODMArray(2);
  HandlerFrame f;
  if (!RunProtected(f, [&] { n.dict = ODMSetPageDevice(req, current, persist, errors); })) {
    // A raised PostScript error is looked up as the last one; other codes are mapped, and a code
    // without a PostScript error is shown as its number. The result dictionary stays null after a
    // raise.
    int e = f.code == kRaisePSError ? LastPSError() : PSErrorOfCode(f.code);
    n.error = e >= 0 ? kErrorNameTexts[e] : "code " + std::to_string(f.code);
  }
  ODMValue k, v;
  ODMArrayGet(errors, 0, &k);
  ODMArrayGet(errors, 1, &v);
  // The texts are taken before the array is freed, since its elements go with it.
  n.key = ODMText(k);
  n.value = ODMText(v);
  FreeODMArray(errors);
  if (req) FreeODMDict(req);
  return n;
}

Negotiation NegotiateDefault(ODMHandle current) { return Negotiate("", current); }
