/*
 * Drives the product dialogs in tests as a user would, over files in a fresh settings folder. A
 * Rig builds the list, editor and password dialogs, connects them and collects their error texts.
 * A test queues steps in a ModalScript and starts it before the call that opens a modal dialog,
 * because that call returns only when the dialog closes; the timer runs the steps inside the
 * dialog's own event loop. Afterwards the test asks Finished() and looks at the Rig's files, rows
 * and errors.
 */
#pragma once
// Helpers for driving the product dialogs in offscreen tests.

#include "BoxRecorder.h"
#include "ConnectProductDialogs.h"
#include "Messages.h"
#include "NumberText.h"
#include "Product.h"
#include "ProfileFile.h"
#include "SettingsFolder.h"
#include "TfrmEditProduct.h"
#include "TfrmPassword.h"
#include "TfrmProducts.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <deque>
#include <functional>
#include <memory>
#include <sodium.h>
#include <utility>

namespace UiTest {

// Acts on modal dialogs as they appear: each step waits until its dialog is visible, then runs.
// Whatever is still open after the time limit is closed, so a broken test fails instead of hanging.
class ModalScript {
public:
    // The limit is in milliseconds and counts from Start() for the whole script, not for each
    // step.
    explicit ModalScript(int limitMs = 20000) : limit(limitMs)
    {
        timer.setInterval(5);
        // Needs no context object: the connection ends with the timer, which is a member and so
        // never outlives this.
        QObject::connect(&timer, &QTimer::timeout, [this] { Tick(); });
    }

    // Steps run strictly in the order they are added, and a later dialog that is already visible
    // waits for its turn. The dialog is kept as a bare pointer and must live until its step has
    // run. Returns the script so that calls can be chained.
    ModalScript &When(QWidget *dialog, std::function<void()> action)
    {
        steps.push_back({dialog, std::move(action)});
        return *this;
    }

    // Call it before the dialog is opened, since the opening call blocks. Ticks arrive only while
    // an event loop runs.
    void Start()
    {
        clock.start();
        timer.start();
    }

    // A timeout also empties the queue, so an empty queue alone does not mean success.
    bool Finished() const { return steps.empty() && !timedOut; }

private:
    // Runs at most one step per tick. The time limit is looked at only when the next dialog is not
    // visible, so a step whose dialog is up still runs even if it is late.
    void Tick()
    {
        if (!steps.empty() && steps.front().first->isVisible()) {
            // Taken off the queue before it runs, so that during the action the queue holds just
            // the steps still to come.
            auto step = std::move(steps.front());
            steps.pop_front();
            step.second();
        } else if (clock.elapsed() > limit) {
            timedOut = true;
            steps.clear();
            timer.stop();
            // reject() ends the event loop of a modal dialog, so the blocked test gets control
            // back and can report that the script did not finish.
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible())
                    dialog->reject();
        }
        if (steps.empty())
            timer.stop();
    }

    std::deque<std::pair<QWidget *, std::function<void()>>> steps;
    QTimer timer;
    QElapsedTimer clock;
    int limit;
    bool timedOut = false;
};

// A hash at libsodium's lowest cost: quick to verify in tests, same format as the product's.
inline QString CheapHash(const QString &password)
{
    // sodium_init() gives 1 when the library is already set up, so only a negative result is a
    // failure.
    if (sodium_init() < 0)
        return {};
    const QByteArray bytes = password.toUtf8();
    // The size includes the closing zero that fromLatin1 relies on. The text carries its salt and
    // cost, so verifying needs nothing else, and two calls with the same password give different
    // texts.
    char out[crypto_pwhash_STRBYTES];
    // Fails for instance when the memory for hashing cannot be had; the caller then gets an empty
    // string instead of a hash.
    if (crypto_pwhash_str(out, bytes.constData(), static_cast<unsigned long long>(bytes.size()),
            crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN) != 0)
        return {};
    return QString::fromLatin1(out);
}

using TestSupport::ReadBytes;
using TestSupport::WriteBytes;

// Restores the decimal separator that a test changes.
struct GlobalsGuard {
    // Reads the separator at construction, so the guard has to be made before the test changes it.
    // The destructor also runs when an assertion leaves the test early.
    GlobalsGuard() : separator(NumberText::DecimalSeparator()) { }
    ~GlobalsGuard() { NumberText::SetDecimalSeparator(separator); }
    QChar separator;
};

// Three products as an operator's catalogue would hold them.
inline const QByteArray SampleCatalogue = QByteArrayLiteral("[LC-10V]\r\n"
                                                            "Name=Load cell 0-10 V\r\n"
                                                            "MeasureUnit=V\r\n"
                                                            "InputPolarity=0\r\n"
                                                            "DoutMode=0\r\n"
                                                            "OutputLow=0\r\n"
                                                            "OutputHigh=10\r\n"
                                                            "ExcitedVoltage=5\r\n"
                                                            "InputSpan=2\r\n"
                                                            "InputZero=0\r\n"
                                                            "PlusFactor=0\r\n"
                                                            "TimesFactor=1\r\n"
                                                            "[LC-420]\r\n"
                                                            "Name=Load cell 4-20 mA\r\n"
                                                            "MeasureUnit=mA\r\n"
                                                            "InputPolarity=1\r\n"
                                                            "DoutMode=1\r\n"
                                                            "OutputLow=4\r\n"
                                                            "OutputHigh=20\r\n"
                                                            "ExcitedVoltage=10\r\n"
                                                            "InputSpan=1.5\r\n"
                                                            "InputZero=0.1\r\n"
                                                            "PlusFactor=0.5\r\n"
                                                            "TimesFactor=0.25\r\n"
                                                            "[LC-KG]\r\n"
                                                            "Name=Scale in kilograms\r\n"
                                                            "MeasureUnit=kg\r\n"
                                                            "OutputHigh=2.5\r\n");

// The plain text whose hash each Rig gives to its password dialog.
inline const QString AdminSecret = QStringLiteral("482736");

// The boxes the product dialogs show.
inline const QString NoProduct = QStringLiteral("请先选择一个产品!");
inline const QString InvalidPassword = QStringLiteral("Invalid password!");
inline const QString InvalidInput = QStringLiteral("Invalid input!");

// Counts the times a widget is shown.
class ShowCounter : public QObject {
public:
    int shows = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            ++shows;
        // False lets the event go on to the widget, so counting does not change how it behaves.
        return false;
    }
};

// The list window with its two dialogs over a catalogue and a settings file in a fresh folder.
struct Rig {
    // An empty catalogue text leaves the catalogue out of the folder's settings altogether. The
    // callbacks set below capture this, so a Rig has to stay where it was built.
    explicit Rig(bool fullFeature, const QByteArray &catalogueText = SampleCatalogue)
        : folder(catalogueText.isEmpty() ? TestSupport::SettingsTexts{}
                                         : TestSupport::SettingsTexts{.catalogue = catalogueText}),
          cataloguePath(folder.CataloguePath()), settingsPath(folder.ConfigPath()), catalogue(cataloguePath),
          settings(settingsPath)
    {
        // On failure QVERIFY returns from the constructor, and list, editor and password stay
        // null.
        QVERIFY(folder.Valid());
        hash = CheapHash(AdminSecret);
        list = std::make_unique<TfrmProducts>(catalogue, fullFeature);
        // As the program keeps a choice: its Model into config.ini.
        list->SaveChoice = [this](const TProduct &product) {
            settings.WriteString(QStringLiteral("System"), QStringLiteral("Model"), product.Model);
        };
        editor = std::make_unique<TfrmEditProduct>(catalogue);
        // Hands over a function instead of the text, so a test that changes hash later reaches the
        // dialog without building a new one.
        password = std::make_unique<TfrmPassword>([this] { return hash; });
        // Needs all three dialogs, so it comes after the last of them is made.
        ConnectProductDialogs(*list, *editor, *password);
        // List and editor report into the same list, so errors holds their texts in the order they
        // occurred.
        list->ReportError = [this](const QString &text) { errors << text; };
        editor->ReportError = [this](const QString &text) { errors << text; };
    }

    // What start-up does with the saved model, without showing the window.
    void StartWith(const QString &model)
    {
        // The model is set as current before the rows are loaded, and the row is chosen after
        // that. The button's handler is called directly because a window that is not shown cannot
        // be clicked.
        SetCurrentModel(model);
        list->LoadProducts();
        list->SelectModel(model);
        list->btnSelectClick();
    }

    // The product the program holds when the list opens: only its Model known.
    void SetCurrentModel(const QString &model)
    {
        TProduct product;
        product.Model = model;
        list->SetCurrent(product);
    }

    // Reads the rows from top to bottom as the table holds them, so a test can check order and
    // content in one comparison.
    QStringList Captions() const
    {
        QStringList result;
        for (int row = 0; row < list->lvProducts->rowCount(); ++row)
            result << list->RowText(row, TfrmProducts::ColModel);
        return result;
    }

    // Clicks the middle of the row's first cell. visualRect() is relative to the viewport, so the
    // click has to go there and not to the table; the row must be scrolled into view.
    void ClickRow(int row)
    {
        const QRect cell = list->lvProducts->visualRect(list->lvProducts->model()->index(row, 0));
        QTest::mouseClick(list->lvProducts->viewport(), Qt::LeftButton, {}, cell.center());
    }

    // Declared first because the paths and both ProfileFiles are built from it. Members are
    // destroyed in reverse, so the dialogs go before the files, hash and errors their callbacks
    // use, and the folder goes last.
    TestSupport::SettingsFolder folder;
    QString cataloguePath;
    QString settingsPath;
    ProfileFile catalogue;
    ProfileFile settings;
    QString hash;
    QStringList errors;
    std::unique_ptr<TfrmProducts> list;
    std::unique_ptr<TfrmEditProduct> editor;
    std::unique_ptr<TfrmPassword> password;
};

// Replaces whatever the field holds and then clicks OK with the mouse, so the dialog's own click
// handling runs. Suits a ModalScript step, where the dialog is already visible.
inline void EnterPassword(TfrmPassword *dialog, const QString &text)
{
    dialog->mePassword->setText(text);
    QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
}

} // namespace UiTest
