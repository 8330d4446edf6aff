#pragma once
// The simulated instruments on loopback sockets: the meter on 127.0.0.1:PORT and the bridge
// source on PORT+1, each answering LF-terminated SCPI lines. A reading is answered after its
// integration time, so a client that reads in a loop is paced as by a real meter.
#include "SimulatedInstruments.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <vector>

class QTcpServer;
class QTcpSocket;

class InstrumentRack : public QObject {
    Q_OBJECT
public:
    InstrumentRack(SimulatedBoard &board, InstrumentSetup setup = {}, QObject *parent = nullptr);
    ~InstrumentRack() override;

    // Listens on 127.0.0.1:port (meter) and port+1 (source); false with the reason otherwise.
    bool Listen(quint16 port, QString *error = nullptr);
    quint16 MeterPort() const;
    quint16 SourcePort() const;

    SimulatedInstruments &Instruments() { return instruments; }
    // A fixture: the meter's scanner closes channel k (1..N) onto the k-th board with
    // "ROUT:CLOS (@k)"; one board alone needs no scanner.
    void SetScannerBoards(std::vector<SimulatedBoard *> boards) { channels = std::move(boards); }
    double NowMs() const;

Q_SIGNALS:
    // A command arrived or was answered; the window shows the state and the log again.
    void Changed();
    // A command line arrived at the meter or the source, for the frame log.
    void CommandReceived(const QString &instrument, const QString &line);

private:
    enum class Which { Meter, Source };
    void Accept(QTcpServer *server, Which which);
    void Serve(QTcpSocket *socket, Which which);
    // True when the line was the scanner's and has been taken.
    bool Scanner(const QString &line);

    SimulatedInstruments instruments;
    std::vector<SimulatedBoard *> channels;
    QTcpServer *meterServer;
    QTcpServer *sourceServer;
    QElapsedTimer clock;
};
