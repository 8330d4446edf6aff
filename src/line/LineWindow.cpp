#include "LineWindow.h"

#include "CatalogueStore.h"
#include "ErrorHistogram.h"
#include "LineReport.h"
#include "ProfileFile.h"
#include "Workflow.h"

#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
QFont Sized(QFont font, double factor, bool bold = false)
{
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setBold(bold);
    return font;
}
} // namespace

LineWindow::LineWindow(Workflow &workflow, const QString &port, QWidget *parent)
    : QWidget(parent), flow(workflow),
      run(workflow, [this](Workflow::Point point, const QString &unit) { return AskReading(point, unit); })
{
    setWindowTitle(QStringLiteral("Tovrin line station"));

    edtSerial = new QLineEdit(this);
    edtSerial->setFont(Sized(font(), 2.0, true));
    edtSerial->setPlaceholderText(QStringLiteral("Scan the serial number"));
    edtSerial->setAccessibleName(QStringLiteral("Serial number"));
    cbbProduct = new QComboBox(this);
    cbbProduct->addItems(CatalogueStore::ListProducts(flow.CatalogueFile()));
    cbbProduct->setCurrentText(flow.Product().Model);
    edtPort = new QLineEdit(port, this);
    lblInstruments = new QLabel(this);
    lblInstruments->setText(flow.HasMeter() ? QStringLiteral("Meter configured: readings are taken by the meter.")
                                            : QStringLiteral("No meter: you type the two readings of each board."));
    lblDuplicate = new QLabel(this);
    lblDuplicate->setStyleSheet(QStringLiteral("color: #B71C1C; font-weight: bold"));
    btnStart = new QPushButton(QStringLiteral("Start"), this);
    btnStart->setFont(Sized(font(), 2.5, true));
    btnStart->setMinimumHeight(80);
    btnStart->setToolTip(QStringLiteral("Enter in the serial field or F12 (foot switch) starts too"));

    tblSteps = new QTableWidget(0, 3, this);
    tblSteps->setHorizontalHeaderLabels({QStringLiteral("Step"), QStringLiteral("Time"), QStringLiteral("Result")});
    tblSteps->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    tblSteps->verticalHeader()->hide();
    tblSteps->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblSteps->setFocusPolicy(Qt::NoFocus);

    lblResult = new QLabel(QStringLiteral("Ready"), this);
    lblResult->setFont(Sized(font(), 3.0, true));
    lblResult->setAlignment(Qt::AlignCenter);
    lblResult->setWordWrap(true);
    lblResult->setMinimumHeight(110);
    lblResult->setAutoFillBackground(true);

    lblCounters = new QLabel(this);
    lstBoards = new QListWidget(this);
    lstBoards->setFocusPolicy(Qt::NoFocus);
    histogram = new ErrorHistogram(this);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Serial number"), edtSerial);
    form->addRow(QString(), lblDuplicate);
    form->addRow(QStringLiteral("Product"), cbbProduct);
    form->addRow(QStringLiteral("Port"), edtPort);
    form->addRow(QStringLiteral("Instruments"), lblInstruments);
    auto *left = new QVBoxLayout;
    left->addLayout(form);
    left->addWidget(btnStart);
    left->addWidget(tblSteps, 1);
    left->addWidget(lblResult);
    auto *right = new QVBoxLayout;
    right->addWidget(lblCounters);
    right->addWidget(new QLabel(QStringLiteral("Last %1 boards").arg(LastBoards), this));
    right->addWidget(lstBoards, 1);
    right->addWidget(histogram, 1);
    auto *top = new QHBoxLayout(this);
    top->addLayout(left, 3);
    top->addLayout(right, 2);

    connect(btnStart, &QPushButton::clicked, this, &LineWindow::StartBoard);
    connect(edtSerial, &QLineEdit::returnPressed, this, &LineWindow::StartBoard);
    connect(edtSerial, &QLineEdit::textChanged, this, &LineWindow::ShowDuplicates);
    connect(new QShortcut(QKeySequence(StartKey), this), &QShortcut::activated, this, &LineWindow::StartBoard);
    connect(cbbProduct, &QComboBox::currentIndexChanged, this, &LineWindow::ChooseProduct);
    connect(&run, &LineRun::StepStarted, this, &LineWindow::StepStarted);
    connect(&run, &LineRun::StepEnded, this, &LineWindow::StepEnded);
    ShowResult({});
    lblResult->setText(QStringLiteral("Ready: scan a board"));
    edtSerial->setFocus();
    resize(1000, 680);
}

void LineWindow::ChooseProduct(int index)
{
    if (index < 0)
        return;
    flow.ChooseProduct(
        CatalogueStore::ReadProduct(flow.CatalogueFile(), cbbProduct->itemText(index)), Workflow::Remember::ThisRun);
}

void LineWindow::ShowDuplicates()
{
    const QString serial = edtSerial->text().trimmed();
    const int burns = flow.BurnCount(serial);
    lblDuplicate->setText(
        burns < 0 ? QStringLiteral("The history cannot be read now.") : LineReport::DuplicateText(serial, burns));
}

bool LineWindow::StartBoard()
{
    const QString serial = edtSerial->text().trimmed();
    if (running)
        return false;
    if (!stationError.isEmpty()) {
        lblResult->setText(stationError);
        return false;
    }
    if (const QString problem = LineRun::SerialProblem(serial); !problem.isEmpty()) {
        lblResult->setText(problem);
        edtSerial->setFocus();
        return false;
    }
    if (const QString problem = LineRun::ProductProblem(flow.Product()); !problem.isEmpty()) {
        lblResult->setText(problem);
        cbbProduct->setFocus();
        return false;
    }
    // The run waits in the event loop: nothing may change the product or the port under it.
    SetRunning(true);
    tblSteps->setRowCount(0);
    lblResult->setPalette(palette());
    lblResult->setText(QStringLiteral("Running board %1…").arg(serial));
    last = run.Run(serial, edtPort->text().trimmed());
    ShowResult(last);
    SetRunning(false);
    edtSerial->clear();
    edtSerial->setFocus();
    if (last.stationError) {
        stationError = QStringLiteral("STATION ERROR: %1 The station is stopped: call the engineer, then start it "
                                      "again.")
                           .arg(last.reason);
        lblResult->setText(stationError);
        btnStart->setEnabled(false);
    }
    if (closeAfterRun)
        close();
    return true;
}

void LineWindow::Stop()
{
    if (!running) {
        close();
        return;
    }
    closeAfterRun = true;
    run.RequestStop();
}

void LineWindow::SetRunning(bool on)
{
    running = on;
    for (QWidget *control :
        {static_cast<QWidget *>(btnStart), static_cast<QWidget *>(cbbProduct), static_cast<QWidget *>(edtPort)})
        control->setEnabled(!on);
    edtSerial->setReadOnly(on);
}

void LineWindow::StepStarted(const QString &name)
{
    const int row = tblSteps->rowCount();
    tblSteps->insertRow(row);
    tblSteps->setItem(row, 0, new QTableWidgetItem(name));
    tblSteps->setItem(row, 1, new QTableWidgetItem(QString()));
    tblSteps->setItem(row, 2, new QTableWidgetItem(QStringLiteral("running…")));
    tblSteps->scrollToBottom();
}

void LineWindow::StepEnded(const QString &, bool ok, qint64 ms, const QString &text)
{
    const int row = tblSteps->rowCount() - 1;
    if (row < 0)
        return;
    tblSteps->item(row, 1)->setText(QStringLiteral("%1 s").arg(ms / 1000.0, 0, 'f', 2));
    tblSteps->item(row, 2)->setText(text.isEmpty() ? QStringLiteral("done") : text);
    tblSteps->item(row, 2)->setToolTip(text);
    tblSteps->item(row, 0)->setForeground(ok ? QColor(0x1B, 0x5E, 0x20) : QColor(0xB7, 0x1C, 0x1C));
}

void LineWindow::ShowResult(const LineResult &result)
{
    if (!result.serial.isEmpty()) {
        ++boards;
        passed += result.pass ? 1 : 0;
        QPalette colours = lblResult->palette();
        const QColor band = result.pass ? QColor(0x2E, 0x7D, 0x32)
            : result.stationError       ? QColor(0xE6, 0x8A, 0x00)
                                        : QColor(0xC6, 0x28, 0x28);
        colours.setColor(QPalette::Window, band);
        colours.setColor(QPalette::WindowText, Qt::white);
        lblResult->setPalette(colours);
        lblResult->setText(result.pass ? QStringLiteral("PASS  %1").arg(result.serial)
                : result.stationError  ? QStringLiteral("STATION ERROR  %1\n%2").arg(result.serial, result.reason)
                                       : QStringLiteral("FAIL  %1\n%2").arg(result.serial, result.reason));
        if (!result.pass)
            lblResult->setFont(Sized(font(), 1.4, true));
        else
            lblResult->setFont(Sized(font(), 3.0, true));
        auto *item = new QListWidgetItem(
            QStringLiteral("%1  %2  %3  %4")
                .arg(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss")),
                    result.pass ? QStringLiteral("PASS") : QStringLiteral("FAIL"), result.serial, result.product));
        item->setForeground(result.pass ? QColor(0x1B, 0x5E, 0x20) : QColor(0xB7, 0x1C, 0x1C));
        lstBoards->insertItem(0, item);
        while (lstBoards->count() > LastBoards)
            delete lstBoards->takeItem(lstBoards->count() - 1);
        if (result.verdict.asLeftPct && result.verdict.tolerancePct > 0)
            histogram->Add(*result.verdict.asLeftPct / result.verdict.tolerancePct * 100.0);
    }
    const int failed = boards - passed;
    lblCounters->setText(
        QStringLiteral("Today: %1 boards, %2 passed, %3 failed, yield %4")
            .arg(boards)
            .arg(passed)
            .arg(failed)
            .arg(boards ? QStringLiteral("%1 %").arg(100.0 * passed / boards, 0, 'f', 1) : QStringLiteral("-")));
}

std::optional<double> LineWindow::AskReading(Workflow::Point point, const QString &unit)
{
    const bool loaded = point == Workflow::Point::Loaded;
    bool ok = false;
    const double value = QInputDialog::getDouble(this, loaded ? QStringLiteral("Loaded") : QStringLiteral("No load"),
        QStringLiteral("Put the %1 on the sensor and type the meter's reading (%2):")
            .arg(loaded ? QStringLiteral("full load") : QStringLiteral("no load"), unit),
        0, -1e9, 1e9, 6, &ok);
    if (!ok)
        return std::nullopt;
    return value;
}
