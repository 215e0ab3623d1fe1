// Gives the blackboard's objects the bitmap cache (BStartup calls it).
#pragma once

void RegisterBitmapPageServices();
