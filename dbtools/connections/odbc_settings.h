// ODBC data-source entries through unixODBC's odbcinst API: user DSNs
// (the file named by ODBCINI, else ~/.odbc.ini) and system DSNs
// (odbc.ini in ODBCSYSINI, else /etc).
#pragma once

#include <QString>
#include <QStringList>

namespace xylor::dbtools {

enum class DsnScope { User, System };

// Writes key=value into the section of dsn (adding the section or the key
// when missing); every other line of the file stays as it was, comments
// included, and the file is replaced through a temporary file. False with
// error on failure.
bool WriteDataSourceEntry(DsnScope scope, const QString& dsn, const QString& key,
                          const QString& value, QString* error);
// The value of key in the section of dsn; empty when missing.
QString ReadDataSourceEntry(DsnScope scope, const QString& dsn, const QString& key);
// Lists dsn under "ODBC Data Sources" with its driver name and sets its
// "Driver" entry to that name.
bool RegisterDataSource(DsnScope scope, const QString& dsn, const QString& driverName,
                        QString* error);
// The data-source sections of the scope.
QStringList DataSourceNames(DsnScope scope);
// The DSN file of the scope: ODBCINI (else .odbc.ini in the account's home
// directory, as unixODBC takes it, whatever HOME says) for the user,
// ODBCSYSINI/odbc.ini (else /etc/odbc.ini) for the system.
QString DataSourceFile(DsnScope scope);
// The driver names listed in odbcinst.ini.
QStringList InstalledDrivers();

}  // namespace xylor::dbtools
