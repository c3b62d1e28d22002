#include "EngineTables.h"

#include "Corpus.h"
#include "EngineRuns.h"
#include "Median.h"
#include "job/fileTpye.h"
#include "job/MachineShare.h"
#include "job/TransThread.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <thread>
#include <vector>


namespace {

// The cores this process may use, as taskset and a cgroup's quota leave
// them.
int usableCores()
{
    return MachineShare::current().cores();
}

// "--name value" from the arguments; `fallback` when it is not there.
QString option(const QStringList &arguments, const QString &name, const QString &fallback = QString())
{
    const int at = arguments.indexOf(name);
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : fallback;
}

// A copy of the files of `from` (not its subfolders) in `to`, in name order.
QStringList copyFiles(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    QStringList copies;
    for (const QString &name : QDir(from).entryList(QDir::Files, QDir::Name)) {
        const QString copy = QDir(to).filePath(name);
        if (QFile::copy(QDir(from).filePath(name), copy))
            copies << copy;
    }
    return copies;
}

// `count` documents: the generated corpus copied over as many subfolders as
// it takes.
QStringList generatedList(const QString &root, int count)
{
    if (!makeCorpus(root + QStringLiteral("/corpus")))
        return QStringList();
    const QString docx = root + QStringLiteral("/corpus/docx");
    QStringList list;
    for (int copy = 1; list.size() < count; ++copy)
        list << copyFiles(docx, root + QStringLiteral("/list/copy-%1").arg(copy, 3, 10, QLatin1Char('0')));
    return list.mid(0, count);
}

// A copy in `to` of the documents of `folder` but those made to fail or
// by a fuzzer: they may hang an engine to its time limit, which then sets
// the batch's time whatever the engines do.
QStringList realDocuments(const QString &folder, const QString &to)
{
    QStringList documents;
    for (const QString &copy : copyFiles(folder, to)) {
        const QString name = QFileInfo(copy).fileName();
        if (!name.contains(QLatin1String("__fail__")) && !name.contains(QLatin1String("ofz")))
            documents << copy;
        else
            QFile::remove(copy);
    }
    return documents;
}

QString fixed(double value, int decimals = 1)
{
    return QString::number(value, 'f', decimals);
}

// The one-call converter's target for the job's type.
QString convertTo(const QString &type)
{
    if (type == fileTpye::pdf)
        return QStringLiteral("pdf:writer_pdf_Export");
    if (type == fileTpye::docx)
        return QStringLiteral("docx:MS Word 2007 XML");
    return QStringLiteral("txt:Text (encoded):UTF8,CRLF,,,false");
}

// `count` one-call converters side by side, each over one share of the
// list in one call, each in a warm profile of its own; the seconds from
// the first start to the last end, or -1 when one failed.
double parallelOneCalls(const QStringList &list, const QString &type, int count, const QString &root)
{
    std::vector<std::thread> calls;
    std::vector<double> results(size_t(count), 0);
    const int share = (list.size() + count - 1) / count;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        const QStringList files = list.mid(i * share, share);
        const QString folder = QStringLiteral("%1/one-call-%2").arg(root).arg(i);
        calls.emplace_back([&results, i, files, folder, type] {
            results[size_t(i)] = files.isEmpty() ? 0 : runCliConversion(files, convertTo(type), folder + QStringLiteral("/out"),
                                                                          folder + QStringLiteral("/profile"));
        });
    }
    for (std::thread &call : calls)
        call.join();
    const double seconds = timer.nsecsElapsed() / 1e9;
    for (const double result : results) {
        if (result < 0)
            return -1;
    }
    for (int i = 0; i < count; ++i)
        QDir(QStringLiteral("%1/one-call-%2/out").arg(root).arg(i)).removeRecursively();
    return seconds;
}

QString engineName(int engines)
{
    return engines == 0 ? QStringLiteral("automatic") : QString::number(engines);
}

} // namespace

int enginesTable(const QStringList &arguments)
{
    const int documents = option(arguments, QStringLiteral("--docs"), QStringLiteral("2000")).toInt();
    const int repeat = qMax(1, option(arguments, QStringLiteral("--repeat"), QStringLiteral("3")).toInt());
    const QString type = option(arguments, QStringLiteral("--target"), fileTpye::txt);
    const QString real = option(arguments, QStringLiteral("--real"));
    QList<int> counts;
    for (const QString &count : option(arguments, QStringLiteral("--counts"), QStringLiteral("1,2,4,8,12,0")).split(','))
        counts << count.toInt();

    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/tarvel-bench-XXXXXX"));
    const QString sources = work.filePath(real.isEmpty() ? QStringLiteral("list") : QStringLiteral("real"));
    QStringList list;
    if (real.isEmpty()) {
        say(QStringLiteral("generating %1 documents in %2").arg(documents).arg(work.path()));
        list = generatedList(work.path(), documents);
    } else {
        list = realDocuments(real, sources);
        if (arguments.contains(QStringLiteral("--docs")))
            list = list.mid(0, documents);
    }
    if (list.isEmpty())
        return 1;
    const QString what = real.isEmpty() ? QStringLiteral("generated .docx") : QStringLiteral("real documents");
    const bool oneCalls = arguments.contains(QStringLiteral("--one-call"));
    if (oneCalls) {
        // Each converter's profile made and warm before its first timing.
        int most = 0;
        for (const int engines : qAsConst(counts))
            most = qMax(most, engines);
        parallelOneCalls(list.mid(0, most), type, most, work.path());
    }

    // A first batch the table leaves out: the page cache and the engine's
    // files are warm for every count alike.
    timeBatch(list.mid(0, 20), type, 1, sources, work.path());
    QMap<int, QList<double>> rates;
    QMap<int, QList<double>> started;
    QMap<int, QList<double>> oneCallRates;
    for (int round = 1; round <= repeat; ++round) {
        // Each round starts at another count: whatever the batch before
        // leaves behind (engines still ending, a cold cache) falls on each
        // count in turn.
        QList<int> order = counts;
        std::rotate(order.begin(), order.begin() + (round - 1) % order.size(), order.end());
        for (const int engines : qAsConst(order)) {
            if (oneCalls && engines > 0) {
                const double seconds = parallelOneCalls(list, type, engines, work.path());
                if (seconds > 0)
                    oneCallRates[engines] << list.size() / seconds;
                say(QStringLiteral("round %1, %2 one-call converters: %3 s").arg(round).arg(engines).arg(fixed(seconds, 2)));
            }
            const BatchTiming timing = timeBatch(list, type, engines, sources, work.path());
            const double rate = timing.documents / timing.seconds;
            rates[engines] << rate;
            started[engines] << timing.enginesStarted;
            say(QStringLiteral("round %1, %2 engines: %3 s, %4 documents/s, %5 converted, %6 engines started")
                    .arg(round)
                    .arg(engineName(engines))
                    .arg(fixed(timing.seconds, 2))
                    .arg(fixed(rate))
                    .arg(timing.converted)
                    .arg(timing.enginesStarted));
        }
    }
    double best = 0;
    for (auto it = rates.cbegin(); it != rates.cend(); ++it) {
        if (it.key() != 0)
            best = qMax(best, median(it.value()));
    }
    QTextStream out(stdout);
    out.setCodec("UTF-8");
    out << list.size() << ' ' << what << QStringLiteral(" → ") << type << ", " << usableCores() << " of "
        << QThread::idealThreadCount() << " cores, automatic count " << TransThread::automaticEngines() << ", "
        << repeat << " rounds\n\n";
    out << QStringLiteral("| engines | documents/s, each round | median documents/s | × the best fixed count |")
        << (oneCalls ? QStringLiteral(" as many one-call converters, documents/s | × them |\n|---|---|---|---|---|---|\n")
                     : QStringLiteral("\n|---|---|---|---|\n"));
    for (const int engines : qAsConst(counts)) {
        QStringList each;
        for (const double rate : rates.value(engines))
            each << fixed(rate);
        QString name = engineName(engines);
        if (engines == 0)
            name += QStringLiteral(" (%1 started)").arg(median(started.value(engines)));
        out << "| " << name << " | " << each.join(QStringLiteral(", ")) << " | " << fixed(median(rates.value(engines)))
            << " | " << fixed(median(rates.value(engines)) / best, 2) << " |";
        if (oneCalls) {
            const double converters = median(oneCallRates.value(engines));
            if (converters > 0)
                out << ' ' << fixed(converters) << " | " << fixed(median(rates.value(engines)) / converters, 2) << " |";
            else
                out << " - | - |";
        }
        out << '\n';
    }
    return 0;
}

int batchTail(const QStringList &arguments)
{
    const QString folder = arguments.value(0);
    const int engines = option(arguments, QStringLiteral("--engines"), QStringLiteral("8")).toInt();
    const int repeat = qMax(1, option(arguments, QStringLiteral("--repeat"), QStringLiteral("3")).toInt());
    const int size = option(arguments, QStringLiteral("--size"), QStringLiteral("140")).toInt();
    const int largeCount = option(arguments, QStringLiteral("--large"), QStringLiteral("4")).toInt();
    const QString type = option(arguments, QStringLiteral("--target"), fileTpye::txt);
    const QString times = option(arguments, QStringLiteral("--times"));
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        say(QStringLiteral("usage: bench_convert --tail FOLDER [--engines N] [--repeat N] [--size N] [--large N] "
                           "[--target txt|pdf] [--times FILE]"));
        return 2;
    }
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/tarvel-bench-XXXXXX"));
    const QString sources = work.filePath(QStringLiteral("real"));
    const QStringList all = realDocuments(folder, sources);
    QStringList bySize = all;
    std::stable_sort(bySize.begin(), bySize.end(),
                     [](const QString &a, const QString &b) { return QFileInfo(a).size() > QFileInfo(b).size(); });
    const QStringList large = bySize.mid(0, largeCount);
    QStringList list;
    for (const QString &path : qAsConst(all)) {
        if (!large.contains(path) && list.size() < size - largeCount)
            list << path;
    }
    // The large ones among the last few, as a folder scan would have them
    // where their names fall.
    for (int i = 0; i < large.size(); ++i)
        list.insert(qMin(list.size(), size - 3 * (large.size() - i) + 2), large.at(i));

    QStringList sizes;
    for (const QString &path : large)
        sizes << QStringLiteral("%1 KiB at %2").arg(QFileInfo(path).size() / 1024).arg(list.indexOf(path) + 1);
    timeBatch(list.mid(0, 20), type, 1, sources, work.path());
    QList<double> whole, tails, handedOut;
    QTextStream out(stdout);
    out.setCodec("UTF-8");
    out << list.size() << QStringLiteral(" real documents → ") << type << " on " << engines << " engines, " << usableCores()
        << " cores; the large ones: " << sizes.join(QStringLiteral(", ")) << "\n\n";
    out << "| round | whole batch (s) | last handed out (s) | tail (s) | engines started | converted |\n"
           "|---|---|---|---|---|---|\n";
    for (int round = 1; round <= repeat; ++round) {
        const BatchTiming timing = timeBatch(list, type, engines, sources, work.path());
        whole << timing.seconds;
        handedOut << timing.lastHandedOut;
        tails << timing.seconds - timing.lastHandedOut;
        out << "| " << round << " | " << fixed(timing.seconds, 2) << " | " << fixed(timing.lastHandedOut, 2) << " | "
            << fixed(timing.seconds - timing.lastHandedOut, 2) << " | " << timing.enginesStarted << " | "
            << timing.converted << " |\n";
        out.flush();
        if (round == 1 && !times.isEmpty()) {
            QFile file(times);
            if (file.open(QIODevice::WriteOnly)) {
                QTextStream stream(&file);
                for (int i = 0; i < list.size(); ++i)
                    stream << QFileInfo(list.at(i)).size() << '\t' << timing.documentSeconds.value(i) << '\t'
                           << QFileInfo(list.at(i)).fileName() << '\n';
            }
        }
    }
    out << "| median | " << fixed(median(whole), 2) << " | " << fixed(median(handedOut), 2) << " | "
        << fixed(median(tails), 2) << " | | |\n";
    return 0;
}

int longBatch(const QStringList &arguments)
{
    const int documents = qMax(402, option(arguments, QStringLiteral("--docs"), QStringLiteral("10000")).toInt());
    const QString type = option(arguments, QStringLiteral("--target"), fileTpye::txt);
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/tarvel-bench-XXXXXX"));
    say(QStringLiteral("generating %1 documents in %2").arg(documents).arg(work.path()));
    const QStringList list = generatedList(work.path(), documents);
    if (list.isEmpty())
        return 1;
    const QString sources = work.filePath(QStringLiteral("list"));
    timeBatch(list.mid(0, 20), type, 1, sources, work.path());
    constexpr int Window = 200;
    const QList<int> points{Window, documents / 4, documents / 2, documents * 3 / 4, documents};
    const BatchTiming timing = timeBatch(list, type, 0, sources, work.path(), points);
    const QList<double> &at = timing.closedAt;
    if (at.size() < 2 * Window + 2) {
        say(QStringLiteral("only %1 documents were closed").arg(at.size()));
        return 1;
    }
    // From the first close on: the engines' start is not the rate.
    const double first = Window / (at.at(Window) - at.at(0));
    const double last = Window / (at.last() - at.at(at.size() - 1 - Window));
    QTextStream out(stdout);
    out.setCodec("UTF-8");
    out << documents << QStringLiteral(" generated .docx → ") << type << ", " << usableCores() << " cores, automatic count "
        << TransThread::automaticEngines() << "\n\n";
    out << "| documents | converted | engines started | seconds | documents/s, first " << Window << " | documents/s, last "
        << Window << " | last / first |\n|---|---|---|---|---|---|---|\n";
    out << "| " << documents << " | " << timing.converted << " | " << timing.enginesStarted << " | "
        << fixed(timing.seconds, 1) << " | " << fixed(first) << " | " << fixed(last) << " | " << fixed(last / first, 2)
        << " |\n\n";
    out << QStringLiteral("| closed documents | live engines | their resident MiB | MiB per engine | × after ") << Window
        << " |\n|---|---|---|---|---|\n";
    const double base = timing.liveEngines.value(0) > 0 ? double(timing.residentKiB.value(0)) / timing.liveEngines.value(0) : 0;
    for (int i = 0; i < timing.residentKiB.size(); ++i) {
        const int live = timing.liveEngines.at(i);
        const double each = live > 0 ? double(timing.residentKiB.at(i)) / live : 0;
        out << "| " << points.value(i) << " | " << live << " | " << fixed(timing.residentKiB.at(i) / 1024.0) << " | "
            << fixed(each / 1024.0) << " | " << (base > 0 ? fixed(each / base, 2) : QStringLiteral("-")) << " |\n";
    }
    return 0;
}
