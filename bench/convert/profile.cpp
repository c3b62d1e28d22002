// Where the conversion job's time goes: the engine's calls one by one,
// against one `soffice --headless --convert-to` call over the same files
// (on a new private profile, then again on the profile it made),
// round after round in turns, so that both meet the same machine load.
//
//   bench_engine_profile <corpus folder> [rounds] [pdf|txt|docx ...]
//
// The corpus folder is made (see Corpus.h) when it holds none yet. Prints
// each round and the medians.

#include "Corpus.h"
#include "Median.h"
#include "job/fileTpye.h"
#include "engine/LibreOfficeEngine.h"
#include "engine/OfficeEngineError.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>

namespace {

QStringList filesIn(const QString &folder)
{
    QStringList result;
    for (const QString &name : QDir(folder).entryList(QDir::Files, QDir::Name))
        result << folder + "/" + name;
    return result;
}

using Phases = QMap<QString, double>;

// Milliseconds spent in each phase of one job over the files.
Phases timeEngine(const QStringList &files, const QString &type, const QString &outDir)
{
    Phases phases;
    QElapsedTimer total;
    total.start();
    QElapsedTimer timer;
    const auto lap = [&phases, &timer](const char *phase) {
        phases[QString::fromLatin1(phase)] += timer.nsecsElapsed() / 1e6;
        timer.restart();
    };
    LibreOfficeEngine engine;
    timer.start();
    engine.initialiseThread();
    engine.loadTypeLibrary();
    lap("1 type library");
    engine.start();
    lap("2 start");
    int errors = 0;
    for (const QString &file : files) {
        const QString out = outDir + "/" + QFileInfo(file).completeBaseName() + "." + type;
        try {
            if (type == fileTpye::pdf) {
                const OfficeEngine::Document document = engine.openForExport(file);
                lap("3 open");
                engine.exportAsPdf(document, out);
                lap("4 store");
                engine.closeWithoutSaving(document);
                lap("5 close");
            } else {
                engine.openForSaving(file);
                lap("3 open");
                engine.saveActiveAs(out,
                                    type == fileTpye::txt ? OfficeEngine::wdFormatEncodedText
                                                          : OfficeEngine::wdFormatXMLDocument,
                                    65001);
                lap("4 store");
                engine.closeActive();
                lap("5 close");
            }
        } catch (const OfficeEngineError &e) {
            ++errors;
            say("  error: " + e.text());
            timer.restart();
        }
    }
    try {
        engine.quit();
    } catch (const OfficeEngineError &e) {
        say("  quit: " + e.text());
    }
    lap("6 quit");
    phases[QStringLiteral("7 total")] = total.nsecsElapsed() / 1e6;
    if (errors)
        phases[QStringLiteral("errors")] = errors;
    return phases;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        say("usage: bench_engine_profile <corpus folder> [rounds] [pdf|txt|docx ...]");
        return 2;
    }
    const QString corpus = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const int rounds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 3;
    QStringList types;
    for (int i = 3; i < argc; ++i)
        types << QString::fromLocal8Bit(argv[i]);
    if (types.isEmpty())
        types = QStringList{fileTpye::pdf, fileTpye::txt, fileTpye::docx};
    if (filesIn(corpus + "/docx").size() != CorpusSize || filesIn(corpus + "/doc").size() != CorpusSize) {
        say("generating the corpus in " + corpus);
        if (!makeCorpus(corpus))
            return 1;
    }
    const QMap<QString, QString> convertTo{
        {fileTpye::pdf, QStringLiteral("pdf:writer_pdf_Export")},
        {fileTpye::txt, QStringLiteral("txt:Text (encoded):UTF8,CRLF,,,false")},
        {fileTpye::docx, QStringLiteral("docx:MS Word 2007 XML")},
    };
    for (const QString &type : qAsConst(types)) {
        const QStringList files = filesIn(corpus + (type == fileTpye::docx ? "/doc" : "/docx"));
        QMap<QString, QList<double>> samples;
        for (int round = 1; round <= rounds; ++round) {
            QTemporaryDir work(QDir::tempPath() + QStringLiteral("/tarvel-profile-XXXXXX"));
            QDir().mkpath(work.path() + "/job");
            const Phases phases = timeEngine(files, type, work.path() + "/job");
            const double cli = runCliConversion(files, convertTo.value(type), work.path() + "/cli", work.path() + "/cli-profile");
            // The same call again on the profile the first one made.
            const double cliAgain = runCliConversion(files, convertTo.value(type), work.path() + "/cli-again", work.path() + "/cli-profile");
            QString line = QStringLiteral("%1 round %2:").arg(type).arg(round);
            for (auto it = phases.cbegin(); it != phases.cend(); ++it) {
                samples[it.key()].append(it.value());
                line += QStringLiteral(" %1=%2").arg(it.key().mid(2), QString::number(it.value(), 'f', 0));
            }
            samples[QStringLiteral("8 cli")].append(cli);
            samples[QStringLiteral("8 cli again")].append(cliAgain);
            samples[QStringLiteral("9 ratio")].append(phases.value(QStringLiteral("7 total")) / cli);
            say(line + QStringLiteral(" | cli=%1 again=%2 ratio=%3")
                           .arg(cli, 0, 'f', 0)
                           .arg(cliAgain, 0, 'f', 0)
                           .arg(phases.value(QStringLiteral("7 total")) / cli, 0, 'f', 2));
        }
        QString line = QStringLiteral("%1 medians (ms):").arg(type);
        for (auto it = samples.cbegin(); it != samples.cend(); ++it)
            line += QStringLiteral(" %1=%2").arg(it.key().mid(2), QString::number(median(it.value()), 'f', it.key().endsWith("ratio") ? 3 : 0));
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    }
    return 0;
}
