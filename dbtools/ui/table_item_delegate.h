// How the table window's grid shows and edits a cell: numbers right-aligned
// with every digit they have (a table file's field with its own decimals),
// in the user's number format; logicals as check boxes; dates in the user's
// short date format with the full year. A cell is edited as the text it
// shows, and the typed text is read with the field's own width and decimals:
// a value the field cannot take is refused with a message, and a text left
// as it was writes nothing.
#pragma once

#include "dbtools/formats/table_file.h"

#include <QLocale>
#include <QStyledItemDelegate>
#include <QVariant>

#include <optional>

namespace xylor {

// What a cell holds, from the file's field when known, else from the value.
enum class CellKind { Text, Integer, Real, Date, Timestamp, Time, Logical, ReadOnly };
CellKind CellKindOf(const QVariant& value, const std::optional<dbtools::FieldDef>& field);

// The user's short date format with a four-digit year.
QString UserDateFormat(const QLocale& locale);

// The text a cell shows and is edited as (logicals: empty, they are boxes).
QString CellText(const QVariant& value, const std::optional<dbtools::FieldDef>& field,
                 const QLocale& locale);

// The value to store for the text typed into a cell that held current; a
// null variant for an empty text. nullopt with error (why, without the field
// name) when the field cannot take it.
std::optional<QVariant> CellValueOf(const QString& text, const QVariant& current,
                                    const std::optional<dbtools::FieldDef>& field,
                                    const QLocale& locale, QString* error);

class TableItemDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit TableItemDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

}  // namespace xylor
