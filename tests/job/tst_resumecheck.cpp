#include "OurOutput.h"
#include "TestFiles.h"
#include "job/ResumeCheck.h"
#include "job/OutputName.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

// Where --skip-done looks for an earlier output, and an output it takes for
// done that the engine's output check alone would not show.
class tst_ResumeCheck : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void outputNames_data();
    void outputNames();
    void emptyTextOfOursIsDone();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_ResumeCheck::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_ResumeCheck::outputNames_data()
{
    QTest::addColumn<QString>("document"); // in the test's folder
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("plain") << "a.doc" << "txt" << QStringList{"a.txt", "a_new.txt"};
    QTest::newRow("several dots") << "a.b.docx" << "doc" << QStringList{"a.b.doc", "a.b_new.doc"};
    QTest::newRow("extension differs in case") << "X.DOC" << "doc" << QStringList{"X.doc", "X_new.doc"};
    QTest::newRow("empty extension") << "x." << "txt" << QStringList{"x.txt", "x_new.txt"};
    QTest::newRow("a dot in the folder and the name") << "v1.2/a.doc" << "pdf"
                                                      << QStringList{"v1.2/a.pdf", "v1.2/a_new.pdf"};
    // The job names such a document's output ".txt": a resume that looked
    // elsewhere would make a "_new" copy of it on every run.
    QTest::newRow("only an extension") << ".doc" << "txt" << QStringList{".txt", "_new.txt"};
    QTest::newRow("same type") << "x.doc" << "doc" << QStringList{};
    QTest::newRow("no extension") << "readme" << "txt" << QStringList{};
    QTest::newRow("a dot only in the folder's name") << "v1.2/readme" << "txt" << QStringList{};
}

// The names are the ones the job writes to, in the job's order: looked for
// anywhere else, an output would never be found done.
void tst_ResumeCheck::outputNames()
{
    QFETCH(QString, document);
    QFETCH(QString, type);
    QFETCH(QStringList, names);

    const QString path = m_dir->filePath(document);
    QStringList expected;
    for (const QString &name : qAsConst(names))
        expected << m_dir->filePath(name);
    QCOMPARE(ResumeCheck::outputNames(path, type), expected);

    QVERIFY(TestFiles::touch(path));
    // Where letter case does not tell names apart (Windows), "X.doc" is the
    // source "X.DOC" itself: the plain name is taken, and the job's name is
    // the second one.
    if (!expected.isEmpty() && QFileInfo::exists(expected.first())) {
        QCOMPARE(OutputName::choose(type, DocumentPath(path)).name, expected.last());
        return;
    }
    QCOMPARE(OutputName::choose(type, DocumentPath(path)).name, expected.value(0));
    if (expected.isEmpty())
        return;
    // The plain name taken, the job's next one.
    QVERIFY(TestFiles::touch(expected.first()));
    QCOMPARE(OutputName::choose(type, DocumentPath(path)).name, expected.last());
}

// The engine writes an empty text only for a document without any: a
// second run would otherwise give that document a "_new" copy of it.
void tst_ResumeCheck::emptyTextOfOursIsDone()
{
    const QString document = m_dir->filePath(QStringLiteral("无字.doc"));
    const QString output = m_dir->filePath(QStringLiteral("无字.txt"));
    QVERIFY(TestFiles::touch(document));
    QVERIFY(OurOutput::write(output, QByteArray(), document));
    if (!OurOutput::isOurs(output, document))
        QSKIP("This file system keeps no record of where a file came from");

    const ResumeCheck::Result result = ResumeCheck::check(document, QStringLiteral("txt"));
    QCOMPARE(result.verdict, ResumeCheck::Done);
    QCOMPARE(result.output, output);
}

QTEST_GUILESS_MAIN(tst_ResumeCheck)
#include "tst_resumecheck.moc"
