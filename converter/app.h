// The program: its modes, start, the timer tick, the close rule and the exit.
#pragma once

int QuorvaprMain(int argc, char** argv);

// The tick: runs queued jobs when nothing else runs. True when it found nothing to do.
bool OnTimerTick();
