#include "FakeOfficeScript.h"
#include "OurOutput.h"
#include "StoreTestSupport.h"
#include "SummaryLine.h"
#include "TestFiles.h"
#include "gui/ConversionQueue.h"
#include "gui/TarvelFormat.h"
#include "job/fileTpye.h"
#include "public/FileManager.h"
#include "public/PathDialogRequest.h"
#include "public/PathText.h"
#include "public/PathUtil.h"
#include "public/Public_ConfigOp.h"
#include "widgets/LogTab.h"
#include "widgets/QLineEdit_Can_Drop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QDir>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <memory>

#ifdef TARVEL_HAVE_QPA
#include <qpa/qwindowsysteminterface.h>
#endif

Q_DECLARE_METATYPE(PathDialogRequest::Mode)

namespace {

using Op = FakeOfficeScript::Operation;

QString backslashed(QString path) { return path.replace(QLatin1Char('/'), QLatin1Char('\\')); }

// Holds the fake engine inside one call, on the job's thread, until the test
// lets it go on: the test then acts while the job is in the middle of a
// document.
class Gate
{
public:
    void holdOn(FakeOfficeScript &script, Op operation, const QString &document)
    {
        std::shared_ptr<State> state = m_state;
        script.setOnCall([state, operation, document](const FakeOfficeScript::Call &call) {
            if (call.operation != operation || call.document != document)
                return;
            state->reached.release();
            // Never holds a failing test for ever.
            state->open.tryAcquire(1, 10000);
        });
    }
    bool reached() { return m_state->reached.tryAcquire(1, 10000); }
    void open() { m_state->open.release(); }

private:
    struct State
    {
        QSemaphore reached;
        QSemaphore open;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Everything the queue tells its owner, in order.
class Record : public QObject
{
public:
    explicit Record(ConversionQueue *queue)
    {
        connect(queue, &ConversionQueue::infoSignal, this, [this](const QString &text) { messages << "I:" + text; });
        connect(queue, &ConversionQueue::errorSignal, this, [this](const QString &text) { messages << "E:" + text; });
        connect(queue, &ConversionQueue::progressSignal, this, [this](int done, int total, int waiting) {
            progress << QStringLiteral("%1/%2+%3").arg(done).arg(total).arg(waiting);
        });
    }
    QStringList messages;
    QStringList progress;
};

const QString allDone = QStringLiteral("I:All done！");
const QString stopped = QStringLiteral("I:已停止");

} // namespace

class tst_ConversionQueue : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void progressCountsEveryPath_data();
    void progressCountsEveryPath();
    void engineThatCannotStartFailsEveryPath();
    void jobsAddedDuringAJobRunInOrder();
    void stopInTheMiddleOfABatch_data();
    void stopInTheMiddleOfABatch();
    void documentCutOffByAStopIsNotConverted_data();
    void documentCutOffByAStopIsNotConverted();
    void stopAfterTheLastDocumentChangesNothing();
    void stopDroppingAWaitingJobIsAStop();
    void folderScanRunsInTheJob();
    void endWhenIdleWaitsForTheJob();
    void retryConvertsTheFailedDocumentsAgain();
    void skipDoneLeavesOutWhatIsDone();
    void currentDocumentIsTheOneTheLogWaitsFor();

    void windowShowsProgressAndWaitingJobs();
    void windowTellsDocumentAndTimeLeft_data();
    void windowTellsDocumentAndTimeLeft();
    void windowStopButton();
    void pickersPutThePathInTheField_data();
    void pickersPutThePathInTheField();
    void openedPathWaitsInTheField();
    void outputLineOpensItsFolder();
    void windowRetriesTheFailedDocuments();
    void windowSkipsWhatIsDoneWhenSet();
    void windowOutputFolder();
    void badInputSaysWhatIsWrong_data();
    void badInputSaysWhatIsWrong();
#ifdef TARVEL_HAVE_QPA
    void userClosingDuringAJobIsAsked_data();
    void userClosingDuringAJobIsAsked();
#endif
    void closingTheWindowDuringAJobEndsAfterIt();
    void logPanelTakesTheExtraHeight();
    void firstSizeShowsTenLogLines();
    void leastSizeFitsHalfScale();
    void firstSizeKeepsToTheScreen();
    void geometryIsRemembered_data();
    void geometryIsRemembered();
    void firstSizeWithoutAUsableGeometry_data();
    void firstSizeWithoutAUsableGeometry();

private:
    QString file(const QString &name);
    TarvelFormat *newWindow();
    QProgressBar *bar() const { return m_window->findChild<QProgressBar *>(); }
    QPushButton *button(const QString &label) const;
    QString info() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<FakeOfficeScript> m_script;
    QString m_oldCwd;
    QPointer<TarvelFormat> m_window;
};

void tst_ConversionQueue::init()
{
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/队列 queue-XXXXXX"));
    QVERIFY(m_dir->isValid());
    m_script = FakeOfficeScript::create();
    // The window keeps its settings in the working folder.
    m_oldCwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
}

void tst_ConversionQueue::cleanup()
{
    delete m_window;
    QDir::setCurrent(m_oldCwd);
    // No test leaves an engine alive.
    QCOMPARE(m_script->destroyed(), m_script->created());
}

QString tst_ConversionQueue::file(const QString &name)
{
    const QString path = m_dir->filePath(name);
    // Fails the test here, naming the file; the caller goes on with the path.
    QTest::qVerify(TestFiles::touch(path), "TestFiles::touch(path)", qPrintable(path), __FILE__, __LINE__);
    return path;
}

TarvelFormat *tst_ConversionQueue::newWindow()
{
    // One engine, so that which documents a stop leaves undone is known;
    // engines side by side have tests of their own.
    if (!QFileInfo::exists(QStringLiteral("config/config.ini")))
        TestFiles::writeFile(QStringLiteral("config/config.ini"), "[engine]\r\nengines=1\r\n");
    m_window = new TarvelFormat(nullptr, m_script->factory());
    return m_window;
}

QPushButton *tst_ConversionQueue::button(const QString &label) const
{
    const QList<QPushButton *> buttons = m_window->findChildren<QPushButton *>();
    for (QPushButton *candidate : buttons) {
        if (candidate->text() == label)
            return candidate;
    }
    qFatal("no button %s", qPrintable(label));
}

QString tst_ConversionQueue::info() const
{
    auto *panel = m_window->findChild<LogTab *>();
    return qobject_cast<QTextBrowser *>(panel->widget(0))->toPlainText();
}

void tst_ConversionQueue::progressCountsEveryPath_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("failingCall");
    QTest::addColumn<int>("closeCall");
    QTest::newRow("save branch") << fileTpye::txt << int(FakeOfficeScript::SaveActiveAs)
                                 << int(FakeOfficeScript::CloseActive);
    QTest::newRow("export branch") << fileTpye::pdf << int(FakeOfficeScript::ExportAsPdf)
                                   << int(FakeOfficeScript::CloseWithoutSaving);
}

void tst_ConversionQueue::progressCountsEveryPath()
{
    QFETCH(QString, type);
    QFETCH(int, failingCall);
    QFETCH(int, closeCall);
    const QString converted = file(QStringLiteral("甲.doc"));
    const QString missing = m_dir->filePath(QStringLiteral("missing.doc"));
    const QString sameType = file(QStringLiteral("same.") + type);
    const QString failing = file(QStringLiteral("bad.doc"));
    const QString unclosed = file(QStringLiteral("unclosed.doc"));
    const QString alsoConverted = file(QStringLiteral("乙.docx"));
    m_script->failOn(Op(failingCall), backslashed(failing), QStringLiteral("坏文件"));
    m_script->failOn(Op(closeCall), backslashed(unclosed), QStringLiteral("无法关闭"));

    ConversionQueue queue(m_script->factory());
    Record record(&queue);
    QSignalSpy ended(&queue, &ConversionQueue::batchEnded);
    queue.add({converted, missing, sameType, failing, unclosed, alsoConverted}, type, 65001);
    QVERIFY(queue.isRunning());
    QVERIFY(ended.wait(5000));

    QCOMPARE(record.progress, QStringList({"0/6+0", "1/6+0", "2/6+0", "3/6+0", "4/6+0", "5/6+0", "6/6+0"}));
    // Three converted, the one that would not close after it was written
    // included; the refused same-type path and the failing one failed; the
    // missing one is neither.
    QCOMPARE(ended.takeFirst(), QVariantList({3, 2, false}));
    QVERIFY(record.messages.contains(QStringLiteral("E:类型相同")));
    QVERIFY(record.messages.contains(QStringLiteral("E:坏文件")));
    QVERIFY(record.messages.contains(QStringLiteral("E:无法关闭")));
    QCOMPARE(record.messages.last(), allDone);
    QVERIFY(!queue.isRunning());
}

void tst_ConversionQueue::engineThatCannotStartFailsEveryPath()
{
    m_script->failOn(FakeOfficeScript::Start, QString(), QStringLiteral("引擎无法启动"));
    ConversionQueue queue(m_script->factory());
    Record record(&queue);
    QSignalSpy ended(&queue, &ConversionQueue::batchEnded);
    queue.add({file(QStringLiteral("a.doc")), file(QStringLiteral("b.doc"))}, fileTpye::txt, 65001);
    QVERIFY(ended.wait(5000));

    QCOMPARE(record.messages, QStringList({"I:开始转换", "E:引擎无法启动"}));
    QCOMPARE(record.progress, QStringList({"0/2+0"}));
    QCOMPARE(ended.takeFirst(), QVariantList({0, 2, false}));
}

void tst_ConversionQueue::jobsAddedDuringAJobRunInOrder()
{
    const QString a = file(QStringLiteral("a.doc"));
    const QString b = file(QStringLiteral("b.doc"));
    const QString c = file(QStringLiteral("c.docx"));
    Gate gate;
    gate.holdOn(*m_script, FakeOfficeScript::OpenForSaving, backslashed(a));

    ConversionQueue queue(m_script->factory());
    Record record(&queue);
    QSignalSpy started(&queue, &ConversionQueue::jobStarted);
    QSignalSpy ended(&queue, &ConversionQueue::batchEnded);
    queue.add({a}, fileTpye::txt, 65001);
    QVERIFY(gate.reached());
    queue.add({b}, fileTpye::docx, 65001);
    queue.add({c}, fileTpye::pdf, 65001);
    QCOMPARE(queue.waiting(), 2);
    QCOMPARE(record.progress.mid(record.progress.size() - 2), QStringList({"0/1+1", "0/1+2"}));
    QCOMPARE(m_script->created(), 1); // the others wait: one engine at a time
    gate.open();
    QVERIFY(ended.wait(5000));

    QCOMPARE(started.count(), 3);
    using PathText::display;
    QCOMPARE(record.messages, QStringList({"I:开始转换", "I:" + display(a), "I:完成！", allDone,
                                           "I:开始转换", "I:" + display(b), "I:完成！", allDone,
                                           "I:开始转换", "I:" + display(c), allDone}));
    // Each job's engine has quit before the next job's engine is made.
    const QStringList calls = m_script->callTexts();
    QCOMPARE(calls.filter(QStringLiteral("initialiseThread")).size(), 3);
    QVERIFY(calls.indexOf(QStringLiteral("quit()")) < calls.lastIndexOf(QStringLiteral("initialiseThread()")));
    QCOMPARE(ended.takeFirst(), QVariantList({3, 0, false}));
}

void tst_ConversionQueue::stopInTheMiddleOfABatch_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("openCall");
    QTest::addColumn<QString>("quitCall");
    QTest::newRow("save branch") << fileTpye::txt << int(FakeOfficeScript::OpenForSaving) << "quit()";
    QTest::newRow("export branch") << fileTpye::pdf << int(FakeOfficeScript::OpenForExport)
                                   << "quitWithoutSaving()";
}

void tst_ConversionQueue::stopInTheMiddleOfABatch()
{
    QFETCH(QString, type);
    QFETCH(int, openCall);
    QFETCH(QString, quitCall);
    const QStringList batch{file(QStringLiteral("a.doc")), file(QStringLiteral("b.doc")),
                            file(QStringLiteral("c.doc")), file(QStringLiteral("d.doc"))};
    const QString waitingJob = file(QStringLiteral("e.doc"));
    Gate gate;
    gate.holdOn(*m_script, Op(openCall), backslashed(batch.at(1)));

    ConversionQueue queue(m_script->factory());
    Record record(&queue);
    QSignalSpy ended(&queue, &ConversionQueue::batchEnded);
    queue.add(batch, type, 65001);
    queue.add({waitingJob}, type, 65001);
    QVERIFY(gate.reached());
    queue.stop();
    QCOMPARE(queue.waiting(), 0);
    QVERIFY2(record.progress.last().endsWith(QStringLiteral("/4+0")), qPrintable(record.progress.last()));
    gate.open();
    QVERIFY(ended.wait(5000));

    // b, the document in hand, is finished; nothing after it is tried, and
    // the engine quits as at a normal end.
    const QString calls = m_script->callTexts().join('\n');
    QVERIFY(calls.contains(backslashed(batch.at(1))));
    for (const QString &untouched : {batch.at(2), batch.at(3), waitingJob})
        QVERIFY2(!calls.contains(backslashed(untouched)), qPrintable(untouched));
    QCOMPARE(m_script->callTexts().last(), quitCall);
    QCOMPARE(m_script->created(), 1);
    QCOMPARE(m_script->destroyed(), 1);
    QCOMPARE(record.messages.last(), stopped);
    QVERIFY(!record.messages.contains(allDone));
    QCOMPARE(record.progress.last(), QStringLiteral("2/4+0"));
    QCOMPARE(ended.takeFirst(), QVariantList({2, 0, true}));
}

void tst_ConversionQueue::documentCutOffByAStopIsNotConverted_data()
{
    QTest::addColumn<int>("documents");
    QTest::newRow("the last one") << 2;
    QTest::newRow("one in the middle") << 3;
}

// The engine goes down under the document in hand while a stop is pending:
// the document is not converted, and not a failure either.
void tst_ConversionQueue::documentCutOffByAStopIsNotConverted()
{
    QFETCH(int, documents);
    QStringList batch;
    for (int i = 0; i < documents; ++i)
        batch << file(QStringLiteral("%1.doc").arg(i));
    const QString cutOff = backslashed(batch.at(1));
    Gate gate;
    gate.holdOn(*m_script, FakeOfficeScript::SaveActiveAs, cutOff);
    m_script->dieOn(FakeOfficeScript::SaveActiveAs, cutOff);

    ConversionQueue queue(m_script->factory());
    Record record(&queue);
    QSignalSpy ended(&queue, &ConversionQueue::batchEnded);
    queue.add(batch, fileTpye::txt, 65001);
    QVERIFY(gate.reached());
    queue.stop();
    gate.open();
    QVERIFY(ended.wait(5000));

    QCOMPARE(ended.takeFirst(), QVariantList({1, 0, true}));
    QCOMPARE(record.messages.last(), stopped);
    QVERIFY(!record.messages.contains(allDone));
    QCOMPARE(record.messages.filter(QRegularExpression(QStringLiteral("^E:"))), QStringList());
}

void tst_ConversionQueue::stopAfterTheLastDocumentChangesNothing()
{
    const QString a = file(QStringLiteral("a.doc"));
    Gate gate;
    gate.holdOn(*m_script, FakeOfficeScript::Quit, QString());

    ConversionQueue queue(m_script->factory());
    Record record(&queue);
    QSignalSpy ended(&queue, &ConversionQueue::batchEnded);
    queue.add({a}, fileTpye::txt, 65001);
    QVERIFY(gate.reached());
    queue.stop();
    gate.open();
    QVERIFY(ended.wait(5000));

    // Every path was done: the job's end is reported as it is.
    QCOMPARE(record.messages.last(), allDone);
    QCOMPARE(ended.takeFirst(), QVariantList({1, 0, false}));
}

void tst_ConversionQueue::stopDroppingAWaitingJobIsAStop()
{
    // The running job had nothing left, but a stop dropped the job waiting
    // behind it: the batch did not do all it was asked.
    const QString a = file(QStringLiteral("a.doc"));
    const QString b = file(QStringLiteral("b.doc"));
    Gate gate;
    gate.holdOn(*m_script, FakeOfficeScript::Quit, QString());

    ConversionQueue queue(m_script->factory());
    QSignalSpy ended(&queue, &ConversionQueue::batchEnded);
    queue.add({a}, fileTpye::txt, 65001);
    QVERIFY(gate.reached());
    queue.add({b}, fileTpye::txt, 65001);
    queue.stop();
    gate.open();
    QVERIFY(ended.wait(5000));
    QCOMPARE(ended.takeFirst(), QVariantList({1, 0, true}));
    QVERIFY(!m_script->callTexts().join('\n').contains(backslashed(b)));
}

void tst_ConversionQueue::folderScanRunsInTheJob()
{
    // A list made by the job itself counts like one given.
    const QString a = file(QStringLiteral("a.doc"));
    const QString b = file(QStringLiteral("b.doc"));
    ConversionQueue queue(m_script->factory());
    QSignalSpy ended(&queue, &ConversionQueue::batchEnded);
    QThread *scanThread = nullptr;
    queue.add([&]() {
        scanThread = QThread::currentThread();
        return QStringList{a, b};
    }, fileTpye::txt, 65001);
    QVERIFY(ended.wait(5000));
    QCOMPARE(ended.takeFirst(), QVariantList({2, 0, false}));
    QVERIFY(scanThread && scanThread != QThread::currentThread());
}

// Exactly the documents that failed, timed out or found no engine, each
// with its own job's type and code page: not the converted, skipped or
// missing ones.
void tst_ConversionQueue::retryConvertsTheFailedDocumentsAgain()
{
    const QString ok = file(QStringLiteral("ok.doc"));
    const QString bad = file(QStringLiteral("坏 bad.doc"));
    const QString same = file(QStringLiteral("same.txt"));
    const QString missing = m_dir->filePath(QStringLiteral("missing.doc"));
    const QString died = file(QStringLiteral("died.docx"));
    const QString alsoOk = file(QStringLiteral("ok2.docx"));
    m_script->failOn(FakeOfficeScript::SaveActiveAs, backslashed(bad), QStringLiteral("坏文件"));
    m_script->dieOn(FakeOfficeScript::ExportAsPdf, backslashed(died));
    Gate gate;
    gate.holdOn(*m_script, FakeOfficeScript::OpenForSaving, backslashed(ok));

    ConversionQueue queue(m_script->factory());
    QSignalSpy ended(&queue, &ConversionQueue::batchEnded);
    QCOMPARE(queue.retryable(), 0);
    queue.add({ok, bad, same, missing}, fileTpye::txt, 936);
    QVERIFY(gate.reached());
    queue.add({died, alsoOk}, fileTpye::pdf, 65001);
    gate.open();
    QVERIFY(ended.wait(5000));
    QCOMPARE(queue.retryable(), 2);

    const int before = m_script->calls().size();
    queue.retryFailed();
    QVERIFY(ended.wait(5000));
    QStringList again;
    const QList<FakeOfficeScript::Call> calls = m_script->calls();
    for (int i = before; i < calls.size(); ++i) {
        const FakeOfficeScript::Call &call = calls.at(i);
        if (call.operation == FakeOfficeScript::SaveActiveAs || call.operation == FakeOfficeScript::ExportAsPdf)
            again << call.text();
    }
    QCOMPARE(again, (QStringList{QStringLiteral("saveActiveAs(%1, 7, 936)").arg(m_dir->filePath(QStringLiteral("坏 bad.txt"))),
                                 QStringLiteral("exportAsPdf(%1, %2)")
                                     .arg(backslashed(died), backslashed(m_dir->path()) + QStringLiteral("/died.pdf"))}));
    // They failed again: the next retry has them still.
    QCOMPARE(queue.retryable(), 2);
}

// The folder buttons' setting: a document whose output of ours is there,
// unchanged, is left out, said once and counted as skipped.
void tst_ConversionQueue::skipDoneLeavesOutWhatIsDone()
{
    const QString done = file(QStringLiteral("done.docx"));
    const QString todo = file(QStringLiteral("todo.docx"));
    QVERIFY(OurOutput::write(m_dir->filePath(QStringLiteral("done.txt")), "text", done));
    if (!OurOutput::isOurs(m_dir->filePath(QStringLiteral("done.txt")), done))
        QSKIP("This file system keeps no record of where a file came from");

    ConversionQueue queue(m_script->factory());
    Record record(&queue);
    QString summary;
    connect(&queue, &ConversionQueue::summaryLine, this, [&summary](const QString &line) { summary = line; });
    QSignalSpy ended(&queue, &ConversionQueue::batchEnded);
    ConversionQueue::Request request;
    request.makeList = [&]() { return QStringList{done, todo}; };
    request.newType = fileTpye::txt;
    request.skipDone = true;
    queue.add(request);
    QVERIFY(ended.wait(5000));

    QCOMPARE(record.messages, (QStringList{"I:开始转换", "I:已转换过，跳过 1 个文档", "I:" + PathText::display(todo),
                                           "I:完成！", allDone}));
    QVERIFY2(isSummaryLine(summary, 1, 0, 1), qPrintable(summary));
    QVERIFY(!m_script->callTexts().join('\n').contains(QStringLiteral("done.docx")));
}

void tst_ConversionQueue::endWhenIdleWaitsForTheJob()
{
    const QString a = file(QStringLiteral("a.doc"));
    const QString b = file(QStringLiteral("b.doc"));
    const QString later = file(QStringLiteral("later.doc"));
    Gate gate;
    gate.holdOn(*m_script, FakeOfficeScript::OpenForSaving, backslashed(a));

    ConversionQueue queue(m_script->factory());
    QVERIFY(queue.endWhenIdle());
    QSignalSpy ready(&queue, &ConversionQueue::readyToEnd);
    QSignalSpy ended(&queue, &ConversionQueue::batchEnded);
    queue.add({a, b}, fileTpye::txt, 65001); // an idle end refuses nothing
    QVERIFY(gate.reached());
    queue.add({later}, fileTpye::txt, 65001);

    QVERIFY(!queue.endWhenIdle());
    queue.add({later}, fileTpye::txt, 65001); // refused: the queue is ending
    QCOMPARE(queue.waiting(), 0);
    QCOMPARE(ready.count(), 0);
    gate.open();
    QVERIFY(ready.wait(5000));

    QVERIFY(!queue.isRunning());
    QCOMPARE(m_script->destroyed(), 1); // the engine has gone when the owner may go
    QVERIFY(!m_script->callTexts().join('\n').contains(backslashed(b)));
    QVERIFY(!m_script->callTexts().join('\n').contains(backslashed(later)));
    QCOMPARE(ended.count(), 0);
    QVERIFY(queue.endWhenIdle());
}

// Before each count, the path at that place of the job's list; none once
// the list is done. A job waiting behind does not change it.
void tst_ConversionQueue::currentDocumentIsTheOneTheLogWaitsFor()
{
    const QString a = file(QStringLiteral("a.doc"));
    const QString b = file(QStringLiteral("b.doc"));
    const QString c = file(QStringLiteral("c.docx"));
    ConversionQueue queue(m_script->factory());
    QStringList seen;
    connect(&queue, &ConversionQueue::currentDocument, this, [&seen](const QString &path) { seen << "D:" + path; });
    connect(&queue, &ConversionQueue::progressSignal, this, [&seen](int done, int total, int waiting) {
        seen << QStringLiteral("%1/%2+%3").arg(done).arg(total).arg(waiting);
    });
    QSignalSpy ended(&queue, &ConversionQueue::batchEnded);
    queue.add({a, b}, fileTpye::txt, 65001);
    queue.add({c}, fileTpye::pdf, 65001);
    QVERIFY(ended.wait(5000));

    QCOMPARE(seen, QStringList({"0/2+1", "D:" + a, "0/2+1", "D:" + b, "1/2+1", "D:", "2/2+1",
                                "D:" + c, "0/1+0", "D:", "1/1+0"}));
}

void tst_ConversionQueue::windowShowsProgressAndWaitingJobs()
{
    const QString a = file(QStringLiteral("a.doc"));
    const QString b = file(QStringLiteral("b.doc"));
    Gate gate;
    gate.holdOn(*m_script, FakeOfficeScript::OpenForSaving, backslashed(a));
    newWindow()->show();
    QPushButton *stop = button(QStringLiteral("停止"));
    QVERIFY(!bar()->isVisible());
    QVERIFY(!stop->isEnabled());

    auto *field = m_window->findChild<QLineEdit_Can_Drop *>();
    field->setText(a);
    button(QStringLiteral("转成txt"))->click();
    QVERIFY(gate.reached());
    QTRY_COMPARE(bar()->format(), QStringLiteral("0/1  a.doc"));
    QVERIFY(bar()->isVisible());
    QVERIFY(stop->isEnabled());

    field->setText(b);
    button(QStringLiteral("转成Docx"))->click();
    QCOMPARE(bar()->format(), QStringLiteral("0/1  a.doc（另有 1 个任务等待）"));
    gate.open();

    QTRY_COMPARE(bar()->format(), QStringLiteral("完成：2 个成功，0 个失败"));
    QVERIFY(bar()->isVisible());
    QVERIFY(!stop->isEnabled());
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Tarvel"));
    // One batch of two jobs: one summary, after both.
    const QStringList lines = info().split('\n');
    // Each document's output right after its own lines.
    QCOMPARE(withoutSummary(lines),
             QStringList({"开始转换", PathText::display(a), "完成！", PathText::display(m_dir->filePath("a.txt")),
                          "All done！", "开始转换", PathText::display(b), "完成！",
                          PathText::display(m_dir->filePath("b.docx")), "All done！"}));
    QVERIFY2(isSummaryLine(lines.last(), 2, 0, 0), qPrintable(lines.last()));

    // The outcome stays five seconds, then the bar goes.
    auto *timer = m_window->findChild<QTimer *>(QStringLiteral("outcomeTimer"));
    QVERIFY(timer && timer->isActive());
    QCOMPARE(timer->interval(), 5000);
    timer->start(0);
    QTRY_VERIFY(!bar()->isVisible());
}

void tst_ConversionQueue::windowTellsDocumentAndTimeLeft_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("a name") << QStringLiteral("乙 稿.doc");
    // QProgressBar puts numbers in place of %v, %m and %p in its text.
    QTest::newRow("a name with a percent sign") << QStringLiteral("50%v 稿.doc");
}

// Half the documents done: the bar names the one the log waits for and the
// time left, whatever the scripted engine took; the title counts too.
void tst_ConversionQueue::windowTellsDocumentAndTimeLeft()
{
    QFETCH(QString, name);
    file(QStringLiteral("批量/甲.doc"));
    file(QStringLiteral("批量/") + name);
    const QString folder = m_dir->filePath(QStringLiteral("批量"));
    const QStringList list = getFiles(folder, QStringLiteral(".doc"));
    QCOMPARE(list.size(), 2);
    Gate gate;
    gate.holdOn(*m_script, FakeOfficeScript::OpenForSaving, backslashed(list.at(1)));
    newWindow()->show();
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Tarvel"));
    m_window->findChild<QLineEdit_Can_Drop *>()->setText(folder);
    button(QStringLiteral("文件夹中doc转成txt"))->click();
    QVERIFY(gate.reached());

    const QRegularExpression told(QStringLiteral("^1/2  %1  剩余约 \\d+:\\d\\d$")
                                      .arg(QRegularExpression::escape(QFileInfo(list.at(1)).fileName())));
    // The word joiner that keeps a "%" from the bar's own use is invisible.
    const auto shown = [this] { return bar()->text().remove(QChar(0x2060)); };
    QTRY_VERIFY2(told.match(shown()).hasMatch(), qPrintable(shown()));
    QCOMPARE(m_window->windowTitle(), QStringLiteral("1/2 - Tarvel"));
    gate.open();

    QTRY_COMPARE(bar()->format(), QStringLiteral("完成：2 个成功，0 个失败"));
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Tarvel"));
}

void tst_ConversionQueue::windowStopButton()
{
    QStringList batch;
    for (const char *name : {"a.doc", "b.doc", "c.doc"})
        batch << file(QStringLiteral("批量/") + QLatin1String(name));
    Gate gate;
    gate.holdOn(*m_script, FakeOfficeScript::OpenForSaving, backslashed(batch.at(1)));
    newWindow()->show();
    m_window->findChild<QLineEdit_Can_Drop *>()->setText(m_dir->filePath(QStringLiteral("批量")));
    button(QStringLiteral("文件夹中doc转成txt"))->click();
    QVERIFY(gate.reached());
    QPushButton *stop = button(QStringLiteral("停止"));
    QTRY_VERIFY(stop->isEnabled());

    stop->click();
    QVERIFY(!stop->isEnabled());
    gate.open();

    QTRY_COMPARE(bar()->format(), QStringLiteral("已停止：2 个成功，0 个失败"));
    const QStringList lines = info().split('\n');
    QVERIFY2(isSummaryLine(lines.last(), 2, 0, 0, true), qPrintable(lines.last()));
    QCOMPARE(withoutSummary(lines).last(), QStringLiteral("已停止"));
    QVERIFY(!info().contains(QStringLiteral("All done！")));
    QVERIFY(!m_script->callTexts().join('\n').contains(backslashed(batch.at(2))));
    QCOMPARE(m_script->destroyed(), 1);
}

void tst_ConversionQueue::pickersPutThePathInTheField_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<PathDialogRequest::Mode>("mode");
    QTest::addColumn<QString>("answer"); // empty: cancelled
    QTest::newRow("a file") << "文件…" << PathDialogRequest::OpenFile << "/选的/报告.doc";
    QTest::newRow("a folder") << "文件夹…" << PathDialogRequest::Folder << "/选的/文件夹";
    QTest::newRow("cancelled") << "文件…" << PathDialogRequest::OpenFile << "";
}

// The pickers beside the field start at the field's remembered path and
// leave their choice in the field and in its memory: the next window opens
// with it.
void tst_ConversionQueue::pickersPutThePathInTheField()
{
    QFETCH(QString, label);
    QFETCH(PathDialogRequest::Mode, mode);
    QFETCH(QString, answer);
    const QString before = QStringLiteral("/之前/a.doc");
    QVERIFY(TestFiles::writeFile(QStringLiteral("config/path.ini"),
                                 "[Global]\r\nifAutoLoad=True\r\n\r\n[file]\r\npath=" + before.toUtf8()
                                     + "\r\n\r\n"));
    StoreTestSupport::ScriptedDialog user;
    if (!answer.isEmpty())
        user.answers << answer;
    const Public_ConfigOp::PathDialog previous = Public_ConfigOp::setPathDialog(user.function());
    const auto restore = qScopeGuard([&previous] { Public_ConfigOp::setPathDialog(previous); });
    newWindow()->show();
    auto *field = m_window->findChild<QLineEdit_Can_Drop *>();
    QCOMPARE(field->text(), before);

    QTest::mouseClick(button(label), Qt::LeftButton);
    QCOMPARE(user.requests.size(), 1);
    QCOMPARE(user.requests.at(0).mode, mode);
    QCOMPARE(user.requests.at(0).startPath, before);
    const QString expected = answer.isEmpty() ? before : answer;
    QCOMPARE(field->text(), expected);

    delete m_window;
    newWindow()->show();
    QCOMPARE(m_window->findChild<QLineEdit_Can_Drop *>()->text(), expected);
}

// "Open with Tarvel" puts the file in the field; a button then converts it.
void tst_ConversionQueue::openedPathWaitsInTheField()
{
    const QString opened = file(QStringLiteral("打开 的.doc"));
    newWindow()->openPath(opened);
    m_window->show();
    QCOMPARE(m_window->findChild<QLineEdit_Can_Drop *>()->text(), opened);
    QVERIFY(!m_window->findChild<ConversionQueue *>()->isRunning());
    QTest::mouseClick(button(QStringLiteral("转成pdf")), Qt::LeftButton);
    QTRY_VERIFY(!m_window->findChild<ConversionQueue *>()->isRunning());
    QVERIFY(m_script->callTexts().contains("openForExport(" + backslashed(opened) + ")"));
}

// A converted document's output is named in the log, after its own lines;
// a double click on that line shows the file in its folder.
void tst_ConversionQueue::outputLineOpensItsFolder()
{
    const QString source = file(QStringLiteral("年度 报告.doc"));
    newWindow()->show();
    m_window->findChild<QLineEdit_Can_Drop *>()->setText(source);
    QTest::mouseClick(button(QStringLiteral("转成txt")), Qt::LeftButton);
    QTRY_VERIFY(!m_window->findChild<ConversionQueue *>()->isRunning());
    const QString output = m_dir->filePath(QStringLiteral("年度 报告.txt"));
    const QStringList lines = info().split('\n');
    QCOMPARE(lines.mid(1, 3), QStringList({PathText::display(source), "完成！", PathText::display(output)}));

    // The scripted engine writes no file; the folder is shown only for a
    // line that names one.
    QVERIFY(QFileInfo::exists(output) || TestFiles::touch(output));
    QStringList shown;
    const FileManager::Function desktop = FileManager::setFunction([&shown](const QString &path) {
        shown << path;
        return true;
    });
    auto *view = qobject_cast<QTextBrowser *>(m_window->findChild<LogTab *>()->widget(0));
    QTextCursor cursor(view->document()->findBlockByNumber(3));
    cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::MoveAnchor, 3);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->cursorRect(cursor).center());
    FileManager::setFunction(desktop);
    QCOMPARE(shown, QStringList{output});
}

// The retry button comes after a batch with failures, converts those again
// with the mouse, and goes while they run.
void tst_ConversionQueue::windowRetriesTheFailedDocuments()
{
    const QString good = file(QStringLiteral("good.doc"));
    const QString bad = file(QStringLiteral("子/bad.doc"));
    m_script->failOn(FakeOfficeScript::SaveActiveAs, backslashed(bad), QStringLiteral("坏文件"));
    newWindow()->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    m_window->openPath(m_dir->path());
    QPushButton *retry = button(QStringLiteral("重试失败的文档"));
    QVERIFY(retry && !retry->isVisible());

    QTest::mouseClick(button(QStringLiteral("文件夹中doc转成txt")), Qt::LeftButton);
    QTRY_VERIFY(retry->isVisible());
    QVERIFY(!m_window->findChild<ConversionQueue *>()->isRunning());
    const int before = m_script->calls().size();
    QTest::mouseClick(retry, Qt::LeftButton);
    QVERIFY(!retry->isVisible());
    QTRY_VERIFY(retry->isVisible()); // it failed again
    QStringList opened;
    const QList<FakeOfficeScript::Call> calls = m_script->calls();
    for (int i = before; i < calls.size(); ++i) {
        if (calls.at(i).operation == FakeOfficeScript::OpenForSaving)
            opened << calls.at(i).document;
    }
    QCOMPARE(opened, QStringList{backslashed(bad)});
    QVERIFY2(isSummaryLine(info().split('\n').last(), 0, 1, 0), qPrintable(info()));
}

// skipDone=1: a folder button leaves out the document whose output of ours
// is there, and says so.
void tst_ConversionQueue::windowSkipsWhatIsDoneWhenSet()
{
    const QString done = file(QStringLiteral("done.docx"));
    const QString todo = file(QStringLiteral("todo.docx"));
    QVERIFY(OurOutput::write(m_dir->filePath(QStringLiteral("done.txt")), "text", done));
    if (!OurOutput::isOurs(m_dir->filePath(QStringLiteral("done.txt")), done))
        QSKIP("This file system keeps no record of where a file came from");
    QVERIFY(TestFiles::writeFile(QStringLiteral("config/config.ini"), "[engine]\r\nengines=1\r\nskipDone=1\r\n"));
    newWindow()->show();
    m_window->openPath(todo);
    QTest::mouseClick(button(QStringLiteral("文件夹中docx转成txt")), Qt::LeftButton);
    QTRY_VERIFY(isSummaryLine(info().split('\n').last(), 1, 0, 1));
    QVERIFY2(info().startsWith(QStringLiteral("开始转换\n已转换过，跳过 1 个文档\n") + PathText::display(todo)),
             qPrintable(info()));
    // The single-file buttons convert what they are given, as before.
    m_window->openPath(done);
    QTest::mouseClick(button(QStringLiteral("转成txt")), Qt::LeftButton);
    QTRY_VERIFY(isSummaryLine(info().split('\n').last(), 1, 0, 0));
}

// The second field, typed as a person would: the outputs go there, the
// scanned folder's subfolders made again; the folder is remembered for the
// next start; its picker fills it; a file there is refused before anything
// runs.
void tst_ConversionQueue::windowOutputFolder()
{
    const QString nested = file(QStringLiteral("源/子/a.doc"));
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    const QString out = outside.filePath(QStringLiteral("out"));
    newWindow()->show();
    auto *field = m_window->findChild<QLineEdit_Can_Drop *>(QStringLiteral("edit_OutputPath"));
    QVERIFY(field && field->text().isEmpty());
    field->setFocus();
    QTest::keyClicks(field, out);
    m_window->openPath(m_dir->filePath(QStringLiteral("源")));
    QTest::mouseClick(button(QStringLiteral("文件夹中doc转成txt")), Qt::LeftButton);
    QTRY_VERIFY(isSummaryLine(info().split('\n').last(), 1, 0, 0));
    QVERIFY2(m_script->callTexts().contains(QStringLiteral("saveActiveAs(%1/子/a.txt, 7, 65001)").arg(out)),
             qPrintable(m_script->callTexts().join('\n')));
    QVERIFY(QFileInfo(out + QStringLiteral("/子")).isDir());
    QVERIFY(info().contains(PathText::display(out + QStringLiteral("/子/a.txt"))));

    // Remembered as the setting, shown at the next start.
    delete m_window;
    newWindow();
    field = m_window->findChild<QLineEdit_Can_Drop *>(QStringLiteral("edit_OutputPath"));
    QCOMPARE(field->text(), out);
    QCOMPARE(Public_ConfigOp(QStringLiteral("config/config.ini")).ReadConfig(QStringLiteral("output"), QStringLiteral("folder")).value(1).toString(),
             out);

    // The picker asks for a folder and puts the choice in the field.
    const QString picked = outside.filePath(QStringLiteral("picked"));
    PathDialogRequest asked;
    const auto previous = Public_ConfigOp::setPathDialog([&](const PathDialogRequest &request) {
        asked = request;
        return picked;
    });
    auto *chooser = m_window->findChild<QPushButton *>(QStringLiteral("pushbutton_outputPath"));
    QVERIFY(chooser && chooser->text() == QStringLiteral("文件夹…"));
    QTest::mouseClick(chooser, Qt::LeftButton);
    Public_ConfigOp::setPathDialog(previous);
    QCOMPARE(asked.mode, PathDialogRequest::Folder);
    QCOMPARE(field->text(), picked);

    // A file where the folder should be: said, and nothing starts.
    const QString notAFolder = file(QStringLiteral("a file.txt"));
    field->setText(notAFolder);
    m_window->openPath(nested);
    const int calls = m_script->calls().size();
    QTest::mouseClick(button(QStringLiteral("转成txt")), Qt::LeftButton);
    QVERIFY(info().contains(QStringLiteral("输出文件夹不是文件夹：") + PathText::display(notAFolder)));
    QVERIFY(!m_window->findChild<ConversionQueue *>()->isRunning());
    QCOMPARE(m_script->calls().size(), calls);
}

void tst_ConversionQueue::badInputSaysWhatIsWrong_data()
{
    // "%1": the test's folder; "<url>": the file's file:// address.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("warning"); // the text before the path
    QTest::addColumn<QString>("warned"); // the path it names, below the test's folder
    QTest::addColumn<QStringList>("converted"); // documents handed to the engine
    // Beside the window's own error for a folder button, the warning is in
    // its tab only.
    QTest::addColumn<bool>("ifInInfo");

    const QString txt = QStringLiteral("转成txt");
    const QString folderTxt = QStringLiteral("文件夹中doc转成txt");
    const QString noPath = QStringLiteral("请输入文件或文件夹路径");
    const QString missing = QStringLiteral("不存在：");
    const QStringList none;
    const QStringList spaced{QStringLiteral("有 空格.doc")};
    QTest::newRow("empty field") << "" << txt << noPath << QString() << none << true;
    QTest::newRow("blanks only") << "   " << txt << noPath << QString() << none << true;
    QTest::newRow("missing file") << "%1/没有.doc" << txt << missing << "/没有.doc" << none << true;
    QTest::newRow("in quotes") << "\"%1/有 空格.doc\"" << txt << "" << QString() << spaced << true;
    QTest::newRow("in single quotes") << "'%1/有 空格.doc'" << txt << "" << QString() << spaced << true;
    QTest::newRow("a file:// address") << "<url>" << txt << "" << QString() << spaced << true;
    QTest::newRow("folder without such files") << "%1/空" << folderTxt << "文件夹中没有 .doc 文件：" << "/空" << none << true;
    QTest::newRow("folder in quotes") << "\"%1\"" << folderTxt << "" << QString() << spaced << true;
    QTest::newRow("folder button, nothing there") << "%1/没有" << folderTxt << missing << "/没有" << none << false;
    QTest::newRow("folder button, empty field") << "" << folderTxt << noPath << QString() << none << false;
}

// Pasted into the field and pressed, as a user does. Bad input says what is
// wrong, naming the path, and converts nothing; a pasted path in quotes or
// a file:// address is taken as the path it names.
void tst_ConversionQueue::badInputSaysWhatIsWrong()
{
    QFETCH(QString, typed);
    QFETCH(QString, label);
    QFETCH(QString, warning);
    QFETCH(QString, warned);
    QFETCH(QStringList, converted);
    QFETCH(bool, ifInInfo);
    const QString document = file(QStringLiteral("有 空格.doc"));
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("空")));
    const QString folder = m_dir->path();
    if (typed == QLatin1String("<url>"))
        typed = QUrl::fromLocalFile(document).toString(QUrl::FullyEncoded);
    else if (typed.contains(QLatin1String("%1")))
        typed = typed.arg(folder);
    newWindow()->show();
    auto *field = m_window->findChild<QLineEdit_Can_Drop *>();
    // Pasted, as a copied path is: typing cannot give Chinese characters.
    QGuiApplication::clipboard()->setText(typed);
    field->clear();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(field->text(), typed);
    QTest::mouseClick(button(label), Qt::LeftButton);
    auto *panel = m_window->findChild<LogTab *>();
    auto *warnings = qobject_cast<QTextBrowser *>(panel->widget(1));

    if (!warning.isEmpty()) {
        const QString said = warned.isNull() ? warning : warning + PathText::display(folder + warned);
        QTRY_COMPARE(warnings->toPlainText(), said);
        QCOMPARE(info().contains(said), ifInInfo);
    }
    QTRY_VERIFY(!m_window->findChild<ConversionQueue *>()->isRunning());
    QStringList opened;
    for (const QString &call : m_script->callTexts()) {
        if (call.startsWith(QLatin1String("openForSaving(")))
            opened << call.section(QLatin1Char('\\'), -1).chopped(1);
    }
    QCOMPARE(opened, converted);
    if (!converted.isEmpty())
        QVERIFY2(warnings->toPlainText().isEmpty(), qPrintable(warnings->toPlainText()));
}

#ifdef TARVEL_HAVE_QPA
void tst_ConversionQueue::userClosingDuringAJobIsAsked_data()
{
    QTest::addColumn<bool>("ifYes");
    QTest::newRow("yes: the job stops and the window goes") << true;
    QTest::newRow("no: the batch goes on") << false;
}

// The title bar's close, as the window system delivers it. Asked while a
// job runs; the answer is given with a click on the box's button.
void tst_ConversionQueue::userClosingDuringAJobIsAsked()
{
    QFETCH(bool, ifYes);
    const QString a = file(QStringLiteral("a.doc"));
    const QString b = file(QStringLiteral("b.doc"));
    Gate gate;
    gate.holdOn(*m_script, FakeOfficeScript::OpenForSaving, backslashed(a));
    newWindow()->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    m_window->findChild<QLineEdit_Can_Drop *>()->setText(m_dir->path());
    button(QStringLiteral("文件夹中doc转成txt"))->click();
    QVERIFY(gate.reached());

    QString asked;
    QTimer::singleShot(0, this, [&asked, ifYes] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        asked = box->text();
        QAbstractButton *answer = box->button(ifYes ? QMessageBox::Yes : QMessageBox::No);
        if (answer)
            QTest::mouseClick(answer, Qt::LeftButton);
        else
            box->reject();
    });
    QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(m_window->windowHandle());
    QCOMPARE(asked, QStringLiteral("正在转换，确定退出？"));
    QCOMPARE(m_window->isHidden(), ifYes);
    gate.open();
    QTRY_VERIFY(!m_window->findChild<ConversionQueue *>()->isRunning());
    if (ifYes) {
        // Stopped as a close without asking stops it: b is never opened.
        QVERIFY(m_window->isHidden());
        QVERIFY(!m_script->callTexts().join('\n').contains(backslashed(b)));
    } else {
        QTRY_VERIFY(isSummaryLine(info().split('\n').last(), 2, 0, 0));
        QVERIFY(m_script->callTexts().join('\n').contains(backslashed(b)));
    }
}
#endif

void tst_ConversionQueue::closingTheWindowDuringAJobEndsAfterIt()
{
    const QString a = file(QStringLiteral("a.doc"));
    const QString b = file(QStringLiteral("b.doc"));
    Gate gate;
    gate.holdOn(*m_script, FakeOfficeScript::OpenForSaving, backslashed(a));
    newWindow()->setAttribute(Qt::WA_DeleteOnClose);
    m_window->show();
    int enginesEndedWhenWindowWent = -1;
    connect(m_window, &QObject::destroyed, this,
            [this, &enginesEndedWhenWindowWent] { enginesEndedWhenWindowWent = m_script->destroyed(); });

    auto *field = m_window->findChild<QLineEdit_Can_Drop *>();
    field->setText(a);
    button(QStringLiteral("转成txt"))->click();
    QVERIFY(gate.reached());
    field->setText(b);
    button(QStringLiteral("转成pdf"))->click(); // waits, and is dropped by the close

    QVERIFY(!m_window->close());
    QVERIFY(m_window->isHidden());
    // A deleteLater the close may have posted has run by now; the job, held
    // at the gate, cannot have ended.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!m_window.isNull()); // still there while the job works
    gate.open();

    QTRY_VERIFY(m_window.isNull());
    QCOMPARE(enginesEndedWhenWindowWent, 1);
    QCOMPARE(m_script->created(), 1);
    QVERIFY(!m_script->callTexts().join('\n').contains(backslashed(b)));
}

void tst_ConversionQueue::logPanelTakesTheExtraHeight()
{
    newWindow()->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    // The first size, with nothing remembered.
    QCOMPARE(m_window->size(), QSize(640, 520));
    auto *layout = qobject_cast<QBoxLayout *>(m_window->layout());
    QVERIFY(layout);
    const auto rowHeights = [layout] {
        QList<int> heights;
        for (int i = 0; i < layout->count() - 1; ++i)
            heights << layout->itemAt(i)->geometry().height();
        return heights;
    };
    auto *panel = m_window->findChild<LogTab *>();
    const QList<int> rowsBefore = rowHeights();
    const int panelBefore = panel->height();
    const int gained = 900 - m_window->height();

    m_window->resize(900, 900);
    QTRY_COMPARE(panel->height(), panelBefore + gained);
    QCOMPARE(rowHeights(), rowsBefore);
}

void tst_ConversionQueue::firstSizeShowsTenLogLines()
{
    newWindow()->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    auto *view = qobject_cast<QTextBrowser *>(m_window->findChild<LogTab *>()->widget(0));
    const int lines = view->viewport()->height() / view->fontMetrics().lineSpacing();
    QVERIFY2(lines >= 10, qPrintable(QString::number(lines)));
}

// At its least, every button is whole and the window fits a 1366×768 screen
// at 200 % with a title bar above. Sizes here are logical pixels: a scale
// factor (the test runs once under QT_SCALE_FACTOR=2 too) leaves them as they
// are, and 1366×768 at 200 % is 683×384 of them.
void tst_ConversionQueue::leastSizeFitsHalfScale()
{
    newWindow()->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    // With the row at its widest: the retry button shows after a batch
    // with failures.
    button(QStringLiteral("重试失败的文档"))->show();
    const QSize room(660, 350);
    const QSize least = m_window->minimumSizeHint();
    QVERIFY2(least.width() <= room.width() && least.height() <= room.height(),
             qPrintable(QStringLiteral("%1×%2").arg(least.width()).arg(least.height())));
    const QSize layoutLeast = m_window->layout()->minimumSize();
    QVERIFY2(layoutLeast.width() <= room.width() && layoutLeast.height() <= room.height(),
             qPrintable(QStringLiteral("%1×%2").arg(layoutLeast.width()).arg(layoutLeast.height())));

    m_window->resize(least);
    QTRY_COMPARE(m_window->size(), least);
    const QList<QPushButton *> buttons = m_window->findChildren<QPushButton *>();
    QVERIFY(buttons.size() >= 11);
    for (QPushButton *shown : buttons) {
        const QRect place(shown->mapTo(m_window, QPoint()), shown->size());
        QVERIFY2(m_window->rect().contains(place) && shown->width() >= shown->sizeHint().width(),
                 qPrintable(shown->text()));
    }
}

// On a screen too small for the first size (the test's screen at 200 %,
// 400×300 logical pixels) the window keeps within it, as far as its least
// size lets it, with room for a title bar.
void tst_ConversionQueue::firstSizeKeepsToTheScreen()
{
    newWindow()->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    const QSize screen = m_window->screen()->availableGeometry().size();
    const QSize least = m_window->minimumSizeHint();
    QVERIFY2(m_window->width() <= qMax(screen.width() - 16, least.width())
                 && m_window->height() <= qMax(screen.height() - 40, least.height()),
             qPrintable(QStringLiteral("%1×%2 on %3×%4").arg(m_window->width()).arg(m_window->height())
                            .arg(screen.width()).arg(screen.height())));
}

void tst_ConversionQueue::geometryIsRemembered_data()
{
    QTest::addColumn<QRect>("saved");
    QTest::newRow("on the screen") << QRect(40, 30, 700, 500);
    // As on a second, larger screen right of and below this one, since gone.
    QTest::newRow("off every screen") << QRect(3000, 2000, 700, 500);
}

// Closing keeps the window's place and size in its own section of
// config.ini; the next window takes them, on a screen it can be seen on.
void tst_ConversionQueue::geometryIsRemembered()
{
    QFETCH(QRect, saved);
    newWindow()->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QVERIFY(!TestFiles::readAll(QStringLiteral("config/config.ini")).contains("TarvelFormat"));
    m_window->setGeometry(saved);
    QTRY_COMPARE(m_window->geometry(), saved);
    QVERIFY(m_window->close());
    const QByteArray written = TestFiles::readAll(QStringLiteral("config/config.ini"));
    QVERIFY2(written.contains("\r\n[TarvelFormat]\r\ngeometry="), written.constData());

    delete m_window;
    newWindow()->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QCOMPARE(m_window->size(), saved.size());
    const QRect screen = m_window->screen()->availableGeometry();
    // Its title bar, where it is moved from, is on the screen.
    const QPoint corner = m_window->frameGeometry().topLeft();
    QVERIFY2(screen.contains(corner), qPrintable(QStringLiteral("%1,%2").arg(corner.x()).arg(corner.y())));
    if (screen.contains(saved))
        QCOMPARE(m_window->geometry(), saved);
}

void tst_ConversionQueue::firstSizeWithoutAUsableGeometry_data()
{
    QTest::addColumn<QByteArray>("section"); // what config.ini holds beside the defaults
    QTest::newRow("nothing saved") << QByteArray();
    QTest::newRow("not base64") << QByteArray("[TarvelFormat]\r\ngeometry=no geometry!\r\n\r\n");
    QTest::newRow("base64 of no geometry") << QByteArray("[TarvelFormat]\r\ngeometry=aGVsbG8=\r\n\r\n");
}

// The first size, and the start writes nothing: a value that does not
// restore stays for the user to see until the window closes.
void tst_ConversionQueue::firstSizeWithoutAUsableGeometry()
{
    QFETCH(QByteArray, section);
    const QByteArray config
        = "[txt]\r\nencoding=65001\r\n\r\n[engine]\r\ndocTimeout=120\r\nengines=1\r\nsandbox=on\r\nskipDone=0\r\noffice=auto\r\n\r\n"
          "[pdf]\r\ncomments=1\r\ntagged=1\r\npdfa=0\r\nupdateFields=0\r\nimageQuality=90\r\n"
          "maxImageResolution=0\r\n\r\n[output]\r\nfolder=\r\n\r\n"
        + section;
    QVERIFY(TestFiles::writeFile(QStringLiteral("config/config.ini"), config));
    newWindow()->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QCOMPARE(m_window->size(), QSize(640, 520));
    QCOMPARE(TestFiles::readAll(QStringLiteral("config/config.ini")), config);
}

QTEST_MAIN(tst_ConversionQueue)
#include "tst_conversionqueue.moc"
