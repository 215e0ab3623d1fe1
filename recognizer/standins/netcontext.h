// Interim body of the character recognizer's net context release: the net
// contexts give their data segments back here once that module exists.
#pragma once

// Releases what the net context holds (its data segments); the context block stays.
void FreeNetContext(void* context);
