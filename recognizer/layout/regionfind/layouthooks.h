// The region engine's side of the layout routines: the engine steps they
// call through their hooks, and the page measures and strips they read,
// published from the engine's state when the engine sets them.
#pragma once

// Registers the engine's steps in the layout routines' hooks.
void RegisterLayoutEngineHooks();
// The page's density limits and stroke measure, once the page thresholds
// are set.
void PublishPageLimits();
// The typical text height T, each time the engine changes it.
void PublishTextHeight();
// The cross-rule strips of the block being cut at its rules (none after
// the strips are freed).
void PublishColumnStrips();
