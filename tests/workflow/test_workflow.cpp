// The workflow core without any window: the whole road of one board against the in-process
// simulated board, and a port lost under a step.
#include "ChipMap.h"
#include "CoreOnBoard.h"
#include "NumberText.h"
#include "VoltProduct.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>

namespace {

using TestSupport::VoltProduct;

double ErrorPct(const MeterPair &m, const TProduct &p)
{
    return std::max(std::abs(m.noLoad - p.OutputLow), std::abs(m.loaded - p.OutputHigh)) /
        std::abs(p.OutputHigh - p.OutputLow) * 100.0;
}

} // namespace

class TestWorkflow : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestSupport::CoreOnBoard<>> core;
    SimulatedBoard *board = nullptr;
    Workflow *flow = nullptr;

    StepFlags Steps() const { return flow->Steps().Flags(); }

    QString Run(const StepResult &result) { return result.message; }

private Q_SLOTS:
    void init()
    {
        NumberText::SetDecimalSeparator(QLatin1Char('.'));
        core = std::make_unique<TestSupport::CoreOnBoard<>>();
        QVERIFY(core->folder.Valid());
        board = &core->board;
        flow = &core->flow;
        AnalogSetup analog;
        analog.gainError = 0.015;
        analog.offsetMv = 5;
        analog.sensorGainError = 0.015;
        board->SetAnalog(analog);
    }
    void cleanup() { core.reset(); }

    // Open, validate, initialize, measure, calibrate twice, program, power-cycle, validate again.
    void theRoadOfOneBoard()
    {
        const TProduct product = VoltProduct();
        flow->ChooseProduct(product);
        QCOMPARE(flow->SavedModel(), product.Model);
        QCOMPARE(Steps(), StepFlags{});

        QCOMPARE(flow->OpenPort(QStringLiteral("simulated")), QString());
        QCOMPARE(Steps(), (StepFlags{true, false, false, false}));
        QCOMPARE(flow->ProgramRefusal(),
            std::optional<QString>(QStringLiteral("Validate the board before programming. Nothing was written.")));

        QCOMPARE(Run(flow->Validate()), QStringLiteral("Validate OK! Program remain: 4 time(s)"));
        QCOMPARE(Steps(), (StepFlags{true, true, false, false}));

        // Initialize opens Calibrate before its message is told; Calibrate opens Program after.
        QList<StepFlags> whenTold;
        flow->SetTeller([&](const StepResult &) { whenTold << Steps(); });
        const StepResult init = flow->Initialize({5, 0, 0, 2, false});
        QCOMPARE(whenTold, (QList<StepFlags>{{true, true, true, false}}));
        QCOMPARE(init.focus, std::optional<EditField>(EditField::MeasuredOutLow));
        QVERIFY2(Run(init).startsWith(QStringLiteral("Initialization finished.")), qPrintable(init.message));
        QCOMPARE(Steps(), (StepFlags{true, true, true, false}));

        for (int pass = 0; pass < 2; ++pass) {
            QCOMPARE(flow->ConfirmWrites(), std::nullopt); // the meter reads the board as written
            const MeterPair m = board->MeterReadings(product.InputZero, product.InputSpan);
            const QString message = Run(flow->Calibrate({5, 0, m.loaded, m.noLoad, false}));
            QVERIFY2(message.startsWith(QStringLiteral("Calibrate finished.")), qPrintable(message));
        }
        QCOMPARE(whenTold.at(1), (StepFlags{true, true, true, false}));
        QCOMPARE(Steps(), (StepFlags{true, true, true, true}));
        QCOMPARE(flow->ConfirmWrites(), std::nullopt);
        const double calibratedPct = ErrorPct(board->MeterReadings(0, 2), product);
        QVERIFY2(calibratedPct < 0.05, qPrintable(QString::number(calibratedPct)));

        QCOMPARE(flow->ProgramRefusal(), std::nullopt);
        const ProgramOutcome programmed = flow->Program();
        QVERIFY2(programmed.ok, qPrintable(programmed.message));
        // A programming ends itself: the bank is spent, only validation comes back.
        QCOMPARE(Steps(), (StepFlags{true, false, false, false}));
        QVERIFY(flow->ProgramRefusal().has_value());

        board->PowerCycle();
        const double heldPct = ErrorPct(board->MeterReadings(0, 2), product);
        QVERIFY2(heldPct < 0.05, qPrintable(QString::number(heldPct)));
        QCOMPARE(Run(flow->Validate()), QStringLiteral("Validate OK! Program remain: 3 time(s)"));
    }

    // Before a reading, the board must hold what the last step wrote: a read behind the writes
    // says so, and names the cause when it does not.
    void confirmWritesTellsWhetherTheBoardHoldsTheWrites()
    {
        flow->ChooseProduct(VoltProduct());
        QCOMPARE(flow->OpenPort(QStringLiteral("simulated")), QString());
        QCOMPARE(Run(flow->Validate()), QStringLiteral("Validate OK! Program remain: 4 time(s)"));
        Run(flow->Initialize({5, 0, 0, 2, false}));
        // No wait: the read goes out behind the Initialize's writes.
        QCOMPARE(flow->ConfirmWrites(), std::nullopt);

        board->Poke(Chip::RegZeroDac, static_cast<std::uint16_t>(flow->Image().ZeroDac ^ 0x0100));
        const std::optional<QString> reset = flow->ConfirmWrites();
        QVERIFY(reset && reset->contains(QStringLiteral("zero register")));

        board->SetFault(BoardFault::NoReply, true);
        const std::optional<QString> silent = flow->ConfirmWrites();
        QVERIFY(silent && silent->contains(QStringLiteral("did not answer")));

        flow->ClosePort();
        QCOMPARE(flow->ConfirmWrites(), std::optional<QString>(Workflow::PortClosedMessage()));
    }

    // The cable goes during a validation: the loss is told once, every step is off, and the
    // validation's own event changes nothing.
    void aPortLostUnderAStepWins()
    {
        flow->ChooseProduct(VoltProduct());
        QCOMPARE(flow->OpenPort(QStringLiteral("simulated")), QString());
        QSignalSpy lost(flow, &Workflow::PortLost);
        board->SetFault(BoardFault::Disconnect, false, 3);
        const StepResult scan = flow->Validate();
        QCOMPARE(lost.size(), 1);
        QVERIFY2(lost.at(0).at(0).toString().contains(QStringLiteral("was lost")), qPrintable(scan.message));
        QVERIFY(!flow->PortOpen());
        QCOMPARE(Steps(), StepFlags{});
        QCOMPARE(flow->Program().message, Workflow::PortClosedMessage());

        QCOMPARE(flow->OpenPort(QStringLiteral("simulated")), QString());
        QCOMPARE(Steps(), (StepFlags{true, false, false, false}));
    }
};

QTEST_GUILESS_MAIN(TestWorkflow)
#include "test_workflow.moc"
