/*
 * Takes the process-wide logger through its states: unconfigured, configured, used from several
 * threads, released and configured again. That state carries over from one test function to the
 * next, so their order must not change. PieceBuffer keeps each write to a stream as a separate
 * string, which makes a record two pieces: the text, then "\n". CerrCapture and DestinationCapture
 * place such a buffer behind std::cerr or behind the shared destination stream for the length of a
 * scope.
 */
#include "public/Logger.h"

#include <QRegularExpression>
#include <QtTest>

#include <atomic>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <thread>
#include <vector>

namespace {

// Records every write as one piece, the way a capturing stream sees them.
class PieceBuffer : public std::streambuf
{
public:
    // The tests read this without the mutex, so only after the writers have been joined or the
    // logger has released the stream.
    std::vector<std::string> pieces;

protected:
    std::streamsize xsputn(const char *s, std::streamsize n) override
    {
        // Protects the vector alone. Keeping the two pieces of one record together is up to the
        // logger, and that is what the thread tests check.
        std::lock_guard<std::mutex> lock(m_mutex);
        pieces.emplace_back(s, static_cast<size_t>(n));
        return n;
    }
    // The buffer has no put area, so single characters arrive here and become pieces of length
    // one. An eof argument carries no character and is answered with success.
    int_type overflow(int_type ch) override
    {
        if (traits_type::eq_int_type(ch, traits_type::eof()))
            return traits_type::not_eof(ch);
        const char c = traits_type::to_char_type(ch);
        return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
    }

private:
    std::mutex m_mutex;
};

class CerrCapture
{
public:
    // Members are initialised in declared order, so buffer must stay declared before m_old: its
    // address goes to std::cerr while m_old is being initialised.
    CerrCapture() : m_old(std::cerr.rdbuf(&buffer)) {}
    ~CerrCapture() { std::cerr.rdbuf(m_old); }
    PieceBuffer buffer;

private:
    std::streambuf *m_old;
};

// The logger keeps the destination of its one configuration for the life of
// the process; each test points this stream at a buffer of its own.
std::ostream destination(nullptr);

class DestinationCapture
{
public:
    DestinationCapture() { destination.rdbuf(&buffer); }
    // Without a buffer the stream is in a failed state and writes to it go nowhere, until the next
    // capture's rdbuf() call clears that state.
    ~DestinationCapture() { destination.rdbuf(nullptr); }
    PieceBuffer buffer;
};

} // namespace

// One process, one logger: the functions run in order, unconfigured first.
class tst_Logger : public QObject
{
    Q_OBJECT

private slots:
    void beforeConfigurationOnlyWarningsReachCerrBare();
    void configuredRecordsAreFormattedAndFiltered();
    void secondConfigurationChangesNothing();
    void recordsFromManyThreadsStayWhole();
    void releaseHandsTheLoggerBack();
    void releaseWhileThreadsLog();
};

void tst_Logger::beforeConfigurationOnlyWarningsReachCerrBare()
{
    QVERIFY(!logger.isConfigured());
    CerrCapture capture;
    logger.debug(QStringLiteral("dropped debug"));
    logger.info(QStringLiteral("dropped info"));
    logger.warning(QStringLiteral("读取路径失败:file"));
    logger.error(QStringLiteral("broken"));
    // Bare means no level and no time stamp. Debug and info leave no piece at all.
    const std::vector<std::string> expected{"读取路径失败:file", "\n", "broken", "\n"};
    QCOMPARE(capture.buffer.pieces, expected);
}

void tst_Logger::configuredRecordsAreFormattedAndFiltered()
{
    DestinationCapture capture;
    PieceBuffer &buffer = capture.buffer;
    QVERIFY(logger.configure(Logger::INFO, &destination));
    QVERIFY(logger.isConfigured());

    logger.debug(QStringLiteral("below threshold"));
    logger.info(QStringLiteral("hello 你好"));
    logger.error(QStringLiteral("bad"));

    // Two records of two pieces each; the debug record lies below the INFO threshold.
    QCOMPARE(buffer.pieces.size(), size_t(4));
    const QRegularExpression infoLine(QStringLiteral(
        "^\\[INFO\\]\\[\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\] hello 你好$"));
    QVERIFY2(infoLine.match(QString::fromStdString(buffer.pieces[0])).hasMatch(), buffer.pieces[0].c_str());
    QCOMPARE(buffer.pieces[1], std::string("\n"));
    QVERIFY(QString::fromStdString(buffer.pieces[2]).startsWith(QStringLiteral("[ERROR][")));
    QVERIFY(QString::fromStdString(buffer.pieces[2]).endsWith(QStringLiteral("] bad")));

    // The stamp is local time now, to the second.
    const QString stamp = QString::fromStdString(buffer.pieces[0]).mid(7, 19);
    const QDateTime when = QDateTime::fromString(stamp, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY(when.isValid());
    QVERIFY(qAbs(when.secsTo(QDateTime::currentDateTime())) <= 2);
}

void tst_Logger::secondConfigurationChangesNothing()
{
    DestinationCapture first;
    PieceBuffer other;
    std::ostream out(&other);
    QVERIFY(!logger.configure(Logger::DEBUG, &out));
    logger.debug(QStringLiteral("still below the first threshold"));
    logger.info(QStringLiteral("goes to the first destination"));
    QVERIFY(other.pieces.empty());
    // One record: the info line. Had the DEBUG threshold been accepted, the debug line would make
    // it four pieces.
    QCOMPARE(first.buffer.pieces.size(), size_t(2));
    QVERIFY(QString::fromStdString(first.buffer.pieces[0]).endsWith(QStringLiteral("goes to the first destination")));
}

void tst_Logger::recordsFromManyThreadsStayWhole()
{
    DestinationCapture capture;
    PieceBuffer &buffer = capture.buffer;
    const int threads = 4;
    const int perThread = 500;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop goes on changing it. perThread is a constant
        // expression and needs no capture.
        workers.emplace_back([t] {
            for (int i = 0; i < perThread; ++i)
                logger.info(QStringLiteral("t%1 m%2").arg(t).arg(i));
        });
    }
    for (std::thread &w : workers)
        w.join();

    // 2 * 4 * 500 = 4000 pieces; a lost record would lower the count.
    QCOMPARE(buffer.pieces.size(), size_t(2 * threads * perThread));
    QVector<int> next(threads, 0);
    // Texts sit at even positions and line ends at odd ones. If two threads' records mixed, a text
    // would turn up where "\n" is expected.
    for (size_t i = 0; i < buffer.pieces.size(); i += 2) {
        const QString line = QString::fromStdString(buffer.pieces[i]);
        QCOMPARE(buffer.pieces[i + 1], std::string("\n"));
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("\\] t(\\d+) m(\\d+)$")).match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        const int t = m.captured(1).toInt();
        QCOMPARE(m.captured(2).toInt(), next[t]++); // each thread's records in its own order
    }
    for (int t = 0; t < threads; ++t)
        QCOMPARE(next[t], perThread);
}

// Last: the first configuration ends here.
void tst_Logger::releaseHandsTheLoggerBack()
{
    DestinationCapture first;
    std::ostream other(nullptr);
    // Only the stream given to configure() can release the logger; a stranger changes nothing.
    QVERIFY(!logger.release(&other));
    QVERIFY(logger.isConfigured());
    QVERIFY(logger.release(&destination));
    QVERIFY(!logger.isConfigured());
    QVERIFY(!logger.release(&destination));
    {
        CerrCapture capture;
        logger.info(QStringLiteral("dropped"));
        logger.warning(QStringLiteral("bare again"));
        const std::vector<std::string> expected{"bare again", "\n"};
        QCOMPARE(capture.buffer.pieces, expected);
    }
    // The warning above went to std::cerr, and the released destination received nothing.
    QVERIFY(first.buffer.pieces.empty());

    PieceBuffer next;
    std::ostream nextOut(&next);
    QVERIFY(logger.configure(Logger::DEBUG, &nextOut));
    logger.debug(QStringLiteral("taken over"));
    QCOMPARE(next.pieces.size(), size_t(2));
    QVERIFY(QString::fromStdString(next.pieces[0]).endsWith(QStringLiteral("] taken over")));
    // nextOut and its buffer end with this function, so the logger must let go of them first. The
    // next test also needs it unconfigured.
    QVERIFY(logger.release(&nextOut));
}

// A panel may go while workers log: once release() returns, nothing is
// written to the destination it handed back, and no record is torn.
void tst_Logger::releaseWhileThreadsLog()
{
    // Between two rounds the logger is unconfigured and the workers' errors go to std::cerr, so
    // they are caught here.
    CerrCapture capture;
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&stop, t] {
            while (!stop.load())
                logger.error(QStringLiteral("worker %1").arg(t));
        });
    }
    for (int round = 0; round < 200; ++round) {
        PieceBuffer buffer;
        auto out = std::make_unique<std::ostream>(&buffer);
        QVERIFY(logger.configure(Logger::INFO, out.get()));
        std::this_thread::yield();
        QVERIFY(logger.release(out.get()));
        // The workers are still logging. If a late write reached the buffer after release(), the
        // size compared below would differ from this count.
        const size_t count = buffer.pieces.size();
        out.reset();
        QCOMPARE(buffer.pieces.size(), count);
        // An odd count would mean that a record was split between this destination and std::cerr.
        // Zero is possible when no worker got a turn.
        QVERIFY(count % 2 == 0);
    }
    stop.store(true);
    for (std::thread &worker : workers)
        worker.join();
    QVERIFY(capture.buffer.pieces.size() % 2 == 0);
}

QTEST_GUILESS_MAIN(tst_Logger)
#include "tst_logger.moc"
