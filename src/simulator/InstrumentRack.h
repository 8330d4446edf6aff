#pragma once
// The simulated instruments on loopback sockets: the meter on 127.0.0.1:PORT and the bridge
// source on PORT+1, each answering LF-terminated SCPI lines. A reading is answered after its
// integration time, so a client that reads in a loop is paced as by a real meter.
#include "SimulatedInstruments.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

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

    SimulatedInstruments instruments;
    QTcpServer *meterServer;
    QTcpServer *sourceServer;
    QElapsedTimer clock;
};
