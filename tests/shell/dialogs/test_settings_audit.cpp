// The audit trail of the settings that decide a burn: an edit in the bench's product editor and
// a hand edit of Products.dbs and tovrin.ini found at the next start, both in the history with
// their old and new values, each value once.
#include "CatalogueStore.h"
#include "LocalSettings.h"
#include "RecordStore.h"
#include "SettingsAudit.h"
#include "StepRecorder.h"
#include "UiTestSupport.h"
#include "Workflow.h"

#include <QFile>
#include <QSqlQuery>
#include <QtTest>

using namespace UiTest;

namespace {

QStringList Changes(const QList<RecordStore::AuditEntry> &entries)
{
    QStringList lines;
    for (const RecordStore::AuditEntry &e : entries)
        lines << QStringLiteral("%1 %2 %3: %4 -> %5")
                     .arg(RecordNames::Of(e.action), e.subject, e.field, e.oldValue.isNull() ? "-" : e.oldValue,
                         e.newValue.isNull() ? "-" : e.newValue);
    return lines;
}

bool Append(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(text) == text.size();
}

bool Replace(const QString &path, const QByteArray &from, const QByteArray &to)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray text = file.readAll();
    if (!text.contains(from))
        return false;
    text.replace(from, to);
    return file.resize(0) && file.write(text) == text.size();
}

} // namespace

class SettingsAuditTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { NumberText::SetDecimalSeparator(QLatin1Char('.')); }

    void editorEditsAndHandEditsAreRecordedWithOldAndNewValues()
    {
        TestSupport::BoxRecorder messages;
        Rig rig(true);
        const QString folder = rig.folder.Path();
        RecordStore history;
        {
            Workflow flow(folder);
            ConnectProductDialogs(*rig.list, *rig.editor, *rig.password,
                [&flow](const std::optional<TProduct> &before, const std::optional<TProduct> &after) {
                    return flow.RecordProductChange(before, after);
                });
            rig.list->LoadProducts();
            rig.list->SelectModel(QStringLiteral("LC-420"));
            rig.editor->SetMode(TfrmEditProduct::EditMode);
            rig.editor->show();
            rig.editor->leOutputHigh->setText(QStringLiteral("21"));
            QTest::mouseClick(rig.editor->btnOK, Qt::LeftButton);
            QVERIFY(messages.Boxes().isEmpty());
        }
        QVERIFY2(history.Open(folder, {}, RecordStore::Use::Read), qPrintable(history.Error()));
        QStringList trail = Changes(*history.Audit({}));
        // What the history had never seen comes first, as it was before the edit; then the edit.
        const qsizetype firstSeen = SettingsAudit::Current(folder).size();
        QCOMPARE(trail.size(), firstSeen + 1);
        QVERIFY(trail.contains(QStringLiteral("FirstSeen LC-420 OutputHigh: - -> 20")));
        QVERIFY(trail.contains(QStringLiteral("FirstSeen LC-KG Tolerance: - -> 0.1")));
        QCOMPARE(trail.last(), QStringLiteral("ProductEdited LC-420 OutputHigh: 20 -> 21"));

        // By hand, outside the program: the last product's output and tolerance, and the marker.
        QVERIFY(Replace(rig.cataloguePath, "OutputHigh=2.5", "OutputHigh=3\r\nTolerance=0.3"));
        QVERIFY(Append(rig.folder.LocalPath(), "[Board]\r\nOemMarker=4660\r\n"));
        {
            StepRecorder recorder(folder);
            recorder.StartSession(QStringLiteral("ttyTEST"));
            QVERIFY2(recorder.Session() > 0, qPrintable(recorder.Error()));
            QVERIFY(!recorder.TakeUntold());
        }
        trail = Changes(*history.Audit({}));
        QCOMPARE(trail.mid(firstSeen + 1),
            (QStringList{QStringLiteral("ChangedOutside LC-KG OutputHigh: 2.5 -> 3"),
                QStringLiteral("ChangedOutside LC-KG Tolerance: 0.1 -> 0.3"),
                QStringLiteral("ChangedOutside tovrin.ini [Board] OemMarker: %1 -> 4660")
                    .arg(LocalSettings::DefaultOemMarker)}));
        // Started again without a change: nothing new; every session names the values it ran under.
        {
            StepRecorder recorder(folder);
            recorder.StartSession(QStringLiteral("ttyTEST"));
            QVERIFY2(recorder.Session() > 0, qPrintable(recorder.Error()));
        }
        QCOMPARE(history.Audit({})->size(), trail.size());
        QSqlQuery q(history.Database());
        QVERIFY(q.exec(QStringLiteral("SELECT DISTINCT catalogue_revision FROM sessions")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), SettingsAudit::Revision(SettingsAudit::Current(folder)));
        QVERIFY(!q.next());
    }

    // A history that cannot be opened: the change reported by the list is told as not recorded,
    // with the cause.
    void aRefusedRecordIsToldWithItsCause()
    {
        TestSupport::BoxRecorder messages;
        messages.ExpectPrefix(QStringLiteral("The change is kept, but the board history could not record it. The "
                                             "board history in "));
        Rig rig(true);
        QVERIFY(Append(rig.folder.LocalPath(), "[Records]\r\nDatabase=no-such-folder/records.sqlite\r\n"));
        Workflow flow(rig.folder.Path());
        ConnectProductDialogs(*rig.list, *rig.editor, *rig.password,
            [&flow](const std::optional<TProduct> &before, const std::optional<TProduct> &after) {
                return flow.RecordProductChange(before, after);
            });
        rig.list->Changed(CatalogueStore::ReadProduct(rig.catalogue, QStringLiteral("LC-KG")), std::nullopt);
        QCOMPARE(messages.Boxes().size(), 1);
        QVERIFY2(messages.Texts().first().contains(QStringLiteral("could not be opened")), qPrintable(messages.Texts().first()));
    }

    // Added and removed products: every value with its action; a new Model is the old one's
    // removal and the new one's addition.
    void productChangesNameEveryChangedValue()
    {
        TProduct before;
        before.Model = QStringLiteral("LC-1");
        before.Name = QStringLiteral("One");
        TProduct after = before;
        after.Tolerance = 0.25;
        QCOMPARE(Changes(SettingsAudit::ProductChange(before, after)),
            QStringList{QStringLiteral("ProductEdited LC-1 Tolerance: 0.1 -> 0.25")});
        QCOMPARE(SettingsAudit::ProductChange(std::nullopt, after).size(), 13);
        QVERIFY(Changes(SettingsAudit::ProductChange(std::nullopt, after))
                    .contains(QStringLiteral("ProductAdded LC-1 Name: - -> One")));
        QVERIFY(Changes(SettingsAudit::ProductChange(before, std::nullopt))
                    .contains(QStringLiteral("ProductRemoved LC-1 Name: One -> -")));
        after.Model = QStringLiteral("LC-2");
        const QStringList renamed = Changes(SettingsAudit::ProductChange(before, after));
        QCOMPARE(renamed.size(), 26);
        QCOMPARE(renamed.first(), QStringLiteral("ProductRemoved LC-1 DoutMode: 0 -> -"));
        QVERIFY(renamed.contains(QStringLiteral("ProductAdded LC-2 Model: - -> LC-2")));
    }
};

QTEST_MAIN(SettingsAuditTest)
#include "test_settings_audit.moc"
