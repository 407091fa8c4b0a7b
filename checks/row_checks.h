// The six checks of a row update. Each shows its status text, reads the cells
// it needs, fetches one page, searches it with patterns of its own, writes
// its result cells and returns what it found. Every cell read and write is a
// table operation of its own, so edits made meanwhile are seen from that
// point on. A check names its row by identity: rows added or deleted above it
// meanwhile do not move its writes, and a row deleted under it takes none.
//
// A page that gives no answer at all (no name, no connection, no status line)
// is no result: the check leaves its cells as they were, says so on the
// status line and returns a record that did not answer. Every answer,
// whatever its status and however short, is searched.
//
// Each check has a header and a source file of its own and returns the
// record it made (CheckRecord); the steps they share are in check_steps.h.
#pragma once

#include "checks/backlink_check.h"
#include "checks/check_steps.h"
#include "checks/count_checks.h"
#include "checks/snapshot_check.h"
