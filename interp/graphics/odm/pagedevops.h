// The page-device operators: setpagedevice, currentpagedevice, showpage, copypage and the default page device's installation, with the page's life around them (EndPage, copies, the page's output, deactivation).
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "interp/graphics/odm/odmdata.h"
#include "interp/initreason.h"

struct DeviceRecord;

// The operator handlers; the PDF output calls the first two from C++ too
// (setpagedevice with the dictionary pushed).
void SetPageDeviceOperator();
void ShowPageOperator();
void CopyPageOperator();
void CurrentPageDeviceOperator();
// Set 516's second operator: the default page device.
void InstallDefaultPageDeviceOperator();

// Negotiates the request (null: none) against the current page-device
// dictionary (null: none) in local VM and installs the new page device.
// The caller's allocation mode is back before Install runs and on every way
// out.
void SetPageDevice(ODMHandle current, ODMHandle request);
// The new page-device dictionary (the caller's); the output device manager's
// failures become the PostScript errors that name the failed key.
ODMHandle Negotiate(ODMHandle request, ODMHandle current, bool persist);
// The error an internal code of the negotiation becomes.
PSObject PageDeviceErrorName(int32_t code);

// EndPage with the page count and the reason (0 showpage, 1 copypage, 2
// deactivation); the default when the device is no page device or EndPage
// fails. limitcheck inside BeginPage or EndPage.
bool RunEndPage(DeviceRecord* device, int32_t reason, bool byDefault);
// The current device's output of the page (showpage flag 1 for showpage and
// deactivation, 0 for copypage), then the PDF output's.
int32_t OutputPage(int32_t showpage, int32_t copies);
// statusdict gets manualfeed when a page device with ManualFeed lacks it.
void SyncManualFeed();
// The outgoing page device's last page.
void DeactivatePageDevice();

// At registration: the handlers of the graphics sets that are built here.
void InitPageDeviceOperators(InitReason reason);
