// tovrin-screenshots: walks the real windows through the six steps against the simulated board
// and saves the README's pictures. Usage: tovrin-screenshots OUTPUT_FOLDER
#include "CommandLine.h"
#include "LabeledEdit.h"
#include "Messages.h"
#include "Product.h"
#include "Protocol.h"
#include "PtyBoardServer.h"
#include "ShotList.h"
#include "SimulatedBoard.h"
#include "SimulatorWindow.h"
#include "TfrmEditProduct.h"
#include "TfrmMain.h"
#include "Workflow.h"
#include "TfrmPassword.h"
#include "TfrmProducts.h"
#include "TfrmWriteOTP.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

// The board behind a pseudo-terminal on a thread of its own, as tovrin-boardsim would run it:
// the main window's 10 ms programming pauses must not hold the board's clock.
class BoardOnThread {
public:
    explicit BoardOnThread(SimulatedBoard &board) : boardOf(&board)
    {
        anchor.moveToThread(&thread);
        thread.start();
        run([this, &board] { server = std::make_unique<PtyBoardServer>(board, true); });
        path = server->DevicePath();
    }
    ~BoardOnThread() { stop(); }

    // Runs f on the board's thread and waits for it.
    void run(const std::function<void()> &f) { QMetaObject::invokeMethod(&anchor, f, Qt::BlockingQueuedConnection); }
    void stop()
    {
        if (!thread.isRunning())
            return;
        run([this] { server.reset(); });
        thread.quit();
        thread.wait();
    }

    // Until no frame has arrived for a while (the writes still on their way have landed).
    void waitForQuiet()
    {
        std::uint64_t seen = ~std::uint64_t{0};
        for (int i = 0; i < 100; ++i) {
            std::uint64_t now = 0;
            run([&] { now = boardOf->FramesReceived(); });
            if (now == seen)
                return;
            seen = now;
            QThread::msleep(Protocol::BlockSilenceMs * 4);
        }
    }

    QString path;

private:
    SimulatedBoard *boardOf;
    QThread thread;
    QObject anchor;
    std::unique_ptr<PtyBoardServer> server;
};

class Shooter {
public:
    explicit Shooter(QString folder) : folder(std::move(folder)) { }

    bool save(const QImage &image, const char *name)
    {
        const QString path = QDir(folder).filePath(QString::fromLatin1(name));
        // A palette and the strongest compression keep the pictures small for the repository.
        const QImage small = image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
        const bool ok = !image.isNull() && small.save(path, "PNG", 0);
        std::printf("%s %s (%dx%d)\n", ok ? "saved" : "FAILED", qPrintable(path), image.width(), image.height());
        failures += ok ? 0 : 1;
        return ok;
    }
    bool save(QWidget *widget, const char *name)
    {
        settle();
        return save(widget->grab().toImage(), name);
    }

    // Opens a modal dialog with open(), saves it once it shows, then closes it with close().
    void saveModal(const char *name, const std::function<void()> &open, const std::function<void(QDialog *)> &close)
    {
        bool shot = false;
        QTimer::singleShot(300, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog) {
                std::printf("FAILED %s: no dialog showed\n", name);
                ++failures;
                return;
            }
            save(dialog, name);
            shot = true;
            close(dialog);
        });
        open();
        if (!shot)
            std::printf("FAILED %s: the dialog closed before it was saved\n", name);
        failures += shot ? 0 : 1;
    }

    void check(bool condition, const char *what)
    {
        if (!condition) {
            std::printf("FAILED: %s\n", what);
            ++failures;
        }
    }

    static void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
            QThread::msleep(20);
        }
    }

    int failures = 0;

private:
    QString folder;
};

// The main window with the loaded input's tooltip drawn where it would pop up.
QImage withTooltip(TfrmMain &window)
{
    QImage image = window.grab().toImage();
    QWidget *edit = window.leInputSpan;
    const QPoint at = edit->mapToGlobal(QPoint(edit->width() / 3, edit->height() / 2));
    QToolTip::showText(at, edit->toolTip(), edit);
    Shooter::settle();
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || !w->inherits("QTipLabel"))
            continue;
        // Kept inside the picture, as a desktop keeps a tooltip on its screen.
        QPoint place = window.mapFromGlobal(w->pos());
        place.setX(std::max(0, std::min(place.x(), image.width() - w->width() - 2)));
        QPainter painter(&image);
        painter.drawPixmap(place, w->grab());
    }
    QToolTip::hideText();
    return image;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

} // namespace

int main(int argc, char *argv[])
{
    const QString usage = QStringLiteral("Usage: tovrin-screenshots OUTPUT_FOLDER\n"
                                         "Walks the real windows through the six steps against the simulated\n"
                                         "board and saves the README's pictures into OUTPUT_FOLDER.\n");
    if (const auto answered = CommandLine::AnswerHelpOrVersion(argc, argv, "tovrin-screenshots", usage))
        return *answered;
    QApplication app(argc, argv); // takes Qt's own arguments out of argv
    if (argc != 2) {
        std::fputs(qPrintable(usage), stderr);
        return CommandLine::ExitUsage;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(output)) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    Shooter shooter(output);

    // Every message box is answered at once; the pictures show the windows, not the boxes.
    QString lastMessage;
    Messages::SetHandler([&lastMessage](const Messages::Box &box) {
        lastMessage = box.text;
        std::printf("  message: %s\n", qPrintable(box.text));
        return true;
    });

    // A training board: a little off, as the simulator's window starts it.
    SimulatedBoard board;
    AnalogSetup analog;
    analog.gainError = SimulatorWindow::TrainingGainErrorPct / 100.0;
    analog.offsetMv = SimulatorWindow::TrainingOffsetMv;
    analog.sensorGainError = SimulatorWindow::TrainingSensorErrorPct / 100.0;
    board.SetAnalog(analog);
    auto line = std::make_unique<BoardOnThread>(board);

    QTemporaryDir settings;
    QFile catalogue(QStringLiteral(TOVRIN_SAMPLE_CATALOGUE));
    if (!settings.isValid() || !catalogue.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot prepare the settings folder\n");
        return 1;
    }
    writeFile(settings.filePath(QStringLiteral("Products.dbs")), catalogue.readAll());
    writeFile(settings.filePath(QStringLiteral("config.ini")),
        QStringLiteral("[Communication]\nPort=%1\n\n[System]\nModel=WB-5V\n").arg(line->path).toUtf8());

    auto window = std::make_unique<TfrmMain>(settings.path(), [](const QString &saved) { return QStringList{saved}; });
    window->show();
    shooter.save(withTooltip(*window), ShotFiles[0]);
    const TProduct product = window->Flow().Product();

    window->btnOpenClick();
    window->btnChipCheckClick();
    shooter.check(lastMessage.startsWith(QStringLiteral("Validate OK!")), "validation");
    shooter.save(window.get(), ShotFiles[1]);

    window->btnInitClick();
    shooter.check(window->btnCorrect->isEnabled(), "initialize");
    // Writes are never confirmed: let them reach the board before the meter is read.
    line->waitForQuiet();
    MeterPair meter;
    line->run([&] { meter = board.MeterReadings(product.InputZero, product.InputSpan); });
    window->leMeasuredOutLow->setText(QString::number(meter.noLoad, 'f', 4));
    window->leMeasuredOutHigh->setText(QString::number(meter.loaded, 'f', 4));
    shooter.save(window.get(), ShotFiles[2]);

    window->btnCorrectClick();
    shooter.check(window->btnWriteOTP->isEnabled(), "calibrate");
    shooter.save(window.get(), ShotFiles[3]);

    shooter.saveModal(
        ShotFiles[4], [&] { window->btnWriteOTPClick(); }, [&](QDialog *) { window->frmWriteOTP->btnCancel->click(); });
    shooter.saveModal(
        ShotFiles[5], [&] { window->btnProductClick(); }, [](QDialog *d) { d->close(); });
    shooter.saveModal(
        ShotFiles[6],
        [&] {
            window->frmEditProduct->SetMode(TfrmEditProduct::EditMode);
            window->frmEditProduct->exec();
        },
        [](QDialog *d) { d->reject(); });
    shooter.saveModal(
        ShotFiles[7], [&] { window->frmPassword->exec(); }, [](QDialog *d) { d->reject(); });

    // The simulator's window over the board as the walk left it (the line is down by now, so
    // the window on this thread is the board's only user).
    const QString port = line->path;
    window->btnOpenClick(); // close the port first, or its loss is reported
    line->stop();
    {
        SimulatorWindow simulator(board, nullptr, product.MeasureUnit);
        simulator.ShowDevicePath(port);
        const auto &frames = board.FrameLog();
        const std::size_t shown = std::min<std::size_t>(frames.size(), 40);
        for (auto it = frames.end() - static_cast<std::ptrdiff_t>(shown); it != frames.end(); ++it)
            simulator.ShowFrame(FormatFrame(*it));
        simulator.spnInputZero->setValue(product.InputZero);
        simulator.spnInputSpan->setValue(product.InputSpan);
        simulator.show();
        shooter.save(&simulator, ShotFiles[8]);
    }

    window.reset();
    Messages::SetHandler({});
    return shooter.failures == 0 ? 0 : 1;
}
