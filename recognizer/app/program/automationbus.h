// The automation object on the session bus: the object
// /org/quorinth/QuorScrivan/Server with the interface
// org.quorinth.IScrivanAutomation (its methods and properties the table's
// members, the description made from the table), published under the
// well-known name org.quorinth.QuorScrivan.
//
// One server serves one client: the first caller's unique name binds the
// object, the well-known name is given up at once (the next client's call
// starts a server of its own) and other callers are refused (AccessDenied).
// The client leaving the bus, or its Quit, releases the server; so does a
// minute without any caller (whoever started the server is gone). A call
// that arrives while another runs (a job pumping the loop) waits for it.
#pragma once

#include "recognizer/framework/status.h"

class kwAutomation;

// The bus name the server is started by and owns.
constexpr const char* kServerBusName = "org.quorinth.QuorScrivan";
constexpr const char* kServerObjectPath = "/org/quorinth/QuorScrivan/Server";
constexpr const char* kServerInterface = "org.quorinth.IScrivanAutomation";
constexpr const char* kFatalErrorName = "org.quorinth.QuorScrivan.Error.Fatal";

// Connects to the session bus, publishes the object and takes the name;
// 9011 when any of it fails (nothing is left published then). onRelease
// runs once, from the event loop, when the client is gone or has quit.
Status StartAutomationService(kwAutomation* object, void (*onRelease)());
// Unpublishes the object, answers calls still waiting and closes the connection.
void StopAutomationService();
// Whether a call is running now.
bool AutomationCallRunning();
// The server is to end (a signal): at once when no call runs, else the
// running job is asked to stop and the release follows its end.
void RequestAutomationRelease();
// The client bound, empty before the first call.
const char* AutomationClient();
