/*
 * Opens, checks and closes one connection to a board history, in a SQLite file or on a PostgreSQL
 * server. Open drops any earlier connection, judges the address text, connects, sets waits and
 * sync, asks NotOurs whether the tables may be used, and then lets Migrate bring the schema up.
 * The connection stays in Qt's registry under a name of this object's own, and Database fetches it
 * by that name for the reading and writing code. The file's identity noted by Open is what
 * StillAtItsPath compares later.
 */
#include "RecordStore.h"

#include "LocalSettings.h"
#include "ProfileFile.h"
#include "RecordSql.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

using namespace RecordSql;

RecordStore::RecordStore()
{
    // Qt's connection registry is shared by the whole program, and adding a name twice replaces
    // the first connection. Relaxed order is enough, since the number has to be unique and nothing
    // else depends on it.
    static QAtomicInteger<quint64> counter;
    connectionName = QStringLiteral("tovrin-records-%1").arg(counter.fetchAndAddRelaxed(1));
}

RecordStore::~RecordStore()
{
    {
        // The inner block ends this handle's life before removeDatabase, which expects no handle
        // to the connection to be left.
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        if (db.isValid())
            db.close();
    }
    if (QSqlDatabase::contains(connectionName))
        QSqlDatabase::removeDatabase(connectionName);
}

QString RecordStore::ConfiguredDatabase(const QString &settingsFolder)
{
    return LocalSettings::RecordsDatabase(ProfileFile(LocalSettings::PathIn(settingsFolder)));
}

// The false keeps a mere lookup from opening a closed connection. Before the first Open the handle
// is invalid, and isOpen on it is false.
QSqlDatabase RecordStore::Database() const { return QSqlDatabase::database(connectionName, false); }

bool RecordStore::IsOpen() const { return Database().isOpen(); }

// May be called again on the same object. On false, error tells the cause; a connection registered
// by the failed try is removed by the next Open or the destructor.
bool RecordStore::Open(const QString &settingsFolder, const QString &databaseValue, Use use)
{
    filePath.clear();
    opened.reset();
    if (QSqlDatabase::contains(connectionName)) {
        QSqlDatabase::database(connectionName, false).close();
        QSqlDatabase::removeDatabase(connectionName);
    }
    const QString value = databaseValue.trimmed();
    const QUrl url(value);
    QString where;
    QSqlDatabase db;
    // Only a file or a PostgreSQL address: a store in memory or behind another scheme keeps nothing
    // a burn could rely on, and a key=value connection string would become a file named after its
    // password. The value is not repeated: it may hold one.
    const bool keyValue = value.contains(QLatin1Char('=')) && url.scheme() != PostgresScheme;
    if (value.startsWith(QLatin1Char(':')) || value.startsWith(QLatin1String("file:"), Qt::CaseInsensitive) ||
        keyValue || (value.contains(QLatin1String("://")) && url.scheme() != PostgresScheme)) {
        error = QStringLiteral("[Records] Database in tovrin.ini must name a file or a PostgreSQL address "
                               "(postgresql://user@host:port/database); what it holds is neither. A password never "
                               "goes there: put it in ~/.pgpass or PGPASSWORD.");
        return false;
    }
    if (url.scheme() == PostgresScheme) {
        // A password can stand before the host or as a query item, so both places are looked at.
        if (!url.password().isEmpty() || url.query().contains(QLatin1String("password"), Qt::CaseInsensitive)) {
            error = QStringLiteral("tovrin.ini holds a password in [Records] Database, which is refused. Remove it "
                                   "from the address and put it in ~/.pgpass or PGPASSWORD instead.");
            return false;
        }
        // The path "/history" gives the name "history"; an address without a path gives an empty
        // name and is refused below.
        const QString name = url.path().mid(1);
        if (!url.isValid() || url.host().isEmpty() || name.isEmpty()) {
            error = QStringLiteral("[Records] Database in tovrin.ini is not a PostgreSQL address. Write it as "
                                   "postgresql://user@host:port/database.");
            return false;
        }
        where = QStringLiteral("on PostgreSQL at %1:%2, database %3").arg(url.host()).arg(url.port(5432)).arg(name);
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
        db.setHostName(url.host());
        db.setPort(url.port(5432));
        db.setDatabaseName(name);
        db.setUserName(url.userName());
        db.setConnectOptions(QStringLiteral("connect_timeout=%1").arg(waits.connectS));
    } else {
        // A relative value is taken from the settings folder, not the working directory; an
        // absolute one stays as it is.
        const QString path = value.isEmpty() ? QDir(settingsFolder).filePath(QStringLiteral("records.sqlite"))
                                             : QDir(settingsFolder).absoluteFilePath(value);
        where = QStringLiteral("in %1").arg(QDir::toNativeSeparators(path));
        // Opening a missing SQLite file would create it, so a mistyped name would show an empty
        // history instead of an error.
        if (use == Use::Read && !QFileInfo(path).isFile()) {
            error = QStringLiteral("There is no board history %1. Check the name given, or the [Records] Database "
                                   "of tovrin.ini.")
                        .arg(where);
            return false;
        }
        filePath = path;
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(path);
        // Ten seconds in milliseconds: how long BEGIN IMMEDIATE waits for another writer before it
        // fails.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    }
    if (!db.isValid()) {
        error = QStringLiteral("The board history %1 cannot be used: the Qt SQL driver %2 is missing. Install the "
                               "package that provides it (scripts/setup lists them).")
                    .arg(where, db.driverName());
        return false;
    }
    // Asked before opening, which may create the file. It decides the permissions below and tells
    // NotOurs that no other program's tables can be there.
    const bool created = !filePath.isEmpty() && !QFileInfo::exists(filePath);
    if (!db.open()) {
        error = QStringLiteral("The board history %1 could not be opened: %2. %3")
                    .arg(where, db.lastError().text(),
                        IsPostgres(db) ? QStringLiteral("Check that the server runs and is reachable, that the user "
                                                        "may use the database, and that its password is in "
                                                        "~/.pgpass or PGPASSWORD.")
                                       : QStringLiteral("Check that the folder exists and can be written, or point "
                                                        "[Records] Database in tovrin.ini to a file that can."));
        return false;
    }
    if (!IsPostgres(db)) {
        // WAL: readers never block the writer. NORMAL: a committed step survives the program's
        // end however it comes; a power cut may take the last steps, but never a burn's record
        // (see AppendStep). A file that cannot be written still opens for reading, so these may
        // fail quietly.
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        // SQLite leaves foreign keys unchecked unless each connection asks for it.
        q.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
        // The line's supervisors read it; nobody else.
        if (created)
            QFile::setPermissions(filePath, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        // Noted after opening, because a new file has no identity before it exists.
        opened = FileIdentity::Of(filePath);
    } else {
        // A stalled server or a lock held elsewhere ends a write with its cause instead of holding
        // the station without limit.
        QSqlQuery q(db);
        // PostgreSQL reads these bare numbers as milliseconds, while connect_timeout above is in
        // seconds.
        q.exec(QStringLiteral("SET statement_timeout = %1").arg(waits.statementMs));
        q.exec(QStringLiteral("SET lock_timeout = %1").arg(waits.lockMs));
    }
    // Comes before Migrate, so that the schema of a refused store is left alone.
    if (const QString foreign = NotOurs(use, created); !foreign.isEmpty()) {
        error = QStringLiteral("The board history %1 cannot be used: %2").arg(where, foreign);
        db.close();
        return false;
    }
    QSqlError failure;
    if (!Migrate(failure)) {
        error = QStringLiteral("The board history %1 could not be prepared: %2. Check that the %3 can be written.")
                    .arg(where, failure.text(),
                        IsPostgres(db) ? QStringLiteral("database's schema") : QStringLiteral("file and its folder"));
        db.close();
        return false;
    }
    error.clear();
    return true;
}

// An empty text means the store may be used. Reading skips the version check, so a newer history
// can still be read but not written. Other tables are no obstacle on PostgreSQL, where one
// database may serve several programs.
QString RecordStore::NotOurs(Use use, bool created) const
{
    QSqlDatabase db = Database();
    const QStringList tables = db.tables();
    // Our tables beside another program's would change a file that is not ours.
    if (!created && !IsPostgres(db) && !tables.isEmpty() && !tables.contains(QStringLiteral("schema_version")))
        return QStringLiteral("the file holds another program's tables, not a board history. Point [Records] "
                              "Database in tovrin.ini to a board history, or to a file that does not exist yet.");
    if (use == Use::Read || !tables.contains(QStringLiteral("schema_version")))
        return {};
    QSqlQuery q(db);
    // An empty schema_version table gives a NULL maximum, which toInt turns into 0, as does a
    // failed query.
    const int version =
        q.exec(QStringLiteral("SELECT MAX(version) FROM schema_version")) && q.next() ? q.value(0).toInt() : 0;
    // Written by a newer program: its rules for what goes in are not ours to know.
    if (version > SchemaVersion)
        return QStringLiteral("it was written by a newer Tovrin (history schema %1; this one knows up to %2). Use "
                              "that version on this station, or point [Records] Database in tovrin.ini to another "
                              "history.")
            .arg(version)
            .arg(SchemaVersion);
    return {};
}

// A file moved or replaced while open can go on taking writes through the old handle, so the path
// alone does not tell. True when there is nothing to compare: on PostgreSQL, or with no identity
// noted.
bool RecordStore::StillAtItsPath() const
{
    if (filePath.isEmpty() || !opened)
        return true;
    return FileIdentity::Of(filePath) == opened;
}

bool RecordStore::UncertaintyTerms::operator==(const UncertaintyTerms &o) const
{
    // NaN stands for a part not known and is unequal to itself, so a plain comparison would find
    // terms with an unknown part different from their own copy.
    const auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    return same(meterHalfWidth, o.meterHalfWidth) && same(sourceHalfWidth, o.sourceHalfWidth) &&
        same(readingsError, o.readingsError) && same(settlingTail, o.settlingTail) && same(coverage, o.coverage) &&
        same(meterRange, o.meterRange) && readings == o.readings && same(timeConstantMs, o.timeConstantMs);
}
