// The character recognition knowledge sources in the factory's maker slots.
#pragma once

// WORD_CHAR_FINDER (12), CHAR_REC_NN (27), FONT_CLASSIFIER (46) and CHAR_REJECTER (50). Again after every reset of the recognizer's state.
void RegisterRecognitionKnowledgeSources();
