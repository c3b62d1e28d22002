// One LibreOffice engine against LibreOffice's one-call converter, document
// by document, and what a refused document costs.
//
//   bench_txt_speed compare <folder|list file> [rounds] [txt|pdf|docx ...] [--keep DIR] [--sandbox off] [--pdf-plain]
//   bench_txt_speed refusals <folder|list file>
//
// compare: each round runs, in turns (the first side alternates), one engine
// over the documents (start, then open, store and close each, then quit)
// and one `soffice --headless --convert-to` call over the same documents on
// a warm private profile; prints each round and a Markdown table of the
// medians, with the converter's time over the engine's (above 1: the engine
// is faster). The engine's outputs of the last round go to DIR/<target>/,
// named after the whole source name, to be held against another build's,
// and each document's open, store and close times to DIR/<target>-times.tsv.
// A folder without documents gets the generated corpus of bench/convert.
//
// refusals: one engine opens each document once; prints the time each
// refused one took and why, slowest first.
//
// --sandbox off runs the engine unconfined, as the one-call converter runs
// here, to tell what confinement costs. A list file names one document per
// line. Pin the run to some cores
// (taskset -c 2-5): both sides then meet the same machine.

#include "bench/convert/Corpus.h"
#include "engine/EngineSandbox.h"
#include "engine/LibreOfficeEngine.h"
#include "engine/OfficeEngineError.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

namespace {

// The PDF options of the engine side; --pdf-plain turns off the tags and
// the markup, which the one-call converter does not write.
PdfOptions &pdfOptions()
{
    static PdfOptions options;
    return options;
}

bool isDocument(const QString &name)
{
    return name.endsWith(QLatin1String(".doc"), Qt::CaseInsensitive)
           || name.endsWith(QLatin1String(".docx"), Qt::CaseInsensitive);
}

QStringList documentsIn(const QString &folderOrList)
{
    QStringList files;
    const QFileInfo info(folderOrList);
    if (info.isDir()) {
        for (const QString &name : QDir(folderOrList).entryList(QDir::Files, QDir::Name)) {
            if (isDocument(name))
                files << info.absoluteFilePath() + QLatin1Char('/') + name;
        }
        return files;
    }
    QFile list(folderOrList);
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
        return files;
    for (const QByteArray &line : list.readAll().split('\n')) {
        const QString path = QString::fromUtf8(line).trimmed();
        if (!path.isEmpty())
            files << QFileInfo(info.absoluteDir(), path).absoluteFilePath();
    }
    return files;
}

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const int n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

double msSince(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

struct EngineRun
{
    double totalMs = 0;
    double startMs = 0;
    double openMs = 0;
    double storeMs = 0;
    double closeMs = 0;
    int failures = 0;
    // Each document's open, store and close, tab-separated after its name.
    QStringList perDocument;
};

EngineRun runEngine(const QStringList &files, const QString &type, const QString &outDir)
{
    EngineRun run;
    QElapsedTimer total;
    total.start();
    LibreOfficeEngine engine;
    engine.setPdfOptions(pdfOptions());
    QElapsedTimer phase;
    phase.start();
    try {
        engine.loadTypeLibrary();
        engine.start();
    } catch (const OfficeEngineError &e) {
        say("engine start: " + e.text());
        run.failures = files.size();
        return run;
    }
    run.startMs = msSince(phase);
    const bool pdf = type == QLatin1String("pdf");
    for (const QString &file : files) {
        const QString out = outDir + QLatin1Char('/') + QFileInfo(file).fileName() + QLatin1Char('.') + type;
        const EngineRun before = run;
        try {
            phase.restart();
            const OfficeEngine::Document document = pdf ? engine.openForExport(file) : OfficeEngine::ActiveDocument;
            if (!pdf)
                engine.openForSaving(file);
            run.openMs += msSince(phase);
            phase.restart();
            if (pdf)
                engine.exportAsPdf(document, out);
            else if (type == QLatin1String("docx"))
                engine.saveActiveAs(out, OfficeEngine::wdFormatXMLDocument, 0);
            else
                engine.saveActiveAs(out, OfficeEngine::wdFormatEncodedText, 65001);
            run.storeMs += msSince(phase);
            phase.restart();
            engine.closeWithoutSaving(document);
            run.closeMs += msSince(phase);
        } catch (const OfficeEngineError &e) {
            ++run.failures;
            say("  " + e.text());
        }
        run.perDocument << QStringLiteral("%1\t%2\t%3\t%4")
                               .arg(QFileInfo(file).fileName())
                               .arg(run.openMs - before.openMs, 0, 'f', 1)
                               .arg(run.storeMs - before.storeMs, 0, 'f', 1)
                               .arg(run.closeMs - before.closeMs, 0, 'f', 1);
    }
    try {
        engine.quit();
    } catch (const OfficeEngineError &e) {
        say("engine quit: " + e.text());
    }
    run.totalMs = msSince(total);
    return run;
}

QString convertTo(const QString &type)
{
    if (type == QLatin1String("pdf"))
        return QStringLiteral("pdf:writer_pdf_Export");
    if (type == QLatin1String("docx"))
        return QStringLiteral("docx:MS Word 2007 XML");
    return QStringLiteral("txt:Text (encoded):UTF8,CRLF,,,false");
}

int compare(const QStringList &files, int rounds, const QStringList &types, const QString &keep)
{
    QTextStream out(stdout);
    out << "| target | documents | engine (ms) | one call (ms) | one call / engine | engine per document: "
           "open + store + close (ms) | engine failures |\n|---|---|---|---|---|---|---|\n";
    for (const QString &type : types) {
        QTemporaryDir work(QDir::tempPath() + QStringLiteral("/tarvel-txt-speed-XXXXXX"));
        const QString profile = work.filePath(QStringLiteral("cli-profile"));
        // The converter's profile is made, and warm, before the first round.
        if (runCliConversion(files.mid(0, 1), convertTo(type), work.filePath(QStringLiteral("warm")), profile) < 0)
            return 1;
        QMap<QString, QList<double>> samples;
        int failures = 0;
        for (int round = 1; round <= rounds; ++round) {
            const QString engineOut = work.filePath(QStringLiteral("engine-%1").arg(round));
            QDir().mkpath(engineOut);
            EngineRun engine;
            double cli = -1;
            const auto runEngineSide = [&] { engine = runEngine(files, type, engineOut); };
            const auto runCliSide = [&] {
                cli = runCliConversion(files, convertTo(type), work.filePath(QStringLiteral("cli-%1").arg(round)), profile);
            };
            if (round % 2) {
                runEngineSide();
                runCliSide();
            } else {
                runCliSide();
                runEngineSide();
            }
            if (cli < 0)
                return 1;
            failures = engine.failures;
            samples[QStringLiteral("engine")] << engine.totalMs;
            samples[QStringLiteral("cli")] << cli;
            samples[QStringLiteral("ratio")] << cli / engine.totalMs;
            samples[QStringLiteral("open")] << engine.openMs / files.size();
            samples[QStringLiteral("store")] << engine.storeMs / files.size();
            samples[QStringLiteral("close")] << engine.closeMs / files.size();
            say(QStringLiteral("%1 round %2: engine %3 ms (start %4, open %5, store %6, close %7), one call %8 ms, "
                               "ratio %9, %10 failures")
                    .arg(type)
                    .arg(round)
                    .arg(engine.totalMs, 0, 'f', 0)
                    .arg(engine.startMs, 0, 'f', 0)
                    .arg(engine.openMs, 0, 'f', 0)
                    .arg(engine.storeMs, 0, 'f', 0)
                    .arg(engine.closeMs, 0, 'f', 0)
                    .arg(cli, 0, 'f', 0)
                    .arg(cli / engine.totalMs, 0, 'f', 3)
                    .arg(engine.failures));
            if (round == rounds && !keep.isEmpty()) {
                const QString to = keep + QLatin1Char('/') + type;
                QDir(to).removeRecursively();
                QDir().mkpath(to);
                for (const QString &name : QDir(engineOut).entryList(QDir::Files))
                    QFile::copy(engineOut + QLatin1Char('/') + name, to + QLatin1Char('/') + name);
                QFile times(keep + QStringLiteral("/%1-times.tsv").arg(type));
                if (times.open(QIODevice::WriteOnly | QIODevice::Text))
                    times.write((engine.perDocument.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
            }
        }
        out << "| " << type << " | " << files.size() << " | " << QString::number(median(samples.value("engine")), 'f', 0)
            << " | " << QString::number(median(samples.value("cli")), 'f', 0) << " | "
            << QString::number(median(samples.value("ratio")), 'f', 3) << " | "
            << QString::number(median(samples.value("open")), 'f', 1) << " + "
            << QString::number(median(samples.value("store")), 'f', 1) << " + "
            << QString::number(median(samples.value("close")), 'f', 1) << " | " << failures << " |\n";
        out.flush();
    }
    return 0;
}

int refusals(const QStringList &files)
{
    LibreOfficeEngine engine;
    try {
        engine.loadTypeLibrary();
        engine.start();
    } catch (const OfficeEngineError &e) {
        say("engine start: " + e.text());
        return 1;
    }
    struct Refusal
    {
        double ms;
        QString name;
        QString text;
    };
    QList<Refusal> refused;
    int opened = 0;
    for (const QString &file : files) {
        QElapsedTimer timer;
        timer.start();
        try {
            const OfficeEngine::Document document = engine.openForExport(file);
            ++opened;
            engine.closeWithoutSaving(document);
        } catch (const OfficeEngineError &e) {
            refused.append({msSince(timer), QFileInfo(file).fileName(), e.text()});
            // A dead engine is replaced, as the job does.
            if (e.engineDied()) {
                try {
                    engine.quit();
                } catch (const OfficeEngineError &) {
                }
                engine.start();
            }
        }
    }
    try {
        engine.quit();
    } catch (const OfficeEngineError &) {
    }
    std::sort(refused.begin(), refused.end(), [](const Refusal &a, const Refusal &b) { return a.ms > b.ms; });
    QTextStream out(stdout);
    out << opened << " opened, " << refused.size() << " refused\n\n| ms | document | failure |\n|---|---|---|\n";
    for (const Refusal &refusal : qAsConst(refused)) {
        QString text = refusal.text;
        text.replace(QLatin1Char('|'), QLatin1Char('/'));
        out << QString::number(refusal.ms, 'f', 0) << " | " << refusal.name << " | " << text.left(120) << " |\n";
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    QString keep;
    const int keepAt = arguments.indexOf(QStringLiteral("--keep"));
    if (keepAt >= 0 && keepAt + 1 < arguments.size()) {
        keep = QFileInfo(arguments.at(keepAt + 1)).absoluteFilePath();
        arguments.erase(arguments.begin() + keepAt, arguments.begin() + keepAt + 2);
    }
    const int plainAt = arguments.indexOf(QStringLiteral("--pdf-plain"));
    if (plainAt >= 0) {
        pdfOptions().tagged = false;
        pdfOptions().comments = false;
        arguments.removeAt(plainAt);
    }
    const int sandboxAt = arguments.indexOf(QStringLiteral("--sandbox"));
    if (sandboxAt >= 0 && sandboxAt + 1 < arguments.size()) {
        EngineSandbox::setEnabled(arguments.at(sandboxAt + 1) != QLatin1String("off"));
        arguments.erase(arguments.begin() + sandboxAt, arguments.begin() + sandboxAt + 2);
    }
    if (arguments.size() < 2 || (arguments.at(0) != QLatin1String("compare") && arguments.at(0) != QLatin1String("refusals"))) {
        say("usage: bench_txt_speed compare <folder|list> [rounds] [txt|pdf|docx ...] [--keep DIR]\n"
            "       bench_txt_speed refusals <folder|list>");
        return 2;
    }
    QStringList files = documentsIn(arguments.at(1));
    if (files.isEmpty() && QFileInfo(arguments.at(1)).isDir()) {
        const QString corpus = QFileInfo(arguments.at(1)).absoluteFilePath();
        say("generating the corpus in " + corpus);
        if (!makeCorpus(corpus))
            return 1;
        files = documentsIn(corpus + QStringLiteral("/docx"));
    }
    if (files.isEmpty()) {
        say("no documents in " + arguments.at(1));
        return 2;
    }
    if (arguments.at(0) == QLatin1String("refusals"))
        return refusals(files);
    const int rounds = arguments.size() > 2 ? qMax(1, arguments.at(2).toInt()) : 3;
    QStringList types = arguments.mid(3);
    if (types.isEmpty())
        types = QStringList{QStringLiteral("txt"), QStringLiteral("pdf")};
    return compare(files, rounds, types, keep);
}
