#pragma once

#include <QString>

// Where module records are kept, as --results names it: a SQLite file, a PostgreSQL database
// (postgresql://USER[:PASSWORD]@HOST[:PORT]/DBNAME), or nowhere.
struct ResultsTarget
{
    enum class Kind { None, Sqlite, Postgresql };

    Kind kind = Kind::None;
    QString path; // SQLite
    QString user;
    QString password; // empty: libpq's PGPASSWORD or ~/.pgpass
    QString host;
    int port = 5432;
    QString database;

    // The text of --results; `problem` says what is wrong with it.
    static ResultsTarget parse(const QString &text, QString *problem);
    // The SQLite file in the user's data folder that records go to without --results.
    static ResultsTarget byDefault();
    static QString defaultPath();
    // Where records wait while a PostgreSQL server cannot take them: beside the default file.
    static QString outboxPath();

    bool isServer() const { return kind == Kind::Postgresql; }
    // For messages and for telling one server's waiting records from another's: never the
    // password.
    QString display() const;
};
