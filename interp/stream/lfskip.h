// The line-feed skip after a carriage return: a layer in front of a stream's class table.
#pragma once

struct StreamProcs;
struct StreamRecord;

// After a carriage return ended a line: drops a line feed that follows,
// deciding at the next access when no byte is buffered yet.
void SkipLineFeedAfterCR(StreamRecord* s);
// The stream's class table, also while the line-feed skip stands in front
// of it (code that tells classes apart by their tables asks this).
const StreamProcs* StreamClassProcs(const StreamRecord* s);
