#pragma once
#include <QString>
#include <QStringList>

#include <optional>

class QCommandLineParser;

// Manners every program shares: --help and --version are answered on standard output with exit
// code 0, and an argument a program does not understand is refused with the usage on standard
// error and exit code 2.
namespace CommandLine {

inline constexpr int ExitUsage = 2;

// Looks at argv only, before any application object exists: a window program must answer these
// without a display, which its application object would need.
bool AsksForHelpOrVersion(int argc, char *argv[]);

// Answers --help with the usage and --version with "NAME VERSION"; nullopt when neither was
// asked for. Other arguments are left to the program.
std::optional<int> AnswerHelpOrVersion(int argc, char *argv[], const char *name, const QString &usage);

// Parses with a parser that knows every argument the program takes; nullopt when the program
// should go on, else its exit code (after an answer to --help or --version, or a refusal).
std::optional<int> Parse(QCommandLineParser &parser, const QStringList &arguments);

// Prints the reason and the parser's usage on standard error; returns ExitUsage.
int Refuse(const QCommandLineParser &parser, const QString &reason);

} // namespace CommandLine
