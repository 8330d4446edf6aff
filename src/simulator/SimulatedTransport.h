#pragma once
// The simulated board behind the Transport interface, in-process: no port, no threads.
#include "SimulatedBoard.h"
#include "Port.h"

#include <QElapsedTimer>

class SimulatedTransport : public Port {
    Q_OBJECT
public:
    static constexpr int SplitPauseMs = 40; // longer than the receiver's block silence
    static constexpr int LateReplyMs = 1100; // later than a read's time-out

    // Open from the start, like a port the operator has just opened; Close() models "no port".
    explicit SimulatedTransport(SimulatedBoard &board, QObject *parent = nullptr);

    bool Open();
    void Close();
    // As a port that the operator opens by name: any name reaches the board.
    bool OpenPort(const QString &name, QString *errorText = nullptr) override;
    void ClosePort() override { Close(); }
    QString PortName() const override { return name; }

    // Feeds the board at the current monotonic time; replies arrive later as OnReceiveData blocks.
    bool SendBytes(const QByteArray &bytes) override;
    bool IsOpen() const override { return open; }

    SimulatedBoard &Board() { return target; }

private:
    void Deliver(const QByteArray &block, int delayMs);
    void LoseLine();

    SimulatedBoard &target;
    QElapsedTimer clock;
    bool open = true;
    QString name = QStringLiteral("simulated board");
    int session = 0; // blocks scheduled in an earlier session are dropped
};
