// The conversion job against LibreOffice's own one-call converter on the
// real-world corpus of fetch.sh, for each target:
//   - the job converts every document in one batch;
//   - the converter (soffice.bin --headless --convert-to, one call per
//     document, one warm private profile) converts each on its own;
// and one Markdown table says which documents each converted, how often the
// job's engine died or was cut off, the two total times, and how many of
// the documents both converted came out the same: a .txt byte for byte, a
// PDF by its text (pdftotext), a .docx or .doc by its text as the converter
// writes it. Both sides get the same filter and options (OutputFormat).
// For the PDF target a second table holds the job's PDFs against Word's own
// layout: the page count that a source saved by Word records (a .docx's
// docProps/app.xml, a .doc's summary information) against the PDF's, and
// each document whose count differs on a line of its own, with the fonts
// its PDF uses and the characters Word counted against the PDF's: many
// test documents were cut down or damaged after Word saved them, and
// still record the pages of the text that was.
//
//   bench_realworld [--corpus DIR] [--targets pdf,txt] [--timeout SECONDS]
//                   [--sides job,cli] [--list FILE] [--chunk N] [--keep DIR]
//                   [--sandbox on|off] [--pages FILE]
//
// --sides runs one side only (its columns alone are filled); --list writes
// each document's outcome, "target<TAB>side<TAB>name<TAB>0|1<TAB>messages",
// so that two one-sided runs can be compared; --pages writes, for the same
// purpose, each Word-written source's counts, "name<TAB>application<TAB>
// Word's pages<TAB>the PDF's pages<TAB>difference<TAB>Word's characters
// <TAB>the PDF's characters<TAB>fonts", with "-" for the PDF's numbers where
// the job made no PDF, to FILE (by default realworld-pages.tsv beside the
// program). --keep copies both outputs of each document that came out
// otherwise, and what was compared of them, into DIR/<target>/. --sandbox
// off runs the job's engines unconfined, to measure what confinement
// costs; the converter side always runs as LibreOffice's own command line
// does, unconfined.
//
// Each side works on a copy of its own; the sources must come out
// byte-identical, and no engine or temporary folder may be left.

#include "job/TransThread.h"
#include "bench/realworld/PdfLayout.h"
#include "bench/realworld/RecordedPages.h"
#include "engine/DefaultOfficeEngine.h"
#include "engine/LibreOfficeEngine.h"
#include "engine/OfficeEngine.h"
#include "engine/OutputFormat.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUrl>
#include <QVector>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace {

void say(const QString &text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
}

QByteArray digest(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result();
}

bool nonEmpty(const QString &file)
{
    const QFileInfo info(file);
    return info.isFile() && info.size() > 0;
}

QString outputOf(const QString &source, const QString &type)
{
    const QFileInfo info(source);
    return info.path() + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('.') + type;
}

// soffice.bin processes that are children of this process (zombies too).
int engineChildren()
{
    int count = 0;
    const QByteArray self = QByteArray::number(::getpid());
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = file.readAll();
        const int close = stat.lastIndexOf(')');
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (stat.contains("(soffice.bin)") && fields.size() > 1 && fields.at(1) == self)
            ++count;
    }
    return count;
}

QStringList leftovers()
{
    return QDir(QDir::tempPath()).entryList({QStringLiteral("tarvel-engine-*"), QStringLiteral("tarvel-convert-*")},
                                            QDir::AllEntries | QDir::Hidden);
}

// A folder for each extension, so that a.doc and a.docx do not compete
// for one output name.
QString copyOf(const QString &to, const QString &name)
{
    return to + QLatin1Char('/') + QFileInfo(name).suffix().toLower() + QLatin1Char('/') + name;
}

QStringList copyCorpus(const QString &corpus, const QStringList &names, const QString &to)
{
    QStringList files;
    for (const QString &name : names) {
        const QString target = copyOf(to, name);
        QDir().mkpath(QFileInfo(target).path());
        if (QFile::copy(corpus + QLatin1Char('/') + name, target))
            files << target;
    }
    return files;
}

struct JobRun
{
    QSet<QString> converted;
    // Reported converted, with an empty output: a document without text
    // gives an empty .txt. Not counted as converted, and not an error.
    QSet<QString> empty;
    QHash<QString, QStringList> errors;
    // The output of each converted document, under the name it took.
    QHash<QString, QString> outputs;
    int engines = 0;
    int timeouts = 0;
    // Documents whose engine died on them, rescued or not.
    int deaths = 0;
    double seconds = 0;
};

JobRun runJob(const QStringList &files, const QString &type, int timeout)
{
    JobRun result;
    std::atomic<int> engines{0};
    const OfficeEngineFactory make = defaultOfficeEngineFactory();
    TransThread job(files, type, 65001, [&engines, make]() {
        ++engines;
        return make();
    });
    job.setDocTimeout(timeout);
    // As many engines side by side as the machine takes.
    job.setEngines(0);
    // Collected on the job's thread, read after it has ended.
    QObject::connect(&job, &TransThread::documentFinished, &job, [&](int index, const DocumentOutcome &outcome) {
        const QString &file = files.at(index);
        // The export branch names its output in the "\" form Word is handed.
        const QString output = QString(outcome.output).replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (outcome.converted() && nonEmpty(output)) {
            result.converted << file;
            result.outputs.insert(file, output);
        }
        else if (outcome.converted())
            result.empty << file;
        else if (!outcome.message.isEmpty())
            result.errors[file] << outcome.message;
        if (outcome.kind == DocumentOutcome::TimedOut)
            ++result.timeouts;
        if (outcome.kind == DocumentOutcome::Rescued || outcome.kind == DocumentOutcome::EngineDied)
            ++result.deaths;
    }, Qt::DirectConnection);
    QElapsedTimer timer;
    timer.start();
    job.start();
    job.wait();
    result.seconds = timer.nsecsElapsed() / 1e9;
    result.engines = engines;
    return result;
}

struct CliRun
{
    QSet<QString> converted;
    int timeouts = 0;
    double seconds = 0;
};

// What the job's engine is told for the target, so that both sides write
// the same: the filter, its options and its filter data.
QString convertTo(const QString &type)
{
    if (type == QLatin1String("pdf"))
        return OutputFormat::pdf().convertTo();
    if (type == QLatin1String("txt"))
        return OutputFormat::forWordFormat(OfficeEngine::wdFormatEncodedText, 65001).convertTo();
    if (type == QLatin1String("docx"))
        return OutputFormat::forWordFormat(OfficeEngine::wdFormatXMLDocument, 0).convertTo();
    return OutputFormat::forWordFormat(OfficeEngine::wdFormatDocument97, 0).convertTo();
}

QStringList converterArguments(const QString &profile, const QString &target, const QString &outDir)
{
    return {QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"),
            QStringLiteral("--invisible"), QStringLiteral("--nocrashreport"), QStringLiteral("--nodefault"),
            QStringLiteral("--nologo"), QStringLiteral("--nofirststartwizard"), QStringLiteral("--norestore"),
            QStringLiteral("--nolockcheck"), QStringLiteral("--convert-to"), target, QStringLiteral("--outdir"), outDir};
}

// What each output says, to compare the two sides: a .txt's bytes, a PDF's
// text, a .docx's or .doc's text as the converter writes it to UTF-8 text
// (one call per 100 outputs, in a profile of its own). Keyed as `outputs`.
QHash<QString, QByteArray> contentsOf(const QHash<QString, QString> &outputs, const QString &type, const QString &work)
{
    QHash<QString, QByteArray> contents;
    if (type == QLatin1String("txt") || type == QLatin1String("pdf")) {
        for (auto it = outputs.begin(); it != outputs.end(); ++it) {
            if (type == QLatin1String("txt")) {
                QFile file(it.value());
                if (file.open(QIODevice::ReadOnly))
                    contents.insert(it.key(), file.readAll());
                continue;
            }
            QProcess process;
            process.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), it.value(),
                                                        QStringLiteral("-")});
            if (process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit)
                contents.insert(it.key(), process.readAllStandardOutput());
        }
        return contents;
    }
    // Copied under numbers first: the two sides' outputs share their names.
    const QString in = work + QStringLiteral("/text-in");
    const QString out = work + QStringLiteral("/text-out");
    QDir().mkpath(in);
    QDir().mkpath(out);
    QHash<QString, QString> numbered;
    QStringList batch;
    const auto convert = [&]() {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
        const QString profile = QUrl::fromLocalFile(work + QStringLiteral("/text-profile")).toString(QUrl::FullyEncoded);
        process.start(LibreOfficeEngine::defaultProgramDir() + QStringLiteral("/soffice.bin"),
                      converterArguments(profile, convertTo(QStringLiteral("txt")), out) + batch);
        process.waitForFinished(-1);
        batch.clear();
    };
    int number = 0;
    for (auto it = outputs.begin(); it != outputs.end(); ++it) {
        const QString copy = QStringLiteral("%1/%2.%3").arg(in).arg(number++).arg(type);
        if (!QFile::copy(it.value(), copy))
            continue;
        numbered.insert(it.key(), QFileInfo(copy).completeBaseName());
        batch << copy;
        if (batch.size() == 100)
            convert();
    }
    if (!batch.isEmpty())
        convert();
    // A new profile's first start may end before it converts: what is
    // missing is tried once more.
    for (auto it = numbered.begin(); it != numbered.end(); ++it) {
        if (!QFileInfo::exists(QStringLiteral("%1/%2.txt").arg(out, it.value())))
            batch << QStringLiteral("%1/%2.%3").arg(in, it.value(), type);
    }
    if (!batch.isEmpty())
        convert();
    for (auto it = numbered.begin(); it != numbered.end(); ++it) {
        QFile file(QStringLiteral("%1/%2.txt").arg(out, it.value()));
        if (file.open(QIODevice::ReadOnly))
            contents.insert(it.key(), file.readAll());
    }
    QDir(in).removeRecursively();
    QDir(out).removeRecursively();
    return contents;
}

QByteArray withoutSpace(const QByteArray &text)
{
    QByteArray result;
    result.reserve(text.size());
    for (const char c : text) {
        if (!QChar::isSpace(uchar(c)))
            result += c;
    }
    return result;
}

QList<QByteArray> sortedLines(const QByteArray &text)
{
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray &line : lines)
        line = line.trimmed();
    lines.removeAll(QByteArray());
    std::sort(lines.begin(), lines.end());
    return lines;
}

// How two outputs' contents differ, for a person: the kind of difference,
// then where the lines part.
QString differenceOf(const QByteArray &job, const QByteArray &converter)
{
    const QByteArray jobText = withoutSpace(job);
    const QByteArray converterText = withoutSpace(converter);
    QString kind = QStringLiteral("other text");
    if (jobText == converterText)
        kind = QStringLiteral("white space only");
    else if (sortedLines(job) == sortedLines(converter))
        kind = QStringLiteral("the same lines in another order");
    else if (converterText.contains(jobText))
        kind = QStringLiteral("the job's text is missing some of the converter's");
    else if (jobText.contains(converterText))
        kind = QStringLiteral("the converter's text is missing some of the job's");
    const QList<QByteArray> a = job.split('\n');
    const QList<QByteArray> b = converter.split('\n');
    int line = 0;
    while (line < a.size() && line < b.size() && a.at(line) == b.at(line))
        ++line;
    return QStringLiteral("%1, from line %2 (job %3 lines, %4 bytes; converter %5 lines, %6 bytes)")
        .arg(kind)
        .arg(line + 1)
        .arg(a.size())
        .arg(job.size())
        .arg(b.size())
        .arg(converter.size());
}

// Keeps both outputs of a document that came out otherwise, and what was
// compared of them, under `folder`/`type`, so that a person can look.
void keepDifference(const QString &folder, const QString &type, const QString &name, const QString &jobOutput,
                    const QString &cliOutput, const QByteArray &jobContents, const QByteArray &cliContents)
{
    const QString base = QStringLiteral("%1/%2/%3").arg(folder, type, name);
    QDir().mkpath(QFileInfo(base).path());
    QFile::copy(jobOutput, base + QStringLiteral(".job.") + type);
    QFile::copy(cliOutput, base + QStringLiteral(".converter.") + type);
    for (const auto &side : {qMakePair(QStringLiteral(".job.compared"), jobContents),
                             qMakePair(QStringLiteral(".converter.compared"), cliContents)}) {
        QFile file(base + side.first);
        if (file.open(QIODevice::WriteOnly))
            file.write(side.second);
    }
}

// chunk > 1: up to that many documents of one folder per call (the start
// of the converter costs more than most documents); the documents of a call
// that crashed or overran are tried again one per call.
CliRun runCli(const QStringList &files, const QString &type, int timeout, const QString &work, int chunk)
{
    CliRun result;
    const QString profile = QUrl::fromLocalFile(work + QStringLiteral("/profile")).toString(QUrl::FullyEncoded);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QDir().mkpath(work + QStringLiteral("/tmp"));
    environment.insert(QStringLiteral("TMPDIR"), work + QStringLiteral("/tmp"));
    const auto call = [&](const QStringList &batch, const QString &outDir) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(LibreOfficeEngine::defaultProgramDir() + QStringLiteral("/soffice.bin"),
                      converterArguments(profile, convertTo(type), outDir) + batch);
        // A call over many documents is ended when no new output has come
        // for the time limit of one document: one document that hangs the
        // converter would otherwise hold the whole batch for timeout × its
        // size (a corpus's hang-*.doc held one call for over an hour).
        int outputs = 0;
        QElapsedTimer sinceProgress;
        sinceProgress.start();
        while (!process.waitForFinished(1000)) {
            const int now = int(std::count_if(batch.begin(), batch.end(),
                                               [&](const QString &file) { return nonEmpty(outputOf(file, type)); }));
            if (now > outputs) {
                outputs = now;
                sinceProgress.restart();
            }
            if (sinceProgress.elapsed() > timeout * 1000LL) {
                process.kill();
                process.waitForFinished(-1);
                return -2;
            }
        }
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    };
    // The profile is made outside the timing, as a user's would be.
    QTemporaryDir warm;
    call({files.value(0)}, warm.path());
    call({files.value(0)}, warm.path());

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < files.size();) {
        const QString outDir = QFileInfo(files.at(i)).path();
        QStringList batch;
        while (i < files.size() && batch.size() < qMax(1, chunk) && QFileInfo(files.at(i)).path() == outDir)
            batch << files.at(i++);
        const int code = call(batch, outDir);
        for (const QString &file : qAsConst(batch)) {
            if (!nonEmpty(outputOf(file, type)) && batch.size() > 1 && code != 0) {
                if (call({file}, outDir) == -2)
                    ++result.timeouts;
            } else if (batch.size() == 1 && code == -2) {
                ++result.timeouts;
            }
            if (nonEmpty(outputOf(file, type)))
                result.converted << file;
        }
    }
    result.seconds = timer.nsecsElapsed() / 1e9;
    return result;
}

// A source saved by Word that records its page count, against the PDF the
// job made of it.
struct PageComparison
{
    QString name;
    RecordedPages word;
    bool converted = false;
    PdfLayout pdf;

    bool compared() const { return converted && pdf.pages > 0; }
    int difference() const { return pdf.pages - word.pages; }

    // The PDF's text is not the one Word counted: off by more than a
    // quarter and by more than 50 characters. Word's count leaves out
    // headers, footers and page numbers, which the PDF has on every page.
    bool otherText() const
    {
        const int off = qAbs(pdf.characters - word.characters);
        return word.characters > 0 && off > 50 && off > word.characters / 4;
    }
};

QVector<PageComparison> comparePages(const QString &corpus, const QStringList &names, const JobRun &job,
                                     const QString &jobCopies)
{
    QVector<PageComparison> comparisons;
    for (const QString &name : names) {
        PageComparison comparison;
        comparison.name = name;
        comparison.word = RecordedPages::of(corpus + QLatin1Char('/') + name);
        if (!comparison.word.byWord() || comparison.word.pages <= 0)
            continue;
        const QString jobFile = copyOf(jobCopies, name);
        comparison.converted = job.converted.contains(jobFile);
        if (comparison.converted)
            comparison.pdf = PdfLayout::of(job.outputs.value(jobFile));
        comparisons << comparison;
    }
    std::sort(comparisons.begin(), comparisons.end(),
              [](const PageComparison &a, const PageComparison &b) { return a.name < b.name; });
    return comparisons;
}

QString share(int part, int whole)
{
    return QStringLiteral("%1 (%2 %)").arg(part).arg(whole > 0 ? 100.0 * part / whole : 0.0, 0, 'f', 1);
}

// The counts, then each document whose PDF has another number of pages
// than Word laid it out to, or whose PDF's pages could not be counted.
QString pagesReport(const QVector<PageComparison> &comparisons)
{
    int converted = 0, compared = 0, same = 0, withinOne = 0, otherText = 0;
    QStringList outliers;
    for (const PageComparison &comparison : comparisons) {
        converted += comparison.converted;
        if (comparison.converted && !comparison.compared())
            outliers << QStringLiteral("- %1: Word %2, the PDF's pages could not be counted")
                            .arg(comparison.name)
                            .arg(comparison.word.pages);
        if (!comparison.compared())
            continue;
        ++compared;
        const int difference = comparison.difference();
        same += difference == 0;
        withinOne += qAbs(difference) <= 1;
        if (difference == 0)
            continue;
        otherText += comparison.otherText();
        outliers << QStringLiteral("- %1: Word %2, PDF %3 (%4); characters: Word %5, PDF %6%7; fonts: %8")
                        .arg(comparison.name)
                        .arg(comparison.word.pages)
                        .arg(comparison.pdf.pages)
                        .arg(difference > 0 ? QStringLiteral("+%1").arg(difference) : QString::number(difference))
                        .arg(comparison.word.characters)
                        .arg(comparison.pdf.characters)
                        .arg(comparison.otherText() ? QStringLiteral(", a text unlike Word's count") : QString())
                        .arg(comparison.pdf.fontFamilies.isEmpty() ? QStringLiteral("none")
                                                                   : comparison.pdf.fontFamilies.join(QStringLiteral(", ")));
    }
    QString report;
    QTextStream out(&report);
    out << "| PDF pages against Word's | saved by Word, with a page count | with the job's PDF | pages counted "
           "| same page count | within one page | more than one page off | off, with a text unlike Word's count |\n"
           "|---|---|---|---|---|---|---|---|\n";
    out << "| pdf | " << comparisons.size() << " | " << converted << " | " << compared << " | " << share(same, compared)
        << " | " << share(withinOne, compared) << " | " << compared - withinOne << " | " << otherText << " |\n";
    if (!outliers.isEmpty())
        out << '\n' << outliers.join('\n') << '\n';
    return report;
}

void writePagesList(const QString &file, const QVector<PageComparison> &comparisons)
{
    QStringList lines{QStringLiteral(
        "name\tapplication\tword pages\tpdf pages\tdifference\tword characters\tpdf characters\tfonts")};
    for (const PageComparison &comparison : comparisons) {
        const auto ifCompared = [&comparison](int number) {
            return comparison.compared() ? QString::number(number) : QStringLiteral("-");
        };
        lines << QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7\t%8")
                     .arg(comparison.name, comparison.word.application)
                     .arg(comparison.word.pages)
                     .arg(ifCompared(comparison.pdf.pages), ifCompared(comparison.difference()))
                     .arg(comparison.word.characters)
                     .arg(ifCompared(comparison.pdf.characters), comparison.pdf.fontFamilies.join(QLatin1Char(',')));
    }
    QFile out(file);
    if (out.open(QIODevice::WriteOnly | QIODevice::Text))
        out.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    else
        say(QStringLiteral("cannot write %1").arg(file));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QString corpus = QDir::homePath() + QStringLiteral("/.cache/tarvel-corpus/docs");
    QStringList targets{QStringLiteral("pdf"), QStringLiteral("txt")};
    int timeout = TransThread::DefaultDocTimeout;
    QStringList sides{QStringLiteral("job"), QStringLiteral("cli")};
    QString listFile;
    QString keepFolder;
    QString pagesFile = QCoreApplication::applicationDirPath() + QStringLiteral("/realworld-pages.tsv");
    int chunk = 1;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--corpus"))
            corpus = args.at(i + 1);
        else if (args.at(i) == QLatin1String("--targets"))
            targets = args.at(i + 1).split(QLatin1Char(','));
        else if (args.at(i) == QLatin1String("--timeout"))
            timeout = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--sides"))
            sides = args.at(i + 1).split(QLatin1Char(','));
        else if (args.at(i) == QLatin1String("--chunk"))
            chunk = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--list"))
            listFile = args.at(i + 1);
        else if (args.at(i) == QLatin1String("--keep"))
            keepFolder = args.at(i + 1);
        else if (args.at(i) == QLatin1String("--pages"))
            pagesFile = args.at(i + 1);
        else if (args.at(i) == QLatin1String("--sandbox"))
            setSandboxEnabled(args.at(i + 1) != QLatin1String("off"));
    }
    const QStringList allNames = QDir(corpus).entryList(QDir::Files);
    if (allNames.isEmpty()) {
        say(QStringLiteral("no corpus in %1: run bench/realworld/fetch.sh").arg(corpus));
        return 2;
    }
    QHash<QString, QByteArray> pinned;
    for (const QString &name : allNames)
        pinned.insert(name, digest(corpus + QLatin1Char('/') + name));

    QStringList rows;
    QStringList notes;
    QStringList list;
    QString pages;
    const bool withJob = sides.contains(QStringLiteral("job"));
    const bool withCli = sides.contains(QStringLiteral("cli"));
    bool clean = true;
    for (const QString &type : qAsConst(targets)) {
        // A document of the target's own type is not converted at all.
        QStringList names;
        for (const QString &name : allNames) {
            if (QFileInfo(name).suffix().toLower() != type)
                names << name;
        }
        QTemporaryDir work(QDir::tempPath() + QStringLiteral("/bench-realworld-XXXXXX"));
        const QStringList jobFiles = copyCorpus(corpus, names, work.path() + QStringLiteral("/job"));
        const QStringList cliFiles = copyCorpus(corpus, names, work.path() + QStringLiteral("/cli"));
        JobRun job;
        bool engineLeft = false;
        if (withJob) {
            say(QStringLiteral("%1: the job on %2 documents").arg(type).arg(jobFiles.size()));
            job = runJob(jobFiles, type, timeout);
            engineLeft = engineChildren() > 0;
            say(QStringLiteral("%1: the job converted %2 in %3 s with %4 engines, %5 time-outs")
                    .arg(type)
                    .arg(job.converted.size())
                    .arg(job.seconds, 0, 'f', 1)
                    .arg(job.engines)
                    .arg(job.timeouts));
        }
        CliRun cli;
        if (withCli) {
            say(QStringLiteral("%1: the one-call converter on %2 documents").arg(type).arg(cliFiles.size()));
            cli = runCli(cliFiles, type, timeout, work.path() + QStringLiteral("/cli-profile"), chunk);
            say(QStringLiteral("%1: the converter converted %2 in %3 s").arg(type).arg(cli.converted.size()).arg(cli.seconds, 0, 'f', 1));
        }

        // Counted before the work folder and the PDFs in it go.
        if (withJob && type == QLatin1String("pdf")) {
            say(QStringLiteral("pdf: page counts against Word's"));
            const QVector<PageComparison> comparisons =
                comparePages(corpus, names, job, work.path() + QStringLiteral("/job"));
            pages = pagesReport(comparisons);
            writePagesList(pagesFile, comparisons);
            say(QStringLiteral("pdf: %1 page counts written to %2").arg(comparisons.size()).arg(pagesFile));
        }

        // What both converted, by name, in each side's form.
        QHash<QString, QString> jobOutputs;
        QHash<QString, QString> cliOutputs;
        for (const QString &name : names) {
            const QString jobFile = copyOf(work.path() + QStringLiteral("/job"), name);
            const QString cliFile = copyOf(work.path() + QStringLiteral("/cli"), name);
            if (job.converted.contains(jobFile) && cli.converted.contains(cliFile)) {
                jobOutputs.insert(name, job.outputs.value(jobFile));
                cliOutputs.insert(name, outputOf(cliFile, type));
            }
        }
        int same = 0;
        if (withJob && withCli) {
            say(QStringLiteral("%1: comparing %2 outputs").arg(type).arg(jobOutputs.size()));
            const QHash<QString, QByteArray> jobContents = contentsOf(jobOutputs, type, work.path() + "/compare-job");
            const QHash<QString, QByteArray> cliContents = contentsOf(cliOutputs, type, work.path() + "/compare-cli");
            QStringList sortedNames = jobOutputs.keys();
            std::sort(sortedNames.begin(), sortedNames.end());
            for (const QString &name : qAsConst(sortedNames)) {
                if (!jobContents.contains(name) || !cliContents.contains(name)) {
                    notes << QStringLiteral("- %1, not compared: %2 (its text could not be read)").arg(type, name);
                } else if (jobContents.value(name) == cliContents.value(name)) {
                    ++same;
                } else {
                    notes << QStringLiteral("- %1, not the same as the converter's: %2: %3")
                                 .arg(type, name, differenceOf(jobContents.value(name), cliContents.value(name)));
                    if (!keepFolder.isEmpty()) {
                        keepDifference(keepFolder, type, name, jobOutputs.value(name), cliOutputs.value(name),
                                       jobContents.value(name), cliContents.value(name));
                    }
                }
            }
        }

        int both = 0, cliOnly = 0, jobOnly = 0, neither = 0, changed = 0;
        for (const QString &name : names) {
            const QString jobFile = copyOf(work.path() + QStringLiteral("/job"), name);
            const QString cliFile = copyOf(work.path() + QStringLiteral("/cli"), name);
            const bool byJob = job.converted.contains(jobFile);
            const bool byCli = cli.converted.contains(cliFile);
            if (withJob) {
                list << QStringLiteral("%1\tjob\t%2\t%3\t%4").arg(type, name).arg(int(byJob))
                            .arg(job.errors.value(jobFile).join(QStringLiteral(" / ")));
            }
            if (withCli)
                list << QStringLiteral("%1\tcli\t%2\t%3\t").arg(type, name).arg(int(byCli));
            if (digest(jobFile) != pinned.value(name) || digest(cliFile) != pinned.value(name))
                ++changed;
            // Every document the job did not convert has exactly one message.
            if (withJob && job.empty.contains(jobFile))
                notes << QStringLiteral("- %1: %2 converted to an empty file by the job; by the converter: %3")
                             .arg(type, name, byCli ? QStringLiteral("converted") : QStringLiteral("empty or none"));
            else if (withJob && !byJob && job.errors.value(jobFile).size() != 1)
                notes << QStringLiteral("- %1: %2 has %3 error messages").arg(type, name).arg(job.errors.value(jobFile).size());
            if (!withJob || !withCli)
                continue;
            if (byJob && byCli)
                ++both;
            else if (byCli) {
                ++cliOnly;
                notes << QStringLiteral("- %1, converter only: %2: %3")
                             .arg(type, name, job.errors.value(jobFile).join(QStringLiteral(" / ")));
            } else if (byJob) {
                ++jobOnly;
                notes << QStringLiteral("- %1, job only: %2").arg(type, name);
            } else {
                ++neither;
            }
        }
        // The engines started beyond those that run side by side from the
        // start are the restarts: one after each death or time-out, unless
        // nothing was left for that engine to do.
        const int sideBySide = qBound(1, TransThread::automaticEngines(), qMax(1, int(jobFiles.size())));
        const int restarts = qMax(0, job.engines - sideBySide);
        rows << QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 | %8 | %9 | %10 | %11 s | %12 s | %13 |")
                    .arg(type)
                    .arg(names.size())
                    .arg(both)
                    .arg(QStringLiteral("%1 of %2").arg(same).arg(jobOutputs.size()))
                    .arg(cliOnly)
                    .arg(jobOnly)
                    .arg(neither)
                    .arg(job.deaths)
                    .arg(restarts)
                    .arg(QStringLiteral("%1 / %2").arg(job.timeouts).arg(cli.timeouts))
                    .arg(job.seconds, 0, 'f', 1)
                    .arg(cli.seconds, 0, 'f', 1)
                    .arg(cli.seconds > 0 ? job.seconds / cli.seconds : 0, 0, 'f', 2);
        if (changed || engineLeft || !leftovers().isEmpty()) {
            clean = false;
            notes << QStringLiteral("- %1: %2 sources changed, engine left: %3, temporary folders left: %4")
                         .arg(type)
                         .arg(changed)
                         .arg(engineLeft ? "yes" : "no", leftovers().join(' '));
        }
    }

    if (!listFile.isEmpty()) {
        QFile file(listFile);
        if (file.open(QIODevice::WriteOnly | QIODevice::Text))
            file.write(list.join(QLatin1Char('\n')).toUtf8() + '\n');
    }
    QTextStream out(stdout);
    out << "| target | documents | converted by both | same as the converter | converter only | job only "
           "| refused by both | engine deaths | engine restarts | time-outs (job / converter) | job time "
           "| converter time | job / converter |\n"
           "|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
    for (const QString &row : qAsConst(rows))
        out << row << '\n';
    if (!notes.isEmpty())
        out << '\n' << notes.join('\n') << '\n';
    if (!pages.isEmpty())
        out << '\n' << pages;
    out.flush();
    return clean ? 0 : 1;
}
