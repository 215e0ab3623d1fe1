/*
 * Releasing a net context does nothing here: the block and what it holds stay untouched.
 */
#include "recognizer/standins/netcontext.h"

void FreeNetContext(void*) {}
