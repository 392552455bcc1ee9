// What the copy commands know about the columns they copy: the layout of a
// source column (type, width, decimals) for creating a destination table that
// looks like the source, and whether a destination column holds a value
// exactly. A copy never writes a value that reads back different from the
// one it was given: it either writes it exactly or refuses the record.
#pragma once

#include <QList>
#include <QSqlDriver>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

#include <optional>

#include "dbtools/formats/table_file.h"
#include "dbtools/formats/table_util.h"

namespace xylor::dbtools {

// The layout of each column of an executed query, given the rows read from
// it: a column read straight from a table file keeps that file's field (its
// type, width and decimals); a server column keeps its declared length and
// decimals; anything else gets the type, width and decimals its values need.
// width and decimals are 0 where nothing is known. The names are the
// query's.
QList<FieldDef> SourceLayout(const QSqlQuery& query, const QList<QList<QVariant>>& rows);

// The field a new table file of format gets for a source column. dBase keeps
// widths and decimals (integers keep every digit); text tables need none.
FieldDef NewTableField(TableFormat format, const FieldDef& source);

// The column type of a new server table for a source column, in the
// server's dialect (MS SQL or standard SQL as PostgreSQL speaks it).
QString ServerColumnType(const FieldDef& source, QSqlDriver::DbmsType dbms);

// A number as written in decimals: integers and numeric text exactly, a
// double by its shortest form that reads back as the same double. nullopt
// for anything that is no number.
std::optional<util::DecimalText> DecimalOf(const QVariant& value);

// The value as the table files take it.
Value ToTableValue(const QVariant& value);

// Whether field `field` of a table file stores value so that it reads back
// as the same value; otherwise false with *why ("98765.4321 would be
// stored as 98765.43").
bool FileFieldHoldsExactly(const TableContent& content, std::size_t field, const QVariant& value,
                           QString* why);

// The same for a column of a server table as the ODBC catalog describes it
// (its SQL type, length and decimals).
bool ColumnHoldsExactly(const QSqlField& column, const QVariant& value, QString* why);

}  // namespace xylor::dbtools
