/*
 * Checks which output name getNewFileName picks for a.doc when a link already occupies a.txt or
 * a_new.txt. Each row names the link, says whether its target exists and gives the expected name;
 * the test builds that layout in two temporary folders and compares.
 */
#include "TestFiles.h"
#include "job/TransThread.h"

#include <QTemporaryDir>
#include <QtTest>

// The output-name rule where the file system holds links: a link takes its
// name whether or not its target is there, so no output is ever written
// through one.
class tst_TransThreadOutputName : public QObject
{
    Q_OBJECT

private slots:
    void linksTakeTheName_data();
    void linksTakeTheName();
};

void tst_TransThreadOutputName::linksTakeTheName_data()
{
    QTest::addColumn<QString>("linkName");
    QTest::addColumn<bool>("targetExists");
    QTest::addColumn<QString>("result");
    QTest::newRow("dangling link at the candidate") << "a.txt" << false << "a_new.txt";
    QTest::newRow("link to a file at the candidate") << "a.txt" << true << "a_new.txt";
    QTest::newRow("dangling link at _new only") << "a_new.txt" << false << "a.txt";
}

void tst_TransThreadOutputName::linksTakeTheName()
{
    QFETCH(QString, linkName);
    QFETCH(bool, targetExists);
    QFETCH(QString, result);
    QTemporaryDir dir;
    QTemporaryDir outside;
    QVERIFY(dir.isValid() && outside.isValid());
    QVERIFY(TestFiles::touch(dir.filePath("a.doc")));
    const QString target = outside.filePath("elsewhere.txt");
    if (targetExists)
        QVERIFY(TestFiles::touch(target));
    // The link sits beside a.doc while its target lies in the other folder, so a.doc's folder
    // holds only those two entries.
    QVERIFY(QFile::link(target, dir.filePath(linkName)));
    TransThread job({}, "txt", 65001);
    QSignalSpy errors(&job, &TransThread::errorSignal);
    QCOMPARE(job.getNewFileName("txt", dir.filePath("a.doc")), dir.filePath(result));
    QCOMPARE(errors.size(), 0);
    // A target that appeared here would mean the call had created a file through the dangling
    // link.
    QCOMPARE(QFileInfo::exists(target), targetExists);
}

QTEST_GUILESS_MAIN(tst_TransThreadOutputName)
#include "tst_transthread_outputname.moc"
