// The password dialog, the stored hash and the admin program that sets it.

#include "AdminPassword.h"
#include "LocalSettings.h"
#include "ProgramRun.h"
#include "UiTestSupport.h"

#include <QDirIterator>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <optional>

#include <sys/stat.h>

using namespace UiTest;

namespace {

// The path is a macro set by the build and must be a string literal for QStringLiteral. The input
// is bytes and not QString, because some tests feed sequences that are not valid UTF-8.
TestSupport::ProgramRun RunAdmin(const QStringList &args, const QByteArray &input)
{
    return TestSupport::RunProgram(QStringLiteral(TOVRIN_ADMIN_PROGRAM), args, input);
}

// Every file below the folder whose bytes contain the text.
QStringList FilesHolding(const QString &folder, const QByteArray &text)
{
    QStringList found;
    // Hidden files and subfolders are searched too, so a copy left under another name would also
    // be found.
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (ReadBytes(path).contains(text))
            found << path;
    }
    return found;
}

// The file's permission bits, as the owner and everybody else see them.
unsigned FileMode(const QString &path)
{
    struct stat info { };
    // A file that cannot be examined gives 0, which never equals the 0600 a test expects.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    // Drops the file type and special bits: a regular file's 0100600 becomes 0600.
    return static_cast<unsigned>(info.st_mode) & 0777U;
}

} // namespace

// Covers three layers: the dialog, which gets its hash from a function passed in; the functions
// that make and verify a hash; and the admin program, run as a process of its own. The last two
// meet in the settings file: what the program stores there must open the dialog.
class PasswordTest : public QObject {
    Q_OBJECT

private:
    // Built anew for every data row, so Texts() and Boxes() hold the messages of that row alone.
    std::optional<TestSupport::BoxRecorder> messages;

private Q_SLOTS:
    void init() { messages.emplace(); }
    void cleanup() { messages.reset(); }

    void dialogHasItsCaptionFieldAndDefaultButton()
    {
        // The dialog takes a function that returns the hash, not the hash itself. OK is never
        // pressed here, so an empty one will do.
        TfrmPassword dialog([] { return QString(); });
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Type in password"));
        QCOMPARE(dialog.size(), QSize(233, 94));
        QCOMPARE(dialog.mePassword->echoMode(), QLineEdit::Password);
        dialog.show();
        dialog.mePassword->setText(QStringLiteral("12a"));
        // Three typed characters show as three stars.
        QCOMPARE(dialog.mePassword->displayText(), QStringLiteral("***"));
        dialog.hide();
        // A QDialog passes Return on to its default button, which wrongThenRightPassword uses.
        QVERIFY(dialog.btnOK->isDefault());
    }

    void wrongThenRightPassword()
    {
        messages->Expect(InvalidPassword);
        const QString hash = CheapHash(QStringLiteral("135790"));
        TfrmPassword dialog([&] { return hash; });
        // exec() does not return until the dialog ends, so both attempts are laid down as steps
        // and started before it.
        ModalScript script;
        script.When(&dialog, [&] { EnterPassword(&dialog, QStringLiteral("135791")); })
            .When(&dialog,
                [&] {
                    // Still open, with what was typed.
                    QCOMPARE(dialog.mePassword->text(), QStringLiteral("135791"));
                    dialog.mePassword->setText(QStringLiteral("135790"));
                    QTest::keyClick(dialog.mePassword, Qt::Key_Return);
                })
            .Start();
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        // Without this check a run that skipped a step could still pass.
        QVERIFY(script.Finished());
        // One box for two attempts: the right password is accepted without a message.
        QCOMPARE(messages->Boxes().size(), 1);
        QCOMPARE(messages->Boxes().first().kind, Messages::Kind::Error);
        QCOMPARE(messages->Boxes().first().caption, QStringLiteral("Error"));
        QCOMPARE(messages->Boxes().first().text, InvalidPassword);
    }

    void closeBoxIsNoOk()
    {
        const QString hash = CheapHash(QStringLiteral("135790"));
        TfrmPassword dialog([&] { return hash; });
        ModalScript script;
        script
            .When(&dialog,
                [&] {
                    // The right password is already typed, so the rejected result proves that OK
                    // alone accepts it.
                    dialog.mePassword->setText(QStringLiteral("135790"));
                    QVERIFY(dialog.close());
                })
            .Start();
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        QVERIFY(script.Finished());
    }

    void everyShowStartsEmpty()
    {
        TfrmPassword dialog([] { return QString(); });
        dialog.show();
        // A password left in the field would otherwise be there for whoever opens the dialog next.
        dialog.mePassword->setText(QStringLiteral("left over"));
        dialog.hide();
        dialog.show();
        QVERIFY(dialog.mePassword->text().isEmpty());
        QCOMPARE(dialog.focusWidget(), dialog.mePassword);
        dialog.hide();
    }

    void onlyTheExactTextIsAccepted_data()
    {
        QTest::addColumn<QString>("entered");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("exact") << "Ab12 密码" << true;
        QTest::newRow("other letter case") << "ab12 密码" << false;
        // Blanks at either end count here, unlike in the product editor, which trims its texts.
        QTest::newRow("blank before") << " Ab12 密码" << false;
        QTest::newRow("blank after") << "Ab12 密码 " << false;
        QTest::newRow("shorter") << "Ab12 密" << false;
        QTest::newRow("empty") << "" << false;
    }
    void onlyTheExactTextIsAccepted()
    {
        QFETCH(QString, entered);
        QFETCH(bool, accepted);
        if (!accepted)
            messages->Expect(InvalidPassword);
        const QString hash = CheapHash(QStringLiteral("Ab12 密码"));
        TfrmPassword dialog([&] { return hash; });
        dialog.show();
        EnterPassword(&dialog, entered);
        // The dialog is shown and not run, and result() of a fresh QDialog already equals
        // Rejected. The visibility check below therefore has to tell a refusal from a closed
        // dialog.
        QCOMPARE(dialog.result(), accepted ? int(QDialog::Accepted) : int(QDialog::Rejected));
        QCOMPARE(dialog.isVisible(), !accepted);
        QCOMPARE(messages->Texts(), accepted ? QStringList{} : QStringList{InvalidPassword});
        dialog.hide();
    }

    void withoutAHashNothingIsAcceptedAndTheWayToSetOneIsShown_data()
    {
        QTest::addColumn<QString>("entered");
        // An empty entry must not match an empty hash.
        QTest::newRow("empty") << "";
        QTest::newRow("shipped style password") << "482736";
    }
    void withoutAHashNothingIsAcceptedAndTheWayToSetOneIsShown()
    {
        QFETCH(QString, entered);
        const QString noHash =
            QStringLiteral("No administrator password is set. Set one with: tovrin-admin set-password");
        // Both rows expect this text instead of the usual invalid password message, since no entry
        // could be right.
        messages->Expect(noHash);
        TfrmPassword dialog([] { return QString(); });
        dialog.show();
        EnterPassword(&dialog, entered);
        QVERIFY(dialog.isVisible());
        QCOMPARE(messages->Texts(), QStringList{noHash});
        dialog.hide();
    }

    void aNewHashCountsAtTheNextOk()
    {
        messages->Expect(InvalidPassword);
        QString hash = CheapHash(QStringLiteral("111111"));
        // Captured by reference, so the assignment further down changes what the dialog gets when
        // it next asks.
        TfrmPassword dialog([&] { return hash; });
        dialog.show();
        EnterPassword(&dialog, QStringLiteral("222222"));
        QVERIFY(dialog.isVisible());
        hash = CheapHash(QStringLiteral("222222"));
        // Nothing is typed again: the refused 222222 is still in the field and matches the new
        // hash. A dialog that kept the hash from its first check would refuse it.
        QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(messages->Texts(), QStringList{InvalidPassword});
    }

    void hashHidesThePasswordAndVerifiesExactly()
    {
        const QString password = QStringLiteral("902145");
        const QString hash = HashAdminPassword(password);
        // The prefix names the algorithm, so the stored text tells how it has to be verified.
        QVERIFY(hash.startsWith(QStringLiteral("$argon2id$")));
        QVERIFY(!hash.contains(password));
        // Two hashes of one password differ, so comparing hash texts can never serve as a check;
        // VerifyAdminPassword has to do it.
        QVERIFY(hash != HashAdminPassword(password)); // salted
        QVERIFY(VerifyAdminPassword(hash, password));
        QVERIFY(!VerifyAdminPassword(hash, password + QLatin1Char(' ')));
        // No hash and a text that is no hash both count as a mismatch.
        QVERIFY(!VerifyAdminPassword(QString(), password));
        QVERIFY(!VerifyAdminPassword(QStringLiteral("not a hash"), password));
    }

    void adminProgramStoresOnlyTheHash_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("input");
        // The input column is what the program reads, the password column what must open the
        // dialog afterwards. One line end, LF or CRLF, is not part of the password, and a missing
        // one does no harm.
        QTest::newRow("six digits") << "482736" << QByteArray("482736\n");
        QTest::newRow("unicode, no line end") << "pässwörd 密码" << QStringLiteral("pässwörd 密码").toUtf8();
        QTest::newRow("Windows line end") << "Zz 9" << QByteArray("Zz 9\r\n");
    }
    void adminProgramStoresOnlyTheHash()
    {
        QFETCH(QString, password);
        QFETCH(QByteArray, input);
        // Settings that are already there stay.
        const TestSupport::SettingsFolder folder({.local = "[Board]\nOemMarker=0x1234\n"});
        QVERIFY(folder.Valid());
        const TestSupport::ProgramRun run =
            RunAdmin({QStringLiteral("set-password"), QStringLiteral("--folder"), folder.Path()}, input);
        QCOMPARE(run.exitCode, 0);
        const QString iniPath = folder.LocalPath();
        QVERIFY2(run.out.contains(iniPath), qPrintable(run.out));

        ProfileFile settings(iniPath);
        // The marker that was in the file beforehand still reads as 0x1234, so the program added
        // to the settings and did not replace them.
        QCOMPARE(LocalSettings::OemMarker(settings), std::uint16_t{0x1234});
        // Goes the whole way round: the hash written by the program is read back through
        // LocalSettings and checked by the dialog.
        TfrmPassword dialog([&] { return LocalSettings::AdminPasswordHash(settings); });
        dialog.show();
        EnterPassword(&dialog, password);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(messages->Boxes().isEmpty());

        // Searches the raw bytes of every file in the folder; the two checks below do the same for
        // what the program printed.
        QCOMPARE(FilesHolding(folder.Path(), password.toUtf8()), QStringList{});
        QVERIFY(!run.out.contains(password));
        QVERIFY(!run.err.contains(password));
    }

    void adminProgramRefusesWhatItCannotUse_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        // Exit code 1 means a password or folder that cannot be used, 2 a wrong command line,
        // which is answered with the usage text.
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("reason");
        // The @ stands for the temporary folder, which does not exist yet while the rows are
        // built.
        const QStringList set{"set-password", "--folder", "@"};
        QTest::newRow("empty line") << set << QByteArray("\n") << 1 << "must not be empty";
        QTest::newRow("no input") << set << QByteArray() << 1 << "must not be empty";
        QTest::newRow("missing folder") << QStringList{"set-password", "--folder", "@/none"} << QByteArray("1\n") << 1
                                        << "No such folder";
        QTest::newRow("unknown command") << QStringList{"reset"} << QByteArray() << 2 << "Usage:";
        QTest::newRow("folder without its value")
            << QStringList{"set-password", "--folder"} << QByteArray("1\n") << 2 << "Usage:";
        // Text the dialog could never match.
        QTest::newRow("Latin-1 byte") << set << QByteArray("caf\xe9 12\n") << 1 << "not UTF-8";
        // 0xE5 opens a character of three bytes, and the input ends after the second.
        QTest::newRow("cut multi-byte sequence") << set << QByteArray("12\xe5\xaf") << 1 << "not UTF-8";
        // The bytes C0 AF carry the bits of 0x2F, a slash, in two bytes, where UTF-8 allows only
        // the single byte.
        QTest::newRow("overlong slash") << set << QByteArray::fromHex("c0af") + "12\n" << 1 << "not UTF-8";
        // ED A0 80 decodes to U+D800, half of a surrogate pair and no character by itself.
        QTest::newRow("encoded surrogate") << set << QByteArray("\xed\xa0\x80\n") << 1 << "not UTF-8";
        QTest::newRow("tab") << set << QByteArray("12\t34\n") << 1 << "control character";
        // One more than the limit of 1024. The emoji row below reaches the same 1025 as 1023 plus
        // 2.
        QTest::newRow("1025 characters") << set << QByteArray(1025, '7') << 1 << "longer than 1024 characters";
        // The field counts a character outside the basic plane twice, and so does the command.
        QTest::newRow("1023 characters and an emoji")
            << set << QByteArray(1023, '7') + QStringLiteral("\U0001F600").toUtf8() << 1 << "longer than 1024";
        QTest::newRow("40 000 characters") << set << QByteArray(40000, 'x') + '\n' << 1 << "longer than 1024";
    }
    void adminProgramRefusesWhatItCannotUse()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(QString, reason);
        QTemporaryDir folder;
        // Replaces the @ inside longer texts too: "@/none" becomes a folder that does not exist
        // below the temporary one.
        args.replaceInStrings(QStringLiteral("@"), folder.path());
        const TestSupport::ProgramRun run = RunAdmin(args, input);
        QTEST(run.exitCode, "exitCode");
        QVERIFY2(run.err.contains(reason), qPrintable(run.err));
        // A refused password must not leave a settings file behind.
        QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("tovrin.ini"))));
    }

    void theLongestPasswordTheCommandTakesCanBeTypedAndNoMore()
    {
        QTemporaryDir folder;
        // 1 024 characters of three UTF-8 bytes each.
        const QString longest = QString(MaxAdminPasswordLength, QChar(u'密'));
        const TestSupport::ProgramRun run = RunAdmin(
            {QStringLiteral("set-password"), QStringLiteral("--folder"), folder.path()}, longest.toUtf8() + '\n');
        QCOMPARE(run.exitCode, 0);

        ProfileFile settings(folder.filePath(QStringLiteral("tovrin.ini")));
        TfrmPassword dialog([&] { return LocalSettings::AdminPasswordHash(settings); });
        dialog.show();
        // Sends one key event per character, as typing does. The character has no key code of its
        // own, so the event carries it as text. The 9 at the end is number 1025 and must be
        // dropped by the field.
        for (const QChar c : longest + QStringLiteral("9"))
            QTest::sendKeyEvent(QTest::Click, dialog.mePassword, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QCOMPARE(dialog.mePassword->text(), longest);
        QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(messages->Boxes().isEmpty());
    }

    void adminProgramLeavesTheHashToTheFileOwner_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<int>("modeBefore");
        // The mode is not used for a new file; 0 just fills the column.
        QTest::newRow("new file") << false << 0;
        QTest::newRow("file everybody reads") << true << 0644;
        QTest::newRow("file the group writes") << true << 0664;
    }
    void adminProgramLeavesTheHashToTheFileOwner()
    {
        QFETCH(bool, existing);
        QFETCH(int, modeBefore);
        const TestSupport::SettingsFolder folder(existing
                ? TestSupport::SettingsTexts{.local = "[Board]\nOemMarker=0x1234\n"}
                : TestSupport::SettingsTexts{});
        QVERIFY(folder.Valid());
        const QString iniPath = folder.LocalPath();
        if (existing) {
            // Sets the mode outright, because the umask would otherwise influence what a newly
            // written file gets.
            QVERIFY(::chmod(QFile::encodeName(iniPath).constData(), static_cast<mode_t>(modeBefore)) == 0);
        }
        const TestSupport::ProgramRun run =
            RunAdmin({QStringLiteral("set-password"), QStringLiteral("--folder"), folder.Path()}, "482736\n");
        QCOMPARE(run.exitCode, 0);
        // The same 0600 in all three rows: wider permissions that the file had before are not
        // carried over.
        QCOMPARE(FileMode(iniPath), 0600U);
        // The stored hash has to remain readable for the owner and still match.
        QVERIFY(VerifyAdminPassword(LocalSettings::AdminPasswordHash(ProfileFile(iniPath)), QStringLiteral("482736")));
    }

    void adminProgramShowsTheSettingsFolder()
    {
        const TestSupport::ProgramRun run = RunAdmin({QStringLiteral("show-folder")}, QByteArray());
        QCOMPARE(run.exitCode, 0);
        // Trimming takes off the line end, so the output must be nothing but the path of an
        // existing folder.
        QVERIFY(QFileInfo(run.out.trimmed()).isDir());
    }
};

// Provides main() and the QApplication for the dialogs; the moc output follows because the class
// with Q_OBJECT is defined in this source file.
QTEST_MAIN(PasswordTest)
#include "test_password.moc"
