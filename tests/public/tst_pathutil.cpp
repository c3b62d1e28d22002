#include "public/DirWalk_p.h"
#include "public/FileSystemError.h"
#include "public/PathUtil.h"

#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#ifndef Q_OS_WIN
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>

// Names that are bytes rather than text, links and the entry types of a
// listing are the POSIX side of the walk; Windows names are UTF-16 and its
// links are not made with QFile::link.
#ifndef Q_OS_WIN
Q_DECLARE_METATYPE(DirWalk::EntryType)

namespace {

// Makes a file whose name is the given bytes, decodable or not.
bool touchBytes(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, "x", 1) == 1;
    return ::close(fd) == 0 && written;
}

// Makes an entry of the given kind at `path`, pointing links into `beside`.
bool makeEntry(const QString &kind, const QString &path, const QString &beside)
{
    const QByteArray native = QFile::encodeName(path);
    if (kind == QLatin1String("file"))
        return touchBytes(native);
    if (kind == QLatin1String("folder"))
        return QDir().mkpath(path);
    if (kind == QLatin1String("fifo"))
        return ::mkfifo(native.constData(), 0644) == 0;
    const QString target = kind == QLatin1String("link to a file")     ? beside + QStringLiteral("/a.doc")
                           : kind == QLatin1String("link to a folder") ? beside + QStringLiteral("/sub")
                                                                       : beside + QStringLiteral("/missing");
    return QFile::link(target, path);
}

// The type of `name` in `folder` as the walk sees it, from the type its
// listing gives and, as on file systems that give none, without it;
// nothing when the listing has no such name.
std::optional<QPair<DirWalk::EntryType, DirWalk::EntryType>> typesOf(const QString &folder, const char *name)
{
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return std::nullopt;
    std::optional<QPair<DirWalk::EntryType, DirWalk::EntryType>> types;
    while (const dirent *entry = ::readdir(dir)) {
        if (qstrcmp(entry->d_name, name) == 0)
            types = qMakePair(DirWalk::entryType(::dirfd(dir), name, entry->d_type),
                              DirWalk::entryType(::dirfd(dir), name, DT_UNKNOWN));
    }
    ::closedir(dir);
    return types;
}

} // namespace
#endif

class tst_PathUtil : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void getFilesFinds_data();
    void getFilesFinds();
    void getFilesVisitsOwnFilesBeforeSubfolders();
    void getFilesReportsNamesItCannotDecode();
    void getFilesOnNothingGivesEmptyList_data();
    void getFilesOnNothingGivesEmptyList();
    void getFilesDoesNotEnterFolderLinks();
    void getFilesTakesEveryEntryButFolders_data();
    void getFilesTakesEveryEntryButFolders();
    void getFilesMatchesNonAsciiExtensions();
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
        QVERIFY(TestFiles::touch(m_root + QLatin1Char('/') + QString::fromUtf8(name)));
}

// QTemporaryDir removes what QDir lists, which leaves out the names the
// locale cannot decode, and with them their folders.
void tst_PathUtil::cleanup()
{
    std::error_code ec;
    std::filesystem::remove_all(QFile::encodeName(m_tmp->path()).toStdString(), ec);
    QVERIFY2(!ec, ec.message().c_str());
    m_tmp.reset();
}

void tst_PathUtil::getFilesFinds_data()
{
    // The folder as typed after the root, and what is found under it.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("recurse");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("exact extension, subfolders")
        << QString() << QStringLiteral(".doc") << true
        << QStringList{".hidden.doc", "a.doc", "sub/d.doc", "sub/deeper/f.doc", "~$report.doc"};
    QTest::newRow("longer extension") << QString() << QStringLiteral(".docx") << true
                                      << QStringList{"c.docx", "sub/e.docx"};
    QTest::newRow("letter case counts") << QString() << QStringLiteral(".DOC") << true << QStringList{"b.DOC"};
    QTest::newRow("top folder only") << QString() << QStringLiteral(".doc") << false
                                     << QStringList{".hidden.doc", "a.doc", "~$report.doc"};
    QTest::newRow("trailing separator not doubled") << QStringLiteral("/sub/") << QStringLiteral(".docx") << true
                                                    << QStringList{"e.docx"};
#ifndef Q_OS_WIN
    // A Windows-style trailing separator is kept as typed and not doubled.
    QTest::newRow("trailing backslash kept") << QStringLiteral("\\sub\\") << QStringLiteral(".docx") << true
                                             << QStringList{"e.docx"};
#endif
}

void tst_PathUtil::getFilesFinds()
{
    QFETCH(QString, folder);
    QFETCH(QString, suffix);
    QFETCH(bool, recurse);
    QFETCH(QStringList, found);
    const QString typed = m_root + folder;
    const QString sep = QDir::separator();
    const QString prefix = folder.isEmpty() ? typed + sep : typed;
    QStringList expected;
    for (const QString &relative : found)
        expected << prefix + QString(relative).replace(QLatin1Char('/'), sep);
    QStringList result = getFiles(typed, suffix, recurse);
    result.sort();
    expected.sort();
    QCOMPARE(result, expected);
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

void tst_PathUtil::getFilesReportsNamesItCannotDecode()
{
#ifdef Q_OS_WIN
    QSKIP("names are UTF-16 on Windows");
#else
    // A Latin-1 name on a UTF-8 system: no text names the file, so it cannot
    // be converted, but it must not vanish without a word.
    const QByteArray sub = QFile::encodeName(m_root + QStringLiteral("/sub"));
    QVERIFY(touchBytes(sub + "/caf\xe9.docx"));
    QVERIFY(touchBytes(sub + "/na\xefve.doc"));
    std::ostringstream captured;
    std::streambuf *old = std::cerr.rdbuf(captured.rdbuf());
    const QStringList docx = getFiles(m_root, QStringLiteral(".docx"));
    std::cerr.rdbuf(old);

    const QString sep = QDir::separator();
    QCOMPARE(docx.size(), 2);
    const QString log = QString::fromStdString(captured.str());
    QCOMPARE(log.count(QStringLiteral("文件名编码无法识别")), 1);
    QVERIFY2(log.contains(QDir::toNativeSeparators(m_root + QStringLiteral("/sub/caf\\xE9.docx"))), qPrintable(log));
#endif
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
#ifdef Q_OS_WIN
    QSKIP("links of POSIX file systems");
#else
    // A link back to the top would loop forever if it were entered.
    QVERIFY(QFile::link(m_root, m_root + QStringLiteral("/sub/loop")));
    QVERIFY(QFile::link(m_root + QStringLiteral("/a.doc"), m_root + QStringLiteral("/link.doc")));
    const QStringList doc = getFiles(m_root, QStringLiteral(".doc"));
    QCOMPARE(doc.size(), 6); // the file link counts, the folder link is not entered
    QVERIFY(doc.contains(m_root + QDir::separator() + QStringLiteral("link.doc")));
#endif
}

void tst_PathUtil::getFilesTakesEveryEntryButFolders_data()
{
#ifdef Q_OS_WIN
    QSKIP("entry types of POSIX file systems");
#else
    QTest::addColumn<QString>("kind");
    QTest::addColumn<DirWalk::EntryType>("type");
    QTest::addColumn<bool>("taken");
    QTest::newRow("file") << "file" << DirWalk::EntryType::Other << true;
    QTest::newRow("folder") << "folder" << DirWalk::EntryType::Folder << false;
    QTest::newRow("link to a file") << "link to a file" << DirWalk::EntryType::Link << true;
    QTest::newRow("link to a folder") << "link to a folder" << DirWalk::EntryType::Link << false;
    QTest::newRow("broken link") << "broken link" << DirWalk::EntryType::Link << true;
    QTest::newRow("fifo") << "fifo" << DirWalk::EntryType::Other << true;
#endif
}

// Every kind named like a document, so that only what it is decides.
void tst_PathUtil::getFilesTakesEveryEntryButFolders()
{
#ifdef Q_OS_WIN
    QSKIP("entry types of POSIX file systems");
#else
    QFETCH(QString, kind);
    QFETCH(DirWalk::EntryType, type);
    QFETCH(bool, taken);
    const QString folder = m_tmp->path() + QStringLiteral("/种类");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(makeEntry(kind, folder + QStringLiteral("/x.doc"), m_root));

    const auto types = typesOf(folder, "x.doc");
    QVERIFY(types);
    QCOMPARE(types->first, type);
    QCOMPARE(types->second, type);
    const QString sep = QDir::separator();
    QCOMPARE(getFiles(folder, QStringLiteral(".doc")), taken ? QStringList{folder + sep + "x.doc"} : QStringList());
#endif
}

void tst_PathUtil::getFilesMatchesNonAsciiExtensions()
{
    for (const char *name : {"甲.文档", "乙.文档x", "丙文档", ".文档", "丁.x文档"})
        QVERIFY(TestFiles::touch(m_root + QStringLiteral("/sub/") + QString::fromUtf8(name)));
    const QString sep = QDir::separator();
    QCOMPARE(getFiles(m_root, QStringLiteral(".文档")), QStringList{m_root + sep + "sub" + sep + "甲.文档"});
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
        QVERIFY2(e.text().contains(blocked + QLatin1Char('/')), qPrintable(e.text()));
    }
    QVERIFY_EXCEPTION_THROWN(checkPath(QString()), FileSystemError);
}

QTEST_GUILESS_MAIN(tst_PathUtil)
#include "tst_pathutil.moc"
