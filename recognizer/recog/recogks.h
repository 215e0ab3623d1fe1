// The character recognition knowledge sources in the factory's maker slots.
#pragma once

// WORD_CHAR_FINDER (12), CHAR_REC_NN (27), CHAR_REC_RR (28), CHAR_REC_RRINTERNATIONAL (29),
// CHAR_REC_RECORE (30), CHAR_REC_NOISE (31), CHAR_CUTTER (43), SUPER_CHAR_REC (45), FONT_CLASSIFIER (46),
// CHAR_REJECTER (50), CHAR_REC_MGR (57), REJECT_ANALYZER (54), SUPER_CHAR_RECOGNIZER (62),
// SUPER_CHAR_REC_PASS2 (63), WORD_CUTTER (22), WORD_REC_RECORE (24) and SUPER_WORD_RECOGNIZER (59).
// Again after every reset of the recognizer's state.
void RegisterRecognitionKnowledgeSources();
