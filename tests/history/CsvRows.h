/*
 * Walks the decoded text once, with one flag deciding whether a comma or CRLF ends a field or
 * belongs to it.
 */
#pragma once
// Reads RFC 4180 CSV back into rows of fields, independently of the writer.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

inline QList<QStringList> CsvRows(const QByteArray &bytes)
{
    const QString text = QString::fromUtf8(bytes);
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Tested before the closing quote, or the first of a pair would end the quoting:
            // "a""b" reads as a"b.
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            row << field;
            field.clear();
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
            row << field;
            rows << row;
            row.clear();
            field.clear();
            ++i;
        } else {
            // A CR or LF on its own stays in the field.
            field += c;
        }
    }
    // A last record without CRLF still counts; after a final CRLF both are empty, so no extra row
    // appears.
    if (!field.isEmpty() || !row.isEmpty())
        rows << (row << field);
    return rows;
}
