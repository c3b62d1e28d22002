#include "FileSystemError.h"
#include "PathUtil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

void touch(const QString &path)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
}

} // namespace

class tst_PathUtil : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void getFilesMatchesExactExtension();
    void getFilesVisitsOwnFilesBeforeSubfolders();
    void getFilesJoinsWithoutDoublingSeparator();
    void getFilesOnlyTopFolder();
    void getFilesOnNothingGivesEmptyList_data();
    void getFilesOnNothingGivesEmptyList();
    void getFilesDoesNotEnterFolderLinks();
    void checkPathAppendsSeparatorAndCreates_data();
    void checkPathAppendsSeparatorAndCreates();
    void checkPathFailsWhenAFileIsInTheWay();

private:
    QScopedPointer<QTemporaryDir> m_tmp;
    QString m_root;
};

void tst_PathUtil::init()
{
    m_tmp.reset(new QTemporaryDir);
    QVERIFY(m_tmp->isValid());
    m_root = m_tmp->path() + QStringLiteral("/文档 docs");
    QVERIFY(QDir().mkpath(m_root + QStringLiteral("/sub/deeper")));
    for (const char *name : {"a.doc", "b.DOC", "c.docx", "report.doc.bak", "~$report.doc", ".hidden.doc", ".doc",
                             "noext", "sub/d.doc", "sub/e.docx", "sub/deeper/f.doc"})
        touch(m_root + QLatin1Char('/') + QString::fromUtf8(name));
}

void tst_PathUtil::getFilesMatchesExactExtension()
{
    const QString sep = QDir::separator();
    QStringList doc = getFiles(m_root, QStringLiteral(".doc"));
    doc.sort();
    QStringList expected{m_root + sep + ".hidden.doc", m_root + sep + "a.doc",
                         m_root + sep + "sub" + sep + "d.doc", m_root + sep + "sub" + sep + "deeper" + sep + "f.doc",
                         m_root + sep + "~$report.doc"};
    expected.sort();
    QCOMPARE(doc, expected);

    QStringList docx = getFiles(m_root, QStringLiteral(".docx"));
    docx.sort();
    QCOMPARE(docx, QStringList({m_root + sep + "c.docx", m_root + sep + "sub" + sep + "e.docx"}));
    QCOMPARE(getFiles(m_root, QStringLiteral(".DOC")), QStringList({m_root + sep + "b.DOC"}));
}

void tst_PathUtil::getFilesVisitsOwnFilesBeforeSubfolders()
{
    const QStringList doc = getFiles(m_root, QStringLiteral(".doc"));
    QCOMPARE(doc.size(), 5);
    const QString sep = QDir::separator();
    // Top folder's three matches first (in listing order), then sub, then deeper.
    for (int i = 0; i < 3; ++i)
        QVERIFY2(!doc.at(i).contains(sep + QStringLiteral("sub")), qPrintable(doc.at(i)));
    QCOMPARE(doc.at(3), m_root + sep + "sub" + sep + "d.doc");
    QCOMPARE(doc.at(4), m_root + sep + "sub" + sep + "deeper" + sep + "f.doc");
}

void tst_PathUtil::getFilesJoinsWithoutDoublingSeparator()
{
    const QString withSeparator = m_root + QStringLiteral("/sub/");
    QCOMPARE(getFiles(withSeparator, QStringLiteral(".docx")), QStringList{withSeparator + QStringLiteral("e.docx")});
#ifndef Q_OS_WIN
    // A Windows-style trailing separator is kept as typed and not doubled.
    const QString backslashed = m_root + QStringLiteral("\\sub\\");
    QCOMPARE(getFiles(backslashed, QStringLiteral(".docx")), QStringList{backslashed + QStringLiteral("e.docx")});
#endif
}

void tst_PathUtil::getFilesOnlyTopFolder()
{
    QStringList doc = getFiles(m_root, QStringLiteral(".doc"), false);
    QCOMPARE(doc.size(), 3);
    for (const QString &p : doc)
        QVERIFY(!p.contains(QStringLiteral("sub")));
}

void tst_PathUtil::getFilesOnNothingGivesEmptyList_data()
{
    QTest::addColumn<QString>("relative");
    QTest::newRow("missing folder") << QStringLiteral("/missing");
    QTest::newRow("a file") << QStringLiteral("/a.doc");
    QTest::newRow("folder without matches") << QStringLiteral("/sub/deeper");
}

void tst_PathUtil::getFilesOnNothingGivesEmptyList()
{
    QFETCH(QString, relative);
    QCOMPARE(getFiles(m_root + relative, QStringLiteral(".docx")), QStringList());
}

void tst_PathUtil::getFilesDoesNotEnterFolderLinks()
{
    // A link back to the top would loop forever if it were entered.
    QVERIFY(QFile::link(m_root, m_root + QStringLiteral("/sub/loop")));
    QVERIFY(QFile::link(m_root + QStringLiteral("/a.doc"), m_root + QStringLiteral("/link.doc")));
    const QStringList doc = getFiles(m_root, QStringLiteral(".doc"));
    QCOMPARE(doc.size(), 6); // the file link counts, the folder link is not entered
    QVERIFY(doc.contains(m_root + QDir::separator() + QStringLiteral("link.doc")));
}

void tst_PathUtil::checkPathAppendsSeparatorAndCreates_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("expectedSuffix");
    QTest::newRow("no separator") << QStringLiteral("logs") << QStringLiteral("logs/");
    QTest::newRow("nested") << QStringLiteral("a/b/日志") << QStringLiteral("a/b/日志/");
    QTest::newRow("slash kept") << QStringLiteral("x/") << QStringLiteral("x/");
    QTest::newRow("backslash kept") << QStringLiteral("y\\z\\") << QStringLiteral("y\\z\\");
}

void tst_PathUtil::checkPathAppendsSeparatorAndCreates()
{
    QFETCH(QString, relative);
    QFETCH(QString, expectedSuffix);
    const QString base = m_tmp->path() + QLatin1Char('/');
    QCOMPARE(checkPath(base + relative), base + expectedSuffix);
    QString onDisk = base + expectedSuffix;
#ifndef Q_OS_WIN
    onDisk.replace(QLatin1Char('\\'), QLatin1Char('/'));
#endif
    QVERIFY(QFileInfo(onDisk).isDir());
    // A second call finds the folder and returns the same text.
    QCOMPARE(checkPath(base + relative), base + expectedSuffix);
}

void tst_PathUtil::checkPathFailsWhenAFileIsInTheWay()
{
    const QString blocked = m_root + QStringLiteral("/a.doc/inner");
    try {
        checkPath(blocked);
        QFAIL("expected a FileSystemError");
    } catch (const FileSystemError &e) {
        QVERIFY2(e.message().contains(blocked + QLatin1Char('/')), qPrintable(e.message()));
    }
    QVERIFY_EXCEPTION_THROWN(checkPath(QString()), FileSystemError);
}

QTEST_GUILESS_MAIN(tst_PathUtil)
#include "tst_pathutil.moc"
