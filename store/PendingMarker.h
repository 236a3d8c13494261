// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One file in the state folder, "em-andamento", says that records of writes in progress (in-place
// writes, rebuilds) may be there: a run that finds none has nothing to recover, after one stat.
// A process makes it (durable) before its first record and holds a shared lock on it while it
// runs; at its end, or at a later recovery, the file goes once no process holds it and no record
// is left. A process killed leaves it, and the next run looks at every record.

#include <string>

// Makes the file before a record is written, and holds it for this process. False, with errno,
// when it cannot be made: then no record may be written.
bool MarkRecordsPending();

// Whether records may be there: the file exists (or cannot be looked at).
bool RecordsMayBePending();

// Removes the file when no other process holds it and neither record folder holds a record.
void DropPendingMarkerIfIdle();

// Its path: beside the record folders in the state folder.
std::string PendingMarkerPath();
