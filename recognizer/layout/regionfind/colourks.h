// The colour knowledge sources of region finding in the factory's maker slots.
#pragma once

// COLOR_RECOGNIZER (51) and COMPOSE_IMAGE (60). Again after every reset of the recognizer's state.
void RegisterColourKnowledgeSources();
