#pragma once

// Sends failures caught at C boundaries, and an exception that would end the process, to the
// log (written through at once, as the process may be about to end).
void reportBoundaryFailuresToLog();
