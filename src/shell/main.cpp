#include "AppPaths.h"
#include "GuardedApplication.h"
#include "NumberText.h"
#include "TfrmMain.h"

int main(int argc, char *argv[])
{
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
