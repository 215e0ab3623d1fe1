// The outside engine's worker threads. libtesseract runs parts of its work
// on OpenMP threads; on the small word and character images it is given
// they buy nothing, and on a busy machine their spinning waits make a page
// many times slower. The OpenMP runtime reads its limit once, when it is
// loaded. It comes with the engine's module, which is loaded after main,
// so setting the limit before then is enough; a program that has the
// runtime loaded already sets it and starts itself again.
#pragma once

// When OMP_THREAD_LIMIT is not set: sets it to 1 and, only if the OpenMP
// runtime is loaded already, executes the program again with the same
// arguments (returns only if that fails; the program then goes on with the
// engine's own threads). When it is set: returns at once and the setting
// holds.
void LimitEngineThreads(char** argv);
