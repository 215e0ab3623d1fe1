// The ODM's vocabulary: key atoms made on first use, integer atoms for slot numbers, and the policy of a key.
#pragma once
#include <cstdint>

#include "interp/graphics/odm/odmdata.h"

// Each getter makes its key's atom once (from the constant text, not copied).
ODMHandle DefaultDeviceAtom();
ODMHandle DeferredMediaSelectionAtom();
ODMHandle FailedKeyPolicyDictAtom();
ODMHandle FaxOptionsAtom();
ODMHandle HWResolutionAtom();
ODMHandle ImagingBBoxAtom();
ODMHandle InputAttributesAtom();
ODMHandle InsertSheetAtom();
ODMHandle InSlotAtom();
ODMHandle ManualFeedAtom();
ODMHandle MarginsAtom();
ODMHandle MatchAllAtom();
ODMHandle MediaColorAtom();
ODMHandle MediaPositionAtom();
ODMHandle MediaTypeAtom();
ODMHandle MediaWeightAtom();
ODMHandle MirrorPrintAtom();
ODMHandle OrientationAtom();
ODMHandle OutputAttributesAtom();
ODMHandle OutputDeviceAtom();
ODMHandle OutSlotAtom();
ODMHandle PageOffsetAtom();
ODMHandle PageSizeAtom();
ODMHandle PoliciesAtom();
ODMHandle PolicyNotFoundAtom();
ODMHandle PolicyReportAtom();
ODMHandle PriorityAtom();
ODMHandle ReportPageInfoAtom();
ODMHandle RollFedMediaAtom();
// "ODM private": the key of every page-device dictionary's private record.
ODMHandle ODMPrivateAtom();

// The permanent atom whose text is n in decimal and one blank ("0 ", "-1 ").
ODMHandle IntegerAtom(int32_t n);
// 1 and n when the text is an optional "-", digits and one blank last.
int32_t ParseAtomInteger(ODMHandle atom, int32_t* out);
// "-1 ": no slot chosen.
constexpr int32_t kNoSlot = -1;

// Policies[key], else Policies[PolicyNotFound], else 1; the dictionary must
// hold Policies.
int32_t PolicyFor(ODMHandle dict, ODMHandle key);
// The same on the Policies dictionary itself.
int32_t PolicyAt(ODMHandle policies, ODMHandle key);
