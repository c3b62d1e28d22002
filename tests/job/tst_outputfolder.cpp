#include "TestFiles.h"
#include "job/OutputFolder.h"
#include "job/OutputName.h"
#include "job/ResumeCheck.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// Where a batch's outputs go when the user has chosen a folder for them:
// the subfolders below the scanned folder made again there, a document of
// its own straight in, and the output-name rule the same as beside the
// source.
class tst_OutputFolder : public QObject
{
    Q_OBJECT

private slots:
    void folderFor_data();
    void folderFor();
    void nameRuleAppliesInTheFolder();
    void resumeLooksInTheFolder();
};

void tst_OutputFolder::folderFor_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("scanned"); // below the test's root
    QTest::addColumn<QString>("source");      // below the test's root
    QTest::addColumn<QString>("expected");

    QTest::newRow("unset") << QString() << QStringList{"docs"} << "docs/a.doc" << QString();
    QTest::newRow("in the scanned folder") << "/out" << QStringList{"docs"} << "docs/a.doc" << "/out";
    QTest::newRow("subfolders mirrored") << "/out" << QStringList{"docs"} << "docs/2024/三月/a.doc"
                                         << "/out/2024/三月";
    QTest::newRow("a separator at the folder's end") << "/out/" << QStringList{"docs"} << "docs/x/a.doc"
                                                     << "/out/x";
    QTest::newRow("named on its own") << "/out" << QStringList() << "docs/x/a.doc" << "/out";
    QTest::newRow("outside every scanned folder") << "/out" << QStringList{"docs"} << "other/a.doc" << "/out";
    // "docs2" is not below "docs".
    QTest::newRow("a folder whose name starts the same") << "/out" << QStringList{"docs"} << "docs2/x/a.doc"
                                                         << "/out";
    QTest::newRow("the nearest scanned folder holds it")
        << "/out" << QStringList{"docs", "docs/x"} << "docs/x/y/a.doc" << "/out/y";
    QTest::newRow("scanned as a relative path with dots")
        << "/out" << QStringList{"docs/./x/.."} << "docs/x/a.doc" << "/out/x";
}

void tst_OutputFolder::folderFor()
{
    QFETCH(QString, folder);
    QFETCH(QStringList, scanned);
    QFETCH(QString, source);
    QFETCH(QString, expected);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QStringList scannedPaths;
    for (const QString &each : scanned)
        scannedPaths << root.filePath(each);
    const OutputFolder outputFolder(folder, scannedPaths);
    QCOMPARE(outputFolder.isSet(), !folder.isEmpty());
    QCOMPARE(outputFolder.folderFor(DocumentPath(root.filePath(source))), expected);

    // The scanned folders count as the file system has them: relative to
    // the working folder, as the user typed them.
    const QString working = QDir::currentPath();
    QVERIFY(QDir::setCurrent(root.path()));
    const OutputFolder relative(folder, scanned);
    const QString fromWorkingFolder = relative.folderFor(DocumentPath(source));
    QVERIFY(QDir::setCurrent(working));
    QCOMPARE(fromWorkingFolder, expected);
}

// The plain name, then "_new" beside an output that is not this
// document's, in the output folder.
void tst_OutputFolder::nameRuleAppliesInTheFolder()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString source = root.filePath(QStringLiteral("docs/x/a.doc"));
    QVERIFY(TestFiles::touch(source));
    const QString out = root.filePath(QStringLiteral("out"));
    const OutputFolder folder(out, {root.filePath(QStringLiteral("docs"))});
    const DocumentPath path(source);

    OutputName name = OutputName::choose(QStringLiteral("txt"), path, OutputName::GivenForm, OutputName::Claimed(),
                                         folder.folderFor(path));
    QCOMPARE(name.name, out + QStringLiteral("/x/a.txt"));
    QCOMPARE(name.local, out + QStringLiteral("/x/a.txt"));

    QVERIFY(TestFiles::touch(out + QStringLiteral("/x/a.pdf")));
    name = OutputName::choose(QStringLiteral("pdf"), path, OutputName::EngineForm, OutputName::Claimed(),
                              folder.folderFor(path));
    QCOMPARE(QDir::fromNativeSeparators(name.local), out + QStringLiteral("/x/a_new.pdf"));
    // As beside the source: the folder in the engine's form, then the name.
    QCOMPARE(name.name, QString(out + QStringLiteral("/x")).replace('/', '\\') + QStringLiteral("/a_new.pdf"));

    // A "_new" file there that is not this document's output: no name is
    // free, and the user's files stay.
    QVERIFY(TestFiles::touch(out + QStringLiteral("/x/a_new.pdf")));
    name = OutputName::choose(QStringLiteral("pdf"), path, OutputName::EngineForm, OutputName::Claimed(),
                              folder.folderFor(path));
    QVERIFY(name.name.isEmpty());
    QVERIFY(name.ifNameTaken);
}

// A resumed run with an output folder looks for the earlier outputs there,
// not beside the sources.
void tst_OutputFolder::resumeLooksInTheFolder()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString source = root.filePath(QStringLiteral("docs/x/a.doc"));
    const OutputFolder folder(root.filePath(QStringLiteral("out")), {root.filePath(QStringLiteral("docs"))});
    QCOMPARE(ResumeCheck::outputNames(source, QStringLiteral("txt"), folder),
             (QStringList{root.filePath(QStringLiteral("out/x/a.txt")), root.filePath(QStringLiteral("out/x/a_new.txt"))}));
    QCOMPARE(ResumeCheck::outputNames(source, QStringLiteral("txt")),
             (QStringList{root.filePath(QStringLiteral("docs/x/a.txt")),
                          root.filePath(QStringLiteral("docs/x/a_new.txt"))}));
}

QTEST_GUILESS_MAIN(tst_OutputFolder)
#include "tst_outputfolder.moc"
