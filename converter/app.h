// The program: its modes, start, the timer tick, the close rule and the exit.
#pragma once

int QuorvaprMain(int argc, char** argv);
