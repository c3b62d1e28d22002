/*
 * Runs the four rename operations and the path splitter of PreffixAndSuffix against real paths in
 * a temporary folder. Each test slot takes its rows from its _data partner. The rename slots
 * create the named entries, call the operation through apply() and then check the disk as well as
 * the returned path or the thrown error. init() moves the process into a new folder before every
 * row and cleanup() moves it back, so m_here holds the folder on which placeholders and expected
 * paths are built.
 */
#include "public/FileSystemError.h"
#include "public/PreffixAndSuffix.h"

#include <QtTest>

#include <system_error>
#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

enum Operation { AddPreffix, AddSuffix, DelPreffix, DelSuffix };

// No default label, so a compiler that checks switches can report an enumerator without a case;
// the last return is reached only by a value outside the enumeration.
QString apply(Operation operation, const QString &path, const QString &text)
{
    switch (operation) {
    case AddPreffix: return PreffixAndSuffix::add_preffix(path, text);
    case AddSuffix: return PreffixAndSuffix::add_suffix(path, text);
    case DelPreffix: return PreffixAndSuffix::del_preffix(path, text);
    case DelSuffix: return PreffixAndSuffix::del_suffix(path, text);
    }
    return QString();
}

// Entries ending in "/" are empty folders; files hold their own name, so a
// test can tell which file ended up where.
void create(const QString &entry)
{
    if (entry.endsWith(QLatin1Char('/'))) {
        QVERIFY(QDir().mkpath(entry));
        return;
    }
    QFile file(entry);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(entry.toUtf8());
}

// A folder yields a fixed marker, so a renamed folder compares equal to its former self. A file
// that cannot be opened yields an empty array, which differs from what create() writes, since that
// is the entry's own name.
QByteArray contentOf(const QString &entry)
{
    if (QFileInfo(entry).isDir())
        return QByteArrayLiteral("<folder>");
    QFile file(entry);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Names in the working folder, hidden ones included so that a stray dot file also shows up as a
// change. Sorting lets two listings be compared by plain equality.
QStringList entries()
{
    QStringList names = QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

} // namespace

// Test columns carry their values in a QVariant, which needs the enumeration registered; the macro
// must stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Operation)

class tst_PreffixAndSuffix : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void getNames_data();
    void getNames();
    void rename_data();
    void rename();
    void refused_data();
    void refused();

private:
    QScopedPointer<QTemporaryDir> m_tmp;
    QString m_previous;
    QString m_here;
};

// Every case runs inside a fresh folder with a non-ASCII name, which is also
// the working folder, so relative paths can be passed as users pass them.
void tst_PreffixAndSuffix::init()
{
    m_tmp.reset(new QTemporaryDir);
    QVERIFY(m_tmp->isValid());
    m_here = m_tmp->path() + QStringLiteral("/文件夹");
    QVERIFY(QDir().mkpath(m_here));
    m_previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_here));
    // Read back after the change of folder, because the system may report it with symbolic links
    // resolved, and paths built from the working folder carry that spelling.
    m_here = QDir::toNativeSeparators(QDir::currentPath());
}

void tst_PreffixAndSuffix::cleanup()
{
    // Leave the folder first: some systems refuse to delete a folder that is the working folder of
    // a process.
    QDir::setCurrent(m_previous);
    m_tmp.reset();
}

void tst_PreffixAndSuffix::getNames_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("names");

#ifdef Q_OS_WIN
    QSKIP("Cases written for Unix paths");
#endif
    // The pieces are the folder with a closing slash, the stem, and the extension with its dot.
    // The extension starts at the last dot of the name, so archive.tar.gz gives archive.tar and
    // .gz, but leading dots never start one.
    QTest::newRow("absolute") << "/a/b/report.doc" << QStringList{"/a/b/", "report", ".doc"};
    QTest::newRow("last dot") << "/a/archive.tar.gz" << QStringList{"/a/", "archive.tar", ".gz"};
    QTest::newRow("leading dot") << "/a/.bashrc" << QStringList{"/a/", ".bashrc", ""};
    QTest::newRow("leading dots") << "/a/..x" << QStringList{"/a/", "..x", ""};
    QTest::newRow("hidden with extension") << "/a/.config.ini" << QStringList{"/a/", ".config", ".ini"};
    QTest::newRow("trailing dot") << "/a/b." << QStringList{"/a/", "b", "."};
    QTest::newRow("no extension") << "/a/README" << QStringList{"/a/", "README", ""};
    QTest::newRow("dot in the folder only") << "/a.d/file" << QStringList{"/a.d/", "file", ""};
    // The root is itself a slash and the closing slash is still added, hence two.
    QTest::newRow("in the root") << "/c.txt" << QStringList{"//", "c", ".txt"};
    QTest::newRow("dot steps resolved") << "/a/./b/../c.txt" << QStringList{"/a/", "c", ".txt"};
    QTest::newRow("repeated separators") << "/a//b///c.txt" << QStringList{"/a/b/", "c", ".txt"};
    QTest::newRow("trailing separator") << "/a/b/" << QStringList{"/a/", "b", ""};
    QTest::newRow("relative") << "x.doc" << QStringList{"{here}/", "x", ".doc"};
    // A backslash counts as a separator even on Unix, so sub becomes part of the folder.
    QTest::newRow("relative with backslash") << "sub\\x.doc" << QStringList{"{here}/sub/", "x", ".doc"};
    QTest::newRow("relative Chinese") << QString::fromUtf8("报告.docx")
                                      << QStringList{"{here}/", QString::fromUtf8("报告"), ".docx"};
    QTest::newRow("empty is the working folder") << "" << QStringList{"{parent}/", "文件夹", ""};
}

void tst_PreffixAndSuffix::getNames()
{
    QFETCH(QString, path);
    QFETCH(QStringList, names);

    // Only the first piece holds placeholders. With /tmp/t/文件夹 as the working folder, {here}
    // becomes that path and {parent} becomes /tmp/t.
    const QString parent = m_here.left(m_here.lastIndexOf(QLatin1Char('/')));
    names[0].replace(QStringLiteral("{here}"), m_here).replace(QStringLiteral("{parent}"), parent);
    QCOMPARE(PreffixAndSuffix::get_names(path), names);
}

void tst_PreffixAndSuffix::rename_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("passed");
    QTest::addColumn<QString>("text");
    // Empty means that the entry must stay as it is and the passed path must come back unchanged.
    QTest::addColumn<QString>("renamedTo");

    QTest::newRow("add_suffix") << AddSuffix << "report.doc" << "report.doc" << "_v2" << "report_v2.doc";
    QTest::newRow("add_suffix before the last extension")
        << AddSuffix << "archive.tar.gz" << "archive.tar.gz" << "_1" << "archive.tar_1.gz";
    QTest::newRow("add_suffix to a hidden name") << AddSuffix << ".bashrc" << ".bashrc" << "_old" << ".bashrc_old";
    QTest::newRow("add_preffix") << AddPreffix << "报告.doc" << "报告.doc" << "新_" << "新_报告.doc";
    QTest::newRow("add_preffix to a hidden name") << AddPreffix << ".bashrc" << ".bashrc" << "x" << "x.bashrc";
    QTest::newRow("add_preffix, absolute path") << AddPreffix << "a.txt" << "{here}/a.txt" << "b" << "ba.txt";
    QTest::newRow("add_preffix, dotted path") << AddPreffix << "a.txt" << "./a.txt" << "b" << "ba.txt";
    // A folder's name is split like a file's: 目录.d has the stem 目录, so _1 goes before .d.
    QTest::newRow("add_suffix to a folder") << AddSuffix << "目录.d/" << "目录.d" << "_1" << "目录_1.d/";
    QTest::newRow("del_preffix") << DelPreffix << "新_报告.doc" << "新_报告.doc" << "新_" << "报告.doc";
    QTest::newRow("del_preffix once") << DelPreffix << "aaa.txt" << "aaa.txt" << "a" << "aa.txt";
    QTest::newRow("del_preffix of the whole stem") << DelPreffix << "report.doc" << "report.doc" << "report" << ".doc";
    // The passed path starts with ./ to show that an unchanged path comes back as written, not
    // made absolute.
    QTest::newRow("del_preffix not there") << DelPreffix << "report.doc" << "./report.doc" << "x" << "";
    QTest::newRow("del_preffix letter case") << DelPreffix << "Report.doc" << "Report.doc" << "re" << "";
    QTest::newRow("del_suffix") << DelSuffix << "report_v2.doc" << "report_v2.doc" << "_v2" << "report.doc";
    QTest::newRow("del_suffix once") << DelSuffix << "x_v2_v2.doc" << "x_v2_v2.doc" << "_v2" << "x_v2.doc";
    // The suffix is sought in the stem, report, and not in the whole name, so .doc is not found.
    QTest::newRow("del_suffix of the extension only") << DelSuffix << "report.doc" << "report.doc" << ".doc" << "";
    QTest::newRow("del_suffix not there") << DelSuffix << "report.doc" << "report.doc" << "_v2" << "";
}

void tst_PreffixAndSuffix::rename()
{
    QFETCH(Operation, operation);
    QFETCH(QString, entry);
    QFETCH(QString, passed);
    QFETCH(QString, text);
    QFETCH(QString, renamedTo);

    create(entry);
    passed.replace(QStringLiteral("{here}"), m_here);
    const QByteArray content = contentOf(entry);

    const QString result = apply(operation, passed, text);
    if (renamedTo.isEmpty()) {
        QCOMPARE(result, passed);
        QCOMPARE(contentOf(entry), content);
        return;
    }
    if (renamedTo.endsWith(QLatin1Char('/')))
        renamedTo.chop(1);
    const QString expected = m_here + QDir::separator() + renamedTo;
    QCOMPARE(result, expected);
    // The old name must be gone as well, so an operation that only copied would fail.
    QVERIFY(!QFileInfo::exists(entry));
    QCOMPARE(contentOf(renamedTo), content);
}

void tst_PreffixAndSuffix::refused_data()
{
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QString>("passed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");

    // The system's own words, in its code page.
#ifdef Q_OS_WIN
    const QString exists = QString::fromLocal8Bit(std::system_category().message(ERROR_ALREADY_EXISTS).c_str());
    const QString missing = QString::fromLocal8Bit(std::system_category().message(ERROR_FILE_NOT_FOUND).c_str());
#else
    const QString exists = QStringLiteral("File exists");
    const QString missing = QStringLiteral("No such file or directory");
#endif
    const QString invalid = QStringLiteral("Invalid argument");
    QTest::newRow("add_suffix onto a file") << QStringList{"report.doc", "report_v2.doc"}
                                            << AddSuffix << "report.doc" << "_v2" << exists;
    QTest::newRow("add_preffix onto a folder") << QStringList{"report.doc", "old_report.doc/"}
                                               << AddPreffix << "report.doc" << "old_" << exists;
    // A plain POSIX rename() replaces an empty folder with another folder without an error, so
    // this row needs an operation that refuses an existing target itself.
    QTest::newRow("add_preffix onto an empty folder") << QStringList{"a/", "xa/"}
                                                      << AddPreffix << "a" << "x" << exists;
    QTest::newRow("del_preffix onto a file") << QStringList{"x_report.doc", "report.doc"}
                                             << DelPreffix << "x_report.doc" << "x_" << exists;
    QTest::newRow("del_suffix onto a file") << QStringList{"report_v2.doc", "report.doc"}
                                            << DelSuffix << "report_v2.doc" << "_v2" << exists;
    QTest::newRow("add_suffix to nothing") << QStringList{} << AddSuffix << "missing.doc" << "_v2" << missing;
    QTest::newRow("del_preffix from nothing") << QStringList{} << DelPreffix << "x_missing.doc" << "x_" << missing;
    // Removing an empty text is an error, unlike removing a text that is not there, which
    // rename_data() expects to change nothing.
    QTest::newRow("del_preffix, empty prefix") << QStringList{"report.doc"}
                                               << DelPreffix << "report.doc" << "" << invalid;
    QTest::newRow("del_suffix, empty suffix") << QStringList{"report.doc"}
                                              << DelSuffix << "report.doc" << "" << invalid;
}

void tst_PreffixAndSuffix::refused()
{
    QFETCH(QStringList, present);
    QFETCH(Operation, operation);
    QFETCH(QString, passed);
    QFETCH(QString, text);
    QFETCH(QString, reason);

    QList<QByteArray> contents;
    for (const QString &entry : qAsConst(present)) {
        create(entry);
        contents << contentOf(entry);
    }
    const QStringList before = entries();

    // Stays empty when nothing is thrown, and then the check for the reason fails.
    QString message;
    try {
        apply(operation, passed, text);
    } catch (const FileSystemError &error) {
        message = error.text();
    }
    QVERIFY2(message.contains(reason), qPrintable(message));
    QVERIFY2(message.contains(passed), qPrintable(message));
    // Equal names alone would miss one file overwritten by another, so the contents are compared
    // too.
    QCOMPARE(entries(), before);
    for (int i = 0; i < present.size(); ++i)
        QCOMPARE(contentOf(present.at(i)), contents.at(i));
}

QTEST_GUILESS_MAIN(tst_PreffixAndSuffix)
#include "tst_preffixandsuffix.moc"
