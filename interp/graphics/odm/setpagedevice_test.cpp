// Tests of the set-page-device negotiation with fake output devices.
#include "interp/graphics/odm/setpagedevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/graphics/odm/convert.h"
#include "interp/graphics/odm/devices.h"
#include "interp/graphics/odm/keys.h"
#include "interp/graphics/odm/odmerror.h"
#include "interp/graphics/odm/odmstate.h"
#include "interp/graphics/odm/policies.h"
#include "interp/graphics/odm/trace.h"
#include "tests/memtest.h"
#include "tests/odmfakes.h"
#include "tests/testsupport.h"

namespace {

// What one request should give: an error with its key and value, or entries
// of the new dictionary.
struct Expect {
  // Empty means the request should succeed; then key and value are not looked at and entries is
  // compared instead.
  std::string error;
  std::string key;
  std::string value;
  std::vector<std::pair<const char*, std::string>> entries;
};

// Splits on the expected outcome. For an error it compares the key and value texts and requires
// that no dictionary came back; otherwise it requires a dictionary and compares the listed
// entries, so entries a case leaves out go unchecked.
void Check(const Negotiation& n, const Expect& e) {
  EXPECT_EQ(n.error, e.error) << n.key << " " << n.value;
  if (!e.error.empty()) {
    EXPECT_EQ(n.key, e.key);
    EXPECT_EQ(n.value, e.value);
    EXPECT_EQ(n.dict, kODMNullHandle);
    return;
  }
  // A failed ASSERT leaves Check but not the test that called it. It keeps the loop below from
  // reading entries of a null dictionary.
  ASSERT_NE(n.dict, kODMNullHandle) << n.key << " " << n.value;
  // Values are compared as text. A key missing from the dictionary reads as "absent", which
  // differs from a key present with the value "null".
  for (const auto& [key, text] : e.entries) EXPECT_EQ(ODMEntryText(n.dict, key), text) << key;
}

// One row of RunCases: the name labels failures, request is the dictionary as PostScript text.
struct Case {
  const char* name;
  std::string request;
  Expect expect;
};

// Each case from a fresh start on devices the maker builds.
template <class Make>
void RunCases(Make make, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The maker runs once per case, so no device state carries over from one row to the next. This
    // vector owns the devices, while list holds plain pointers into it and must not outlive it.
    auto devices = make();
    std::vector<FakeDevice*> list;
    for (auto& d : devices) list.push_back(d.get());
    StartFakeODM(list);
    Negotiation n = Negotiate(c.request, kODMNullHandle);
    Check(n, c.expect);
    // A failed negotiation returns no dictionary, and a successful one hands its dictionary to the
    // caller, so it is freed here.
    if (n.dict) FreeODMDict(n.dict);
  }
}

std::vector<std::unique_ptr<FakeDevice>> Printer() {
  std::vector<std::unique_ptr<FakeDevice>> v;
  v.push_back(std::make_unique<PrinterLike>());
  return v;
}

// A device that takes everything, with the dictionary given.
template <class... Texts>
auto Lab(std::string defaults) {
  // The text is captured by copy because callers pass temporary strings and RunCases calls the
  // maker later, once for each case.
  return [defaults] {
    std::vector<std::unique_ptr<FakeDevice>> v;
    v.push_back(std::make_unique<FakeDevice>("Lab"));
    v.back()->defaults = defaults;
    return v;
  };
}

// In the expected PageSize the first two numbers are the request, the next two the medium, and the
// last tells whether the medium fits. The tolerance cases run from [614 790], 2 points off 612 by
// 792 on both sides, to [620 792], 8 points off in width. FailedKeyPolicyDict maps each key that
// could not be met to the policy applied to it.
TEST(Negotiation, MediaMatchingOnThePrinter) {
  RunCases(Printer, {
      {"an exact medium", "<< /PageSize [612 792] /ImagingBBox null >>",
       {"", "", "", {{"PageSize", "[612 792 612 792 true]"}, {"InSlot", "0"}, {"FailedKeyPolicyDict", "<< >>"}}}},
      {"MediaType of policy 1 gives way to the slot of the size", "<< /PageSize [595 842] /MediaType (Plain) >>",
       {"", "", "", {{"InSlot", "1"}, {"MediaType", "null"}, {"PageSize", "[595 842 595 842 true]"},
                     {"FailedKeyPolicyDict", "<< /MediaType 1 >>"}}}},
      {"within 5 points", "<< /PageSize [614 790] >>", {"", "", "", {{"InSlot", "0"}, {"PageSize", "[614 790 612 792 true]"}}}},
      {"8 points off", "<< /PageSize [620 792] >>",
       {"configurationerror", "/PageSize", "[620 792 null null null]", {}}},
      {"the medium is turned", "<< /PageSize [792 612] >>", {"", "", "", {{"PageSize", "[792 612 792 612 true]"}}}},
      {"reals stay reals", "<< /PageSize [595.5 842] >>", {"", "", "", {{"PageSize", "[595.5 842 595.0 842.0 true]"}}}},
      {"an unknown key of PolicyNotFound 1 goes", "<< /Staple 2 >>",
       {"", "", "", {{"Staple", "absent"}, {"FailedKeyPolicyDict", "<< /Staple 1 >>"}}}},
      {"an unknown key of PolicyNotFound 0 fails", "<< /Staple 2 /Policies << /PolicyNotFound 0 >> >>",
       {"configurationerror", "/Staple", "2", {}}},
      {"Policies merge one level",
       "<< /Policies << /PageSize 3 >> >>",
       {"", "", "", {{"Policies", "<< /MediaType 1 /MediaColor 1 /MediaWeight 1 /DeferredMediaSelection 1 "
                                  "/InputAttributes 1 /PageSize 3 /OutputDevice 0 /PolicyNotFound 1 >>"}}}},
      {"a slot entry is replaced whole", "<< /PageSize [595 842] /InputAttributes << 0 << /MediaType (x) >> >> >>",
       {"", "", "", {{"InputAttributes", "<< 0 << /MediaType (x) >> 1 << /PageSize [595 842] >> >>"}, {"InSlot", "1"}}}},
      {"a sizeless slot serves no size", "<< /PageSize [612 792] /InputAttributes << 0 << /MediaType (x) >> >> >>",
       {"configurationerror", "/PageSize", "[612 792 null null null]", {}}},
      {"the Printer rejects NumCopies of another kind", "<< /NumCopies null >>",
       {"", "", "", {{"NumCopies", "1"}, {"FailedKeyPolicyDict", "<< /NumCopies 1 >>"}}}},
      {"PageSize 0.4 is no page at 72 dpi", "<< /PageSize [0.4 0.4] /Policies << /PageSize 5 >> >>",
       {"configurationerror", "/PageSize", "[0.4 0.4 612.0 792.0 false]", {}}},
  });
}

// The weight varies in the slot while the request stays at 80. A slot of 81.5 is 1.5 off, under
// 1.9 percent, and matches; 82 is 2 off, about 2.5 percent, and does not. Policy 0 for MediaWeight
// turns the miss into an error instead of dropping the key.
TEST(Negotiation, MediaWeightMatchesWithinTwoPercent) {
  for (auto [weight, expect] : std::vector<std::pair<const char*, Expect>>{
           {"81.5", {"", "", "", {{"InSlot", "0"}, {"MediaWeight", "80"}}}},
           {"82", {"configurationerror", "/MediaWeight", "80", {}}},
       }) {
    SCOPED_TRACE(weight);
    RunCases(Lab(std::string("<< /PageSize [612 792] /MediaWeight null /InputAttributes << 0 << /PageSize [612 792] "
                             "/MediaWeight ") + weight + " >> >> >>"),
             {{"weight 80", "<< /MediaWeight 80 /Policies << /MediaWeight 0 >> >>", expect}});
  }
}

// Both slots have the requested size, so the colour decides. With MatchAll true a null MediaColor
// does not match slot 0's (white), and slot 1, which names no colour, is taken. With false, null
// matches anything and slot 0 comes first.
TEST(Negotiation, MatchAllMakesANullRequestFail) {
  for (auto [all, slot] : std::vector<std::pair<const char*, const char*>>{{"true", "1"}, {"false", "0"}}) {
    SCOPED_TRACE(all);
    RunCases(Lab(std::string("<< /PageSize [612 792] /MediaColor null /InputAttributes << 0 << /PageSize [612 792] "
                             "/MediaColor (white) /MatchAll ") + all + " >> 1 << /PageSize [612 792] >> >> "
                             "/Policies << /MediaColor 0 >> >>"),
             {{"MediaColor null", "<< /MediaColor null >>", {"", "", "", {{"InSlot", slot}}}}});
  }
}

// Slots 0 and 2 hold the same size and match equally well, while slot 1 does not match. Priority
// [2 0] puts 2 ahead; without it the first matching slot, 0, is taken.
TEST(Negotiation, PriorityOrdersSlotsOfTheBestCode) {
  for (auto [priority, slot] : std::vector<std::pair<const char*, const char*>>{{"/Priority [2 0]", "2"}, {"", "0"}}) {
    SCOPED_TRACE(priority);
    RunCases(Lab(std::string("<< /PageSize [612 792] /InputAttributes << 0 << /PageSize [612 792] >> "
                             "1 << /PageSize [595 842] >> 2 << /PageSize [612 792] >> ") + priority + " >> >>"),
             {{"letter", "<< /PageSize [612 792] >>", {"", "", "", {{"InSlot", slot}}}}});
  }
}

// The request 700 by 900 has area 630000. The slots have 484704, 500990 and 1002822, so policy 3
// picks slot 1, 129010 away. Policy 4 picks slot 2, which covers the request on both sides. For
// 1000 by 1000 no slot is wide enough, and slot 2 is nearest at 1002822. A forced size ends in
// false, and its key and policy are noted.
TEST(Negotiation, PageSizePolicies3And4ForceAMedium) {
  RunCases(Lab("<< /PageSize [612 792] /InputAttributes << 0 << /PageSize [612 792] >> 1 << /PageSize [595 842] >> "
               "2 << /PageSize [842 1191] >> >> >>"),
           {
               {"3: the nearest area", "<< /PageSize [700 900] /Policies << /PageSize 3 >> >>",
                {"", "", "", {{"InSlot", "1"}, {"PageSize", "[700 900 595 842 false]"}}}},
               {"4: the smallest larger", "<< /PageSize [700 900] /Policies << /PageSize 4 >> >>",
                {"", "", "", {{"InSlot", "2"}, {"PageSize", "[700 900 842 1191 false]"}}}},
               {"4 without a larger: the nearest", "<< /PageSize [1000 1000] /Policies << /PageSize 4 >> >>",
                {"", "", "", {{"InSlot", "2"}, {"PageSize", "[1000 1000 842 1191 false]"}}}},
               {"0: no medium", "<< /PageSize [700 900] >>",
                {"configurationerror", "/PageSize", "[700 900 null null null]", {}}},
               {"an unknown key and a forced size are both noted",
                "<< /PageSize [700 900] /Policies << /PageSize 3 >> /ManualFeed true >>",
                {"", "", "", {{"FailedKeyPolicyDict", "<< /ManualFeed 1 /PageSize 3 >>"}, {"InSlot", "1"}}}},
           });
}

// With RollFedMedia a request that fits within the slot's size gets a medium of exactly its own
// size: 300 by 400 on a 612 by 792 roll. A request of 1224 by 1584, twice the roll both ways,
// falls to policy 3 and is held to 612 by 792, reported as reals with false.
TEST(Negotiation, RollFedMediaCutsTheRequest) {
  RunCases(Lab("<< /PageSize [612 792] /RollFedMedia true /InputAttributes << 0 << /PageSize [612 792] >> >> "
               "/Policies << /PageSize 3 >> >>"),
           {
               {"larger than the roll", "<< /PageSize [1224 1584] >>",
                {"", "", "", {{"PageSize", "[1224 1584 612.0 792.0 false]"}}}},
               {"cut from the roll", "<< /PageSize [300 400] >>", {"", "", "", {{"PageSize", "[300 400 300 400 true]"}}}},
           });
}

// The device sets no Policies, so MediaPosition falls under the default PolicyNotFound 1. Position
// 5 is then set to null and matching goes on by size alone, which finds slot 1. An explicit policy
// 0 stops with the requested position instead.
TEST(Negotiation, MediaPositionOfPolicy1IsDropped) {
  RunCases(Lab("<< /PageSize [612 792] /MediaPosition null /InputAttributes << 0 << /PageSize [612 792] >> "
               "1 << /PageSize [595 842] >> >> >>"),
           {
               {"position 1", "<< /PageSize [595 842] /MediaPosition 1 >>", {"", "", "", {{"InSlot", "1"}}}},
               {"a position that is no slot, policy 1", "<< /PageSize [595 842] /MediaPosition 5 >>",
                {"", "", "", {{"InSlot", "1"}, {"MediaPosition", "null"}}}},
               {"the same, policy 0", "<< /PageSize [595 842] /MediaPosition 5 /Policies << /MediaPosition 0 >> >>",
                {"configurationerror", "/MediaPosition", "5", {}}},
           });
}

// Manual feed leaves InSlot out even though slot 1 holds the size. Under policy 7 the first slot
// is the one written first, 3 and not 1. Its medium is 612 by 792, yet the PageSize entry shows
// the requested size with the sides exchanged and true.
TEST(Negotiation, ManualFeedAndPolicy7ChooseNoSlot) {
  RunCases(Lab("<< /PageSize [612 792] /ManualFeed false /InputAttributes << 3 << /PageSize [612 792] >> "
               "1 << /PageSize [595 842] >> >> >>"),
           {
               {"manual feed", "<< /ManualFeed true /PageSize [595 842] >>",
                {"", "", "", {{"InSlot", "absent"}, {"PageSize", "[595 842 595 842 true]"}}}},
               {"policy 7 takes the first slot", "<< /PageSize [842 595] /Policies << /PageSize 7 >> >>",
                {"", "", "", {{"InSlot", "3"}, {"PageSize", "[842 595 595 842 true]"}}}},
           });
}

// Slot 0 of the printer holds 612 by 792, so ordinary matching would choose it. Policy 7 instead
// keeps slot 1, which it finds in the current dictionary passed in from the first request.
TEST(Negotiation, Policy7KeepsTheLastSlot) {
  PrinterLike printer;
  StartFakeODM({&printer});
  Negotiation a = Negotiate("<< /PageSize [595 842] >>", kODMNullHandle);
  // The second half proves something only if the first request really ended in slot 1, since slot
  // 0 is what a plain match for letter would give.
  ASSERT_EQ(ODMEntryText(a.dict, "InSlot"), "1");
  Negotiation b = Negotiate("<< /Policies << /PageSize 7 >> /PageSize [612 792] >>", a.dict);
  Check(b, {"", "", "", {{"InSlot", "1"}, {"PageSize", "[612 792 612 792 true]"}}});
  FreeODMDict(a.dict);
  FreeODMDict(b.dict);
}

// A device with Duplex and Collate whose check runs the given rule.
std::unique_ptr<FakeDevice> Checking(const char* name, std::string policies,
                                     std::function<std::vector<std::string>(ODMHandle, int32_t)> rule) {
  auto d = std::make_unique<FakeDevice>(name);
  // The single slot has the default PageSize, so media matching succeeds and what a test sees
  // comes from the check and the policies alone.
  d->defaults = std::string("<< /OutputDevice /") + name +
                " /PageSize [612 792] /Duplex false /Collate false /InputAttributes << 0 << /PageSize [612 792] >> >> "
                "/Policies " + policies + " >>";
  // The rule gets the candidate dictionary and returns the names of the keys it rejects; an empty
  // list accepts the dictionary.
  d->reject = std::move(rule);
  return d;
}

// The rejection depends on the value, so it goes away as soon as a policy or a confirmation turns
// the key to false. Compare the fixed lists in RejectionsThatDoNotGoAwayEndInConfigurationError.
std::vector<std::string> RejectTrue(ODMHandle c, const char* key) {
  return ODMEntryText(c, key) == "true" ? std::vector<std::string>{key} : std::vector<std::string>{};
}

// The Policies are empty, so Duplex falls under PolicyNotFound 1. The first check rejects true,
// the policy puts back the device's false, and the second check accepts it.
TEST(Negotiation, ARejectedPolicy1FeatureTakesTheDevicesValue) {
  int32_t checks = 0;
  auto d = Checking("Dev", "<< >>", [&](ODMHandle c, int32_t) {
    ++checks;
    return RejectTrue(c, "Duplex");
  });
  StartFakeODM({d.get()});
  Negotiation n = Negotiate("<< /Duplex true >>", kODMNullHandle);
  Check(n, {"", "", "", {{"Duplex", "false"}, {"FailedKeyPolicyDict", "<< /Duplex 1 >>"}}});
  EXPECT_EQ(checks, 2) << "rejected once, checked once more";
  FreeODMDict(n.dict);
}

// The reported value shows how far the negotiation got. Policy 0 and an unconfirmed policy 2
// report the requested true. Policy 1 reports false, because the device's value had already
// replaced the request when it was rejected again. When several keys are rejected, one of policy 0
// is reported ahead of one of policy 1, even if the request never named it.
TEST(Negotiation, RejectionsThatDoNotGoAwayEndInConfigurationError) {
  struct Row {
    const char* name;
    const char* policies;
    std::vector<std::string> rejected;
    const char* request;
    Expect expect;
  } rows[] = {
      {"policy 0 rejected", "<< /Duplex 0 >>", {"Duplex"}, "<< /Duplex true >>", {"configurationerror", "/Duplex", "true", {}}},
      {"policy 1 rejected whatever its value", "<< /Duplex 1 >>", {"Duplex"}, "<< /Duplex true >>",
       {"configurationerror", "/Duplex", "false", {}}},
      {"policy 0 not asked for beats policy 1 asked for", "<< /Duplex 0 /Collate 1 >>", {"Duplex", "Collate"},
       "<< /Collate true >>", {"configurationerror", "/Duplex", "false", {}}},
      {"policy 2 without a confirmation", "<< /Duplex 2 >>", {"Duplex"}, "<< /Duplex true >>",
       {"configurationerror", "/Duplex", "true", {}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<std::string> rejected = r.rejected;
    // The rule ignores the candidate's values, so no substitution can satisfy it. The test would
    // hang if the loop did not give up.
    auto d = Checking("Dev", r.policies, [rejected](ODMHandle, int32_t) { return rejected; });
    StartFakeODM({d.get()});
    Check(Negotiate(r.request, kODMNullHandle), r.expect);
  }
}

// Under policy 2 the device itself settles the rejected key. Its confirm function returns an empty
// string to agree, or the name of the key it refuses, which then fails with the requested value.
TEST(Negotiation, Policy2AsksTheDevice) {
  for (bool confirms : {true, false}) {
    SCOPED_TRACE(confirms);
    auto d = Checking("Dev", "<< /Duplex 2 >>", [](ODMHandle c, int32_t) { return RejectTrue(c, "Duplex"); });
    d->confirm = [confirms](ODMHandle, ODMHandle change, const std::vector<std::string>&) -> std::string {
      if (!confirms) return "Duplex";
      // What the device agrees to goes into the change dictionary. Duplex false is needed here
      // because the check would reject true again.
      ODMDictPut(change, TestAtom("Duplex"), ODMBooleanValue(false));
      return "";
    };
    StartFakeODM({d.get()});
    Negotiation n = Negotiate("<< /Duplex true >>", kODMNullHandle);
    // One round with one key: the device is asked once, and only about what its check rejected.
    EXPECT_EQ(d->asked, (std::vector<std::vector<std::string>>{{"Duplex"}}));
    if (confirms) {
      Check(n, {"", "", "", {{"Duplex", "false"}, {"FailedKeyPolicyDict", "<< /Duplex 2 >>"}}});
      FreeODMDict(n.dict);
    } else {
      Check(n, {"configurationerror", "/Duplex", "true", {}});
    }
  }
}

// The lone slot holds Plain, so Glossy fails while matching, before any check. The device confirms
// without a change of its own, then supplies new attributes, and matching finds slot 0. The update
// merges inside the slot entry, so PageSize stays; a request's slot entry would replace it whole.
TEST(Negotiation, Policy2AtMatchTimeUpdatesTheAttributes) {
  FakeDevice d("Dev");
  d.defaults = "<< /PageSize [612 792] /MediaType null /InputAttributes << 0 << /PageSize [612 792] /MediaType (Plain) "
               ">> >> /Policies << /MediaType 2 >> >>";
  // Names just the changed attribute of slot 0. The PageSize has to come from the entry already
  // there.
  d.state[kOutDevUpdateAttributes] = "<< /InputAttributes << 0 << /MediaType (Glossy) >> >> >>";
  d.confirm = [](ODMHandle, ODMHandle, const std::vector<std::string>&) { return std::string(); };
  StartFakeODM({&d});
  Negotiation n = Negotiate("<< /MediaType (Glossy) >>", kODMNullHandle);
  Check(n, {"", "", "", {{"InSlot", "0"}, {"InputAttributes", "<< 0 << /PageSize [612 792] /MediaType (Glossy) >> >>"},
                        {"FailedKeyPolicyDict", "<< /MediaType 2 >>"}}});
  EXPECT_EQ(d.asked, (std::vector<std::vector<std::string>>{{"MediaType"}}));
  // The order matters: the two set-up calls come first, and the attributes are asked for after the
  // confirmation.
  EXPECT_EQ(d.reasons, (std::vector<int32_t>{kOutDevWholecloth, kOutDevJobSetup, kOutDevUpdateAttributes}));
  FreeODMDict(n.dict);
}

// A device without a check rule or Policies, so it accepts its own keys and uses the default
// policies. The extra text is pasted into the dictionary and must be whole key and value pairs.
std::unique_ptr<FakeDevice> Named(const char* name, const char* extra = "") {
  auto d = std::make_unique<FakeDevice>(name);
  d->defaults = std::string("<< /OutputDevice /") + name + " /PageSize [612 792] /Duplex false " + extra +
                " /InputAttributes << 0 << /PageSize [612 792] >> >> >>";
  return d;
}

// A is the device used when no request names one. Choosing B builds the new dictionary from B's
// defaults and job state, so Tumble, which A does not have, is present.
TEST(Negotiation, AnotherOutputDeviceStartsFromItsOwnDictionary) {
  auto a = Named("A"), b = Named("B", "/Tumble false");
  // The job state is laid over the defaults: Tumble is false there and true here, so the expected
  // true proves that the state was applied.
  b->state[kOutDevJobSetup] = "<< /Tumble true >>";
  StartFakeODM({a.get(), b.get()});
  Negotiation n = Negotiate("<< /OutputDevice /B >>", kODMNullHandle);
  Check(n, {"", "", "", {{"OutputDevice", "/B"}, {"Tumble", "true"}}});
  EXPECT_EQ(b->reasons, (std::vector<int32_t>{kOutDevWholecloth, kOutDevJobSetup}));
  EXPECT_STREQ(DeviceNameOfDict(n.dict), "B");
  // From B's dictionary, another request stays on B.
  Negotiation m = Negotiate("<< /Duplex true >>", n.dict);
  Check(m, {"", "", "", {{"OutputDevice", "/B"}, {"Duplex", "true"}}});
  FreeODMDict(n.dict);
  FreeODMDict(m.dict);
}

// A agrees by naming another device and leaves Duplex alone. The request is then set up again on
// B, which has no rule against Duplex, so the requested true survives.
TEST(Negotiation, AConfirmationMayChangeTheOutputDevice) {
  auto a = Checking("A", "<< /Duplex 2 >>", [](ODMHandle c, int32_t) { return RejectTrue(c, "Duplex"); });
  a->confirm = [](ODMHandle, ODMHandle change, const std::vector<std::string>&) {
    ODMDictPut(change, TestAtom("OutputDevice"), ODMAtomValue(TestAtom("B")));
    return std::string();
  };
  auto b = Named("B", "/Collate false");
  StartFakeODM({a.get(), b.get()});
  Negotiation n = Negotiate("<< /Duplex true >>", kODMNullHandle);
  Check(n, {"", "", "", {{"OutputDevice", "/B"}, {"Duplex", "true"}}});
  EXPECT_STREQ(DeviceNameOfDict(n.dict), "B");
  FreeODMDict(n.dict);
}

// OutputDevice has policy 0 by default, so an unknown name fails at first. Under policy 1 it gives
// way to the default device when there is no current dictionary, and to the current dictionary's
// entry otherwise. That entry is taken as it stands, so the string (A) does not turn into the name
// /A.
TEST(Negotiation, AnUnknownOutputDeviceOfPolicy1BecomesTheCurrentOne) {
  auto a = Named("A");
  StartFakeODM({a.get()});
  Check(Negotiate("<< /OutputDevice /Nope >>", kODMNullHandle), {"configurationerror", "/OutputDevice", "/Nope", {}});
  const char* request = "<< /OutputDevice /Nope /Policies << /OutputDevice 1 >> >>";
  Negotiation first = Negotiate(request, kODMNullHandle);
  Check(first, {"", "", "", {{"OutputDevice", "/A"}, {"FailedKeyPolicyDict", "<< /OutputDevice 1 >>"}}});
  // With a current page device, its OutputDevice (here a string) is taken.
  Negotiation named = Negotiate("<< /OutputDevice (A) >>", first.dict);
  Check(named, {"", "", "", {{"OutputDevice", "(A)"}}});
  Negotiation again = Negotiate(request, named.dict);
  Check(again, {"", "", "", {{"OutputDevice", "(A)"}, {"FailedKeyPolicyDict", "<< /OutputDevice 1 >>"}}});
  // Freed together at the end, because first and named each serve as the current dictionary of a
  // later request.
  for (ODMHandle d : {first.dict, named.dict, again.dict}) FreeODMDict(d);
}

// A request's slots are merged into the device's before the check, so the error value shows the
// device's slot 0 beside the slot asked for. Under policy 1 the whole InputAttributes entry goes
// back to the device's, not just the offending slot. A slot listed as null in the spec is refused
// like one not listed.
TEST(Negotiation, TheAttributeSpecDecidesWhichSlotsExist) {
  struct Row {
    const char* name;
    // No value and an empty dictionary differ: nullopt places no limit on the slots, while "<< >>"
    // allows none, so InputAttributes must then be null.
    std::optional<std::string> spec;
    const char* defaults;
    const char* request;
    Expect expect;
  } rows[] = {
      {"no attribute spec: any slots", std::nullopt, "<< 0 << /PageSize [612 792] >> >>",
       "<< /InputAttributes << 7 << /PageSize [100 100] >> >> >>", {"", "", "", {{"FailedKeyPolicyDict", "<< >>"}}}},
      {"an unknown slot goes back to the device's", std::string("<< 0 << /PageSize [612 792] >> >>"),
       "<< 0 << /PageSize [612 792] >> >>", "<< /InputAttributes << 7 << /PageSize [100 100] >> >> >>",
       {"", "", "", {{"InputAttributes", "<< 0 << /PageSize [612 792] >> >>"},
                     {"FailedKeyPolicyDict", "<< /InputAttributes 1 >>"}}}},
      {"the same under policy 0", std::string("<< 0 << /PageSize [612 792] >> >>"), "<< 0 << /PageSize [612 792] >> >>",
       "<< /InputAttributes << 7 << /PageSize [100 100] >> >> /Policies << /InputAttributes 0 >> >>",
       {"configurationerror", "/InputAttributes", "<< 0 << /PageSize [612 792] >> 7 << /PageSize [100 100] >> >>", {}}},
      {"a slot the attribute spec knows unavailable", std::string("<< 0 << /PageSize [612 792] >> 1 null >>"),
       "<< 0 << /PageSize [612 792] >> >>",
       "<< /InputAttributes << 1 << /PageSize [612 792] >> >> /Policies << /InputAttributes 0 >> >>",
       {"configurationerror", "/InputAttributes", "<< 0 << /PageSize [612 792] >> 1 << /PageSize [612 792] >> >>", {}}},
      {"an empty attribute spec takes only null", std::string("<< >>"), "null",
       "<< /InputAttributes << 0 << /PageSize [612 792] >> >> >>",
       {"", "", "", {{"InputAttributes", "null"}, {"InSlot", "absent"}}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    FakeDevice d("Dev");
    d.defaults = std::string("<< /PageSize [612 792] /InputAttributes ") + r.defaults + " >>";
    d.inputSpec = r.spec;
    StartFakeODM({&d});
    Negotiation n = Negotiate(r.request, kODMNullHandle);
    Check(n, r.expect);
    if (n.dict) FreeODMDict(n.dict);
  }
}

// The Tumble value tells whose state was applied last. A start without a current dictionary asks
// for the state of the current DeferredMediaSelection value; later requests ask again when that
// value changes. Once it is true no slot is chosen, so InSlot is absent.
TEST(Negotiation, DeferredMediaSelectionAsksTheDeviceOnANewSetUpOnly) {
  FakeDevice d("Dev");
  d.defaults = "<< /PageSize [612 792] /DeferredMediaSelection false /Tumble false "
               "/InputAttributes << 0 << /PageSize [612 792] >> >> >>";
  d.state[kOutDevDMSFalse] = "<< /Tumble true >>";
  d.state[kOutDevDMSTrue] = "<< /Tumble false >>";
  StartFakeODM({&d});
  Negotiation first = Negotiate("<< /PageSize [612 792] >>", kODMNullHandle);
  Check(first, {"", "", "", {{"Tumble", "true"}}});
  EXPECT_EQ(d.reasons, (std::vector<int32_t>{kOutDevWholecloth, kOutDevJobSetup, kOutDevDMSFalse}));
  // Drops the calls of the first set-up so that the next expectation sees just those of the second
  // request.
  d.reasons.clear();
  Negotiation second = Negotiate("<< /Tumble false >>", first.dict);
  Check(second, {"", "", "", {{"Tumble", "false"}}});
  // Neither the set-up nor the selection state is asked for: the request starts from a current
  // dictionary and leaves DeferredMediaSelection as it was.
  EXPECT_TRUE(d.reasons.empty());
  Negotiation third = Negotiate("<< /DeferredMediaSelection true >>", second.dict);
  Check(third, {"", "", "", {{"Tumble", "false"}, {"DeferredMediaSelection", "true"}, {"InSlot", "absent"}}});
  // Tumble was already false, so the value alone would prove nothing. This call shows that the
  // device was asked.
  EXPECT_EQ(d.reasons, (std::vector<int32_t>{kOutDevDMSTrue}));
  for (ODMHandle h : {first.dict, second.dict, third.dict}) FreeODMDict(h);
}

// With persist 1 the result replaces the device's stored dictionary, so a later start without a
// current one gives Duplex true instead of the device's false. The request with persist 0 then
// changes its own result and leaves the stored dictionary alone.
TEST(Negotiation, APersistentRequestBecomesTheDevicesStart) {
  auto a = Named("A");
  StartFakeODM({a.get()});
  Negotiation kept = Negotiate("<< /Duplex true >>", kODMNullHandle, 1);
  Check(kept, {"", "", "", {{"Duplex", "true"}}});
  Negotiation next = NegotiateDefault(kODMNullHandle);
  Check(next, {"", "", "", {{"Duplex", "true"}}});
  // The device hears of the persistent flag once.
  NotifyOutputDevice(kept.dict);
  NotifyOutputDevice(kept.dict);
  NotifyOutputDevice(next.dict);
  // The first notice passes 1 and uses the flag up. Repeating it for the same dictionary passes 0,
  // as does a dictionary that merely started from the persistent one.
  EXPECT_EQ(a->notified, (std::vector<int32_t>{1, 0, 0}));
  Negotiation transient = Negotiate("<< /Duplex false >>", kODMNullHandle, 0);
  Negotiation after = NegotiateDefault(kODMNullHandle);
  Check(after, {"", "", "", {{"Duplex", "true"}}});
  for (ODMHandle h : {kept.dict, next.dict, transient.dict, after.dict}) FreeODMDict(h);
}

// Under policy 1 an unsupported key is dropped and noted, which is how OutSlot shows up in both
// results. InSlot 1 is ignored in favour of the matched slot 0. The (ODM private) entry is skipped
// without a note.
TEST(Negotiation, InternalKeysOfARequestAreNotTaken) {
  PrinterLike printer;
  StartFakeODM({&printer});
  const char* request = "<< (ODM private) 5 /InSlot 1 /OutSlot 3 /FailedKeyPolicyDict << /X 1 >> >>";
  // The device's own dictionary has none of them: they are unsupported.
  Negotiation n = Negotiate(request, kODMNullHandle);
  Check(n, {"", "", "", {{"InSlot", "0"}, {"OutSlot", "absent"},
                        {"FailedKeyPolicyDict", "<< /InSlot 1 /OutSlot 1 /FailedKeyPolicyDict 1 >>"}}});
  // A page-device dictionary has InSlot and FailedKeyPolicyDict: the ODM sets them itself.
  Negotiation m = Negotiate(request, n.dict);
  Check(m, {"", "", "", {{"InSlot", "0"}, {"FailedKeyPolicyDict", "<< /OutSlot 1 >>"}}});
  // The device name still reads correctly, so the request's (ODM private) 5 did not displace the
  // private data of the dictionary.
  EXPECT_STREQ(DeviceNameOfDict(m.dict), "Printer");
  FreeODMDict(n.dict);
  FreeODMDict(m.dict);
}

// Policy 3 has a meaning while media are being matched. Called directly, outside matching, it must
// raise an error naming the key and not force a size.
TEST(Negotiation, Policy3OutsideMatchingIsAConfigurationError) {
  PrinterLike printer;
  StartFakeODM({&printer});
  ODMState* st = EnsureODMState();
  // Set by hand because no negotiation is running to do it; the policy code works on the
  // dictionary in the shared state.
  st->newDict = ODMDictFromText("<< /PageSize [612 792] /Policies << /PageSize 3 >> >>");
  ODMHandle errors = NewODMArray(2);
  SetODMErrorArray(errors);
  // The key list ends with a null handle, the same form that GetPolicy2Array returns.
  ODMHandle keys[] = {PageSizeAtom(), kODMNullHandle};
  PolicyInvocation inv{3, keys, 0, nullptr, kODMNullHandle, 0, kODMNullHandle};
  HandlerFrame f;
  EXPECT_FALSE(RunProtected(f, [&] { InvokePolicy(&inv, kODMNullHandle); }));
  EXPECT_EQ(f.code, kErrConfigurationError);
  ODMValue k;
  ODMArrayGet(errors, 0, &k);
  EXPECT_EQ(ODMText(k), "/PageSize");
  // The state must let go of the array before it is freed, or a later error would write into
  // released memory. The same holds for newDict below.
  SetODMErrorArray(kODMNullHandle);
  FreeODMArray(errors);
  FreeODMDict(st->newDict);
  st->newDict = kODMNullHandle;
}

// Mixes successes, a policy 1 drop, a forced size and a failure, because an error leaves the
// negotiation by another path than a normal return and has to release the working dictionaries
// too.
TEST(Negotiation, EveryWorkingDictionaryIsReleased) {
  PrinterLike printer;
  StartFakeODM({&printer});
  // A first negotiation before the measurement, so that storage set up once and kept does not
  // count as a leak.
  Negotiation warm = Negotiate("<< /PageSize [612 792] >>", kODMNullHandle);
  FreeODMDict(warm.dict);
  ODMHeapStats before;
  GetODMHeapStats(&before);
  for (const char* request : {"<< /PageSize [595 842] >>", "<< /PageSize [620 792] >>", "<< /Staple 3 >>",
                              "<< /PageSize [1 2] /Policies << /PageSize 3 >> >>", "<< /Orientation 9 >>"}) {
    SCOPED_TRACE(request);
    Negotiation n = Negotiate(request, kODMNullHandle);
    if (n.dict) FreeODMDict(n.dict);
    ODMHeapStats after;
    GetODMHeapStats(&after);
    // The result has been freed by now, so any bytes above the baseline were left by the
    // negotiation. The baseline is taken once, so a leak in one request also shows in those after
    // it.
    EXPECT_EQ(after.bytesInUse, before.bytesInUse);
  }
}

}  // namespace

namespace {

// Initialisation accepts a malformed dictionary, and the error appears at the first negotiation
// with the offending key and value. DefaultDevice must be a name that has an entry, and each other
// entry must be a dictionary, even for a device not used. The last row shows the Policies and
// empty InputAttributes supplied when the host leaves them out.
TEST(Negotiation, TheHostsDeviceDictionaryIsChecked) {
  struct Row {
    const char* devices;
    Expect expect;
  } rows[] = {
      {"<< /Dev << /PageSize [612 792] >> >>", {"undefined", "/DefaultDevice", "null", {}}},
      {"<< /DefaultDevice (Dev) /Dev << /PageSize [612 792] >> >>", {"typecheck", "/DefaultDevice", "(Dev)", {}}},
      {"<< /DefaultDevice /Dev /Dev << /PageSize [612 792] >> /Other 5 >>", {"typecheck", "/Other", "5", {}}},
      {"<< /DefaultDevice /Gone /Dev << /PageSize [612 792] >> >>", {"undefined", "/DefaultDevice", "/Gone", {}}},
      {"<< /DefaultDevice /Dev /Dev << /PageSize [612 792] /DeferredMediaSelection true >> >>",
       {"", "", "", {{"Policies", "<< /PageSize 0 /OutputDevice 0 /PolicyNotFound 1 >>"},
                     {"InputAttributes", "<< >>"}}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.devices);
    FakeDevice d("Dev");
    InstallThrowingFatalHook();
    *CurrentHandlerFrame() = nullptr;
    // Starts by hand in place of StartFakeODM, since the dictionary given to ODM_Init is the thing
    // under test here.
    StartTestMemory();
    HandlerFrame f;
    ASSERT_TRUE(RunProtected(f, [&] {
      ODM_Init(ODMDictFromText(r.devices), nullptr);
      d.Arm();
      RegisterOutputDevice(&d.description);
    }));
    Negotiation n = Negotiate("<< /PageSize [612 792] >>", kODMNullHandle);
    Check(n, r.expect);
    if (n.dict) FreeODMDict(n.dict);
  }
}

// The message procedure receives nothing but text, so the string it fills has to be reached
// through a global. Null means that output is dropped.
std::string* g_traced = nullptr;
void Collect(const char* text) {
  if (g_traced) *g_traced += text;
}

// The first request runs with the procedure installed but no mask, so an empty string proves that
// nothing is sent. The requests after it are chosen to reach the traced paths: a size match, keys
// that fail under policy 1, and a size that cannot be matched.
TEST(Negotiation, TracesAreOffUntilAMaskIsSet) {
  PrinterLike printer;
  StartFakeODM({&printer});
  std::string traced;
  g_traced = &traced;
  SetMessageProc(Collect);
  Negotiation quiet = Negotiate("<< /PageSize [595 842] /MediaType (Plain) >>", kODMNullHandle);
  EXPECT_EQ(traced, "");
  SetODMTraceMask(0xFFFF);
  Negotiation loud = Negotiate("<< /PageSize [595 842] /MediaType (Plain) /Staple 1 >>", kODMNullHandle);
  Negotiation failed = Negotiate("<< /PageSize [620 792] >>", loud.dict);
  // Mask, procedure and pointer are reset before the test ends, because traced is a local and
  // later tests would otherwise write to a dead string.
  SetODMTraceMask(0);
  SetMessageProc(nullptr);
  g_traced = nullptr;
  // The fragments are searched for one by one, so their order is not checked. They also hold exact
  // spacing and line breaks, and changing a trace text means changing it here.
  for (const char* line : {"Matching Media Requests\n", "\n***Choosing slot 1\n", "Policy 1 invoked for the following features",
                           "ODM Private: OutputDevice: Printer", " is not supported -- ", "Error in matching detected",
                           "\n***GetOutDevParams ", "**Parsing Dictionary**"}) {
    EXPECT_NE(traced.find(line), std::string::npos) << line << "\n" << traced.substr(0, 3000);
  }
  EXPECT_EQ(failed.error, "configurationerror");
  FreeODMDict(quiet.dict);
  FreeODMDict(loud.dict);
}

}  // namespace

namespace {

// OutputType plays the part that media keys play for slots. A null type matches any bin, so bin 0
// comes first. In the last row bin 5 is not in the spec, and the whole OutputAttributes entry goes
// back to the device's under policy 1.
TEST(Negotiation, OutputBinsAreMatchedLikeSlots) {
  struct Row {
    const char* name;
    std::optional<std::string> spec;
    const char* request;
    Expect expect;
  } rows[] = {
      {"the bin of the type", std::nullopt, "<< /OutputType (Stacker) >>", {"", "", "", {{"OutSlot", "1"}, {"InSlot", "0"}}}},
      {"any bin for no type", std::nullopt, "<< >>", {"", "", "", {{"OutSlot", "0"}}}},
      {"no bin of the type, policy 0", std::nullopt, "<< /OutputType (Mailbox) /Policies << /OutputType 0 >> >>",
       {"configurationerror", "/OutputType", "(Mailbox)", {}}},
      {"a bin the attribute spec lacks goes back", std::string("<< 0 << >> 1 << >> >>"),
       "<< /OutputAttributes << 5 << /OutputType (Mailbox) >> >> >>",
       {"", "", "", {{"OutputAttributes", "<< 0 << /OutputType (Tray) >> 1 << /OutputType (Stacker) >> >>"},
                     {"FailedKeyPolicyDict", "<< /OutputAttributes 1 >>"}}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    FakeDevice d("Dev");
    d.defaults = "<< /PageSize [612 792] /OutputType null /InputAttributes << 0 << /PageSize [612 792] >> >> "
                 "/OutputAttributes << 0 << /OutputType (Tray) >> 1 << /OutputType (Stacker) >> >> >>";
    d.outputSpec = r.spec;
    // Gives the input side a spec that covers slot 0, so that the bins are what the attribute
    // check refuses.
    if (r.spec) d.inputSpec = "<< 0 << /PageSize [612 792] >> >>";
    StartFakeODM({&d});
    Negotiation n = Negotiate(r.request, kODMNullHandle);
    Check(n, r.expect);
    if (n.dict) FreeODMDict(n.dict);
  }
}

// Turning DeferredMediaSelection on brings in the device's state with Tumble true. When the check
// rejects it and policy 1 puts back false, Tumble must return to false as well, or the result
// would mix two states.
TEST(Negotiation, DeferredMediaSelectionOfPolicy1UndoesWhatItBrought) {
  auto d = Checking("Dev", "<< >>", [](ODMHandle c, int32_t) { return RejectTrue(c, "DeferredMediaSelection"); });
  // Replaces the text made by Checking, which lacks DeferredMediaSelection and Tumble; the reject
  // rule stays in force. Without Policies here the key falls under PolicyNotFound 1.
  d->defaults = "<< /PageSize [612 792] /DeferredMediaSelection false /Tumble false "
                "/InputAttributes << 0 << /PageSize [612 792] >> >> >>";
  d->state[kOutDevDMSTrue] = "<< /Tumble true >>";
  StartFakeODM({d.get()});
  Negotiation n = Negotiate("<< /DeferredMediaSelection true >>", kODMNullHandle);
  Check(n, {"", "", "", {{"DeferredMediaSelection", "false"}, {"Tumble", "false"},
                        {"FailedKeyPolicyDict", "<< /DeferredMediaSelection 1 >>"}}});
  FreeODMDict(n.dict);
}

// The change comes from the device's answer and not from the request, yet it has the same effect:
// the state for deferred selection is fetched, Tumble becomes true and no slot is chosen.
TEST(Negotiation, AConfirmationThatTurnsOnDeferredSelectionAsksForItsState) {
  auto d = Checking("Dev", "<< /Duplex 2 >>", [](ODMHandle c, int32_t) { return RejectTrue(c, "Duplex"); });
  // Overwrites the whole text from Checking, so Policies must be repeated here or Duplex would
  // fall back to policy 1 and confirm would not be called.
  d->defaults = "<< /PageSize [612 792] /Duplex false /DeferredMediaSelection false /Tumble false "
                "/InputAttributes << 0 << /PageSize [612 792] >> >> /Policies << /Duplex 2 >> >>";
  d->state[kOutDevDMSTrue] = "<< /Tumble true >>";
  d->confirm = [](ODMHandle, ODMHandle change, const std::vector<std::string>&) {
    ODMDictPut(change, TestAtom("DeferredMediaSelection"), ODMBooleanValue(true));
    ODMDictPut(change, TestAtom("Duplex"), ODMBooleanValue(false));
    return std::string();
  };
  StartFakeODM({d.get()});
  Negotiation n = Negotiate("<< /Duplex true >>", kODMNullHandle);
  Check(n, {"", "", "", {{"DeferredMediaSelection", "true"}, {"Tumble", "true"}, {"Duplex", "false"},
                        {"InSlot", "absent"}}});
  EXPECT_EQ(d->reasons.back(), kOutDevDMSTrue);
  FreeODMDict(n.dict);
}

// Like AConfirmationMayChangeTheOutputDevice, except that the answer also settles Duplex. A value
// agreed in a confirmation outranks the request when the set-up is repeated for B.
TEST(Negotiation, TheAcceptedValueStaysWhenTheDeviceChanges) {
  auto a = Checking("A", "<< /Duplex 2 >>", [](ODMHandle c, int32_t) { return RejectTrue(c, "Duplex"); });
  a->confirm = [](ODMHandle, ODMHandle change, const std::vector<std::string>&) {
    ODMDictPut(change, TestAtom("OutputDevice"), ODMAtomValue(TestAtom("B")));
    ODMDictPut(change, TestAtom("Duplex"), ODMBooleanValue(false));
    return std::string();
  };
  auto b = Named("B");
  StartFakeODM({a.get(), b.get()});
  // Set up again for B, the request's Duplex true does not replace the false agreed.
  Negotiation n = Negotiate("<< /Duplex true >>", kODMNullHandle);
  Check(n, {"", "", "", {{"OutputDevice", "/B"}, {"Duplex", "false"}}});
  FreeODMDict(n.dict);
}

}  // namespace

namespace {

// A dictionary that outlives a job may hold objects that are later released. Releasing them marks
// the stored dictionary for rebuilding, and the next start returns to the device's own FaxOptions
// instead of handing out a dead object.
TEST(Negotiation, PersistentDictionariesAreRebuiltWithoutReleasedObjects) {
  auto a = Named("A", "/FaxOptions << /Resolution 1 >>");
  StartFakeODM({a.get()});
  // A persistent request whose FaxOptions carries a PostScript object.
  ODMHandle request = ODMDictFromText("<< >>");
  // The object sits in a heap block of its own, referred to by the value that inner owns. Such a
  // value reads as "-kind-" in the text form.
  auto* block = static_cast<PSObject*>(DefaultAllocZeroed(sizeof(PSObject)));
  *block = MakeInteger(7);
  ODMOwned inner(ODMValue{PSObjectKind(), PtrToRef(block)});
  ODMValue carried;
  MakePdlSpecificValue(&inner.get(), &carried);
  ODMDictPut(request, TestAtom("FaxOptions"), carried);
  ODMHandle errors = NewODMArray(2);
  ODMHandle kept = kODMNullHandle;
  HandlerFrame f;
  // Called directly and not through Negotiate, which takes the request as text, and text cannot
  // express this object. Persist is 1, so the result becomes the stored dictionary.
  ASSERT_TRUE(RunProtected(f, [&] { kept = ODMSetPageDevice(request, kODMNullHandle, 1, errors); }));
  EXPECT_EQ(ODMEntryText(kept, "FaxOptions"), "-kind-");
  Negotiation next = NegotiateDefault(kODMNullHandle);
  EXPECT_EQ(ODMEntryText(next.dict, "FaxOptions"), "-kind-") << "the persistent dictionary carries it";
  // The list of kinds to release ends with 0.
  const uint32_t kinds[] = {PSObjectKind(), 0};
  ReleasePSValues(kinds);
  Negotiation rebuilt = NegotiateDefault(kODMNullHandle);
  EXPECT_EQ(ODMEntryText(rebuilt.dict, "FaxOptions"), "<< /Resolution 1 >>") << "back to the device's value";
  // The rebuild mark has been cleared, so the work is done once and not at each later negotiation.
  EXPECT_EQ(EnsureODMState()->rebuild, 0);
  for (ODMHandle h : {request, kept, next.dict, rebuilt.dict}) FreeODMDict(h);
  FreeODMArray(errors);
}

}  // namespace
