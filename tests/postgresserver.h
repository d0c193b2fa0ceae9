#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A PostgreSQL server of the test's own: Debian's binaries, a copy of a cluster made by initdb
// in a temporary folder, on a free port of 127.0.0.1 with a password login. Run as the `postgres`
// user when the test runs as root, as the server refuses to run as root.
class PostgresServer
{
public:
    static constexpr const char *User = "rw47hn";
    static constexpr const char *Password = "rw47hn-test";

    ~PostgresServer();
    // Makes the cluster and starts it; why not, or empty.
    QString start();
    bool stop();
    bool startAgain();
    int port() const { return m_port; }
    // postgresql://rw47hn:PASSWORD@127.0.0.1:PORT/DATABASE; `password` replaces the right one.
    QString url(const QString &database, const QString &password = QLatin1String(Password)) const;
    // Runs `statements` in `database` ("postgres" to make databases); the first error, or empty.
    QString exec(const QString &database, const QStringList &statements) const;

private:
    QString run(const QString &program, const QStringList &arguments) const;
    QString handToServer(const QString &path) const;
    QString copyCluster(bool afresh);
    QString makeCluster(const QString &cluster, const QString &madeMark) const;

    QTemporaryDir m_dir;
    QString m_bin;
    QString m_data;
    int m_port = 0;
    bool m_running = false;
};
