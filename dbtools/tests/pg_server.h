// The PostgreSQL test server that scripts/pg_test_server starts as a test
// fixture: its port, and psql as the independent reader of what the tests
// wrote. XYLOR_PG_STATE_DIR names the fixture's state directory.
#pragma once

#include <QFile>
#include <QProcess>
#include <QString>

#include <string>

namespace xylor::dbtools::testing {

inline QString PgStateDir() {
  return QStringLiteral(XYLOR_PG_STATE_DIR);
}

inline QString PgPort() {
  QFile f(PgStateDir() + "/server");
  if (!f.open(QIODevice::ReadOnly)) {
    return {};
  }
  for (const QByteArray& line : f.readAll().split('\n')) {
    if (line.startsWith("port=")) {
      return QString::fromLatin1(line.mid(5));
    }
  }
  return {};
}

// What psql reads from the server: rows of "|"-separated values; statements
// print nothing; "error: ..." when psql fails.
inline std::string Psql(const QString& sql) {
  QProcess psql;
  psql.start("psql", {"-h", "127.0.0.1", "-p", PgPort(), "-U", "postgres", "-d", "postgres", "-Atq",
                      "-F", "|", "-c", sql});
  if (!psql.waitForFinished(60000) || psql.exitCode() != 0) {
    return "error: " + psql.readAllStandardError().toStdString();
  }
  return psql.readAllStandardOutput().toStdString();
}

}  // namespace xylor::dbtools::testing
