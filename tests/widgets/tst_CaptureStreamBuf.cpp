#include "widgets/CaptureStreamBuf.h"
#include "widgets/Stream.h"

#include <QTest>
#include <QThread>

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
    void splitCharactersComeOutWhole();
    void ownThreadWritesArriveAtOnce();
    void workerWritesArriveInOrder();
    void workerWaitsWhileTextsPileUp();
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

void tst_CaptureStreamBuf::splitCharactersComeOutWhole()
{
    // One, two, three and four bytes per character.
    const QString original = QStringLiteral("a\u00e9\u4e2d\U0001F600z");
    const QByteArray bytes = original.toUtf8();

    for (int offset = 0; offset <= bytes.size(); ++offset) {
        Stream stream;
        Collector collector(&stream);
        CaptureStreamBuf buffer(&stream);
        std::ostream out(&buffer);
        out.write(bytes.constData(), offset);
        out.write(bytes.constData() + offset, bytes.size() - offset);

        // The first write gives every character it completes, the second the rest.
        int complete = 0;
        while (complete < original.size()) {
            const int width = original.at(complete).isHighSurrogate() ? 2 : 1;
            if (original.left(complete + width).toUtf8().size() > offset)
                break;
            complete += width;
        }
        QStringList expected;
        if (complete > 0)
            expected << original.left(complete);
        if (complete < original.size())
            expected << original.mid(complete);
        QVERIFY2(collector.texts == expected, qPrintable(QStringLiteral("split at byte %1").arg(offset)));
    }

    Stream stream;
    Collector collector(&stream);
    CaptureStreamBuf buffer(&stream);
    std::ostream out(&buffer);
    for (const char byte : bytes)
        out.put(byte);
    QCOMPARE(collector.texts, (QStringList{QStringLiteral("a"), QStringLiteral("\u00e9"), QStringLiteral("\u4e2d"),
                                           QStringLiteral("\U0001F600"), QStringLiteral("z")}));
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

QTEST_GUILESS_MAIN(tst_CaptureStreamBuf)
#include "tst_CaptureStreamBuf.moc"
