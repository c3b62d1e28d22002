#pragma once

// What poppler's tools read out of a PDF the engine wrote.

#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace PdfTools {

// The fonts pdffonts lists, with whether each is embedded; empty when it
// cannot be run.
inline QList<QPair<QString, bool>> pdfFonts(const QString &pdf)
{
    QProcess process;
    process.start(QStringLiteral("pdffonts"), {pdf});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    QList<QPair<QString, bool>> fonts;
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // Columns: name, type, encoding, emb, sub, uni, object, generation.
    for (const QString &line : lines.mid(2)) {
        const QStringList columns = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (columns.size() >= 8)
            fonts << qMakePair(columns.first(), columns.at(columns.size() - 5) == QLatin1String("yes"));
    }
    return fonts;
}

// options: pdftotext's own, such as -layout.
inline QString pdfText(const QString &pdf, const QStringList &options = QStringList())
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), options + QStringList{pdf, QStringLiteral("-")});
    if (!process.waitForFinished(60000))
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The number of pages pdfinfo reports; -1 when it cannot tell.
inline int pdfPages(const QString &pdf)
{
    QProcess process;
    process.start(QStringLiteral("pdfinfo"), {pdf});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return -1;
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("Pages:")))
            return line.mid(6).trimmed().toInt();
    }
    return -1;
}

} // namespace PdfTools
