/*
 * Shows the state of both simulated instruments as text and lists their last commands. The
 * constructor builds the widgets, subscribes to the rack's Changed signal and fills them once;
 * after that each signal makes Refresh read everything again from the rack. The panel keeps only a
 * reference to the rack, so the rack has to outlive its use here.
 */
#include "InstrumentPanel.h"

#include "InstrumentRack.h"

#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>

namespace {
// A command and its reply are separate log lines, so 12 lines hold six answered commands.
constexpr int ShownCommands = 12;

QString MeterState(const SimulatedInstruments &instruments, quint16 port)
{
    using F = SimulatedInstruments::MeterFunction;
    const bool current = instruments.Function() == F::Current;
    const QString unit = current ? QStringLiteral("A") : QStringLiteral("V");
    const QString function = instruments.Function() == F::None ? QStringLiteral("not configured")
        : current                                              ? QStringLiteral("DC current")
                                                               : QStringLiteral("DC voltage");
    const auto last = instruments.LastReading();
    const QString reading =
        last ? QLocale::c().toString(*last, 'g', 8) + QLatin1Char(' ') + unit : QStringLiteral("none");
    // The port is filled in by itself because the multi-argument arg takes strings only; the four
    // strings then replace %2 to %5 in order.
    return QStringLiteral("127.0.0.1:%1, %2, range %3 %4, last reading %5")
        .arg(port)
        .arg(function, QLocale::c().toString(instruments.Range(), 'g', 6), unit, reading);
}

QString SourceState(const SimulatedInstruments &instruments, quint16 port)
{
    return QStringLiteral("127.0.0.1:%1, %2 mV/V, output %3")
        .arg(port)
        .arg(QLocale::c().toString(instruments.SourceMvPerV(), 'g', 8),
            instruments.SourceOutput() ? QStringLiteral("on") : QStringLiteral("off"));
}
} // namespace

InstrumentPanel::InstrumentPanel(InstrumentRack &rack, QWidget *parent)
    : QGroupBox(QStringLiteral("Instruments"), parent), rack(rack)
{
    setObjectName(QStringLiteral("grpInstruments"));
    lblMeter = new QLabel(this);
    lblMeter->setObjectName(QStringLiteral("lblInstrumentMeter"));
    lblSource = new QLabel(this);
    lblSource->setObjectName(QStringLiteral("lblInstrumentSource"));
    txtCommands = new QPlainTextEdit(this);
    txtCommands->setObjectName(QStringLiteral("txtInstrumentCommands"));
    txtCommands->setReadOnly(true);
    txtCommands->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    txtCommands->setMaximumBlockCount(ShownCommands);
    // Tall enough for about seven of the twelve lines (12 / 2 + 1); the rest is reached by
    // scrolling.
    txtCommands->setFixedHeight(txtCommands->fontMetrics().lineSpacing() * (ShownCommands / 2 + 1));

    auto *form = new QFormLayout(this);
    form->addRow(QStringLiteral("Meter"), lblMeter);
    form->addRow(QStringLiteral("Bridge source"), lblSource);
    form->addRow(QStringLiteral("Last commands"), txtCommands);

    connect(&rack, &InstrumentRack::Changed, this, &InstrumentPanel::Refresh);
    Refresh();
}

void InstrumentPanel::Refresh()
{
    const SimulatedInstruments &instruments = rack.Instruments();
    lblMeter->setText(MeterState(instruments, rack.MeterPort()));
    lblSource->setText(SourceState(instruments, rack.SourcePort()));
    const auto &log = instruments.Log();
    QStringList lines;
    // The sizes are unsigned, so the subtraction must not run on a log shorter than the limit;
    // with 30 lines the first one shown is index 18.
    const std::size_t first = log.size() > ShownCommands ? log.size() - ShownCommands : 0;
    for (std::size_t i = first; i < log.size(); ++i)
        lines << log[i];
    txtCommands->setPlainText(lines.join(QLatin1Char('\n')));
    // The newest line is at the end and may lie below the visible part, so the view is moved
    // there.
    txtCommands->moveCursor(QTextCursor::End);
}
