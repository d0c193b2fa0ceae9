// The --results text: which store, where.

#include "resultstarget.h"

#include <QDir>
#include <QStandardPaths>
#include <QUrl>

namespace {

const char *const PostgresqlForm = "postgresql://USER[:PASSWORD]@HOST[:PORT]/DBNAME";

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

ResultsTarget postgresql(const QString &text, QString *problem)
{
    const QUrl url(text, QUrl::StrictMode);
    ResultsTarget target;
    target.kind = ResultsTarget::Kind::Postgresql;
    target.user = url.userName();
    target.password = url.password();
    target.host = url.host();
    target.port = url.port(5432);
    target.database = url.path().mid(1);
    const bool complete = url.isValid() && !target.user.isEmpty() && !target.host.isEmpty() &&
                          !target.database.isEmpty() && !target.database.contains(QLatin1Char('/'));
    if (!complete || url.hasQuery() || url.hasFragment() || target.port <= 0)
        *problem =
            QStringLiteral("--results: not %1: %2")
                .arg(QLatin1String(PostgresqlForm), url.toDisplayString(QUrl::RemovePassword));
    return target;
}

} // namespace

ResultsTarget ResultsTarget::parse(const QString &text, QString *problem)
{
    problem->clear();
    ResultsTarget target;
    if (text == QLatin1String("none"))
        return target;
    if (text.startsWith(QLatin1String("sqlite:"))) {
        target.kind = Kind::Sqlite;
        target.path = text.mid(int(qstrlen("sqlite:")));
        if (target.path.isEmpty())
            *problem = QStringLiteral("--results: sqlite: needs a file: sqlite:PATH");
        return target;
    }
    if (text.startsWith(QLatin1String("postgresql://")) ||
        text.startsWith(QLatin1String("postgres://")))
        return postgresql(text, problem);
    *problem = QStringLiteral("--results: not sqlite:PATH, %1 or none: %2")
                   .arg(QLatin1String(PostgresqlForm), text);
    return target;
}

ResultsTarget ResultsTarget::byDefault()
{
    ResultsTarget target;
    target.kind = Kind::Sqlite;
    target.path = defaultPath();
    return target;
}

QString ResultsTarget::defaultPath()
{
    return QDir(dataFolder()).filePath(QStringLiteral("results.sqlite"));
}

QString ResultsTarget::outboxPath()
{
    return QDir(dataFolder()).filePath(QStringLiteral("outbox.sqlite"));
}

QString ResultsTarget::display() const
{
    switch (kind) {
    case Kind::None:
        break;
    case Kind::Sqlite:
        return QStringLiteral("sqlite:") + path;
    case Kind::Postgresql:
        return QStringLiteral("postgresql://%1@%2:%3/%4").arg(user, host).arg(port).arg(database);
    }
    return QStringLiteral("none");
}
