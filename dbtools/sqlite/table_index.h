// Index planning for the table virtual tables: which constraints of a query
// a sorted column index can narrow (equality and ranges on one column, or the
// row id), and the rows such a plan selects. Indexes are built on first use,
// per column and per snapshot.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <vector>

#include "dbtools/sqlite/table_cache.h"

namespace xylor::dbtools {

// The plan kinds a cursor receives as idxNum.
enum PlanKind : int { kFullScan = 0, kRowIdEquals = 1, kColumnRange = 2 };

// Fills info with the cheapest plan for a table of about rowCount rows.
int PlanIndex(sqlite3_index_info* info, std::size_t rowCount);

// The rows (in file order) that the column-range plan with its arguments
// selects; false when the plan cannot be used on this snapshot, and then the
// cursor scans every row.
bool RowsOfPlan(Snapshot& snapshot, const char* plan, int argc, sqlite3_value** argv,
                std::vector<std::uint32_t>* rows);

}  // namespace xylor::dbtools
