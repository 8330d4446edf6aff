// tovrin-admin: installation settings that the operator's program only reads.
//   tovrin-admin set-password [--folder DIR]   new administrator password from standard input
//   tovrin-admin show-folder                   where tovrin keeps its settings
//   tovrin-admin --help | --version

#include "AdminPassword.h"
#include "AppError.h"
#include "AppPaths.h"
#include "CommandLine.h"
#include "LocalSettings.h"
#include "ProfileFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include <sodium.h>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace {

constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;

// The length limit is filled in from MaxAdminPasswordLength, so the help text follows when that
// constant changes.
const QString Usage =
    QStringLiteral("Usage: tovrin-admin set-password [--folder DIR]\n"
                   "       tovrin-admin show-folder\n"
                   "       tovrin-admin --help | --version\n"
                   "set-password reads the new administrator password (one line of UTF-8 text, at most %1\n"
                   "characters) from standard input and stores only its hash in tovrin.ini, readable by its\n"
                   "owner only. show-folder prints the settings folder in use.\n")
        .arg(MaxAdminPasswordLength);

// Prompts, hidden typing and the second entry all depend on this answer; a piped or redirected
// password gets none of them.
bool StdinIsTerminal()
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stdin)) != 0;
#else
    return isatty(STDIN_FILENO) != 0;
#endif
}

// Turns echo off for as long as it lives, when standard input is a terminal.
class NoEcho {
public:
    NoEcho()
    {
#ifdef Q_OS_WIN
        input = GetStdHandle(STD_INPUT_HANDLE);
        // active becomes true only when the mode was both saved and changed, so the destructor
        // never restores a mode it did not read.
        if (StdinIsTerminal() && GetConsoleMode(input, &saved))
            active = SetConsoleMode(input, saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
#else
        if (StdinIsTerminal() && tcgetattr(STDIN_FILENO, &saved) == 0) {
            termios quiet = saved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            // TCSAFLUSH also discards input typed but not yet read, so keys pressed before the
            // prompt do not end up in the password.
            active = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        }
#endif
    }
    ~NoEcho()
    {
#ifdef Q_OS_WIN
        if (active)
            SetConsoleMode(input, saved);
#else
        if (active)
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
#endif
    }
    // Not copyable, because each copy would restore the terminal when it is destroyed.
    NoEcho(const NoEcho &) = delete;
    NoEcho &operator=(const NoEcho &) = delete;

private:
#ifdef Q_OS_WIN
    HANDLE input = nullptr;
    DWORD saved = 0;
#else
    termios saved{};
#endif
    bool active = false;
};

// clear() alone would only reset the length and leave the bytes in memory. sodium_memzero
// overwrites them first, and the compiler does not optimize that call away.
void Wipe(std::string &text)
{
    if (!text.empty())
        sodium_memzero(text.data(), text.size());
    text.clear();
}

// One line without its line end; empty at end of input.
void ReadSecretLine(const char *prompt, std::string &line)
{
    const bool terminal = StdinIsTerminal();
    // The prompt goes to standard error, which keeps standard output for the result.
    if (terminal)
        std::cerr << prompt << std::flush;
    {
        // The inner block limits the echo change to this one read; echo is back before anything
        // else is printed.
        NoEcho quiet;
        std::getline(std::cin, line);
    }
    // The Enter key was not echoed either, so the cursor is moved to a new line here.
    if (terminal)
        std::cerr << '\n';
    // getline removes only the line feed: a piped "abc\r\n" arrives as "abc\r" and leaves as
    // "abc".
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
}

int SetPassword(const QString &folder)
{
    // Checked before the prompt, so a mistyped folder is refused before a password is typed. The
    // folder is not created here.
    if (!QFileInfo(folder).isDir()) {
        std::cerr << "No such folder: " << QDir::toNativeSeparators(folder).toStdString() << '\n';
        return ExitFailed;
    }
    std::string password;
    ReadSecretLine("New administrator password: ", password);
    // fromRawData does not copy: the array points into password, which must stay unchanged until
    // decoding is done.
    AdminPasswordInput input =
        DecodeAdminPassword(QByteArray::fromRawData(password.data(), static_cast<qsizetype>(password.size())));
    if (!input.refusal.isEmpty()) {
        Wipe(password);
        std::cerr << input.refusal.toStdString() << "; nothing was written.\n";
        return ExitFailed;
    }
    if (StdinIsTerminal()) {
        std::string again;
        ReadSecretLine("Type it again: ", again);
        // The result is kept in a variable so that the second entry can be wiped whether or not
        // the two match.
        const bool same = again == password;
        Wipe(again);
        if (!same) {
            Wipe(password);
            std::cerr << "The two entries differ; nothing was written.\n";
            return ExitFailed;
        }
    }
    Wipe(password);
    const QString hash = HashAdminPassword(input.text);
    // The hash must be taken first, since this overwrites the decoded text with null characters.
    input.text.fill(QChar(u'\0'));

    // A relative --folder is made absolute, so the success message names the full path.
    const QString path = LocalSettings::PathIn(QDir(folder).absolutePath());
    ProfileFile file(path);
    // An exception thrown here skips the success message and is reported by the handlers in main.
    LocalSettings::SetAdminPasswordHash(file, hash);
    std::cout << "Administrator password set; its hash was written to " << QDir::toNativeSeparators(path).toStdString()
              << '\n';
    return ExitOk;
}

int Run(const QStringList &args)
{
    // Asking for the folder can also create it, since SettingsFolderFor makes the per-user folder
    // when it falls back to that.
    if (args.size() == 1 && args[0] == QLatin1String("show-folder")) {
        std::cout << QDir::toNativeSeparators(AppPaths::SettingsFolder()).toStdString() << '\n';
        return ExitOk;
    }
    if (!args.isEmpty() && args[0] == QLatin1String("set-password")) {
        // The argument counts are exact: "set-password --folder" without a directory, or with an
        // extra argument, falls through to the usage text and exit code 2.
        if (args.size() == 1)
            return SetPassword(AppPaths::SettingsFolder());
        if (args.size() == 3 && args[1] == QLatin1String("--folder"))
            return SetPassword(args[2]);
    }
    std::cerr << Usage.toStdString();
    return CommandLine::ExitUsage;
}

} // namespace

int main(int argc, char *argv[])
{
    // The test is whether there is an answer, not its value: an answered request carries exit code
    // 0.
    if (const auto answered = CommandLine::AnswerHelpOrVersion(argc, argv, "tovrin-admin", Usage))
        return *answered;
    // The settings folder rule looks at this program's own folder, the install folder it shares
    // with tovrin.
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    // The first entry is the program's name; Run expects the command at index 0.
    args.removeFirst();
    try {
        // AppError derives from std::exception, so its handler must come first for its QString
        // message to be used. Both handlers continue to ExitFailed.
        return Run(args);
    } catch (const AppError &error) {
        std::cerr << error.Message().toStdString() << '\n';
    } catch (const std::exception &error) {
        std::cerr << error.what() << '\n';
    }
    return ExitFailed;
}
