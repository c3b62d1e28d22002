/*
 * Runs three command-line tools on one PDF, one after another, and reduces what they print to a
 * page count, a sorted list of font families and a character count. Each tool's output goes
 * straight into a parser of its own. A tool that fails gives empty output, which the parsers turn
 * into 0 or an empty list, so the other two fields are still filled.
 */
#include "bench/realworld/PdfLayout.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {

constexpr int ToolTimeoutMs = 60000;

QByteArray outputOf(const QString &tool, const QStringList &arguments)
{
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(tool, arguments);
    // Also false when the tool could not be started, so that case ends here too. The second wait
    // lets a killed process end before its QProcess is destroyed.
    if (!process.waitForFinished(ToolTimeoutMs)) {
        process.kill();
        process.waitForFinished(-1);
        return QByteArray();
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 ? process.readAllStandardOutput()
                                                                                     : QByteArray();
}

int pagesOf(const QByteArray &info)
{
    static const QRegularExpression pages(QStringLiteral("^Pages:\\s+(\\d+)\\s*$"),
                                          QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = pages.match(QString::fromUtf8(info));
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

// The family of a font as a PDF names it: without the six-letter prefix of
// a subset, and without the style after "-" or ",".
QString familyOf(QString name)
{
    static const QRegularExpression subset(QStringLiteral("^[A-Z]{6}\\+"));
    name.remove(subset);
    const int style = name.indexOf(QRegularExpression(QStringLiteral("[-,]")));
    // "Arial,Bold" has its comma at 5 and gives "Arial"; a name that begins with "-" or "," stays
    // whole rather than becoming empty.
    return style > 0 ? name.left(style) : name;
}

// pdffonts prints two heading lines, then a font a line, its name first.
QStringList familiesOf(const QByteArray &fonts)
{
    QSet<QString> families;
    const QList<QByteArray> lines = fonts.split('\n');
    for (int i = 2; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
        if (!fields.first().isEmpty() && fields.first() != "[none]")
            families << familyOf(QString::fromUtf8(fields.first()));
    }
    QStringList sorted(families.begin(), families.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

int charactersOf(const QByteArray &text)
{
    // Decoded first, so that a letter of several UTF-8 bytes counts once; one outside the Basic
    // Multilingual Plane counts as two QChars.
    const QString decoded = QString::fromUtf8(text);
    return int(std::count_if(decoded.begin(), decoded.end(), [](QChar c) { return !c.isSpace(); }));
}

} // namespace

PdfLayout PdfLayout::of(const QString &pdf)
{
    PdfLayout layout;
    layout.pages = pagesOf(outputOf(QStringLiteral("pdfinfo"), {pdf}));
    layout.fontFamilies = familiesOf(outputOf(QStringLiteral("pdffonts"), {pdf}));
    layout.characters = charactersOf(
        outputOf(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")}));
    return layout;
}
