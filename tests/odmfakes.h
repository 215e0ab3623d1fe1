// Test helpers for the output device manager: ODM values from and to text, fake output devices and one negotiation.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "interp/graphics/odm/devices.h"
#include "interp/graphics/odm/odmdata.h"

// A value from PostScript-like text: numbers, true, false, null, /atom,
// (string), [ ... ] and << key value ... >>; an integer key is a slot number.
ODMValue ODMFromText(const std::string& text);
ODMHandle ODMDictFromText(const std::string& text);
// The value as that text: arrays with their elements only, dictionaries in
// entry order, reals with a point, registered kinds as -kind-; the private
// record of page-device dictionaries is left out.
std::string ODMText(ODMValue value);
// The text of an entry, "absent" when there is none.
std::string ODMEntryText(ODMHandle dict, const char* key);
ODMHandle TestAtom(const char* text);

// An output device whose answers the test sets.
struct FakeDevice {
  OutputDeviceDescription description{};
  OutputDeviceProcs procs{};
  std::string name;
  std::string defaults = "<< >>";          // its dictionary in the host's device dictionary
  std::map<int32_t, std::string> state;    // getOutDevParams reason -> entries it puts
  std::optional<std::string> inputSpec;    // getAttributeSpec answers (none: no procedure)
  std::optional<std::string> outputSpec;
  // outDevParamsOk: the keys it rejects (none: no procedure).
  std::function<std::vector<std::string>(ODMHandle candidate, int32_t matched)> reject;
  // getOdpConfirmation: the key it refuses or "" (none: no procedure); it
  // may put changes into change.
  std::function<std::string(ODMHandle candidate, ODMHandle change, const std::vector<std::string>& keys)> confirm;
  std::vector<int32_t> reasons;            // getOutDevParams calls
  std::vector<std::vector<std::string>> asked;  // getOdpConfirmation key lists
  std::vector<int32_t> notified;           // setOutDevParams persistent flags

  explicit FakeDevice(std::string deviceName);
  virtual ~FakeDevice();
  FakeDevice(const FakeDevice&) = delete;
  FakeDevice& operator=(const FakeDevice&) = delete;
  // Fills the procedure table from what is set.
  void Arm();
};

// Built like the default "Printer" device (current PageSize and
// HWResolution reported for every reason, its four rejections), with input
// slots 0 (612 x 792, MediaType (Plain)) and 1 (595 x 842) and no deferred
// media selection.
struct PrinterLike : FakeDevice {
  float pageSize[2] = {612, 792};
  float resolution[2] = {72, 72};
  PrinterLike();
};

// Builds the host's device dictionary from the devices (DefaultDevice the
// first one's name), calls ODM_Init and registers them.
void InitFakeODM(const std::vector<FakeDevice*>& devices);
// The same on freshly started memory.
void StartFakeODM(const std::vector<FakeDevice*>& devices);

// One ODMSetPageDevice: the PostScript error name ("" when none), the error
// array's key and value as text, and the new dictionary (owned by the test).
struct Negotiation {
  std::string error;
  std::string key;
  std::string value;
  ODMHandle dict = kODMNullHandle;
};
Negotiation Negotiate(const std::string& request, ODMHandle current, int32_t persist = 0);
// The same with no request.
Negotiation NegotiateDefault(ODMHandle current);
