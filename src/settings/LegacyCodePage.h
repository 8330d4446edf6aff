#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>

#include <functional>
#include <optional>

// The code page of the lines of a profile file that are not UTF-8, settled once, when a line
// first needs it: a file whose lines are all UTF-8 never looks the code page up.
class LegacyCodePage {
public:
    explicit LegacyCodePage(const QByteArray &name);
    // lookUp names the code page; it is asked at most once.
    explicit LegacyCodePage(std::function<QByteArray()> lookUp);

    QString Decode(QByteArrayView raw);
    // Nothing when the code page cannot hold the text.
    std::optional<QByteArray> Encode(const QString &text);

    // The code page used when none is named, or the one named is unknown.
    static QByteArray Default();

private:
    void ensure();
    void resolve(const QByteArray &name);

    std::function<QByteArray()> lookUp;
    bool resolved = false;
    QStringDecoder decoder;
    QStringEncoder encoder;
};
