// A 72-dpi page for graphics tests: a US Letter raster output device with a page device's default matrix, installed as the current device.
#pragma once

struct DeviceRecord;

// Installs the page (612 x 792 pixels, y running down from the top: default
// matrix [1 0 0 -1 0 792], clip 0 0 612 792) and runs initgraphics.
DeviceRecord* InstallTestPage();
