#pragma once
// tovrin-boardsim in a child process, so that its processor time is not counted as ours; spoken to
// over its console.
#include <QProcess>
#include <QString>
#include <QStringList>

namespace Bench {

class BoardProcess {
public:
    BoardProcess(const QString &program, const QStringList &arguments)
    {
        process.setProgram(program);
        process.setArguments(arguments);
        process.start();
        const QString first = Line();
        if (first.startsWith(QLatin1String("port: ")))
            port = first.mid(6).trimmed();
    }
    ~BoardProcess()
    {
        process.write("quit\n");
        if (!process.waitForFinished(3000))
            process.kill();
        process.waitForFinished(1000);
    }
    BoardProcess(const BoardProcess &) = delete;
    BoardProcess &operator=(const BoardProcess &) = delete;

    // One console command, its first answer line.
    QString Command(const char *line)
    {
        process.write(line);
        process.write("\n");
        return Line();
    }
    // The next line the simulator says; empty when it says nothing for 5 s.
    QString Line()
    {
        while (!process.canReadLine())
            if (!process.waitForReadyRead(5000))
                return {};
        return QString::fromLocal8Bit(process.readLine()).trimmed();
    }

    QString port; // the board's pseudo-terminal; empty when the simulator did not start

private:
    QProcess process;
};

} // namespace Bench
