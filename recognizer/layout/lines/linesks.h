// The knowledge sources of blobs and text lines in the factory's maker slots.
#pragma once

// BLOB_FINDER (13), BLOB_RETRIEVER (8) and TEXT_LINE_FINDER (7). Again after every reset of the recognizer's state.
void RegisterLineKnowledgeSources();
