// Wiring of the page-device library into the core: the host layer, the engine, the contexts and the graphics state reach the page-device procedures, the page-device operators and the "Printer" device through it.
#pragma once

// Makes the interpreter build page devices. Call before StartInterpreter;
// calling it again changes nothing.
void InstallPageDevices();
