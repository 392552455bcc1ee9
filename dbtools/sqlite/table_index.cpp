// Index planning and range lookup; see table_index.h.
#include "dbtools/sqlite/table_index.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>

namespace xylor::dbtools {

namespace {

// Alternative 0 ranks first, alternatives 1 and 2 (read by Compare as int64 and double) rank
// together as numbers, and any other alternative ranks last and is read as text.
int ClassRank(const Value& v) {
  switch (v.index()) {
    case 0:
      return 0;
    case 1:
    case 2:
      return 1;
    default:
      return 2;
  }
}

// SQLite's order of values: NULL, numbers, text (BINARY collation).
int Compare(const Value& a, const Value& b) {
  const int ra = ClassRank(a);
  const int rb = ClassRank(b);
  if (ra != rb) {
    return ra < rb ? -1 : 1;
  }
  if (ra == 1) {
    // Two integers are compared exactly. A mix of integer and double goes through long double,
    // which keeps large integers exact where it is wider than double.
    if (a.index() == 1 && b.index() == 1) {
      const auto x = std::get<std::int64_t>(a);
      const auto y = std::get<std::int64_t>(b);
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    const long double x =
        a.index() == 1 ? static_cast<long double>(std::get<std::int64_t>(a)) : std::get<double>(a);
    const long double y =
        b.index() == 1 ? static_cast<long double>(std::get<std::int64_t>(b)) : std::get<double>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  if (ra == 2) {
    // std::string::compare orders by bytes, as the BINARY collation does.
    const int c = std::get<std::string>(a).compare(std::get<std::string>(b));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  return 0;
}

bool IsTextField(const FieldDef& field) {
  // Fields that hold digits as text count as text, so their keys must be text too.
  return field.type == FieldType::Text || field.type == FieldType::Date ||
         field.type == FieldType::Timestamp || field.type == FieldType::Time ||
         field.type == FieldType::Memo || HoldsDigitsAsText(field);
}

bool IsNumericField(const FieldDef& field) {
  // The text test comes first, so a numeric type whose digits are kept as text is never treated as
  // a number here.
  return !IsTextField(field) && (field.type == FieldType::Integer ||
                                 field.type == FieldType::Real || field.type == FieldType::Logical);
}

// The constraint value in the form the column's values have; Scan when no
// such form exists, and then the cursor scans all rows.
enum class KeyResult { Key, NoRows, Scan };

KeyResult KeyFor(const FieldDef& field, sqlite3_value* v, Value* key) {
  const int t = sqlite3_value_type(v);
  // NULL compared with =, <, >, <= or >= is never true, so such a constraint selects no row.
  if (t == SQLITE_NULL) {
    return KeyResult::NoRows;
  }
  if (IsNumericField(field)) {
    if (t == SQLITE_INTEGER) {
      *key = static_cast<std::int64_t>(sqlite3_value_int64(v));
      return KeyResult::Key;
    }
    if (t == SQLITE_FLOAT) {
      *key = sqlite3_value_double(v);
      return KeyResult::Key;
    }
    // Text given for a numeric column is parsed, so '42' becomes the integer 42 and '4.5' becomes
    // 4.5. For text that parses as neither, the index cannot narrow the rows.
    if (t == SQLITE_TEXT) {
      const std::string text(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                             static_cast<std::size_t>(sqlite3_value_bytes(v)));
      if (auto i = util::ParseInt(text)) {
        *key = *i;
        return KeyResult::Key;
      }
      if (auto d = util::ParseDouble(text)) {
        *key = *d;
        return KeyResult::Key;
      }
    }
    return KeyResult::Scan;
  }
  if (IsTextField(field)) {
    if (t == SQLITE_TEXT) {
      *key = std::string(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                         static_cast<std::size_t>(sqlite3_value_bytes(v)));
      return KeyResult::Key;
    }
    // An integer given for a text column is looked up as its decimal text, so 42 becomes "42". A
    // float, a blob, or any value for a column of another type gives Scan.
    if (t == SQLITE_INTEGER) {
      *key = std::to_string(sqlite3_value_int64(v));
      return KeyResult::Key;
    }
  }
  return KeyResult::Scan;
}

// Built once per column and snapshot. Deleted rows and NULL values are left out because no range
// constraint can match them. The stable sort keeps rows with equal values in row order. The
// returned reference lives until a change of the version clears the indexes.
const std::vector<std::uint32_t>& IndexOf(Snapshot& snapshot, int column) {
  auto& slot = snapshot.indexes[static_cast<std::size_t>(column)];
  if (!slot) {
    auto index = std::make_unique<std::vector<std::uint32_t>>();
    const auto& rows = snapshot.content.rows;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (!snapshot.deleted[i] && !IsNull(rows[i][static_cast<std::size_t>(column)])) {
        index->push_back(static_cast<std::uint32_t>(i));
      }
    }
    std::stable_sort(index->begin(), index->end(), [&](std::uint32_t a, std::uint32_t b) {
      return Compare(rows[a][static_cast<std::size_t>(column)],
                     rows[b][static_cast<std::size_t>(column)]) < 0;
    });
    slot = std::move(index);
  }
  return *slot;
}

}  // namespace

// The column-range plan is "<column>:<ops>", ops one letter per argument:
// = > G(>=) < L(<=).
int PlanIndex(sqlite3_index_info* info, std::size_t rowCount) {
  // The row count is at least 1, so log2 and the costs below stay non-negative for an empty table.
  const double rows = static_cast<double>(std::max<std::size_t>(rowCount, 1));
  // Every plan gives the records in file order (a column range's rows are
  // sorted back into it), so ORDER BY rowid needs no sort: the grid's
  // statements end with it, and sorting a million records took seconds.
  info->orderByConsumed =
      info->nOrderBy == 1 && info->aOrderBy[0].iColumn < 0 && !info->aOrderBy[0].desc;
  int rowidEq = -1;
  std::map<int, std::vector<int>> byColumn;
  for (int i = 0; i < info->nConstraint; ++i) {
    const auto& c = info->aConstraint[i];
    // Constraints SQLite marks unusable cannot supply an argument to this plan.
    if (!c.usable) {
      continue;
    }
    const unsigned char op = c.op;
    if (c.iColumn < 0) {
      if (op == SQLITE_INDEX_CONSTRAINT_EQ) {
        // When there are several rowid equalities, the last one wins.
        rowidEq = i;
      }
      continue;
    }
    // Other operators, such as LIKE, != or IS, are left entirely to SQLite.
    if (op != SQLITE_INDEX_CONSTRAINT_EQ && op != SQLITE_INDEX_CONSTRAINT_GT &&
        op != SQLITE_INDEX_CONSTRAINT_GE && op != SQLITE_INDEX_CONSTRAINT_LT &&
        op != SQLITE_INDEX_CONSTRAINT_LE) {
      continue;
    }
    const char* collation = sqlite3_vtab_collation(info, i);
    // A comparison under another collation, such as NOCASE, can match values that the byte-ordered
    // index keeps apart.
    if (collation != nullptr && sqlite3_stricmp(collation, "BINARY") != 0) {
      continue;
    }
    byColumn[c.iColumn].push_back(i);
  }
  if (rowidEq >= 0) {
    info->idxNum = kRowIdEquals;
    info->aConstraintUsage[rowidEq].argvIndex = 1;
    // omit is safe here: the cursor yields exactly the row with that id, so SQLite need not test
    // it again.
    info->aConstraintUsage[rowidEq].omit = 1;
    info->estimatedCost = 1;
    info->estimatedRows = 1;
    info->idxFlags = SQLITE_INDEX_SCAN_UNIQUE;
    return SQLITE_OK;
  }
  int best = -1;
  double bestScore = 0;
  // Each equality scores 100 and each range bound scores 1. A column with > and < scores 2, while
  // one with = scores 100 and wins. On a tie, the lower column number wins, since map order is
  // ascending and only a higher score replaces the best.
  for (const auto& [column, list] : byColumn) {
    double score = 0;
    for (int i : list) {
      score += info->aConstraint[i].op == SQLITE_INDEX_CONSTRAINT_EQ ? 100 : 1;
    }
    if (score > bestScore) {
      bestScore = score;
      best = column;
    }
  }
  if (best < 0) {
    info->idxNum = kFullScan;
    info->estimatedCost = rows;
    info->estimatedRows = static_cast<sqlite3_int64>(rows);
    return SQLITE_OK;
  }
  // The letters follow the argv order given below. Column 3 with >= and < gives "3:G<".
  std::string ops = std::to_string(best) + ":";
  int argument = 1;
  for (int i : byColumn[best]) {
    switch (info->aConstraint[i].op) {
      case SQLITE_INDEX_CONSTRAINT_EQ:
        ops += '=';
        break;
      case SQLITE_INDEX_CONSTRAINT_GT:
        ops += '>';
        break;
      case SQLITE_INDEX_CONSTRAINT_GE:
        ops += 'G';
        break;
      case SQLITE_INDEX_CONSTRAINT_LT:
        ops += '<';
        break;
      default:
        ops += 'L';
        break;
    }
    // SQLite checks the constraint again: the index only narrows the rows.
    info->aConstraintUsage[i].argvIndex = argument++;
    info->aConstraintUsage[i].omit = 0;
  }
  info->idxNum = kColumnRange;
  // The text is allocated with sqlite3_mprintf because needToFreeIdxStr makes SQLite release it
  // with sqlite3_free.
  info->idxStr = sqlite3_mprintf("%s", ops.c_str());
  info->needToFreeIdxStr = 1;
  // With 1,000,000 rows, an equality plan costs about 19.9 + 20,000, a range plan about 250,020,
  // and a full scan 1,000,000, so SQLite prefers the index in both cases.
  const double fraction = bestScore >= 100 ? 0.02 : 0.25;
  info->estimatedCost = std::log2(rows) + rows * fraction;
  info->estimatedRows = static_cast<sqlite3_int64>(std::max(1.0, rows * fraction));
  return SQLITE_OK;
}

bool RowsOfPlan(Snapshot& snapshot, const char* planText, int argc, sqlite3_value** argv,
                std::vector<std::uint32_t>* selected) {
  const std::string plan = planText;
  const std::size_t colon = plan.find(':');
  const int column = std::stoi(plan.substr(0, colon));
  const std::string ops = plan.substr(colon + 1);
  // The plan must name an existing field and carry one letter per argument. Otherwise the cursor
  // falls back to scanning.
  if (column < 0 || static_cast<std::size_t>(column) >= snapshot.content.fields.size() ||
      static_cast<int>(ops.size()) != argc) {
    return false;
  }
  const FieldDef& field = snapshot.content.fields[static_cast<std::size_t>(column)];
  const auto& index = IndexOf(snapshot, column);
  const auto& rows = snapshot.content.rows;
  auto valueAt = [&](std::uint32_t r) -> const Value& {
    return rows[r][static_cast<std::size_t>(column)];
  };
  // [lo, hi) is a window into the sorted index. Each constraint can only narrow it, so the result
  // is the intersection of all constraints.
  std::size_t lo = 0;
  std::size_t hi = index.size();
  for (int i = 0; i < argc; ++i) {
    Value key;
    const KeyResult kind = KeyFor(field, argv[i], &key);
    if (kind == KeyResult::Scan) {
      return false;
    }
    if (kind == KeyResult::NoRows) {
      lo = hi = 0;
      break;
    }
    // lower finds the first position whose value is not below the key; upper finds the first
    // position whose value is above it.
    auto lower = [&] {
      return static_cast<std::size_t>(std::lower_bound(index.begin(), index.end(), key,
                                                       [&](std::uint32_t r, const Value& k) {
                                                         return Compare(valueAt(r), k) < 0;
                                                       }) -
                                      index.begin());
    };
    auto upper = [&] {
      return static_cast<std::size_t>(std::upper_bound(index.begin(), index.end(), key,
                                                       [&](const Value& k, std::uint32_t r) {
                                                         return Compare(k, valueAt(r)) < 0;
                                                       }) -
                                      index.begin());
    };
    // Over index values [1,3,3,5] with key 3: = gives [1,3), > gives lo 3, G gives lo 1, < gives
    // hi 1, and L gives hi 3.
    switch (ops[static_cast<std::size_t>(i)]) {
      case '=':
        lo = std::max(lo, lower());
        hi = std::min(hi, upper());
        break;
      case '>':
        lo = std::max(lo, upper());
        break;
      case 'G':
        lo = std::max(lo, lower());
        break;
      case '<':
        hi = std::min(hi, lower());
        break;
      default:
        hi = std::min(hi, upper());
        break;
    }
  }
  selected->clear();
  if (lo < hi) {
    selected->assign(index.begin() + static_cast<std::ptrdiff_t>(lo),
                     index.begin() + static_cast<std::ptrdiff_t>(hi));
    // Records come back in file order, as a scan would give them.
    std::sort(selected->begin(), selected->end());
  }
  return true;
}

}  // namespace xylor::dbtools
