// OPI proxies: what a page draws inside an OPI 1.3 block becomes a form XObject carrying the block's OPI record.
#pragma once

struct OPIInfo;
struct PDFDevice;

// Starts collecting the page's marks into the proxy's own content stream.
void BeginOPIProxy();
// Ends the collection: a form with a copy of the record, used on the page.
void EndOPIProxy(const OPIInfo* record);
// A page is output inside an OPI 1.3 block: when the device's innermost
// redirection is the block's, the proxy ends here with the block's record,
// so that neither the proxy nor the page's own marks are lost. False when
// there is none.
bool EndOPIProxyAtPageOutput(PDFDevice* device);
