// The recognizer as the server and its developer tool run it: its pools,
// the contour tracing of the image maker, the character classes and every
// knowledge source the strategies name, registered in the factory's slots.
#pragma once

// After ResetRecognizerState: makes the pools and registers everything.
void StartServerRecognizer();
// Gives back what the start made that outlives the recognizer's reset.
void StopServerRecognizer();
