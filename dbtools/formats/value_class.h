// What a value of a QMetaType type id is, one rule for every reader and
// writer of the data layer: every integer type is an integer (Long, the
// unsigned ones and the one-byte ones too, which some drivers hand over),
// Float and Double are reals. Header only: the Qt-free libraries of this
// folder do not compile it, the Qt ones include it.
#pragma once

#include <QMetaType>

namespace xylor::dbtools {

enum class ValueClass { Text, Integer, Real, Boolean, Date, Time, DateTime, Bytes };

constexpr ValueClass ClassOfType(int typeId) {
  switch (typeId) {
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
      return ValueClass::Integer;
    case QMetaType::Float:
    case QMetaType::Double:
      return ValueClass::Real;
    case QMetaType::Bool:
      return ValueClass::Boolean;
    case QMetaType::QDate:
      return ValueClass::Date;
    case QMetaType::QTime:
      return ValueClass::Time;
    case QMetaType::QDateTime:
      return ValueClass::DateTime;
    case QMetaType::QByteArray:
      return ValueClass::Bytes;
    default:
      return ValueClass::Text;
  }
}

// The integers of at most 16 bits (a SMALLINT column holds them).
constexpr bool IsSmallIntegerType(int typeId) {
  return typeId == QMetaType::Short || typeId == QMetaType::UShort || typeId == QMetaType::Char ||
         typeId == QMetaType::SChar || typeId == QMetaType::UChar;
}

}  // namespace xylor::dbtools
