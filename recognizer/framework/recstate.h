// ResetRecognizerState: every process-wide value of the recognizer back to
// its start, as every test does first. Libraries above this one register their own resets.
#pragma once

void ResetRecognizerState();
// Runs before the framework's own resets, latest registered first; a reset is registered once.
void RegisterStateReset(void (*reset)());
