// The SELECT statements the query builder composes over the tables of a
// table-directory connection, and the few queries it runs to help: the fields
// of a table, the distinct values of a field, the statement itself.
//
// Names the builder writes into a statement are quoted when they are not plain
// (SqlName), and values are written as literals (SqlLiteral), so nothing a
// user chose or typed changes the statement's structure. Problems are given as
// numbers of the "SetQuery" language texts, so the window shows them in the
// user's language.
#pragma once

#include <QList>
#include <QPair>
#include <QSqlQueryModel>
#include <QSqlTableModel>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

namespace xylor::dbtools {

// One table of a statement: its name on the connection (a file name of the
// directory, or the full path of a file attached under that name) and its
// alias number n ("T<n>", used with several tables).
struct QueryTable {
  QString name;
  int alias = 0;
};

enum class QueryOperator {
  Equal,
  Less,
  LessEqual,
  NotEqual,
  GreaterEqual,
  Greater,
  Like,
  Between,
  In,
  IsNull
};
// The operators as the operator list shows them, in QueryOperator order.
const QStringList& OperatorTexts();

// How chosen values are written: as numbers (N) or as texts (C).
enum class ValueKind { Number, Character };

// Message numbers of the "SetQuery" language module.
enum QueryMessage : int {
  kMsgNoValueForIn = 10,
  kMsgStatementFailed = 20,
  kMsgNoFields = 30,
  kMsgBetweenTwoValues = 50,
  kMsgNoValue = 60,
  kMsgNoField = 70,
  kMsgEditCondition = 80,
  kMsgSavedTo = 100,
  kMsgNoParameterHere = 110,
};

// A letter or "_" followed by letters, digits and "_", and no SQL keyword.
bool IsPlainName(const QString& name);
// name as it is when plain, else in double quotes (inner quotes doubled).
QString SqlName(const QString& name);
// value in apostrophes, inner apostrophes doubled.
QString SqlLiteral(const QString& value);
// A value as written under kind: under N a number stays bare; anything that
// is not a number is written as a literal even then.
QString ValueText(const QString& value, ValueKind kind);

// "T<n>" prefixes are used with more than one table.
bool IsMultiTable(const QList<QueryTable>& tables);
// The FROM text: the table's name; with several, each name with " T<n>",
// separated by ", ".
QString TablesClause(const QList<QueryTable>& tables);
// How a field of table is named in a statement: "NAME", "T2.NAME",
// "T1.\"my field\"".
QString FieldReference(const QList<QueryTable>& tables, int table, const QString& field);

// The field list after adding field: it replaces an empty list or "*", else
// follows after ",".
QString AddToFieldList(const QString& list, const QString& field);

// A composed condition or, when it cannot be made, the message number why.
struct ConditionText {
  QString text;
  int message = 0;
};
// "(field op value)" and its kinds for the values chosen.
ConditionText MakeCondition(const QString& field, QueryOperator op, const QStringList& values,
                            ValueKind kind);
// The same with parameters in place of values (":NAME_", ":NAME_1", ...; a
// prefixed field "T1.NAME" gives ":NAME").
ConditionText MakeParameterCondition(const QString& field, QueryOperator op);
// "(field is NULL)" / "(field is not NULL)".
QString MemoCondition(const QString& field, bool isNull);
// "(first=second)".
QString RelationCondition(const QString& first, const QString& second);

// "" for no conditions, "WHERE c" for one, "WHERE (c1 AND c2 ...)" for more.
QString WhereClause(const QStringList& conditions);
// The statement's lines: the SELECT with its FROM, then the WHERE line when
// there are conditions.
QStringList SelectStatement(bool distinct, const QString& fields, const QList<QueryTable>& tables,
                            const QStringList& conditions);
// The statement template: SELECT fields FROM table, and an empty WHERE.
QStringList TemplateStatement(const QString& fields, const QList<QueryTable>& tables);
// "order by <field>", or "order by" alone.
QString OrderByLine(const QString& field);
// The distinct values of field under the conditions without parameters.
QString DistinctValuesStatement(const QString& field, const QList<QueryTable>& tables,
                                const QStringList& conditions);

// The parameter names (without ":") of sql, in order and once each; quoted
// texts and names are skipped, so a time '12:30' is no parameter.
QStringList ParameterNames(const QString& sql);

// The field list of the first table rewritten for several tables: each name
// gets the alias of the table `table` names; "<error>" when no table of the
// list is it. "*" and an empty list stay as they are.
QString RewriteFieldList(const QString& fields, const QList<QueryTable>& tables,
                         const QString& table);

// The table list: the alias "T<n>" with the lowest n >= 1 not among aliases.
QString NextAlias(const QStringList& aliases);
// How a table file is named in the table list: its bare file name when it lies
// in directory (case ignored), else its full path.
QString TableEntryName(const QString& path, const QString& directory);

// Where a statement over tables is saved: in directory, the first table's
// name without extension ("plus" added with several tables), "_" and the
// first number n from 0 with no such file yet, ".sql".
QString NextSaveFileName(const QString& directory, const QList<QueryTable>& tables);

// One field of a table file as the builder lists it.
struct QueryField {
  QString name;
  bool memo = false;     // memo fields are listed apart
  bool numeric = false;  // values are written as numbers (N) by default
};
// The fields of a table on a table-directory connection (blobs left out); the
// file is read for the field types. False with error when it cannot be read.
bool TableFields(const QString& connectionName, const QString& tableName, QList<QueryField>* fields,
                 QString* error);

// Makes the tables of the list that are no file of the connection's directory
// (full paths) known to the connection under their path.
bool AttachQueryTables(const QString& connectionName, const QList<QueryTable>& tables,
                       QString* error);

// Reads the distinct values of a statement in blocks of blockSize; after each
// full block, more(count) decides whether reading goes on. NULL is left out.
bool ReadDistinctValues(const QString& connectionName, const QString& sql, int blockSize,
                        const std::function<bool(int count)>& more, QStringList* values,
                        QString* error);

// Runs the statement with the parameter values given. A SELECT gives its
// open result in *result; a statement without a result set (an UPDATE, say)
// leaves *result null. False with error when the statement fails.
bool RunStatement(const QString& connectionName, const QString& sql,
                  const QList<QPair<QString, QVariant>>& parameters,
                  std::unique_ptr<QSqlQueryModel>* result, QString* error);

// The statement's WHERE and ORDER BY texts when it is SELECT * over the one
// table of tablesClause with at most those two clauses; false otherwise.
bool SplitSimpleSelect(const QString& sql, const QString& tablesClause, QString* where,
                       QString* orderBy);

// The file of a table of a table-directory connection; empty with error when
// the name is no table file of it.
QString TableFilePath(const QString& connectionName, const QString& tableName, QString* error);

// One table file as an editable dataset, its records filtered by where and
// sorted by orderBy (both may be empty). Qt's driver cannot address names
// with a "." (it takes them for schema.table), so the file is used under a
// name of the connection without one, attached when there is none yet.
// Records are addressed by their position in the file (RecordTableModel).
std::unique_ptr<QSqlTableModel> OpenEditableTable(const QString& connectionName,
                                                  const QString& tableName, const QString& where,
                                                  const QString& orderBy, QString* error);

}  // namespace xylor::dbtools
