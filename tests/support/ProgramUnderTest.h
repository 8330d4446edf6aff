#pragma once
// The bench program as main() starts it, in-process on a throw-away settings folder: its real main
// window, clicked and typed into as the operator would, and every box it shows.
#include "BoxRecorder.h"
#include "Messages.h"
#include "Product.h"
#include "SettingsFolder.h"
#include "StepButtons.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QPushButton;
class QLineEdit;
class TfrmMain;

// The four step buttons as the window shows them: Validate, Initialize, Calibrate, Program.
using StepState = StepFlags;

// A box the program showed, with the step buttons as they were at that moment.
struct SeenBox {
    Messages::Box box;
    StepState steps;
};

QString Describe(const StepState &s);

// The program on a fresh settings folder, started the way main() starts it. Its message boxes go
// to a strict recorder: a box no one expected fails the test.
class ProgramUnderTest {
public:
    ProgramUnderTest();
    ~ProgramUnderTest();
    ProgramUnderTest(const ProgramUnderTest &) = delete;
    ProgramUnderTest &operator=(const ProgramUnderTest &) = delete;

    QString Folder() const { return folder.Path(); }
    bool Valid() const { return folder.Valid(); }
    // Where a test names the boxes it expects.
    TestSupport::BoxRecorder &Recorder() { return recorder; }

    // Writes config.ini, Products.dbs and tovrin.ini, then constructs and shows the main window;
    // false, with no window, when the files could not be written.
    bool Start(
        const QString &port, const QList<TProduct> &products, const QString &model, bool hasMcu, int runMode = 0);
    TfrmMain &Window() { return *window; }
    // Ends the window as the program's end does: its port is released.
    void Close() { window.reset(); }

    // Picks the port in the drop-down as the operator would (the port is then saved).
    bool PickPort(const QString &port);

    // A real mouse click; a disabled button ignores it.
    void Click(QPushButton *button);
    // Clicks Program and answers the confirmation dialog with "&Yes" (true) or "&No", after
    // running beforeAnswer while the dialog is up. Returns the label text the dialog showed, empty
    // when no dialog appeared.
    QString ClickProgramAndAnswer(bool yes, const std::function<void()> &beforeAnswer = {});
    void Type(QLineEdit *edit, const QString &text);
    // Once no step runs, handles what is already queued. With the port closed that is all the
    // window can still tell: no box comes after it. False when a step still runs after 5 s.
    bool Settle();

    StepState Steps() const;
    const QList<SeenBox> &Boxes() const { return boxes; }
    // Runs once, while the next box whose text starts with `text` is open.
    void WhileBoxOpen(const QString &text, std::function<void()> action);
    QStringList Texts() const;
    // The boxes shown since the given count.
    QList<SeenBox> BoxesSince(int from) const { return boxes.mid(from); }

private:
    void Seen(const Messages::Box &box);

    TestSupport::SettingsFolder folder;
    std::unique_ptr<TfrmMain> window;
    QList<SeenBox> boxes;
    QString awaitedBox;
    std::function<void()> whileOpen;
    TestSupport::BoxRecorder recorder{[this](const Messages::Box &box) { Seen(box); }};
};

// Number text for the edits, precise enough for the meter's six decimals.
QString MeterText(double value);
