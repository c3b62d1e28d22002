#include "EngineTables.h"

#include "Corpus.h"
#include "EngineRuns.h"
#include "Median.h"
#include "job/fileTpye.h"
#include "job/TransThread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>

#include <sched.h>

namespace {

// The cores this process may run on, as taskset left them.
int affinityCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : -1;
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

    // A first batch the table leaves out: the page cache and the engine's
    // files are warm for every count alike.
    timeBatch(list.mid(0, 20), type, 1, sources, work.path());
    QMap<int, QList<double>> rates;
    QMap<int, QList<double>> started;
    for (int round = 1; round <= repeat; ++round) {
        for (const int engines : qAsConst(counts)) {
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
    out << list.size() << ' ' << what << QStringLiteral(" → ") << type << ", " << affinityCores() << " of "
        << QThread::idealThreadCount() << " cores, automatic count " << TransThread::automaticEngines() << ", "
        << repeat << " rounds\n\n";
    out << "| engines | documents/s, each round | median documents/s | × the best fixed count |\n|---|---|---|---|\n";
    for (const int engines : qAsConst(counts)) {
        QStringList each;
        for (const double rate : rates.value(engines))
            each << fixed(rate);
        QString name = engineName(engines);
        if (engines == 0)
            name += QStringLiteral(" (%1 started)").arg(median(started.value(engines)));
        out << "| " << name << " | " << each.join(QStringLiteral(", ")) << " | " << fixed(median(rates.value(engines)))
            << " | " << fixed(median(rates.value(engines)) / best, 2) << " |\n";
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
    out << list.size() << QStringLiteral(" real documents → ") << type << " on " << engines << " engines, " << affinityCores()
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
