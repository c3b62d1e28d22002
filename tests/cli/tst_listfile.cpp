#include "cli/ListFile.h"

#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

// A list of paths as `find` writes it, and a list that cannot be read.
class tst_ListFile : public QObject
{
    Q_OBJECT

private slots:
    void entries_data();
    void entries();
    void codePages_data();
    void codePages();
    void folderIsNoList();
};

void tst_ListFile::entries_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ifNul");
    QTest::addColumn<QStringList>("expected");

    // Only the carriage return a Windows line end leaves is dropped.
    QTest::newRow("a carriage return inside a name")
        << QByteArray("a\rb.doc\r\nc.doc\n") << false << QStringList{"a\rb.doc", "c.doc"};
    QTest::newRow("a last line without its line break") << QByteArray("a.doc\nb.doc") << false
                                                        << QStringList{"a.doc", "b.doc"};
    // The one way to name a file whose name ends with a carriage return.
    QTest::newRow("NUL-separated, a name ending in a carriage return")
        << QByteArrayLiteral("a.doc\r\0b.doc\0") << true << QStringList{"a.doc\r", "b.doc"};
    // find -print0 ends every name with a NUL, the last one too.
    QTest::newRow("NUL-separated, empty entries") << QByteArrayLiteral("a.doc\0\0b.doc\0") << true
                                                  << QStringList{"a.doc", "b.doc"};
}

void tst_ListFile::entries()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ifNul);
    QFETCH(QStringList, expected);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString list = folder.filePath(QStringLiteral("名单"));
    QFile file(list);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
    file.close();

    QStringList entries;
    QStringList undecodable;
    const Result read = ListFile::read(list, ifNul ? ListFile::Nul : ListFile::Lines, &entries, &undecodable);
    QVERIFY2(read, qPrintable(read.reason()));
    QCOMPARE(entries, expected);
    QCOMPARE(undecodable, QStringList());
}

void tst_ListFile::codePages_data()
{
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("expected");

    // "报告.doc" and "名单.docx" in UTF-8, then in GBK.
    const QByteArray utf8("\xE6\x8A\xA5\xE5\x91\x8A.doc\n\xE5\x90\x8D\xE5\x8D\x95.docx\n");
    const QByteArray gbk("\xB1\xA8\xB8\xE6.doc\n\xC3\xFB\xB5\xA5.docx\n");
    const QStringList chinese{QStringLiteral("报告.doc"), QStringLiteral("名单.docx")};
    QTest::newRow("UTF-8 on a Chinese system") << QByteArray("GBK") << utf8 << chinese;
    QTest::newRow("UTF-8 on a Western system") << QByteArray("windows-1252") << utf8 << chinese;
    QTest::newRow("the Chinese code page, not valid UTF-8") << QByteArray("GBK") << gbk << chinese;
    QTest::newRow("the Western code page, not valid UTF-8")
        << QByteArray("windows-1252") << QByteArray("M\xFCller.doc\r\n\x80.doc\r\n")
        << QStringList{QStringLiteral("Müller.doc"), QStringLiteral("€.doc")};
}

// A list is UTF-8 unless it cannot be; then it is in the code page of
// the system it was written on, as a program that knows no UTF-8 writes it.
void tst_ListFile::codePages()
{
    QFETCH(QByteArray, codePage);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, expected);

    QTextCodec *codec = QTextCodec::codecForName(codePage);
    QVERIFY(codec);
    QTextCodec::setCodecForLocale(codec);
    QStringList undecodable;
    const QStringList entries = ListFile::split(bytes, ListFile::Lines, &undecodable);
    QTextCodec::setCodecForLocale(nullptr);
    QCOMPARE(entries, expected);
    QCOMPARE(undecodable, QStringList());
}

// Read as an empty list, a folder would convert nothing and call that a
// success.
void tst_ListFile::folderIsNoList()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString name = folder.filePath(QStringLiteral("名单"));
    QVERIFY(QDir().mkdir(name));

    QStringList entries;
    const Result read = ListFile::read(name, ListFile::Lines, &entries);
    QVERIFY(!read);
    const QString errorText = read.reason();
    const QString said = QStringLiteral("无法读取列表 ") + name + QStringLiteral("：");
    QVERIFY2(errorText.startsWith(said) && errorText.size() > said.size(), qPrintable(errorText));
}

QTEST_GUILESS_MAIN(tst_ListFile)
#include "tst_listfile.moc"
