#pragma once
// A PDF's text as pdftotext reads it, for tests that check what a certificate says.
#include <QProcess>
#include <QString>

inline QString PdfText(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    // Columns are laid out with runs of blanks; one blank is enough to match on. The fonts' ligatures
    // ("ﬁ") come back as the letters they join.
    return QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC).simplified();
}
