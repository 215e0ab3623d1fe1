// OPI proxies: what a page draws inside an OPI 1.3 block becomes a form XObject carrying the block's OPI record.
#pragma once

struct OPIInfo;

// Starts collecting the page's marks into the proxy's own content stream.
void BeginOPIProxy();
// Ends the collection: a form with a copy of the record, used on the page.
void EndOPIProxy(const OPIInfo* record);
