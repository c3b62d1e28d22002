#include "EngineRuns.h"

#include "job/TransThread.h"
#include "engine/DefaultOfficeEngine.h"
#include "engine/EngineSandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

namespace {

// When the job's engines started, last opened and closed each document,
// in nanoseconds on the batch's clock, and the live engines' memory at the
// points asked for.
struct HandOutClock
{
    QElapsedTimer timer;
    std::atomic<qint64> lastOpen{0};
    std::atomic<int> starts{0};

    std::mutex mutex;
    QList<const OfficeEngine *> live;
    QList<qint64> closedAt;
    QList<int> memoryPoints;
    QList<qint64> residentKiB;
    QList<int> liveEngines;

    void opened()
    {
        const qint64 now = timer.nsecsElapsed();
        qint64 seen = lastOpen.load();
        while (seen < now && !lastOpen.compare_exchange_weak(seen, now)) {
        }
    }
    void closed()
    {
        const std::lock_guard<std::mutex> locker(mutex);
        closedAt << timer.nsecsElapsed();
        if (!memoryPoints.contains(closedAt.size()))
            return;
        qint64 total = 0;
        for (const OfficeEngine *engine : qAsConst(live))
            total += EngineSandbox::residentBytes(engine->processId()) / 1024;
        residentKiB << total;
        liveEngines << live.size();
    }
    void setLive(const OfficeEngine *engine, bool alive)
    {
        const std::lock_guard<std::mutex> locker(mutex);
        if (alive)
            live << engine;
        else
            live.removeOne(engine);
    }
};

// The job's own engine, noting its starts and opens on the clock.
class TimedEngine : public OfficeEngine
{
public:
    TimedEngine(std::unique_ptr<OfficeEngine> engine, std::shared_ptr<HandOutClock> clock)
        : m_engine(std::move(engine))
        , m_clock(std::move(clock))
    {
    }
    ~TimedEngine() override { m_clock->setLive(m_engine.get(), false); }
    void initialiseThread() override { m_engine->initialiseThread(); }
    void loadTypeLibrary() override { m_engine->loadTypeLibrary(); }
    void start() override
    {
        m_engine->start();
        ++m_clock->starts;
        m_clock->setLive(m_engine.get(), true);
    }
    void openForSaving(const QString &path) override
    {
        m_clock->opened();
        m_engine->openForSaving(path);
    }
    Document openForExport(const QString &path) override
    {
        m_clock->opened();
        return m_engine->openForExport(path);
    }
    void saveActiveAs(const QString &fileName, int fileFormat, int codePage) override
    {
        m_engine->saveActiveAs(fileName, fileFormat, codePage);
    }
    void closeActive() override
    {
        m_engine->closeActive();
        m_clock->closed();
    }
    void exportAsPdf(Document document, const QString &fileName) override { m_engine->exportAsPdf(document, fileName); }
    void setPdfOptions(const PdfOptions &options) override { m_engine->setPdfOptions(options); }
    void closeWithoutSaving(Document document) override
    {
        m_engine->closeWithoutSaving(document);
        m_clock->closed();
    }
    void quit() override
    {
        m_clock->setLive(m_engine.get(), false);
        m_engine->quit();
    }
    void quitWithoutSaving() override
    {
        m_clock->setLive(m_engine.get(), false);
        m_engine->quitWithoutSaving();
    }
    qint64 processId() const override { return m_engine->processId(); }
    std::function<bool()> budgetCheck() const override { return m_engine->budgetCheck(); }
    bool lastCallOverBudget() const override { return m_engine->lastCallOverBudget(); }
    void setStopRequested(std::function<bool()> stopRequested) override
    {
        m_engine->setStopRequested(std::move(stopRequested));
    }
    QString lastOutputName() const override { return m_engine->lastOutputName(); }
    QVector<FontSubstitution> missingFonts() const override { return m_engine->missingFonts(); }
    bool convertAlone(const QString &path, const QString &fileName, int fileFormat, int codePage, int timeoutMs,
                      const std::function<bool()> &stopRequested) override
    {
        return m_engine->convertAlone(path, fileName, fileFormat, codePage, timeoutMs, stopRequested);
    }

private:
    std::unique_ptr<OfficeEngine> m_engine;
    std::shared_ptr<HandOutClock> m_clock;
};

} // namespace

BatchTiming timeBatch(const QStringList &paths, const QString &type, int engines, const QString &sourceRoot,
                      const QString &outputRoot, const QList<int> &memoryPoints)
{
    auto clock = std::make_shared<HandOutClock>();
    clock->memoryPoints = memoryPoints;
    const OfficeEngineFactory inner = defaultOfficeEngineFactory();
    TransThread job(paths, type, 65001, [inner, clock]() -> std::unique_ptr<OfficeEngine> {
        return std::make_unique<TimedEngine>(inner(), clock);
    });
    job.setEngines(engines);
    const QString out = QDir(outputRoot).filePath(QStringLiteral("out"));
    QDir(out).removeRecursively();
    job.setOutputFolder(OutputFolder(out, {sourceRoot}));
    BatchTiming timing;
    timing.documents = paths.size();
    QObject receiver;
    QObject::connect(&job, &TransThread::documentFinished, &receiver,
                     [&timing](int, const DocumentOutcome &outcome) {
                         timing.converted += outcome.converted();
                         timing.documentSeconds << outcome.seconds;
                     });
    clock->timer.start();
    job.start();
    job.wait();
    timing.seconds = clock->timer.nsecsElapsed() / 1e9;
    QCoreApplication::sendPostedEvents();
    timing.lastHandedOut = clock->lastOpen / 1e9;
    timing.enginesStarted = clock->starts;
    for (const qint64 at : qAsConst(clock->closedAt))
        timing.closedAt << at / 1e9;
    timing.residentKiB = clock->residentKiB;
    timing.liveEngines = clock->liveEngines;
    QDir(out).removeRecursively();
    return timing;
}

QStringList filesBelow(const QString &folder)
{
    QStringList result;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        result << it.next();
    std::sort(result.begin(), result.end());
    return result;
}
