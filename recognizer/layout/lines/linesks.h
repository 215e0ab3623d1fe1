// The knowledge sources of blobs and text lines in the factory's maker slots.
#pragma once

// BLOB_FINDER (13), BLOB_RETRIEVER (8), TEXT_LINE_FINDER (7), UNDERLINE_FINDER (9)
// and GRAPHIC_LINE_FINDER (14). Again after every reset of the recognizer's state.
void RegisterLineKnowledgeSources();
