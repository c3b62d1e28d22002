/*
 * Tests a message queue that keeps the newest messages up to a bound and, beside them, an excerpt
 * of what was put since the last initTempLog(). The early tests use one thread and pin down the
 * bound, the default size and how the excerpt starts, clears and is copied out. The last test
 * shares one queue between writer and reader threads: writers number their messages, and
 * checkSequences() turns those numbers into proof that nothing was lost, doubled or reordered.
 * Worker threads only record failures as text, which the main thread checks after joining them.
 */
#include "public/myLogQueue.h"

#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

class tst_myLogQueue : public QObject
{
    Q_OBJECT

private slots:
    void newQueue();
    void bound_data();
    void bound();
    void defaultBound();
    void excerpt();
    void excerptIgnoresBound();
    void excerptIsACopy();
    void concurrentPutsArriveOnce();
};

// The queue is const, so the test also requires the getters to be callable on a const object.
void tst_myLogQueue::newQueue()
{
    const myLogQueue queue;
    QCOMPARE(queue.getLatestLog(), QString());
    QVERIFY(!queue.full());
    QVERIFY(queue.getTempLog().isEmpty());
    QVERIFY(queue.getLog().isEmpty());
}

void tst_myLogQueue::bound_data()
{
    QTest::addColumn<int>("maxLogsize");
    QTest::addColumn<QStringList>("puts");
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<bool>("full");

    const QStringList abcd{"a", "b", "c", "d"};
    QTest::newRow("below the bound") << 3 << QStringList{"a", "b"} << QStringList{"a", "b"} << false;
    QTest::newRow("at the bound") << 3 << QStringList{"a", "b", "c"} << QStringList{"a", "b", "c"} << true;
    QTest::newRow("one over drops the oldest") << 3 << abcd << QStringList{"b", "c", "d"} << true;
    QTest::newRow("bound 1") << 1 << abcd << QStringList{"d"} << true;
    QTest::newRow("bound 0 taken as 1") << 0 << abcd << QStringList{"d"} << true;
    QTest::newRow("negative bound taken as 1") << -4 << abcd << QStringList{"d"} << true;
    // With bound 3 the fourth put pushes out only the first "x", leaving x, y, x. Merging equal
    // messages would give a shorter list.
    QTest::newRow("repeated messages kept apart") << 3 << QStringList{"x", "x", "y", "x"} << QStringList{"x", "y", "x"} << true;
}

void tst_myLogQueue::bound()
{
    QFETCH(int, maxLogsize);
    QFETCH(QStringList, puts);
    QFETCH(QStringList, kept);
    QFETCH(bool, full);

    myLogQueue queue(maxLogsize);
    // qAsConst keeps the loop from detaching, and so copying, the list that shares its data with
    // the test table.
    for (const QString &message : qAsConst(puts))
        queue.putLog(message);
    QCOMPARE(queue.getLog(), kept);
    QCOMPARE(queue.full(), full);
    // last() needs a non-empty list, so each row must put at least one message.
    QCOMPARE(queue.getLatestLog(), puts.last());
}

void tst_myLogQueue::defaultBound()
{
    myLogQueue queue;
    // Puts "0" to "4998", one short of the default bound of 5000. "4999" then fills the queue and
    // "5000" pushes out "0", which is why "1" comes first below.
    for (int i = 0; i < 4999; ++i)
        queue.putLog(QString::number(i));
    QVERIFY(!queue.full());
    queue.putLog(QStringLiteral("4999"));
    QVERIFY(queue.full());
    queue.putLog(QStringLiteral("5000"));
    const QStringList kept = queue.getLog();
    QCOMPARE(kept.size(), 5000);
    QCOMPARE(kept.first(), QStringLiteral("1"));
    QCOMPARE(kept.last(), QStringLiteral("5000"));
}

void tst_myLogQueue::excerpt()
{
    myLogQueue queue(10);
    queue.putLog(QStringLiteral("before"));
    QVERIFY(queue.getTempLog().isEmpty());

    queue.initTempLog();
    queue.putLog(QStringLiteral("x"));
    queue.putLog(QStringLiteral("y"));
    QCOMPARE(queue.getTempLog(), (QStringList{"x", "y"}));

    // A second initTempLog() starts the excerpt afresh but leaves the bounded log alone, so
    // getLog() still has all four messages at the end.
    queue.initTempLog();
    QVERIFY(queue.getTempLog().isEmpty());
    queue.putLog(QStringLiteral("z"));
    QCOMPARE(queue.getTempLog(), QStringList{"z"});
    QCOMPARE(queue.getLog(), (QStringList{"before", "x", "y", "z"}));
}

void tst_myLogQueue::excerptIgnoresBound()
{
    myLogQueue queue(3);
    queue.initTempLog();
    QStringList all;
    for (int i = 0; i < 10; ++i) {
        all << QString::number(i);
        queue.putLog(all.last());
    }
    // Ten puts against a bound of 3 leave 7, 8 and 9 in the log, while the excerpt still holds 0
    // to 9.
    QCOMPARE(queue.getLog(), all.mid(7));
    QCOMPARE(queue.getTempLog(), all);
}

void tst_myLogQueue::excerptIsACopy()
{
    myLogQueue queue(3);
    queue.initTempLog();
    queue.putLog(QStringLiteral("a"));
    // The list taken here must stay as it is through the later put, the restart and the put after
    // that.
    const QStringList taken = queue.getTempLog();
    queue.putLog(QStringLiteral("b"));
    queue.initTempLog();
    queue.putLog(QStringLiteral("c"));
    QCOMPARE(taken, QStringList{"a"});
    QCOMPARE(queue.getTempLog(), QStringList{"c"});
}

namespace {

constexpr int Writers = 4;
constexpr int Readers = 2;
constexpr int PerWriter = 20000;
// Far below the 80000 messages put in total, so the log drops old messages during most of the run.
// The checks at the end need the total to reach this bound.
constexpr int Bound = 1000;

QString message(int writer, int sequence)
{
    return QStringLiteral("%1:%2").arg(writer).arg(sequence);
}

// Checks that every writer's messages in `messages` are its own first
// ones, in order, each once; returns what is wrong, or the empty text.
QString checkSequences(const QStringList &messages, std::vector<int> *counts = nullptr)
{
    // next[w] is the sequence number due from writer w, and so also the count seen so far. After
    // 0:0, 1:0, 0:1 it is {2, 1, 0, 0}; another 0:1 or a 0:3 would then fail, as 2 is due.
    std::vector<int> next(Writers, 0);
    for (const QString &text : messages) {
        const int colon = text.indexOf(QLatin1Char(':'));
        bool writerOk = false;
        bool sequenceOk = false;
        const int writer = text.leftRef(colon).toInt(&writerOk);
        const int sequence = text.midRef(colon + 1).toInt(&sequenceOk);
        // Without a colon, indexOf gives -1 and both parts become the whole text, so "2" would
        // pass as writer and sequence alike. The range test must also come before next[writer] is
        // indexed.
        if (colon < 0 || !writerOk || !sequenceOk || writer < 0 || writer >= Writers)
            return QStringLiteral("malformed message \"%1\"").arg(text);
        if (sequence != next[writer])
            return QStringLiteral("writer %1: got %2, expected %3").arg(writer).arg(sequence).arg(next[writer]);
        ++next[writer];
    }
    // Filled in only on success; after a failure the caller's vector is left as it was.
    if (counts)
        *counts = next;
    return QString();
}

} // namespace

void tst_myLogQueue::concurrentPutsArriveOnce()
{
    myLogQueue queue(Bound);
    queue.initTempLog();

    std::atomic<int> writersLeft{Writers};
    // All threads start together, so that the puts really overlap.
    std::atomic<int> waiting{Writers + Readers};
    // Each thread counts itself in and spins until the rest have arrived. The initial count must
    // equal the number of threads started, or they would wait forever.
    auto startTogether = [&waiting] {
        waiting.fetch_sub(1);
        while (waiting.load() > 0)
            std::this_thread::yield();
    };
    // Both vectors get their full size before a thread starts, so references into them stay valid.
    // Each reader writes only its own slot, and the main thread looks after the joins.
    std::vector<QString> readerFailures(Readers);
    std::vector<int> readerRounds(Readers, 0);
    std::vector<std::thread> threads;

    for (int w = 0; w < Writers; ++w) {
        threads.emplace_back([&queue, &writersLeft, &startTogether, w] {
            startTogether();
            for (int i = 0; i < PerWriter; ++i)
                queue.putLog(message(w, i));
            writersLeft.fetch_sub(1);
        });
    }
    for (int r = 0; r < Readers; ++r) {
        threads.emplace_back([&, r] {
            // Every excerpt a reader takes must be a consistent moment: each
            // writer's messages a gap-free prefix of its sequence.
            QString &failure = readerFailures[r];
            startTogether();
            while (failure.isEmpty()) {
                // Read before the excerpt is taken: once it is 0, all puts are done and this round
                // checks the complete excerpt. It also gives a reader that starts late at least
                // one round.
                const bool last = writersLeft.load() == 0;
                const QStringList excerpt = queue.getTempLog();
                failure = checkSequences(excerpt);
                const QString latest = queue.getLatestLog();
                if (failure.isEmpty() && !latest.isEmpty() && !latest.contains(QLatin1Char(':')))
                    failure = QStringLiteral("malformed latest message \"%1\"").arg(latest);
                // An excerpt of 1000 or more proves that many puts have happened. The queue stays
                // full from then on, so asking a moment later must still give true.
                if (failure.isEmpty() && excerpt.size() >= Bound && !queue.full())
                    failure = QStringLiteral("full() false after %1 messages").arg(excerpt.size());
                ++readerRounds[r];
                if (last)
                    break;
            }
        });
    }
    // Join before the first QVERIFY: a failing check returns from the function, and destroying a
    // joinable std::thread ends the program.
    for (std::thread &thread : threads)
        thread.join();

    for (int r = 0; r < Readers; ++r) {
        QVERIFY2(readerFailures[r].isEmpty(), qPrintable(readerFailures[r]));
        QVERIFY(readerRounds[r] > 0);
    }

    const QStringList excerpt = queue.getTempLog();
    std::vector<int> counts;
    const QString failure = checkSequences(excerpt, &counts);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(excerpt.size(), Writers * PerWriter);
    QCOMPARE(counts, std::vector<int>(Writers, PerWriter));
    // The last 1000 of 80000 messages, from index 79000 on. This holds only if log and excerpt
    // record concurrent puts in the same order.
    QCOMPARE(queue.getLog(), excerpt.mid(excerpt.size() - Bound));
    QCOMPARE(queue.getLatestLog(), excerpt.last());
    QVERIFY(queue.full());
}

QTEST_GUILESS_MAIN(tst_myLogQueue)
#include "tst_mylogqueue.moc"
