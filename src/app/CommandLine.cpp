/*
 * Answers help and version requests and refuses arguments that do not parse. AnswerHelpOrVersion
 * works from raw argv through Asked, while Parse does the same job through a QCommandLineParser.
 * Both return an exit code when the program should end and nullopt when it should go on.
 */
#include "CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstring>

namespace CommandLine {
namespace {

enum class Ask { Nothing, Help, Version };

Ask Asked(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        // A bare "--" ends the options, so "-- --help" asks for nothing here.
        if (std::strcmp(arg, "--") == 0)
            break;
        // The first match from the left decides: "-v --help" gives the version.
        for (const char *help : {"-h", "--help", "--help-all"})
            if (std::strcmp(arg, help) == 0)
                return Ask::Help;
        if (std::strcmp(arg, "-v") == 0 || std::strcmp(arg, "--version") == 0)
            return Ask::Version;
    }
    return Ask::Nothing;
}

void Print(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    // Flushed at once, so the text is out before the caller acts on the exit code.
    std::fflush(stream);
}

QString VersionLine(const QString &name) { return QStringLiteral("%1 %2\n").arg(name, QStringLiteral(TOVRIN_VERSION)); }

} // namespace

bool AsksForHelpOrVersion(int argc, char *argv[]) { return Asked(argc, argv) != Ask::Nothing; }

std::optional<int> AnswerHelpOrVersion(int argc, char *argv[], const char *name, const QString &usage)
{
    switch (Asked(argc, argv)) {
    case Ask::Help:
        Print(stdout, usage);
        return 0;
    case Ask::Version:
        Print(stdout, VersionLine(QString::fromLatin1(name)));
        return 0;
    case Ask::Nothing:
        break;
    }
    return std::nullopt;
}

std::optional<int> Parse(QCommandLineParser &parser, const QStringList &arguments)
{
    // Parse errors come first: an unknown option together with --help is refused with exit code 2,
    // not answered with 0.
    if (!parser.parse(arguments))
        return Refuse(parser, parser.errorText());
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        Print(stdout, parser.helpText());
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        Print(stdout, VersionLine(QCoreApplication::applicationName()));
        return 0;
    }
    return std::nullopt;
}

int Refuse(const QCommandLineParser &parser, const QString &reason)
{
    Print(stderr, reason + QStringLiteral("\n\n") + parser.helpText());
    return ExitUsage;
}

} // namespace CommandLine
