// Each program answers --help and --version on a machine without a display, and each benchmark
// refuses an argument it does not understand with its usage and exit code 2.

#include "ProgramRun.h"

#include <QRegularExpression>
#include <QtTest>

namespace {

// Works on a copy of the environment, so only the started program loses its display and the test's
// own settings stay as they are. Both variables go, since either one could lead a program to a
// desktop that happens to be running.
TestSupport::ProgramRun RunWithoutDisplay(const QString &program, const QStringList &args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // The platform a desktop would use, which aborts a window program that has no display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return TestSupport::RunProgram(program, args, {}, env);
}

// The name is more than a label: it must be the one the program prints, because the expected
// version and usage texts are built from it.
struct Program {
    const char *name;
    const char *path;
};

// The paths are macros that the build must define as string literals. A program added here gets
// its help and version rows without further changes.
constexpr Program Programs[] = {
    {"tovrin", PROGRAM_TOVRIN},
    {"tovrin-boardsim", PROGRAM_TOVRIN_BOARDSIM},
    {"tovrin-admin", PROGRAM_TOVRIN_ADMIN},
    {"tovrin-screenshots", PROGRAM_TOVRIN_SCREENSHOTS},
    {"bench_link", PROGRAM_BENCH_LINK},
    {"bench_road", PROGRAM_BENCH_ROAD},
    {"tovrin-records", PROGRAM_TOVRIN_RECORDS},
    {"bench_records", PROGRAM_BENCH_RECORDS},
    {"bench_history", PROGRAM_BENCH_HISTORY},
    {"bench_line", PROGRAM_BENCH_LINE},
};

} // namespace

// Qt Test pairs each test slot with the slot of the same name ending in _data, and runs the test
// once for each row that one adds. Renaming one of a pair without the other breaks that link.
class CommandLineTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void answersHelpAndVersionWithoutADisplay_data()
    {
        // The values of each row below must follow in the order of these columns, and each test
        // fetches them by exactly these names.
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("out"); // a pattern for the whole of standard output
        for (const Program &p : Programs) {
            const QString name = QString::fromLatin1(p.name);
            // Escaped because the text becomes part of a pattern: a dot in the version must match
            // a dot only. The line end belongs to it, so nothing may follow the version.
            const QString version = QRegularExpression::escape(name + QStringLiteral(" " TOVRIN_VERSION "\n"));
            // The part before the name allows for a path in front of it, and the end takes in the
            // rest of the help text, whatever options it lists.
            const QString usage =
                QStringLiteral("Usage: \\S*") + QRegularExpression::escape(name) + QStringLiteral("\\b.*");
            QTest::addRow("%s --help", p.name) << p.path << QStringList{"--help"} << usage;
            QTest::addRow("%s -h", p.name) << p.path << QStringList{"-h"} << usage;
            QTest::addRow("%s --help-all", p.name) << p.path << QStringList{"--help-all"} << usage;
            QTest::addRow("%s --version", p.name) << p.path << QStringList{"--version"} << version;
        }
        // The simulator's window would need a display; asking for help opens none.
        QTest::newRow("tovrin-boardsim --gui --help")
            << PROGRAM_TOVRIN_BOARDSIM << QStringList{"--gui", "--help"} << "Usage: \\S*tovrin-boardsim\\b.*--gui.*";
    }
    void answersHelpAndVersionWithoutADisplay()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(QString, out);
        const TestSupport::ProgramRun run = RunWithoutDisplay(program, args);
        // Checked first, with the error output as the failure text, so a program that aborted for
        // want of a display shows its own explanation.
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // Anchored at both ends, so stray output before or after the expected text fails the test.
        // The dot must also match line ends, or a help text of several lines would not fit the
        // pattern.
        const QRegularExpression whole(
            QRegularExpression::anchoredPattern(out), QRegularExpression::DotMatchesEverythingOption);
        QVERIFY2(whole.match(run.out).hasMatch(), qPrintable(run.out));
        // Warnings count as failures too: the answer belongs on standard output and nothing on the
        // error output.
        QCOMPARE(run.err, QString());
    }

    // Each reason is only a fragment of the expected message, so the wording around it may change.
    // Unknown options are reported without their dashes. Values such as 0 boards or a settling of
    // -1 are proper numbers and must be refused for their range.
    void benchmarksRefuseWhatTheyDoNotUnderstand_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("reason");
        QTest::newRow("link: unknown option") << PROGRAM_BENCH_LINK << QStringList{"--fast"} << "Unknown option 'fast'";
        QTest::newRow("link: reads not a number") << PROGRAM_BENCH_LINK << QStringList{"many"} << "number of reads";
        QTest::newRow("link: no reads") << PROGRAM_BENCH_LINK << QStringList{"0"} << "number of reads";
        QTest::newRow("link: two counts") << PROGRAM_BENCH_LINK << QStringList{"5", "6"} << "number of reads";
        QTest::newRow("road: unknown option")
            << PROGRAM_BENCH_ROAD << QStringList{"--back2back"} << "Unknown option 'back2back'";
        QTest::newRow("road: two simulators") << PROGRAM_BENCH_ROAD << QStringList{"a", "b"} << "one simulator path";
        QTest::newRow("records: unknown option")
            << PROGRAM_BENCH_RECORDS << QStringList{"--bogus"} << "Unknown option 'bogus'";
        QTest::newRow("records: an argument") << PROGRAM_BENCH_RECORDS << QStringList{"a"} << "No arguments";
        QTest::newRow("records: steps not a number")
            << PROGRAM_BENCH_RECORDS << QStringList{"--steps", "many"} << "--steps";
        QTest::newRow("history: unknown option")
            << PROGRAM_BENCH_HISTORY << QStringList{"--bogus"} << "Unknown option 'bogus'";
        QTest::newRow("history: an argument") << PROGRAM_BENCH_HISTORY << QStringList{"a"} << "No arguments";
        QTest::newRow("history: no sessions")
            << PROGRAM_BENCH_HISTORY << QStringList{"--sessions", "0"} << "positive whole number";
        QTest::newRow("line: no boards") << PROGRAM_BENCH_LINE << QStringList{"--boards", "0"} << "--boards";
        QTest::newRow("line: negative settling")
            << PROGRAM_BENCH_LINE << QStringList{"--settling", "-1"} << "--settling";
        QTest::newRow("line: two simulators") << PROGRAM_BENCH_LINE << QStringList{"a", "b"} << "one simulator path";
    }
    void benchmarksRefuseWhatTheyDoNotUnderstand()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(QString, reason);
        const TestSupport::ProgramRun run = RunWithoutDisplay(program, args);
        // Exit code 2 sets a wrong call apart from a crash or another failure, so a benchmark must
        // check its arguments before it starts to measure.
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(reason), qPrintable(run.err));
        QVERIFY2(run.err.contains(QStringLiteral("Usage: ")), qPrintable(run.err));
        // Reason and usage go to the error output only, so a caller collecting results gets none
        // from a refused call.
        QCOMPARE(run.out, QString());
    }
};

// Runs the tests with a core application instead of a graphical one, so this test itself needs no
// display either. The generated file after it is needed because the class with Q_OBJECT is defined
// in a source file and not in a header.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "test_command_line.moc"
