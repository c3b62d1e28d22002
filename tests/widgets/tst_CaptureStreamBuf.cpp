#include "widgets/CaptureStreamBuf.h"
#include "widgets/Stream.h"

#include <QAtomicInt>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <memory>
#include <vector>

#include <ostream>
#include <string>

// Collects on the thread it lives in; a worker's texts reach it queued.
class Collector : public QObject
{
    Q_OBJECT
public:
    explicit Collector(Stream *stream)
    {
        connect(stream, &Stream::newText, this, [this](const QString &text) {
            texts << text;
            onOwnThread = onOwnThread && QThread::currentThread() == thread();
        });
    }
    QStringList texts;
    bool onOwnThread = true;
};

class tst_CaptureStreamBuf : public QObject
{
    Q_OBJECT

private slots:
    void eachInsertionIsOneText();
    void eachWriteIsDecodedOnItsOwn();
    void strayByteStaysInItsWrite_data();
    void strayByteStaysInItsWrite();
    void ownThreadWritesArriveAtOnce();
    void workerWritesArriveInOrder();
    void workerWaitsWhileTextsPileUp();
    void manyWritersShareOneBound();
};

void tst_CaptureStreamBuf::eachInsertionIsOneText()
{
    Stream stream;
    Collector collector(&stream);
    CaptureStreamBuf buffer(&stream);
    std::ostream out(&buffer);

    out << "word" << ' ' << 42 << std::string("中文") << std::endl;
    out.write("ab\ncd", 5);
    out.flush();

    QCOMPARE(collector.texts, (QStringList{QStringLiteral("word"), QStringLiteral(" "), QStringLiteral("42"),
                                           QStringLiteral("中文"), QStringLiteral("\n"),
                                           QStringLiteral("ab\ncd")}));
}

// Each write is decoded on its own: a character cut by the split becomes
// replacement characters in the writes that hold its pieces, and everything
// else in each write comes out unchanged, in that write.
void tst_CaptureStreamBuf::eachWriteIsDecodedOnItsOwn()
{
    // One, two, three and four bytes per character.
    const QString original = QStringLiteral("a\u00e9\u4e2d\U0001F600z");
    const QByteArray bytes = original.toUtf8();
    const QRegularExpression replacements(QStringLiteral("^\uFFFD*$"));

    for (int offset = 0; offset <= bytes.size(); ++offset) {
        Stream stream;
        Collector collector(&stream);
        CaptureStreamBuf buffer(&stream);
        std::ostream out(&buffer);
        out.write(bytes.constData(), offset);
        out.write(bytes.constData() + offset, bytes.size() - offset);

        // The characters wholly before the split and wholly after it.
        int before = 0;
        while (before < original.size()) {
            const int width = original.at(before).isHighSurrogate() ? 2 : 1;
            if (original.left(before + width).toUtf8().size() > offset)
                break;
            before += width;
        }
        int after = original.size();
        while (after > 0) {
            const int width = original.at(after - 1).isLowSurrogate() ? 2 : 1;
            if (original.mid(after - width).toUtf8().size() > bytes.size() - offset)
                break;
            after -= width;
        }
        const QString where = QStringLiteral("split at byte %1").arg(offset);
        QCOMPARE(collector.texts.size(), (offset > 0) + (offset < bytes.size()));
        if (offset > 0) {
            const QString first = collector.texts.first();
            QVERIFY2(first.startsWith(original.left(before)), qPrintable(where));
            QVERIFY2(replacements.match(first.mid(before)).hasMatch(), qPrintable(where));
            QCOMPARE(first.size() > before, before < original.size() && original.left(before).toUtf8().size() < offset);
        }
        if (offset < bytes.size()) {
            const QString second = collector.texts.last();
            QVERIFY2(second.endsWith(original.mid(after)), qPrintable(where));
            QVERIFY2(replacements.match(second.left(second.size() - (original.size() - after))).hasMatch(),
                     qPrintable(where));
        }
    }
}

// A write that ends inside a character (here Latin-1 text) must not glue its
// byte to the next write, which may be another writer's record.
void tst_CaptureStreamBuf::strayByteStaysInItsWrite_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QString>("firstText");

    QTest::newRow("Latin-1 e acute at the end") << QByteArray("caf\xe9") << QStringLiteral("caf\uFFFD");
    QTest::newRow("lead bytes of three") << QByteArray("x\xe4\xb8") << QStringLiteral("x\uFFFD\uFFFD");
    QTest::newRow("lone continuation byte") << QByteArray("\x80") << QStringLiteral("\uFFFD");
    QTest::newRow("invalid byte inside") << QByteArray("a\xff" "b") << QStringLiteral("a\uFFFDb");
}

void tst_CaptureStreamBuf::strayByteStaysInItsWrite()
{
    QFETCH(QByteArray, first);
    QFETCH(QString, firstText);
    Stream stream;
    Collector collector(&stream);
    CaptureStreamBuf buffer(&stream);
    std::ostream out(&buffer);

    out << first.toStdString();
    out << "[ERROR][2024-01-01 00:00:00] next";
    QCOMPARE(collector.texts, (QStringList{firstText, QStringLiteral("[ERROR][2024-01-01 00:00:00] next")}));

    // Across threads too: one writer's byte cannot spoil another's record.
    Collector fromWorkers(&stream);
    QScopedPointer<QThread> worker(QThread::create([&buffer, first] {
        std::ostream workerOut(&buffer);
        workerOut << first.toStdString();
    }));
    worker->start();
    QVERIFY(worker->wait(10000));
    out.flush();
    std::ostream(&buffer) << "[INFO] own";
    QTRY_COMPARE(fromWorkers.texts.size(), 2);
    QVERIFY(fromWorkers.texts.contains(QStringLiteral("[INFO] own")));
    QVERIFY(fromWorkers.texts.contains(firstText));
}

void tst_CaptureStreamBuf::ownThreadWritesArriveAtOnce()
{
    Stream stream;
    Collector collector(&stream);
    CaptureStreamBuf buffer(&stream);
    std::ostream out(&buffer);

    out << "now";
    // No event processing in between: the receiver ran inside the write.
    QCOMPARE(collector.texts, QStringList{QStringLiteral("now")});
}

void tst_CaptureStreamBuf::workerWritesArriveInOrder()
{
    // More texts than the buffer lets wait undelivered, from two writers at once.
    constexpr int PerWorker = 3000;
    Stream stream;
    Collector collector(&stream);
    CaptureStreamBuf buffer(&stream);

    auto writer = [&buffer](char tag) {
        return QThread::create([&buffer, tag] {
            std::ostream out(&buffer);
            for (int i = 0; i < PerWorker; ++i)
                out << (tag + std::to_string(i));
        });
    };
    QScopedPointer<QThread> first(writer('A'));
    QScopedPointer<QThread> second(writer('B'));
    first->start();
    second->start();

    QTRY_COMPARE_WITH_TIMEOUT(collector.texts.size(), 2 * PerWorker, 30000);
    QVERIFY(first->wait(30000));
    QVERIFY(second->wait(30000));
    QVERIFY(collector.onOwnThread);

    QHash<QChar, int> next;
    for (const QString &text : qAsConst(collector.texts)) {
        const QChar tag = text.at(0);
        QCOMPARE(text.mid(1).toInt(), next[tag]);
        ++next[tag];
    }
    QCOMPARE(next.value(QLatin1Char('A')), PerWorker);
    QCOMPARE(next.value(QLatin1Char('B')), PerWorker);
}

void tst_CaptureStreamBuf::workerWaitsWhileTextsPileUp()
{
    constexpr int Count = 400;
    Stream stream;
    Collector collector(&stream);
    CaptureStreamBuf buffer(&stream);
    QAtomicInt written;

    QScopedPointer<QThread> worker(QThread::create([&] {
        std::ostream out(&buffer);
        for (int i = 0; i < Count; ++i) {
            out << std::to_string(i);
            written.fetchAndAddRelaxed(1);
        }
    }));
    worker->start();

    // This thread handles no events meanwhile: the writer must hold back
    // instead of piling up its texts here (a few dozen, plus a handful per
    // brief wait, whereas it could write all of them in far less time)...
    QThread::msleep(200);
    QVERIFY2(written.loadRelaxed() < Count / 2, qPrintable(QString::number(written.loadRelaxed())));
    // ...but never wait for good: this thread might be the one it blocks.
    QVERIFY(worker->wait(60000));
    QCOMPARE(written.loadRelaxed(), Count);
    QVERIFY(collector.texts.isEmpty());

    QTRY_COMPARE(collector.texts.size(), Count);
    for (int i = 0; i < Count; ++i)
        QCOMPARE(collector.texts.at(i), QString::number(i));
}

// Eight printing threads against a receiver that takes a while per text: the
// texts waiting in the receiving event loop stay bounded for all writers
// together, and every text still arrives, in each writer's order.
void tst_CaptureStreamBuf::manyWritersShareOneBound()
{
    constexpr int Writers = 8;
    constexpr int PerWriter = 150;
    Stream stream;
    CaptureStreamBuf buffer(&stream);
    QAtomicInt written;
    int received = 0;
    int mostWaiting = 0;
    QHash<QChar, int> next;
    bool inOrder = true;
    QObject receiver;
    connect(&stream, &Stream::newText, &receiver, [&](const QString &text) {
        ++received;
        mostWaiting = qMax(mostWaiting, written.loadAcquire() - received + 1);
        const QChar tag = text.at(0);
        inOrder = inOrder && text.mid(1).toInt() == next[tag]++;
        QThread::usleep(1000);
    });

    std::vector<std::unique_ptr<QThread>> threads;
    for (int w = 0; w < Writers; ++w) {
        threads.emplace_back(QThread::create([&buffer, &written, w] {
            std::ostream out(&buffer);
            for (int i = 0; i < PerWriter; ++i) {
                out << (char('A' + w) + std::to_string(i));
                written.fetchAndAddRelease(1);
            }
        }));
        threads.back()->start();
    }
    QTRY_COMPARE_WITH_TIMEOUT(received, Writers * PerWriter, 60000);
    for (const auto &thread : threads)
        QVERIFY(thread->wait(10000));
    QVERIFY(inOrder);
    // 32 may wait; each stall of the receiver lets a few more through.
    QVERIFY2(mostWaiting <= 64, qPrintable(QString::number(mostWaiting)));
}

QTEST_GUILESS_MAIN(tst_CaptureStreamBuf)
#include "tst_CaptureStreamBuf.moc"
