// Conversion benchmark: the conversion job on LibreOffice against
// LibreOffice's own command line, and the engine's memory over a long job.
//
//   bench_convert [per-file-calls]
//   bench_convert --engines-table [--docs N] [--real FOLDER] [--target txt|pdf]
//                 [--counts 1,2,4,8,12,0] [--repeat N] [--one-call]
//   bench_convert --tail FOLDER [--engines N] [--repeat N] [--size N] [--large N]
//                 [--target txt|pdf] [--times FILE]
//   bench_convert --long [--docs N] [--target txt|pdf]
//
// The last three print the tables of EngineTables.h; run them under taskset
// to give the batch a set of cores.
//
// Generates a corpus of 50 documents (Chinese and English paragraphs, two
// heading levels, a table) as .docx and .doc, then times:
//   - the job over the corpus to pdf, txt (from .docx) and docx (from .doc),
//     engine start included, on as many engines as the job takes by itself;
//   - the same files through one `soffice --headless --convert-to` call on a
//     warm profile (one call has run in it before);
//   - pdf through one call per file (the first 50 calls; pass a smaller count
//     to shorten the run);
// and reads all engines' resident memory after 20 and 200 documents
// exported in one job. Prints Markdown tables. Every call gets a private
// profile.

#include "Corpus.h"
#include "EngineRuns.h"
#include "EngineTables.h"
#include "job/fileTpye.h"
#include "job/TransThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUrl>

#include <QThread>

#include <cstdio>

namespace {

QStringList filesIn(const QString &folder)
{
    QStringList result;
    for (const QString &name : QDir(folder).entryList(QDir::Files, QDir::Name))
        result << folder + "/" + name;
    return result;
}

// A fresh copy of a corpus folder, so that no output name is taken.
QString copyOf(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    for (const QString &file : filesIn(from))
        QFile::copy(file, to + "/" + QFileInfo(file).fileName());
    return to;
}

struct JobResult
{
    double seconds = 0;
    int errors = 0;
};

JobResult runJob(const QStringList &paths, const QString &type)
{
    TransThread job(paths, type, 65001);
    job.setEngines(0);
    JobResult result;
    QObject receiver;
    QObject::connect(&job, &TransThread::errorSignal, &receiver, [&result](const QString &text) {
        ++result.errors;
        say("  job error: " + text);
    });
    QElapsedTimer timer;
    timer.start();
    job.start();
    job.wait();
    result.seconds = timer.elapsed() / 1000.0;
    QCoreApplication::sendPostedEvents();
    return result;
}

int countOutputs(const QString &folder, const QString &suffix)
{
    return QDir(folder).entryList({"*." + suffix}, QDir::Files).size();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.value(0) == QLatin1String("--engines-table"))
        return enginesTable(arguments.mid(1));
    if (arguments.value(0) == QLatin1String("--tail"))
        return batchTail(arguments.mid(1));
    if (arguments.value(0) == QLatin1String("--long"))
        return longBatch(arguments.mid(1));
    const int perFileCalls = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : CorpusSize;
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/tarvel-bench-XXXXXX"));
    const QString root = work.path();
    say("generating the corpus in " + root);
    if (!makeCorpus(root + "/corpus"))
        return 1;
    const QString docx = root + "/corpus/docx";
    const QString doc = root + "/corpus/doc";

    struct Row
    {
        QString what;
        double job;
        double cli;
    };
    QList<Row> rows;
    const int engines = qMin(TransThread::automaticEngines(), CorpusSize);
    const struct
    {
        QString type;
        QString from;
        QString convertTo;
    } targets[] = {
        {fileTpye::pdf, docx, QStringLiteral("pdf:writer_pdf_Export")},
        {fileTpye::txt, docx, QStringLiteral("txt:Text (encoded):UTF8,CRLF,,,false")},
        {fileTpye::docx, doc, QStringLiteral("docx:MS Word 2007 XML")},
    };
    for (const auto &target : targets) {
        const QString from = QFileInfo(target.from).fileName();
        const QString folder = copyOf(target.from, root + "/job-" + target.type);
        say(QStringLiteral("job: %1 .%2 -> %3").arg(CorpusSize).arg(from, target.type));
        const JobResult job = runJob(filesIn(folder), target.type);
        const int made = countOutputs(folder, target.type);
        say(QStringLiteral("  %1 s, %2 outputs, %3 errors").arg(job.seconds).arg(made).arg(job.errors));

        say("one cli call, warm profile");
        const QString cliOut = root + "/cli-" + target.type;
        const QString cliProfile = root + "/cli-profile-" + target.type;
        runCliConversion(filesIn(target.from).mid(0, 1), target.convertTo, root + "/cli-warm-" + target.type, cliProfile);
        const double cliMs = runCliConversion(filesIn(target.from), target.convertTo, cliOut, cliProfile);
        const double cli = cliMs < 0 ? -1 : cliMs / 1000.0;
        say(QStringLiteral("  %1 s, %2 outputs").arg(cli).arg(countOutputs(cliOut, target.type)));
        rows.append({QStringLiteral("%1 × .%2 → %3").arg(CorpusSize).arg(from, target.type), job.seconds, cli});
    }

    say(QStringLiteral("%1 cli calls, one file each (pdf)").arg(perFileCalls));
    const QStringList docxFiles = filesIn(docx);
    QElapsedTimer perFileTimer;
    perFileTimer.start();
    for (int i = 0; i < perFileCalls && i < docxFiles.size(); ++i) {
        if (runCliConversion({docxFiles.at(i)}, targets[0].convertTo, root + "/cli-per-file", root + "/cli-profile-per-file") < 0)
            return 1;
    }
    const double perFile = perFileTimer.elapsed() / 1000.0 * CorpusSize / qMax(1, qMin(perFileCalls, CorpusSize));

    // 200 exports in one job: the corpus four times over.
    say("memory: one job of 200 exports");
    QStringList many;
    for (int copy = 1; copy <= 4; ++copy)
        many << filesIn(copyOf(docx, root + QStringLiteral("/memory-%1").arg(copy)));
    const BatchTiming memoryJob = timeBatch(many, fileTpye::pdf, 0, root, root + QStringLiteral("/memory-out"), {20, 200});

    QTextStream out(stdout);
    out << "The job ran on " << engines << " engine(s) (" << QThread::idealThreadCount() << " cores).\n\n";
    out << "| conversion | job (s) | one CLI call, warm (s) | job / one call |\n|---|---|---|---|\n";
    for (const Row &row : qAsConst(rows))
        out << "| " << row.what << " | " << QString::number(row.job, 'f', 1) << " | " << QString::number(row.cli, 'f', 1)
            << " | " << QString::number(row.job / row.cli, 'f', 2) << " |\n";
    out << QStringLiteral("\n| pdf, %1 × .docx | seconds | job / this |\n|---|---|---|\n").arg(CorpusSize);
    out << "| job | " << QString::number(rows[0].job, 'f', 1) << " | 1.00 |\n";
    out << "| one CLI call per file" << (perFileCalls < CorpusSize ? QStringLiteral(" (extrapolated from %1)").arg(perFileCalls) : QString())
        << " | " << QString::number(perFile, 'f', 1) << " | " << QString::number(rows[0].job / perFile, 'f', 3) << " |\n";
    // Per engine: the engines that have no document left end one by one
    // before the last ones close.
    const auto perEngine = [&memoryJob](int i) {
        const int live = memoryJob.liveEngines.value(i);
        return live > 0 ? memoryJob.residentKiB.value(i) / live : 0;
    };
    out << "\n| one job of 200 exports (" << QString::number(memoryJob.seconds, 'f', 1) << " s, "
        << memoryJob.documents - memoryJob.converted << " not converted) | live engines | resident KiB an engine |\n"
        << "|---|---|---|\n";
    out << "| after 20 documents | " << memoryJob.liveEngines.value(0) << " | " << perEngine(0) << " |\n";
    out << "| after 200 documents | " << memoryJob.liveEngines.value(1) << " | " << perEngine(1) << " |\n";
    if (perEngine(0) > 0)
        out << "| ratio 200 / 20 | | " << QString::number(double(perEngine(1)) / perEngine(0), 'f', 2) << " |\n";
    out.flush();
    return 0;
}
