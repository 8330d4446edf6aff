#pragma once
// A throw-away PostgreSQL 15 server for one test: initdb and pg_ctl from Debian's postgresql
// package in a temporary folder, listening on 127.0.0.1 and a free port, its unix socket in the
// same folder. Connections over TCP need the password, which the test hands over in PGPASSWORD.
// initdb refuses root, so under root (CI) the server runs as the user postgres.
#include "ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>

#include <pwd.h>
#include <unistd.h>

namespace TestSupport {

class PostgresServer {
public:
    static constexpr const char *BinFolder = "/usr/lib/postgresql/15/bin";
    static constexpr const char *User = "tovrin";
    static constexpr const char *Password = "records-test-password";

    PostgresServer() : dir(FolderTemplate())
    {
        if (!QFile::exists(Bin(QStringLiteral("initdb"))) || !QFile::exists(Bin(QStringLiteral("pg_ctl")))) {
            failure = QStringLiteral("PostgreSQL 15 is not installed (%1/initdb): run scripts/setup.")
                          .arg(QLatin1String(BinFolder));
            return;
        }
        if (!dir.isValid() ||
            !QFile::setPermissions(dir.path(),
                QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther)) {
            failure = QStringLiteral("no temporary folder for the server");
            return;
        }
        if (geteuid() == 0) {
            const passwd *pw = getpwnam("postgres");
            if (!pw || chown(QFile::encodeName(dir.path()).constData(), pw->pw_uid, pw->pw_gid) != 0) {
                failure = QStringLiteral("running as root, but there is no user postgres to run the server");
                return;
            }
            asPostgres = true;
        }
        const QString pwFile = dir.filePath(QStringLiteral("password"));
        if (!Run({QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("printf %s \"$0\" > \"$1\""),
                QLatin1String(Password), pwFile})) {
            return;
        }
        if (!Run({Bin(QStringLiteral("initdb")), QStringLiteral("-D"), DataFolder(), QStringLiteral("-U"),
                QLatin1String(User), QStringLiteral("--pwfile=") + pwFile, QStringLiteral("--auth-host=scram-sha-256"),
                QStringLiteral("--auth-local=trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                QStringLiteral("--no-sync"), QStringLiteral("--locale=C")}))
            return;
        serverPort = FreePort();
        options =
            QStringLiteral("-c listen_addresses=127.0.0.1 -p %1 -k %2 -c fsync=off").arg(serverPort).arg(dir.path());
        started = Start();
    }

    ~PostgresServer()
    {
        if (started)
            Run({Bin(QStringLiteral("pg_ctl")), QStringLiteral("-D"), DataFolder(), QStringLiteral("-m"),
                QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")});
    }

    PostgresServer(const PostgresServer &) = delete;
    PostgresServer &operator=(const PostgresServer &) = delete;

    bool Valid() const { return started; }
    // Why the server is not there.
    QString Error() const { return failure; }
    int Port() const { return serverPort; }

    // Stops the server at once, dropping every connection, and starts it again as it was.
    bool Restart()
    {
        return Run({Bin(QStringLiteral("pg_ctl")), QStringLiteral("-D"), DataFolder(), QStringLiteral("-m"),
            QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"),
            QStringLiteral("restart")});
    }

    // Stops the server at once, dropping every connection; Start brings it back as it was.
    bool Stop()
    {
        return Run({Bin(QStringLiteral("pg_ctl")), QStringLiteral("-D"), DataFolder(), QStringLiteral("-m"),
            QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")});
    }
    bool Start()
    {
        return Run({Bin(QStringLiteral("pg_ctl")), QStringLiteral("-D"), DataFolder(), QStringLiteral("-o"), options,
            QStringLiteral("-l"), dir.filePath(QStringLiteral("server.log")), QStringLiteral("-w"),
            QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("start")});
    }

    // Runs the SQL of a file (a dump of a history, say) in a database of the server. The file is
    // read here and handed over on standard input: the server's user may not reach the folder it
    // is in (a checkout in root's home).
    bool RunSqlFile(const QString &database, const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            failure = QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString());
            return false;
        }
        return Run({Bin(QStringLiteral("psql")), QStringLiteral("-h"), dir.path(), QStringLiteral("-p"),
                       QString::number(serverPort), QStringLiteral("-U"), QLatin1String(User), QStringLiteral("-q"),
                       QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-f"),
                       QStringLiteral("-"), database},
            file.readAll());
    }

    // A fresh database on the server; false (Error() set) when it could not be made.
    bool CreateDatabase(const QString &name)
    {
        return Run({Bin(QStringLiteral("createdb")), QStringLiteral("-h"), dir.path(), QStringLiteral("-p"),
            QString::number(serverPort), QStringLiteral("-U"), QLatin1String(User), name});
    }

    // The [Records] Database value for a database of this server.
    QString Address(const QString &database) const
    {
        return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3").arg(QLatin1String(User)).arg(serverPort).arg(database);
    }

private:
    // Under root the server's user must reach the folder: /tmp, whatever TMPDIR says.
    static QString FolderTemplate()
    {
        return (geteuid() == 0 ? QStringLiteral("/tmp") : QDir::tempPath()) + QStringLiteral("/tovrin-pg-XXXXXX");
    }
    static QString Bin(const QString &name) { return QLatin1String(BinFolder) + QLatin1Char('/') + name; }
    QString DataFolder() const { return dir.filePath(QStringLiteral("data")); }

    static int FreePort()
    {
        QTcpServer probe;
        return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
    }

    bool Run(QStringList command, const QByteArray &input = {})
    {
        if (asPostgres)
            command = QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--")} + command;
        const QString program = asPostgres ? QStringLiteral("runuser") : command.takeFirst();
        // Started in the server's own folder: the server's user may not enter the one the tests
        // run from.
        const QByteArray folder = QFile::encodeName(dir.path());
        const ProgramRun run = RunProgram(program, command, input, QProcessEnvironment::systemEnvironment(),
            [folder] { (void)!chdir(folder.constData()); });
        if (run.exitCode == 0)
            return true;
        failure = QStringLiteral("%1 failed (exit %2): %3%4")
                      .arg(command.join(QLatin1Char(' ')))
                      .arg(run.exitCode)
                      .arg(run.err, run.out);
        return false;
    }

    QTemporaryDir dir;
    bool asPostgres = false;
    bool started = false;
    int serverPort = 0;
    QString options; // the server's command line
    QString failure;
};

} // namespace TestSupport
