#pragma once
// An instrument on 127.0.0.1 that answers from a script: each received line is logged and
// handed to the script, which answers with chunks of bytes, each after its own delay. A line
// the script does not know gets no answer, as a real instrument that did not understand it.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

struct Chunk {
    QByteArray bytes;
    int delayMs = 0;
    bool hangUp = false; // the instrument drops the connection after the bytes
};

class ScriptedInstrument : public QObject {
public:
    // Returns the chunks answering one line (empty: silence).
    using Script = std::function<QList<Chunk>(const QString &line)>;

    explicit ScriptedInstrument(Script script) : script(std::move(script))
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection())
                Serve(socket);
        });
    }

    QString Address() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort()); }
    QStringList received;

private:
    void Serve(QTcpSocket *socket)
    {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            qsizetype end;
            while ((end = buffer->indexOf('\n')) >= 0) {
                const QString line = QString::fromLatin1(buffer->left(end));
                buffer->remove(0, end + 1);
                received << line;
                int at = 0;
                for (const Chunk &chunk : script(line)) {
                    at += chunk.delayMs;
                    QTimer::singleShot(at, socket, [socket, chunk] {
                        socket->write(chunk.bytes);
                        if (chunk.hangUp)
                            socket->disconnectFromHost();
                    });
                }
            }
        });
    }

    Script script;
    QTcpServer server;
};
