#include "FakeOfficeScript.h"
#include "job/fileTpye.h"
#include "job/EngineWorker.h"
#include "job/TransThread.h"
#include "public/PathText.h"

#include "OurOutput.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>

#include <condition_variable>
#include <mutex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using Op = FakeOfficeScript::Operation;

const QString Start = QStringLiteral("I:开始转换");
const QString Done = QStringLiteral("I:All done！");
const QString Finished = QStringLiteral("I:完成！");

QString info(const QString &text) { return QStringLiteral("I:") + text; }
QString error(const QString &text) { return QStringLiteral("E:") + text; }
QString backslashed(QString path) { return path.replace(QLatin1Char('/'), QLatin1Char('\\')); }
// A path as the job's messages show it.
QString shown(const QString &path) { return PathText::display(path); }

using K = DocumentOutcome::Kind;

// Collects a job's messages and outcomes on the GUI thread, as the window
// receives them. Outcomes must come once per path, in the list's order.
class Messages : public QObject
{
public:
    explicit Messages(TransThread *job)
    {
        connect(job, &TransThread::infoSignal, this, [this](const QString &text) { texts << info(text); });
        connect(job, &TransThread::errorSignal, this, [this](const QString &text) { texts << error(text); });
        connect(job, &TransThread::documentFinished, this, [this](int index, const DocumentOutcome &outcome) {
            inOrder = inOrder && index == outcomes.size();
            outcomes << outcome;
        });
    }
    QList<int> kinds() const
    {
        QList<int> result;
        for (const DocumentOutcome &outcome : outcomes)
            result << outcome.kind;
        return result;
    }
    QStringList texts;
    QList<DocumentOutcome> outcomes;
    bool inOrder = true;
};

// The rows of a case that runs once in each branch of the job: saving
// (txt) and exporting (pdf).
void bothBranches()
{
    QTest::addColumn<QString>("type");
    QTest::newRow("save branch") << fileTpye::txt;
    QTest::newRow("export branch") << fileTpye::pdf;
}

} // namespace

class tst_TransThread : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void emptyList_data();
    void emptyList();
    void missingPathBetweenGoodOnes_data();
    void missingPathBetweenGoodOnes();
    void saveFormats_data();
    void saveFormats();
    void refusedNames_data();
    void refusedNames();
    void letterCaseDifferenceIsConverted();
    void takenNamesGetNew_data();
    void takenNamesGetNew();
    void engineCannotStart_data();
    void engineCannotStart();
    void failingDocumentCalls_data();
    void failingDocumentCalls();
    void failingQuit_data();
    void failingQuit();
    void interruptionStopsBeforeNextFile_data();
    void interruptionStopsBeforeNextFile();
    void signalsComeFromTheJobThread();
    void engineDeathCostsOneDocument_data();
    void engineDeathCostsOneDocument();
    void exportNamesPathsInThePlatformsForm_data();
    void exportNamesPathsInThePlatformsForm();
    void hungCallIsCutOff_data();
    void hungCallIsCutOff();
    void failedRestartsEndTheBatch_data();
    void failedRestartsEndTheBatch();
    void stopDuringHungCall_data();
    void stopDuringHungCall();

    void severalEnginesActAsOne_data();
    void severalEnginesActAsOne();
    void documentsOfOneBatchNeverShareAName();
    void stopEndsEveryEngine();
    void firstEngineStartsWhileTheListIsMade();
    void largestDocumentIsHandedOutFirst_data();
    void largestDocumentIsHandedOutFirst();
    void enginesStartOnlyForDocuments_data();
    void enginesStartOnlyForDocuments();

    void grownEngineIsReplacedBetweenDocuments();
    void outputFolderTakesTheOutputs_data();
    void outputFolderTakesTheOutputs();
    void outputFolderThatCannotBeMade();
    void getNewFileName_data();
    void getNewFileName();
    void getNewFileNameWhenCandidateExists_data();
    void getNewFileNameWhenCandidateExists();

private:
    // Runs a job to its end with a fresh fake engine and returns its messages.
    // docTimeout 0: the job's default. cleanup() checks that every engine
    // ended and every path had one outcome, in order.
    QStringList runJob(const QStringList &paths, const QString &type, int encoding = 65001, int docTimeout = 0,
                       int engines = 1);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<FakeOfficeScript> m_script;
    // Where runJob's job puts its outputs.
    OutputFolder m_outputFolder;
    // What runJob's job said of each path.
    QList<DocumentOutcome> m_outcomes;
    QList<int> m_kinds;
    int m_pathsRun = 0;
    bool m_outcomesInOrder = true;
    QString m_a, m_b, m_c;
};

void tst_TransThread::init()
{
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/转换 job-XXXXXX"));
    QVERIFY(m_dir->isValid());
    m_script = FakeOfficeScript::create();
    m_a = m_dir->filePath(QStringLiteral("甲 a.doc"));
    m_b = m_dir->filePath(QStringLiteral("b.doc"));
    m_c = m_dir->filePath(QStringLiteral("c.doc"));
    QVERIFY(TestFiles::touch(m_a));
    QVERIFY(TestFiles::touch(m_b));
    QVERIFY(TestFiles::touch(m_c));
}

void tst_TransThread::cleanup()
{
    // Every engine a job made has been destroyed by the end of its run.
    QCOMPARE(m_script->destroyed(), m_script->created());
    QCOMPARE(m_outcomes.size(), m_pathsRun);
    QVERIFY(m_outcomesInOrder);
    m_outcomes.clear();
    m_pathsRun = 0;
    m_outputFolder = OutputFolder();
}

QStringList tst_TransThread::runJob(const QStringList &paths, const QString &type, int encoding, int docTimeout,
                                    int engines)
{
    TransThread job(paths, type, encoding, m_script->factory());
    job.setDocTimeout(docTimeout);
    job.setEngines(engines);
    job.setOutputFolder(m_outputFolder);
    Messages messages(&job);
    job.start();
    if (!job.wait(20000))
        qFatal("job did not finish");
    QCoreApplication::sendPostedEvents();
    m_outcomes = messages.outcomes;
    m_kinds = messages.kinds();
    m_pathsRun = paths.size();
    m_outcomesInOrder = messages.inOrder;
    return messages.texts;
}

void tst_TransThread::emptyList_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("save branch") << fileTpye::txt
                                 << QStringList{"initialiseThread()", "start()", "quit()"};
    QTest::newRow("export branch") << fileTpye::pdf
                                   << QStringList{"initialiseThread()", "loadTypeLibrary()", "start()",
                                                  "quitWithoutSaving()"};
}

void tst_TransThread::emptyList()
{
    QFETCH(QString, type);
    QFETCH(QStringList, calls);
    QCOMPARE(runJob({}, type), (QStringList{Start, Done}));
    QCOMPARE(m_script->callTexts(), calls);
    QCOMPARE(m_script->created(), 1);
    QCOMPARE(m_script->destroyed(), 1);
}

void tst_TransThread::missingPathBetweenGoodOnes_data()
{
    bothBranches();
}

void tst_TransThread::missingPathBetweenGoodOnes()
{
    QFETCH(QString, type);
    const QString missing = m_dir->filePath(QStringLiteral("missing.doc"));
    const QString dir = m_dir->path();
    const QStringList messages = runJob({m_a, missing, m_b}, type, 936);
    QCOMPARE(m_kinds, (QList<int>{K::Converted, K::Skipped, K::Converted}));
    QCOMPARE(m_outcomes.at(1).reason, DocumentOutcome::Missing);
    // The output as the file system names it, whichever form the engine
    // was handed.
    QCOMPARE(m_outcomes.at(2).output, QDir::toNativeSeparators(dir + "/b." + type));
    if (type == fileTpye::txt) {
        // The save branch: the path as given, its output name with "/" in
        // the folder part, the engine handed the "\" form.
        QCOMPARE(messages, (QStringList{Start, info(shown(m_a)), Finished, info(shown(m_b)), Finished, Done}));
        QCOMPARE(m_script->callTexts(),
                 (QStringList{"initialiseThread()", "start()",
                              "openForSaving(" + backslashed(m_a) + ")",
                              "saveActiveAs(" + dir + "/甲 a.txt, 7, 936)", "closeActive()",
                              "openForSaving(" + backslashed(m_b) + ")",
                              "saveActiveAs(" + dir + "/b.txt, 7, 936)", "closeActive()", "quit()"}));
    } else {
        // The export branch: no message after a good export; the output
        // name keeps the "\" form in its folder part; each document is
        // closed once exported.
        QCOMPARE(messages, (QStringList{Start, info(shown(m_a)), info(shown(m_b)), Done}));
        const QString a = backslashed(m_a);
        const QString b = backslashed(m_b);
        QCOMPARE(m_script->callTexts(),
                 (QStringList{"initialiseThread()", "loadTypeLibrary()", "start()",
                              "openForExport(" + a + ")",
                              "exportAsPdf(" + a + ", " + backslashed(dir) + "/甲 a.pdf)",
                              "closeWithoutSaving(" + a + ")",
                              "openForExport(" + b + ")",
                              "exportAsPdf(" + b + ", " + backslashed(dir) + "/b.pdf)",
                              "closeWithoutSaving(" + b + ")", "quitWithoutSaving()"}));
    }
}

void tst_TransThread::saveFormats_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("save");
    QTest::newRow("txt with the code page") << fileTpye::txt << "saveActiveAs(%1/b.txt, 7, 54936)";
    QTest::newRow("docx") << fileTpye::docx << "saveActiveAs(%1/b.docx, 12)";
    QTest::newRow("doc from docx") << fileTpye::doc << "saveActiveAs(%1/e.doc, 0)";
}

void tst_TransThread::saveFormats()
{
    QFETCH(QString, type);
    QFETCH(QString, save);
    QString source = m_b;
    if (type == fileTpye::doc) {
        source = m_dir->filePath(QStringLiteral("e.docx"));
        QVERIFY(TestFiles::touch(source));
    }
    QCOMPARE(runJob({source}, type, 54936), (QStringList{Start, info(shown(source)), Finished, Done}));
    QCOMPARE(m_script->callTexts().at(3), save.arg(m_dir->path()));
}

void tst_TransThread::refusedNames_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("dotless");
    QTest::newRow("same type, save branch") << fileTpye::doc << "x.doc" << false;
    QTest::newRow("same type, export branch") << fileTpye::pdf << "x.pdf" << false;
    QTest::newRow("no dot, save branch") << fileTpye::txt << "README" << true;
    QTest::newRow("no dot, export branch") << fileTpye::pdf << "README" << true;
}

void tst_TransThread::refusedNames()
{
    QFETCH(QString, type);
    QFETCH(QString, name);
    QFETCH(bool, dotless);
    const QString refused = m_dir->filePath(name);
    QVERIFY(TestFiles::touch(refused));
    const QString next = m_dir->filePath(QStringLiteral("next.docx"));
    QVERIFY(TestFiles::touch(next));
    const QStringList messages = runJob({refused, next}, type);
    const bool save = type != fileTpye::pdf;
    // The rule sees the "\" form in the export branch; the message shows
    // the path a user can paste back in both.
    const QString failure = dotless ? "文件名没有扩展名:" + shown(refused) : QStringLiteral("类型相同");
    QStringList expected{Start, info(shown(refused)), error(failure), info(shown(next))};
    if (save)
        expected << Finished;
    expected << Done;
    QCOMPARE(messages, expected);
    QCOMPARE(m_kinds, (QList<int>{K::Skipped, K::Converted}));
    QCOMPARE(m_outcomes.at(0).reason, dotless ? DocumentOutcome::NameRefused : DocumentOutcome::SameType);
    QCOMPARE(m_outcomes.at(0).message, failure);

    const QStringList calls = m_script->callTexts();
    if (save) {
        // The engine never hears of the refused file.
        QVERIFY(!calls.join('\n').contains(backslashed(refused)));
    } else {
        // It was opened before the rule refused it, and is closed at once.
        const QString opened = backslashed(refused);
        QCOMPARE(calls.mid(3, 2), (QStringList{"openForExport(" + opened + ")", "closeWithoutSaving(" + opened + ")"}));
    }
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("x_new.doc"))));
}

void tst_TransThread::letterCaseDifferenceIsConverted()
{
    const QString upper = m_dir->filePath(QStringLiteral("X.DOC"));
    QVERIFY(TestFiles::touch(upper));
    // Where X.doc names the source itself (a file system that ignores
    // letter case, as Windows' do), the candidate is taken and "_new" is
    // added.
    const QString newName = m_dir->path() + QStringLiteral("/X_new.doc, 0)");
    if (!QFileInfo::exists(m_dir->filePath(QStringLiteral("X.doc")))) {
        QCOMPARE(runJob({upper}, fileTpye::doc), (QStringList{Start, info(shown(upper)), Finished, Done}));
        QCOMPARE(m_script->callTexts().at(3), "saveActiveAs(" + m_dir->path() + "/X.doc, 0)");
        // Seen from a file system that ignores letter case.
        m_script = FakeOfficeScript::create();
        QVERIFY(TestFiles::touch(m_dir->filePath(QStringLiteral("X.doc"))));
    }
    QCOMPARE(runJob({upper}, fileTpye::doc), (QStringList{Start, info(shown(upper)), Finished, Done}));
    QCOMPARE(m_script->callTexts().at(3), "saveActiveAs(" + newName);
}

void tst_TransThread::takenNamesGetNew_data()
{
    bothBranches();
}

void tst_TransThread::takenNamesGetNew()
{
    QFETCH(QString, type);
    // Both the candidate and its "_new" form exist. An earlier output of
    // this very document at "_new" is replaced; anything else there stays,
    // and the document fails: the rule has no free name left.
    QVERIFY(TestFiles::touch(m_dir->filePath("b." + type)));
    const QString newName = m_dir->filePath("b_new." + type);
    const QString folder = type == fileTpye::pdf ? backslashed(m_dir->path()) : m_dir->path();
    QVERIFY(OurOutput::write(newName, "b's earlier output", m_b));
    if (!OurOutput::isOurs(newName, m_b))
        QSKIP("This file system keeps no record of where a file came from");
    runJob({m_b}, type);
    QCOMPARE(m_kinds, QList<int>{K::Converted});
    QVERIFY2(m_script->callTexts().join('\n').contains(folder + "/b_new." + type), qPrintable(m_script->callTexts().join('\n')));

    for (const bool ifFolder : {false, true}) {
        QVERIFY(QFile::remove(newName) || QDir(m_dir->path()).rmdir("b_new." + type));
        QVERIFY(ifFolder ? QDir(m_dir->path()).mkdir("b_new." + type) : TestFiles::writeFile(newName, "the user's"));
        m_script = FakeOfficeScript::create();
        const QStringList messages = runJob({m_b}, type);
        QCOMPARE(m_kinds, QList<int>{K::Failed});
        const QString refusal = QStringLiteral("目标文件已存在：") + PathText::display(newName);
        QCOMPARE(m_outcomes.at(0).message, refusal);
        QVERIFY2(messages.contains(error(refusal)), qPrintable(messages.join('\n')));
        QVERIFY(!m_script->callTexts().join('\n').contains("b_new." + type));
        QCOMPARE(TestFiles::readAll(newName), ifFolder ? QByteArray("<unreadable>") : QByteArray("the user's"));
    }
}

void tst_TransThread::engineCannotStart_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("failing");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("save branch, start") << fileTpye::docx << int(Op::Start)
                                        << QStringList{"initialiseThread()", "start()"};
    QTest::newRow("export branch, start") << fileTpye::pdf << int(Op::Start)
                                          << QStringList{"initialiseThread()", "loadTypeLibrary()", "start()"};
    QTest::newRow("export branch, type library") << fileTpye::pdf << int(Op::LoadTypeLibrary)
                                                 << QStringList{"initialiseThread()", "loadTypeLibrary()"};
    QTest::newRow("thread initialisation") << fileTpye::txt << int(Op::InitialiseThread)
                                           << QStringList{"initialiseThread()"};
}

void tst_TransThread::engineCannotStart()
{
    QFETCH(QString, type);
    QFETCH(int, failing);
    QFETCH(QStringList, calls);
    m_script->failOn(Op(failing), QString(), QStringLiteral("引擎坏了"));
    // Exactly two messages; no path is tried, no "All done！".
    QCOMPARE(runJob({m_a, m_b}, type), (QStringList{Start, error(QStringLiteral("引擎坏了"))}));
    // The one message was the start's: neither document has one of its own.
    QCOMPARE(m_kinds, (QList<int>{K::NotReached, K::NotReached}));
    QVERIFY(m_outcomes.at(0).message.isEmpty());
    QCOMPARE(m_script->callTexts(), calls);
    QCOMPARE(m_script->destroyed(), 1);
}

void tst_TransThread::failingDocumentCalls_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("failing");
    QTest::addColumn<QStringList>("callsForA");
    QTest::addColumn<bool>("finishedA");

    // After the failing call the job goes on with the next path; a
    // document it opened is closed without saving, but the file gets no
    // second message when that fails too.
    QTest::newRow("open for saving") << fileTpye::txt << int(Op::OpenForSaving)
                                     << QStringList{"openForSaving({doc})"} << false;
    QTest::newRow("save") << fileTpye::txt << int(Op::SaveActiveAs)
                          << QStringList{"openForSaving({doc})", "saveActiveAs({dir}/甲 a.txt, 7, 65001)",
                                         "closeWithoutSaving({doc})"}
                          << false;
    QTest::newRow("close after save") << fileTpye::docx << int(Op::CloseActive)
                                      << QStringList{"openForSaving({doc})", "saveActiveAs({dir}/甲 a.docx, 12)", "closeActive()"}
                                      << false;
    QTest::newRow("open for export") << fileTpye::pdf << int(Op::OpenForExport)
                                     << QStringList{"openForExport({doc})"} << false;
    QTest::newRow("export") << fileTpye::pdf << int(Op::ExportAsPdf)
                            << QStringList{"openForExport({doc})", "exportAsPdf({doc}, {wdir}/甲 a.pdf)", "closeWithoutSaving({doc})"}
                            << false;
    QTest::newRow("close after export") << fileTpye::pdf << int(Op::CloseWithoutSaving)
                                        << QStringList{"openForExport({doc})", "exportAsPdf({doc}, {wdir}/甲 a.pdf)",
                                                       "closeWithoutSaving({doc})"}
                                        << false;
}

void tst_TransThread::failingDocumentCalls()
{
    QFETCH(QString, type);
    QFETCH(int, failing);
    QFETCH(QStringList, callsForA);
    const QString a = backslashed(m_a);
    m_script->failOn(Op(failing), a, QStringLiteral("打不开"));
    // Failing the close without saving after a failed save must not add a
    // message either.
    m_script->failOn(Op::CloseWithoutSaving, failing == int(Op::SaveActiveAs) || failing == int(Op::ExportAsPdf) ? a : QStringLiteral("-"),
                     QStringLiteral("关不上"));

    const bool save = type != fileTpye::pdf;
    QStringList expected{Start, info(shown(m_a)), error(QStringLiteral("打不开")), info(shown(m_b))};
    if (save)
        expected << Finished;
    expected << Done;
    QCOMPARE(runJob({m_a, m_b}, type), expected);
    // A document whose close alone failed was written whole all the same.
    const bool written = failing == int(Op::CloseActive) || (!save && failing == int(Op::CloseWithoutSaving));
    QCOMPARE(m_kinds, (QList<int>{written ? K::Converted : K::Failed, K::Converted}));
    if (!written)
        QCOMPARE(m_outcomes.at(0).message, QStringLiteral("打不开"));

    const QStringList calls = m_script->callTexts();
    const int first = save ? 2 : 3;
    QStringList expectedCalls;
    for (QString call : callsForA) {
        // Placeholders that no temporary folder's name can hold.
        call.replace("{wdir}", backslashed(m_dir->path()));
        call.replace("{dir}", m_dir->path());
        call.replace("{doc}", a);
        expectedCalls << call;
    }
    QVERIFY2(calls.mid(first, expectedCalls.size()) == expectedCalls, qPrintable(calls.join(" | ")));
    // The next file is served as usual.
    QVERIFY(calls.at(first + expectedCalls.size()).contains(backslashed(m_b)));
}

void tst_TransThread::failingQuit_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("failing");
    QTest::newRow("save branch") << fileTpye::txt << int(Op::Quit);
    QTest::newRow("export branch") << fileTpye::pdf << int(Op::QuitWithoutSaving);
}

void tst_TransThread::failingQuit()
{
    QFETCH(QString, type);
    QFETCH(int, failing);
    m_script->failOn(Op(failing), QString(), QStringLiteral("退不出"));
    const QStringList messages = runJob({m_a}, type);
    // The text, then the engine is ended anyway and "All done！" follows.
    QCOMPARE(messages.mid(messages.size() - 2), (QStringList{error(QStringLiteral("退不出")), Done}));
    QCOMPARE(m_script->destroyed(), 1);
}

void tst_TransThread::interruptionStopsBeforeNextFile_data()
{
    bothBranches();
}

void tst_TransThread::interruptionStopsBeforeNextFile()
{
    QFETCH(QString, type);
    TransThread job({m_a, m_b, m_c}, type, 65001, m_script->factory());
    Messages messages(&job);
    const QString b = backslashed(m_b);
    // The window asks the job to stop while the engine works on b.
    m_script->setOnCall([&job, b](const FakeOfficeScript::Call &call) {
        if (call.document == b)
            job.requestInterruption();
    });
    job.start();
    QVERIFY(job.wait(20000));
    QCoreApplication::sendPostedEvents();

    // b is finished, c is never tried, the engine quits as usual.
    const QStringList calls = m_script->callTexts();
    QVERIFY(calls.join('\n').contains(b));
    QVERIFY(!calls.join('\n').contains(backslashed(m_c)));
    QCOMPARE(calls.last(), type == fileTpye::pdf ? QStringLiteral("quitWithoutSaving()") : QStringLiteral("quit()"));
    QVERIFY(!messages.texts.contains(info(shown(m_c))));
    QCOMPARE(messages.texts.last(), Done);
    QCOMPARE(messages.kinds(), (QList<int>{K::Converted, K::Converted, K::Stopped}));
    QCOMPARE(m_script->destroyed(), 1);
}

void tst_TransThread::signalsComeFromTheJobThread()
{
    TransThread job({m_a}, fileTpye::txt, 65001, m_script->factory());
    QList<QThread *> emitters;
    connect(&job, &TransThread::infoSignal, &job, [&emitters]() { emitters << QThread::currentThread(); },
            Qt::DirectConnection);
    Messages messages(&job);
    job.start();
    QVERIFY(job.wait(20000));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(emitters.size(), 4);
    for (QThread *thread : qAsConst(emitters))
        QCOMPARE(thread, &job);
    QCOMPARE(messages.texts.size(), 4);
}

void tst_TransThread::engineDeathCostsOneDocument_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("dying");
    QTest::addColumn<bool>("rescued");
    // The format the one-call converter is asked for; none when the engine
    // died after the document was written.
    QTest::addColumn<int>("rescueFormat");

    QTest::newRow("open for saving") << fileTpye::txt << int(Op::OpenForSaving) << false << 7;
    QTest::newRow("save") << fileTpye::docx << int(Op::SaveActiveAs) << false << 12;
    QTest::newRow("save, converter copes") << fileTpye::txt << int(Op::SaveActiveAs) << true << 7;
    QTest::newRow("close after save") << fileTpye::txt << int(Op::CloseActive) << false << -2;
    QTest::newRow("open for export") << fileTpye::pdf << int(Op::OpenForExport) << false << -1;
    QTest::newRow("open for export, converter copes") << fileTpye::pdf << int(Op::OpenForExport) << true << -1;
    QTest::newRow("export") << fileTpye::pdf << int(Op::ExportAsPdf) << false << -1;
    QTest::newRow("close after export") << fileTpye::pdf << int(Op::CloseWithoutSaving) << false << -2;
}

void tst_TransThread::engineDeathCostsOneDocument()
{
    QFETCH(QString, type);
    QFETCH(int, dying);
    QFETCH(bool, rescued);
    QFETCH(int, rescueFormat);
    const QString b = backslashed(m_b);
    m_script->dieOn(Op(dying), b);
    if (rescued)
        m_script->rescue(b);

    const bool save = type != fileTpye::pdf;
    const bool converted = rescued || rescueFormat == -2;
    QStringList expected{Start, info(shown(m_a))};
    if (save)
        expected << Finished;
    expected << info(shown(m_b));
    if (!converted)
        expected << error(QStringLiteral("fake engine died"));
    else if (save)
        expected << Finished;
    expected << info(shown(m_c));
    if (save)
        expected << Finished;
    expected << Done;
    QCOMPARE(runJob({m_a, m_b, m_c}, type), expected);
    const K bKind = rescued ? K::Rescued : converted ? K::Converted : K::EngineDied;
    QCOMPARE(m_kinds, (QList<int>{K::Converted, bKind, K::Converted}));

    // b's engine is let go and c gets a new one; both end with the job.
    QCOMPARE(m_script->created(), 2);
    QCOMPARE(m_script->destroyed(), 2);
    const QStringList calls = m_script->callTexts();
    const int secondStart = calls.lastIndexOf(QStringLiteral("start()"));
    QVERIFY(secondStart > calls.indexOf(QStringLiteral("start()")));
    QVERIFY(calls.mid(secondStart).join('\n').contains(backslashed(m_c)));
    QVERIFY(!calls.mid(secondStart).join('\n').contains(b));

    const QStringList rescues = calls.filter(QStringLiteral("convertAlone("));
    if (rescueFormat == -2) {
        QVERIFY2(rescues.isEmpty(), qPrintable(rescues.join(' ')));
    } else {
        // The same name and format the engine was to write.
        const QString name = save ? m_dir->path() + "/b." + type : backslashed(m_dir->path()) + "/b.pdf";
        QCOMPARE(rescues, QStringList(QStringLiteral("convertAlone(%1, %2, %3)").arg(b, name).arg(rescueFormat)));
    }
}

void tst_TransThread::exportNamesPathsInThePlatformsForm_data()
{
    QTest::addColumn<bool>("rescued");
    QTest::newRow("exported") << false;
    QTest::newRow("rescued by the converter") << true;
}

// The export branch hands the engine the "\" form and composes the PDF's
// name from it; what people read (messages, outcomes and so the reports)
// names the files as the platform does, however the path was given.
void tst_TransThread::exportNamesPathsInThePlatformsForm()
{
    QFETCH(bool, rescued);
    const QString given = backslashed(m_b);
    if (rescued) {
        m_script->dieOn(Op::ExportAsPdf, given);
        m_script->rescue(given);
    }
    const QString native = QDir::toNativeSeparators(m_b);
    QCOMPARE(runJob({given}, fileTpye::pdf), (QStringList{Start, info(native), Done}));
    QCOMPARE(m_kinds, (QList<int>{rescued ? K::Rescued : K::Converted}));
    QCOMPARE(m_outcomes.at(0).output, QDir::toNativeSeparators(m_dir->path() + QStringLiteral("/b.pdf")));
    QVERIFY(m_script->callTexts().contains("openForExport(" + given + ")"));
}

void tst_TransThread::hungCallIsCutOff_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("hanging");
    QTest::addColumn<bool>("written");
    QTest::newRow("open for saving") << fileTpye::txt << int(Op::OpenForSaving) << false;
    QTest::newRow("save") << fileTpye::txt << int(Op::SaveActiveAs) << false;
    QTest::newRow("close after save") << fileTpye::docx << int(Op::CloseActive) << true;
    QTest::newRow("open for export") << fileTpye::pdf << int(Op::OpenForExport) << false;
    QTest::newRow("export") << fileTpye::pdf << int(Op::ExportAsPdf) << false;
    QTest::newRow("close after export") << fileTpye::pdf << int(Op::CloseWithoutSaving) << true;
}

void tst_TransThread::hungCallIsCutOff()
{
    QFETCH(QString, type);
    QFETCH(int, hanging);
    QFETCH(bool, written);
    const QString b = backslashed(m_b);
    m_script->hangOn(Op(hanging), b);
    // Files of LibreOffice's temporary kind beside the output belong to
    // someone else (our engine writes in its private folder): made before or
    // during the call, they stay.
    const QString engineTemp = m_dir->filePath(QStringLiteral("lu81f2x0.tmp"));
    const QString userTemp = m_dir->filePath(QStringLiteral("lu_mine.tmp"));
    QVERIFY(TestFiles::writeFile(userTemp, "mine"));
    QFile user(userTemp);
    QVERIFY(user.open(QIODevice::ReadWrite));
    QVERIFY(user.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    user.close();
    const bool writes = hanging == int(Op::SaveActiveAs) || hanging == int(Op::ExportAsPdf);
    m_script->setOnCall([&](const FakeOfficeScript::Call &call) {
        if (writes && call.operation == Op(hanging) && call.document == b)
            TestFiles::writeFile(engineTemp, "partial");
    });

    const bool save = type != fileTpye::pdf;
    QStringList expected{Start, info(shown(m_a))};
    if (save)
        expected << Finished;
    expected << info(shown(m_b));
    // A document written before its engine hung is converted.
    if (!written)
        expected << error(QStringLiteral("转换超时（1 秒）：") + shown(m_b));
    else if (save)
        expected << Finished;
    expected << info(shown(m_c));
    if (save)
        expected << Finished;
    expected << Done;
    QCOMPARE(runJob({m_a, m_b, m_c}, type, 65001, 1), expected);
    QCOMPARE(m_kinds, (QList<int>{K::Converted, written ? K::Converted : K::TimedOut, K::Converted}));

    QCOMPARE(m_script->created(), 2);
    QCOMPARE(m_script->destroyed(), 2);
    // A hung document is not tried again: it would only hang again.
    QVERIFY(m_script->callTexts().filter(QStringLiteral("convertAlone(")).isEmpty());
    QVERIFY(QFileInfo::exists(engineTemp) == writes);
    QVERIFY(QFileInfo::exists(userTemp));
}

void tst_TransThread::failedRestartsEndTheBatch_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("dying");
    QTest::newRow("save branch") << fileTpye::txt << int(Op::SaveActiveAs);
    QTest::newRow("export branch") << fileTpye::pdf << int(Op::ExportAsPdf);
}

void tst_TransThread::failedRestartsEndTheBatch()
{
    QFETCH(QString, type);
    QFETCH(int, dying);
    const QString d = m_dir->filePath(QStringLiteral("d.doc"));
    QVERIFY(TestFiles::touch(d));
    const QString missing = m_dir->filePath(QStringLiteral("missing.doc"));
    m_script->dieOn(Op(dying), backslashed(m_b));
    m_script->failStartsAfter(1, QStringLiteral("起不来"));

    QStringList expected{Start, info(shown(m_a))};
    if (type != fileTpye::pdf)
        expected << Finished;
    expected << info(shown(m_b)) << error(QStringLiteral("fake engine died"))
             << error(QStringLiteral("办公引擎无法重新启动（起不来），未转换：") + shown(m_c))
             << error(QStringLiteral("办公引擎无法重新启动（起不来），未转换：") + shown(d)) << Done;
    QCOMPARE(runJob({m_a, m_b, missing, m_c, d}, type), expected);
    // Each document has exactly its one message: a caller need add none.
    QCOMPARE(m_kinds, (QList<int>{K::Converted, K::EngineDied, K::Skipped, K::NotReached, K::NotReached}));
    QCOMPARE(m_outcomes.at(3).message, QStringLiteral("办公引擎无法重新启动（起不来），未转换：") + shown(m_c));
    // The first engine and three that would not start.
    QCOMPARE(m_script->created(), 4);
    QCOMPARE(m_script->callTexts().filter(QStringLiteral("start()")).size(), 4);
    QCOMPARE(m_script->destroyed(), 4);
}

void tst_TransThread::stopDuringHungCall_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("hanging");
    QTest::newRow("save branch") << fileTpye::txt << int(Op::SaveActiveAs);
    QTest::newRow("export branch") << fileTpye::pdf << int(Op::ExportAsPdf);
}

void tst_TransThread::stopDuringHungCall()
{
    QFETCH(QString, type);
    QFETCH(int, hanging);
    const QString b = backslashed(m_b);
    m_script->hangOn(Op(hanging), b);
    TransThread job({m_a, m_b, m_c}, type, 65001, m_script->factory());
    Messages messages(&job);
    job.start();
    QTRY_VERIFY_WITH_TIMEOUT(!m_script->callTexts().filter(QRegularExpression("^(saveActiveAs|exportAsPdf)")).isEmpty()
                                 && m_script->calls().last().operation == Op(hanging)
                                 && m_script->calls().last().document == b,
                             20000);
    // Far below the two minutes the call would otherwise be given.
    job.requestInterruption();
    QVERIFY(job.wait(5000));
    QCoreApplication::sendPostedEvents();

    QStringList expected{Start, info(shown(m_a))};
    if (type != fileTpye::pdf)
        expected << Finished;
    expected << info(shown(m_b)) << Done;
    QCOMPARE(messages.texts, expected);
    // Cut off by the stop, b is not converted, any more than c.
    QCOMPARE(messages.kinds(), (QList<int>{K::Converted, K::Stopped, K::Stopped}));
    QCOMPARE(m_script->created(), 1);
    QCOMPARE(m_script->destroyed(), 1);
}


namespace {

// Lists that give the job each kind of outcome.
enum Scenario { AllConverted, Missing, SameType, Dotless, Failing, EngineDeath, TimeOut, RestartFailures };

} // namespace

void tst_TransThread::severalEnginesActAsOne_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("scenario");
    const QList<QPair<const char *, Scenario>> scenarios{
        {"converted", AllConverted}, {"missing", Missing},          {"same type", SameType},
        {"dotless", Dotless},        {"failing", Failing},          {"engine death", EngineDeath},
        {"time-out", TimeOut},       {"restart failures", RestartFailures},
    };
    for (const QString &type : {fileTpye::txt, fileTpye::pdf}) {
        for (const auto &scenario : scenarios)
            QTest::addRow("%s, %s", scenario.first, qPrintable(type)) << type << int(scenario.second);
    }
}

void tst_TransThread::severalEnginesActAsOne()
{
#ifdef Q_OS_WIN
    QSKIP("Windows runs one engine: Word serves one client's documents at a time");
#endif
    QFETCH(QString, type);
    QFETCH(int, scenario);
    const QString d = m_dir->filePath(QStringLiteral("d.docx"));
    const QString e = m_dir->filePath(QStringLiteral("e.doc"));
    QVERIFY(TestFiles::touch(d));
    QVERIFY(TestFiles::touch(e));
    QString odd = m_b;
    switch (scenario) {
    case Missing:
        odd = m_dir->filePath(QStringLiteral("missing.doc"));
        break;
    case SameType:
        odd = m_dir->filePath("same." + type);
        QVERIFY(TestFiles::touch(odd));
        break;
    case Dotless:
        odd = m_dir->filePath(QStringLiteral("README"));
        QVERIFY(TestFiles::touch(odd));
        break;
    default:
        break;
    }
    const QStringList paths{m_a, odd, m_c, d, e};
    const Op writing = type == fileTpye::pdf ? Op::ExportAsPdf : Op::SaveActiveAs;
    const auto script = [&]() {
        auto created = FakeOfficeScript::create();
        const QString b = backslashed(m_b);
        if (scenario == Failing)
            created->failOn(type == fileTpye::pdf ? Op::OpenForExport : Op::OpenForSaving, b, QStringLiteral("打不开"));
        if (scenario == EngineDeath || scenario == RestartFailures)
            created->dieOn(writing, b);
        if (scenario == TimeOut)
            created->hangOn(writing, b);
        if (scenario == RestartFailures)
            created->failStartsAfter(1, QStringLiteral("起不来"));
        return created;
    };
    const int timeout = scenario == TimeOut ? 1 : 0;

    m_script = script();
    const QStringList oneEngine = runJob(paths, type, 65001, timeout, 1);
    const QList<int> oneEngineKinds = m_kinds;
    QCOMPARE(m_script->destroyed(), m_script->created());
    m_script = script();
    // Nothing is opened before all three engines have started: on a fast
    // machine one engine would otherwise do the whole list alone.
    std::mutex mutex;
    std::condition_variable started;
    int starts = 0;
    if (scenario != RestartFailures) {
        m_script->setOnCall([&](const FakeOfficeScript::Call &call) {
            std::unique_lock<std::mutex> locker(mutex);
            if (call.operation == Op::Start) {
                ++starts;
                started.notify_all();
            } else if (call.operation == Op::OpenForSaving || call.operation == Op::OpenForExport) {
                started.wait_for(locker, std::chrono::seconds(10), [&starts]() { return starts >= 3; });
            }
        });
    }
    const QStringList threeEngines = runJob(paths, type, 65001, timeout, 3);
    QCOMPARE(threeEngines, oneEngine);
    QCOMPARE(m_kinds, oneEngineKinds);
    for (const DocumentOutcome &outcome : qAsConst(m_outcomes)) {
        const bool tried = outcome.kind != K::NotReached && outcome.kind != K::Stopped;
        // A skipped document took no engine's time, but for a refused name
        // in the export branch, which opens the document first.
        const bool worked = tried
                            && (outcome.kind != K::Skipped
                                || (type == fileTpye::pdf && outcome.reason == DocumentOutcome::NameRefused));
        QVERIFY(worked ? outcome.engine >= 1 && outcome.engine <= 3 : outcome.engine == 0);
        QVERIFY(worked == (outcome.seconds >= 0));
    }
    // The engines did share the work where there was work to share.
    if (scenario != RestartFailures)
        QVERIFY(m_script->created() >= 3);
}

void tst_TransThread::documentsOfOneBatchNeverShareAName()
{
    // "a.pdf" is taken, so "a.doc" gets "a_new.pdf"; "a_new.doc" then wants
    // "a_new.pdf" as well and gets "a_new_new.pdf", as on one engine that
    // had written the first by then; "a.docx" may not replace a_new.pdf
    // either.
    const QString doc = m_dir->filePath(QStringLiteral("a.doc"));
    const QString newDoc = m_dir->filePath(QStringLiteral("a_new.doc"));
    const QString docx = m_dir->filePath(QStringLiteral("a.docx"));
    for (const QString &path : {doc, newDoc, docx, m_dir->filePath(QStringLiteral("a.pdf"))})
        QVERIFY(TestFiles::touch(path));
    runJob({doc, newDoc, docx}, fileTpye::pdf, 65001, 0, 3);
    QStringList outputs;
    for (const DocumentOutcome &outcome : qAsConst(m_outcomes))
        outputs << outcome.output;
    const QString folder = QDir::toNativeSeparators(m_dir->path() + "/");
    QCOMPARE(outputs, (QStringList{folder + "a_new.pdf", folder + "a_new_new.pdf", folder + "a_new_new_new.pdf"}));
}

void tst_TransThread::stopEndsEveryEngine()
{
#ifdef Q_OS_WIN
    QSKIP("Windows runs one engine: Word serves one client's documents at a time");
#endif
    QStringList paths;
    for (int i = 0; i < 12; ++i) {
        paths << m_dir->filePath(QStringLiteral("n%1.doc").arg(i));
        QVERIFY(TestFiles::touch(paths.last()));
    }
    TransThread job(paths, fileTpye::txt, 65001, m_script->factory());
    job.setEngines(3);
    Messages messages(&job);
    const QString fourth = backslashed(paths.at(3));
    QStringList afterFourth;
    for (int i = 4; i < paths.size(); ++i)
        afterFourth << backslashed(paths.at(i));
    // No document is opened before all three engines have started, so that
    // the stop finds all three at work; the fourth document's open stops
    // the job. A later document taken before the stop waits for it: however
    // the threads are scheduled, each engine then holds at most one
    // document when the stop comes, and none can take another.
    std::mutex mutex;
    std::condition_variable changed;
    int starts = 0;
    bool stopRequested = false;
    m_script->setOnCall([&](const FakeOfficeScript::Call &call) {
        std::unique_lock<std::mutex> locker(mutex);
        if (call.operation == Op::Start) {
            ++starts;
            changed.notify_all();
        } else if (call.operation == Op::OpenForSaving) {
            changed.wait_for(locker, std::chrono::seconds(10), [&starts]() { return starts == 3; });
            if (afterFourth.contains(call.document))
                changed.wait_for(locker, std::chrono::seconds(10), [&stopRequested]() { return stopRequested; });
        }
        if (call.document == fourth && !stopRequested) {
            job.requestInterruption();
            stopRequested = true;
            changed.notify_all();
        }
    });
    job.start();
    QVERIFY(job.wait(20000));
    QCoreApplication::sendPostedEvents();

    QCOMPARE(m_script->created(), 3);
    QCOMPARE(m_script->destroyed(), 3);
    QCOMPARE(m_script->callTexts().filter(QStringLiteral("quit()")).size(), 3);
    // The documents in hand are finished; none is taken after the stop.
    QCOMPARE(messages.outcomes.size(), paths.size());
    const QList<int> kinds = messages.kinds();
    QCOMPARE(kinds.at(3), int(K::Converted));
    QVERIFY(kinds.count(K::Converted) <= 6);
    QCOMPARE(kinds.count(K::Converted) + kinds.count(K::Stopped), paths.size());
    const int firstStopped = kinds.indexOf(K::Stopped);
    QVERIFY(firstStopped > 3);
    QCOMPARE(kinds.mid(firstStopped).count(K::Stopped), kinds.size() - firstStopped);
    QVERIFY(!m_script->callTexts().join('\n').contains(backslashed(paths.last())));
    QCOMPARE(messages.texts.last(), Done);
}

void tst_TransThread::firstEngineStartsWhileTheListIsMade()
{
    // The list (a folder scan, in the window) is made while the engine
    // starts: it waits here for the engine's start, which would never come
    // if the engine were started after it.
    QSemaphore engineStarting;
    m_script->setOnCall([&engineStarting](const FakeOfficeScript::Call &call) {
        if (call.operation == Op::Start)
            engineStarting.release();
    });
    TransThread job(QStringList(), fileTpye::txt, 65001, m_script->factory());
    job.setEngines(2);
    bool startedMeanwhile = false;
    job.setListMaker([&]() {
        startedMeanwhile = engineStarting.tryAcquire(1, 10000);
        return QStringList{m_a, m_b};
    });
    Messages messages(&job);
    job.start();
    QVERIFY(job.wait(20000));
    QCoreApplication::sendPostedEvents();
    QVERIFY(startedMeanwhile);
    QCOMPARE(messages.texts, (QStringList{Start, info(shown(m_a)), Finished, info(shown(m_b)), Finished, Done}));
    QCOMPARE(messages.kinds(), (QList<int>{K::Converted, K::Converted}));
}

void tst_TransThread::largestDocumentIsHandedOutFirst_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("dies");
    // With one more large document, smaller than the largest, early in the
    // list.
    QTest::addColumn<bool>("twoLarge");
    QTest::newRow("save branch") << fileTpye::txt << false << false;
    QTest::newRow("export branch") << fileTpye::pdf << false << false;
    QTest::newRow("save branch, the engine dies on it") << fileTpye::txt << true << false;
    QTest::newRow("export branch, the engine dies on it") << fileTpye::pdf << true << false;
    QTest::newRow("two large ones, save branch") << fileTpye::txt << false << true;
    QTest::newRow("two large ones, export branch") << fileTpye::pdf << false << true;
}

// Of [small, small, LARGE] on two engines the large one is opened first, so
// that it does not finish alone at the end; the messages and outcomes still
// follow the list, and the names are claimed in its order: "r.doc" keeps
// "r.<type>" though "r.docx" was handed out before it.
void tst_TransThread::largestDocumentIsHandedOutFirst()
{
#ifdef Q_OS_WIN
    QSKIP("Windows runs one engine: Word serves one client's documents at a time");
#endif
    QFETCH(QString, type);
    QFETCH(bool, dies);
    QFETCH(bool, twoLarge);
    const QString large = m_dir->filePath(QStringLiteral("r.docx"));
    QStringList paths{m_dir->filePath(QStringLiteral("r.doc")), m_dir->filePath(QStringLiteral("q.doc")), large};
    for (const QString &path : paths)
        QVERIFY(TestFiles::touch(path));
    QVERIFY(TestFiles::writeFile(large, QByteArray(64 * 1024, 'L')));
    if (twoLarge) {
        paths.insert(1, m_dir->filePath(QStringLiteral("m.doc")));
        QVERIFY(TestFiles::writeFile(paths.at(1), QByteArray(32 * 1024, 'M')));
    }
    const bool save = type != fileTpye::pdf;
    if (dies)
        m_script->dieOn(save ? Op::SaveActiveAs : Op::ExportAsPdf, backslashed(large));

    // One engine takes the first document alone: the other's start waits
    // until a document is open, and the open until both engines exist.
    std::mutex mutex;
    std::condition_variable changed;
    int engines = 0;
    int starts = 0;
    QStringList opened;
    m_script->setOnCall([&](const FakeOfficeScript::Call &call) {
        std::unique_lock<std::mutex> locker(mutex);
        if (call.operation == Op::InitialiseThread) {
            ++engines;
        } else if (call.operation == Op::Start) {
            if (++starts == 2)
                changed.wait_for(locker, std::chrono::seconds(10), [&opened]() { return !opened.isEmpty(); });
        } else if (call.operation == Op::OpenForSaving || call.operation == Op::OpenForExport) {
            changed.wait_for(locker, std::chrono::seconds(10), [&engines]() { return engines >= 2; });
            opened << call.document;
        }
        changed.notify_all();
    });
    const QStringList messages = runJob(paths, type, 65001, 0, 2);

    QCOMPARE(opened.value(0), backslashed(large));
    QCOMPARE(opened.size(), paths.size());
    QStringList expected{Start};
    QList<int> kinds;
    for (const QString &path : qAsConst(paths)) {
        expected << info(shown(path));
        if (dies && path == large)
            expected << error(QStringLiteral("fake engine died"));
        else if (save)
            expected << Finished;
        kinds << (dies && path == large ? K::EngineDied : K::Converted);
    }
    expected << Done;
    QCOMPARE(messages, expected);
    QCOMPARE(m_kinds, kinds);
    const QString folder = QDir::toNativeSeparators(m_dir->path() + "/");
    QCOMPARE(m_outcomes.first().output, folder + "r." + type);
    if (!dies) {
        QCOMPARE(m_outcomes.last().output, folder + "r_new." + type);
        QCOMPARE(m_script->created(), 2);
    }
}

void tst_TransThread::enginesStartOnlyForDocuments_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("started");
    QTest::newRow("one document, eight engines asked") << QStringList{"a.doc"} << 8 << 1;
    QTest::newRow("three documents, eight engines asked") << QStringList{"a.doc", "b.doc", "c.doc"} << 8 << 3;
    // A path with nothing at it takes no engine's time.
    QTest::newRow("two of four paths missing") << QStringList{"a.doc", "-gone.doc", "b.doc", "-gone2.doc"} << 8 << 2;
    QTest::newRow("only missing paths") << QStringList{"-gone.doc", "-gone2.doc"} << 8 << 1;
    QTest::newRow("fewer engines asked than documents") << QStringList{"a.doc", "b.doc", "c.doc"} << 2 << 2;
}

// No engine is started that would find no document left to take.
void tst_TransThread::enginesStartOnlyForDocuments()
{
#ifdef Q_OS_WIN
    QSKIP("Windows runs one engine: Word serves one client's documents at a time");
#endif
    QFETCH(QStringList, names);
    QFETCH(int, asked);
    QFETCH(int, started);
    QStringList paths;
    int there = 0;
    for (const QString &name : names) {
        const bool gone = name.startsWith('-');
        paths << m_dir->filePath(QStringLiteral("engines ") + name.mid(gone ? 1 : 0));
        if (!gone) {
            QVERIFY(TestFiles::touch(paths.last()));
            ++there;
        }
    }
    // No document is opened before the engines that should start have: one
    // engine alone could otherwise have taken every document by the time
    // the others would.
    std::mutex mutex;
    std::condition_variable changed;
    int starts = 0;
    m_script->setOnCall([&](const FakeOfficeScript::Call &call) {
        std::unique_lock<std::mutex> locker(mutex);
        if (call.operation == Op::Start) {
            ++starts;
            changed.notify_all();
        } else if (call.operation == Op::OpenForSaving) {
            changed.wait_for(locker, std::chrono::seconds(10), [&]() { return starts >= started; });
        }
    });
    runJob(paths, fileTpye::txt, 65001, 0, asked);
    QCOMPARE(m_script->created(), started);
    QCOMPARE(m_script->callTexts().filter(QStringLiteral("start()")).size(), started);
    QCOMPARE(m_kinds.count(K::Converted), there);
    QCOMPARE(m_kinds.count(K::Skipped), names.size() - there);
}

void tst_TransThread::getNewFileName_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("failure");

    // Nothing exists at these candidates on the test machine.
    QTest::newRow("forward slashes") << "txt" << "C:/docs/report.doc" << "C:/docs/report.txt" << "";
    QTest::newRow("export form") << "pdf" << "C:\\docs\\report.doc" << "C:\\docs/report.pdf" << "";
    QTest::newRow("several dots") << "doc" << "C:\\docs\\a.b.docx" << "C:\\docs/a.b.doc" << "";
    QTest::newRow("same type") << "doc" << "C:\\docs\\x.doc" << "" << "类型相同";
    QTest::newRow("a folder") << "txt" << "C:\\docs" << "" << "文件名没有扩展名:" + PathText::display("C:\\docs");
    QTest::newRow("drive root, backslash") << "txt" << "C:\\report.doc" << "C:\\/report.txt" << "";
    QTest::newRow("drive root, slash") << "txt" << "C:/report.doc" << "C://report.txt" << "";
    QTest::newRow("doubled separators") << "txt" << "C:\\docs\\\\report.doc" << "C:\\docs/report.txt" << "";
    QTest::newRow("mixed separators") << "pdf" << "/data/年报\\2023.docx" << "/data/年报/2023.pdf" << "";
    QTest::newRow("root folder") << "txt" << "/report.doc" << "/report.txt" << "";
    QTest::newRow("no folder part stays relative") << "txt" << "report.doc" << "report.txt" << "";
    QTest::newRow("extension differs in case") << "doc" << "C:\\docs\\X.DOC" << "C:\\docs/X.doc" << "";
    QTest::newRow("empty extension") << "txt" << "C:\\docs\\x." << "C:\\docs/x.txt" << "";
}

void tst_TransThread::getNewFileName()
{
    QFETCH(QString, type);
    QFETCH(QString, path);
    QFETCH(QString, result);
    QFETCH(QString, failure);
    TransThread job({}, type, 65001, m_script->factory());
    QSignalSpy errors(&job, &TransThread::errorSignal);
    QSignalSpy infos(&job, &TransThread::infoSignal);
    QCOMPARE(job.getNewFileName(type, path), result);
    QCOMPARE(errors.size(), failure.isEmpty() ? 0 : 1);
    if (!failure.isEmpty())
        QCOMPARE(errors.at(0).at(0).toString(), failure);
    QCOMPARE(infos.size(), 0);
    QCOMPARE(m_script->created(), 0);
}

void tst_TransThread::getNewFileNameWhenCandidateExists_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("result");
    QTest::newRow("file at the candidate") << QStringList{"report.txt"} << "report.doc" << "txt" << "report_new.txt";
    QTest::newRow("folder at the candidate") << QStringList{"report.txt/"} << "report.doc" << "txt" << "report_new.txt";
    // Only an output of this very document at "_new" is replaced ("*": one).
    QTest::newRow("both taken") << QStringList{"report.txt", "report_new.txt"} << "report.doc" << "txt" << "";
    QTest::newRow("both taken, _new ours") << QStringList{"report.txt", "report_new.txt*"} << "report.doc" << "txt"
                                           << "report_new.txt";
    QTest::newRow("only _new taken") << QStringList{"report_new.txt"} << "report.doc" << "txt" << "report.txt";
    QTest::newRow("case-insensitive source") << QStringList{"X.doc"} << "X.DOC" << "doc" << "X_new.doc";
}

void tst_TransThread::getNewFileNameWhenCandidateExists()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, source);
    QFETCH(QString, type);
    QFETCH(QString, result);
    QVERIFY(TestFiles::touch(m_dir->filePath(source)));
    for (const QString &name : existing) {
        if (name.endsWith('/')) {
            QVERIFY(QDir(m_dir->path()).mkdir(name.chopped(1)));
        } else if (name.endsWith('*')) {
            const QString output = m_dir->filePath(name.chopped(1));
            QVERIFY(OurOutput::write(output, "an earlier output", m_dir->filePath(source)));
            if (!OurOutput::isOurs(output, m_dir->filePath(source)))
                QSKIP("This file system keeps no record of where a file came from");
        } else {
            QVERIFY(TestFiles::touch(m_dir->filePath(name)));
        }
    }
    TransThread job({}, type, 65001, m_script->factory());
    // Checked through the "\" form too, as the export branch hands it.
    QCOMPARE(job.getNewFileName(type, m_dir->filePath(source)), result.isEmpty() ? QString() : m_dir->filePath(result));
    QCOMPARE(job.getNewFileName(type, backslashed(m_dir->filePath(source))),
             result.isEmpty() ? QString() : backslashed(m_dir->path()) + "/" + result);
}

// An engine that has grown past its share of the memory budget between two
// documents is quit, and the next document has a new one: every document
// converted, the messages as with one engine throughout.
void tst_TransThread::grownEngineIsReplacedBetweenDocuments()
{
#ifdef Q_OS_WIN
    QSKIP("Word is one process for every client: it is not replaced");
#endif
    // Engines of a script with a hang rule run a process of their own, whose
    // memory the job reads; no document here hangs.
    m_script->hangOn(Op::ExportAsPdf, QStringLiteral("never converted"));
    QAtomicInt measured = 0;
    EngineWorker::setResidentBytesForTesting([&measured](qint64 pid) {
        // The first engine grows past the limit after its first document.
        return pid > 0 && measured.fetchAndAddOrdered(1) == 0 ? qint64(1) << 40 : qint64(0);
    });
    const auto restore = qScopeGuard([] { EngineWorker::setResidentBytesForTesting(nullptr); });

    const QStringList messages = runJob({m_a, m_b, m_c}, fileTpye::txt);
    QCOMPARE(messages, (QStringList{Start, info(shown(m_a)), Finished, info(shown(m_b)), Finished, info(shown(m_c)),
                                    Finished, Done}));
    QCOMPARE(m_kinds, (QList<int>{K::Converted, K::Converted, K::Converted}));
    QCOMPARE(m_script->created(), 2);
    QCOMPARE(measured.loadAcquire(), 3);
    // The first engine quit as at a normal end, before the second document.
    const QStringList calls = m_script->callTexts();
    const int quit = calls.indexOf(QStringLiteral("quit()"));
    QVERIFY(quit > 0 && quit < calls.indexOf(QStringLiteral("openForSaving(%1)").arg(backslashed(m_b))));
}

void tst_TransThread::outputFolderTakesTheOutputs_data()
{
    bothBranches();
}

// The subfolders below the scanned folder are made again in the output
// folder as their documents come, a document named on its own goes
// straight in, and a name taken there by a file not ours sends the output
// to "_new" as beside the source.
void tst_TransThread::outputFolderTakesTheOutputs()
{
    QFETCH(QString, type);
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    const QString nested = m_dir->filePath(QStringLiteral("2024/三月/d.doc"));
    QVERIFY(TestFiles::touch(nested));
    const QString alone = outside.filePath(QStringLiteral("alone/e.doc"));
    QVERIFY(TestFiles::touch(alone));
    const QString out = outside.filePath(QStringLiteral("输出 out"));
    QVERIFY(TestFiles::touch(out + QStringLiteral("/b.") + type));
    m_outputFolder = OutputFolder(out, {m_dir->path()});

    runJob({m_b, nested, alone}, type);
    QCOMPARE(m_kinds, (QList<int>{K::Converted, K::Converted, K::Converted}));
    const QStringList expected{out + QStringLiteral("/b_new.") + type, out + QStringLiteral("/2024/三月/d.") + type,
                               out + QStringLiteral("/e.") + type};
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(m_outcomes.at(i).output, QDir::toNativeSeparators(expected.at(i)));
    QVERIFY(QFileInfo(out + QStringLiteral("/2024/三月")).isDir());
    const QString calls = m_script->callTexts().join('\n');
    const QString nestedName = type == fileTpye::pdf
                                   ? backslashed(out + QStringLiteral("/2024/三月")) + QStringLiteral("/d.pdf")
                                   : out + QStringLiteral("/2024/三月/d.txt");
    QVERIFY2(calls.contains(nestedName), qPrintable(calls));
    // Nothing named beside the sources.
    QVERIFY2(!calls.contains(m_dir->filePath(QStringLiteral("b.")) + type), qPrintable(calls));
}

// A folder that cannot be made costs its document alone, with a message
// that names it.
void tst_TransThread::outputFolderThatCannotBeMade()
{
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    const QString file = outside.filePath(QStringLiteral("a file"));
    QVERIFY(TestFiles::touch(file));
    const QString nested = m_dir->filePath(QStringLiteral("sub/d.doc"));
    QVERIFY(TestFiles::touch(nested));
    m_outputFolder = OutputFolder(file, {m_dir->path()});

    const QStringList messages = runJob({nested, m_b}, fileTpye::txt);
    QCOMPARE(m_kinds, (QList<int>{K::Failed, K::Failed}));
    const QString failure = QStringLiteral("无法创建输出文件夹：") + shown(file + QStringLiteral("/sub"));
    QVERIFY2(messages.contains(error(failure)), qPrintable(messages.join('\n')));
    QCOMPARE(m_outcomes.at(0).message, failure);
}

QTEST_GUILESS_MAIN(tst_TransThread)
#include "tst_transthread.moc"
