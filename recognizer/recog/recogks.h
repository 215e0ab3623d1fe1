// The character recognition knowledge sources in the factory's maker slots.
#pragma once

// CHAR_REC_NN (27), FONT_CLASSIFIER (46), CHAR_REJECTER (50) and REJECT_ANALYZER (54). Again after every reset of the recognizer's state.
void RegisterRecognitionKnowledgeSources();
