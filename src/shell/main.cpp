#include "AppPaths.h"
#include "CommandLine.h"
#include "GuardedApplication.h"
#include "NumberText.h"
#include "TfrmMain.h"

int main(int argc, char *argv[])
{
    // Answered before the application object, which needs a display.
    if (const auto answered = CommandLine::AnswerHelpOrVersion(argc, argv, "tovrin",
            QStringLiteral("Usage: tovrin\n"
                           "Calibrates load-cell amplifier boards: opens the main window, which walks\n"
                           "through validating, initializing, calibrating and programming a board.\n"
                           "Settings (config.ini, Products.dbs, tovrin.ini) are in the folder that\n"
                           "tovrin-admin show-folder prints.\n\n"
                           "  -h, --help     this text\n"
                           "  -v, --version  the version\n")))
        return *answered;
    GuardedApplication app(argc, argv);
    // The name titles the message boxes; a display name would also be appended to every window title.
    QApplication::setApplicationName(QStringLiteral("Tovrin"));
    QApplication::setApplicationVersion(QStringLiteral(TOVRIN_VERSION));
    NumberText::LoadDecimalSeparator();

    // The main window creates the four dialogs after itself, in the program's order.
    TfrmMain frmMain(AppPaths::SettingsFolder());
    frmMain.show();
    return QApplication::exec();
}
