/*
 * Exercises Public_ConfigOp, a settings store kept in an INI file, against real files in a
 * temporary folder. The tests cover what the first read reports, how typed reads and default
 * write-back behave, which failures are logged, printed or thrown, and how a file that did not
 * read is moved aside before a save replaces it. They share one temporary folder and one log sink;
 * takeLog drains the sink, so each check sees only the records since the last drain. Most tests
 * write raw bytes, build a store on them, act, and compare the file byte for byte, often reading
 * it again through a second store because the first keeps its initial outcome.
 */
#include "public/ConfigOpError.h"
#include "public/IniError.h"
#include "public/Logger.h"
#include "public/Public_ConfigOp.h"

#include "StoreTestSupport.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <QDateTime>
#include <QLocale>

#include <cmath>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#ifndef Q_OS_WIN
#include <sys/wait.h>
#endif

using namespace StoreTestSupport;

namespace {

// Lets expected texts be written with plain \n although saved files end their lines with \r\n. The
// argument must not hold \r\n already: the replacement would turn it into \r\r\n.
QByteArray crlf(QByteArray text)
{
    return text.replace("\n", "\r\n");
}

// Collects what is written to std::cout while it lives.
class CoutCapture
{
public:
    CoutCapture()
        : m_old(std::cout.rdbuf(m_buffer.rdbuf()))
    {
    }
    // Hands std::cout its old buffer before m_buffer is destroyed, because a destructor's body
    // runs before the members go. Two captures alive at once would have to end in reverse order,
    // or the inner buffer would stay installed after its death.
    ~CoutCapture() { std::cout.rdbuf(m_old); }
    QString text() const { return QString::fromStdString(m_buffer.str()); }

private:
    // Must stay declared before m_old: members are initialized in declaration order, and the
    // initializer of m_old already passes this buffer to std::cout.
    std::ostringstream m_buffer;
    std::streambuf *m_old;
};

// One store call per row of folderCreation. The rows carry the value as int, so the enum needs no
// meta-type registration to pass through the data table.
enum Operation {
    SaveConfigOp,
    SetConfigOp,
    SaveSectionOp,
    SaveSectionInMemoryOp,
    SaveAllOp,
    SaveByPathOp,
    RemoveSectionSavingOp,
    RemoveSectionOp,
    RemoveOptionOp,
    ReadConfigDefaultOp,
};

// What becomes of an unreadable file between one store's read and its first
// write.
enum Replacement {
    SavedByOtherStore,
    // The two in-place cases each hide one sign of the change. RewrittenInPlace keeps the inode
    // and modification time but shortens the file from 27 to 22 bytes; RewrittenInPlaceSameSize
    // keeps the length at 27 and moves the time on by an hour.
    RewrittenInPlace,
    RewrittenInPlaceSameSize,
    ReplacedByUnreadable,
    Removed,
};

} // namespace

// A slot with a _data partner runs once per row, and init and cleanup run around each of those
// rows. That is why rows can reuse one file name without seeing the file left by the row before.
class tst_Public_ConfigOp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void savedTextReadsBackUnchanged_data();
    void savedTextReadsBackUnchanged();
    void initialRead_data();
    void initialRead();
    void largeValues();
    void typedRead_data();
    void typedRead();
    void keyWithoutValue();
    void missingSectionAndKey();
    void defaultWriteBack();
    void defaultTextForm_data();
    void defaultTextForm();
    void emptyDefaultIsNoDefault();
    void readAllBySection();
    void saveConfigFailuresAreLogged();
    void throwingWrites();
    void failedWriteKeepsFile();
    void saveByPath();
    void folderCreation_data();
    void folderCreation();
    void saveSection();
    void removeOptionAndSection();
    void relativeWindowsPath();

    void unreadableFileIsMovedAside_data();
    void unreadableFileIsMovedAside();
    void earlierMovedAsideFilesAreKept();
    void replacedUnreadableFileIsReadAgain_data();
    void replacedUnreadableFileIsReadAgain();
    void pipeIsNeverReplaced();
    void carriageReturnIsRefused();
    void emptySectionNameIsRefused();
    void longPlainValueReads();
    void writableFileInReadOnlyFolder();

private:
    // The files moved aside from `name` in the test folder.
    QStringList brokenCopies(const QString &name) const
    {
        // The name becomes part of a wildcard pattern, so it must not hold *, ? or brackets
        // itself. The trailing * also accepts anything added after the time stamp, which is how
        // copies with a changed name for a taken second still count.
        return QDir(m_dir->path()).entryList({name + QStringLiteral(".broken-*")}, QDir::Files, QDir::Name);
    }

    QString path(const QString &name) const { return m_dir->filePath(name); }

    // Created by init and dropped by cleanup, which deletes the folder with everything the test
    // left in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The process's working directory as it was before the test; relativeWindowsPath moves it into
    // m_dir.
    QString m_oldCurrent;
};

void tst_Public_ConfigOp::initTestCase()
{
    // Done once for the whole run. At DEBUG level the INFO, WARNING and ERROR records that the
    // tests look for reach the shared sink, where takeLog picks them up.
    QVERIFY(logger.configure(Logger::DEBUG, &logSink()));
}

void tst_Public_ConfigOp::init()
{
    // The Chinese characters and the space put every path built from m_dir through file name
    // encoding, even in tests whose own file names are plain.
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/配置 tst-XXXXXX"));
    QVERIFY(m_dir->isValid());
    m_oldCurrent = QDir::currentPath();
    // Drops records left by an earlier test, since several tests expect an empty log or count its
    // records.
    takeLog();
}

void tst_Public_ConfigOp::cleanup()
{
    // The working directory has to leave the folder first: Windows refuses to delete a directory
    // that is some process's current one.
    QDir::setCurrent(m_oldCurrent);
    m_dir.reset();
}

void tst_Public_ConfigOp::initialRead_data()
{
    QTest::addColumn<QByteArray>("bytes");          // null: no file
    QTest::addColumn<bool>("folder");               // a folder stands at the path
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("message");           // "{path}" stands for the store's path
    QTest::addColumn<QString>("detailStart");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QStringList>("sections");

    // In GBK the first character is the bytes D6 D0. D6 opens a two-byte UTF-8 sequence but D0
    // cannot continue one, so these bytes are not UTF-8 and the row can only pass through the GBK
    // reading.
    const QByteArray gbk = QTextCodec::codecForName("GBK")->fromUnicode(QStringLiteral("[中文]\n键=值\n"));
    const QString read = QStringLiteral("读取成功");
    const QString missing = QStringLiteral("{path}文件不存在");
    const QString noHeaders = QStringLiteral("File contains no section headers.");
    QByteArray garbage;
    // A fixed formula instead of random bytes, so a failure repeats. The factor is odd, so each
    // run of 256 steps meets every byte value once, starting 13, 252, 235, and the 4096 bytes hold
    // each value sixteen times.
    for (int i = 0; i < 4096; ++i)
        garbage += char((i * 7919 + 13) % 256);

    QTest::newRow("no file") << QByteArray() << false << false << missing << "" << "utf-8" << QStringList();
    QTest::newRow("a folder") << QByteArray() << true << false << missing << "" << "utf-8" << QStringList();
    QTest::newRow("utf-8") << QByteArray("[txt]\nencoding=65001\n") << false << true << read << "" << "utf-8"
                           << QStringList{"txt"};
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[txt]\nencoding=65001\n") << false << true << read
                                     << "" << "utf-8-sig" << QStringList{"txt"};
    QTest::newRow("gbk") << gbk << false << true << read << "" << "gbk" << QStringList{"中文"};
    // FF FE fits neither encoding. The failure is expected to leave gbk as the reported encoding
    // and no section at all, as in the garbage row below.
    QTest::newRow("valid in neither") << QByteArray("[s]\nk=\xFF\xFE\n") << false << false << "UnicodeDecodeError"
                                      << "" << "gbk" << QStringList();
    QTest::newRow("binary garbage") << garbage << false << false << "UnicodeDecodeError" << "" << "gbk"
                                    << QStringList();
    // The length 8 is given because the bytes start with NUL: taken as a C string, the literal
    // would end at once and yield an empty array. This row and the next expect utf-8-sig although
    // their bytes carry no byte-order mark.
    QTest::newRow("NUL bytes") << QByteArray("\0\0\0\n[s]\n", 8) << false << false << "配置存在非法字样" << noHeaders
                               << "utf-8-sig" << QStringList();
    QTest::newRow("key before the first header") << QByteArray("k=v\n[s]\n") << false << false << "配置存在非法字样"
                                                 << noHeaders << "utf-8-sig" << QStringList();
    // A line that cannot be parsed does not stop the reading: section t after it is still taken
    // in, although the outcome as a whole is a failure.
    QTest::newRow("bad lines keep the whole file") << QByteArray("[s]\n=x\n[t]\n") << false << false
                                                   << "配置存在非法字样" << "Source contains parsing errors: '{path}'"
                                                   << "utf-8" << QStringList{"s", "t"};
    QTest::newRow("duplicate key drops its section") << QByteArray("[a]\nx=1\n[s]\nk=1\nk=2\n[b]\n") << false << false
                                                     << "配置存在重复节点" << "While reading from '{path}' [line 5]"
                                                     << "utf-8" << QStringList{"a"};
    QTest::newRow("duplicate section") << QByteArray("[a]\n[a]\n") << false << false
                                       << "While reading from '{path}' [line 2]: section 'a' already exists" << ""
                                       << "utf-8" << QStringList{"a"};
    // The indented line would continue the value of flag, which has none. Section a is still kept,
    // unlike the section with a repeated key two rows up.
    QTest::newRow("continuation under a key without value") << QByteArray("[a]\nflag\n  x\n") << false << false
                                                            << "While reading from '{path}' [line 3]: the key 'flag' in "
                                                               "section 'a' has no value, so the indented line cannot "
                                                               "continue it: '  x'"
                                                            << "" << "utf-8"
                                                            << QStringList{"a"};
}

void tst_Public_ConfigOp::initialRead()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, folder);
    QFETCH(bool, ok);
    QFETCH(QString, message);
    QFETCH(QString, detailStart);
    QFETCH(QString, encoding);
    QFETCH(QStringList, sections);

    const QString file = path(QStringLiteral("设置.ini"));
    // Testing for null rather than empty keeps "no file" distinct from "an empty file", which a
    // row could ask for with an empty array that is not null.
    if (folder)
        QVERIFY(QDir().mkpath(file));
    else if (!bytes.isNull())
        QVERIFY(TestFiles::writeFile(file, bytes));

    Public_ConfigOp store(file);
    const ConfigResult outcome = store.getAllContent();
    QCOMPARE(outcome.value(0).toBool(), ok);
    QCOMPARE(outcome.value(1).toString(), message.replace(QLatin1String("{path}"), file));
    if (ok) {
        QCOMPARE(outcome.size(), 2);
    } else {
        // A failed read carries a third value with the detail text, a successful one stops at two.
        // The type is checked before toString, which would also turn other types into text, and
        // isNull separately, since a null QString compares equal to an empty one.
        QCOMPARE(outcome.size(), 3);
        QCOMPARE(outcome.value(2).userType(), int(QMetaType::QString));
        const QString detail = outcome.value(2).toString();
        QVERIFY(!detail.isNull());
        if (detailStart.isEmpty())
            QCOMPARE(detail, QString());
        else
            QVERIFY2(detail.startsWith(detailStart.replace(QLatin1String("{path}"), file)), qPrintable(detail));
    }
    QCOMPARE(store.getEncoding(), encoding);
    QCOMPARE(store.getSections(), sections);
    QCOMPARE(store.readAll().value(0).toBool(), ok);   // a second read changes nothing kept
    // The store keeps the outcome of its first read. Many tests rely on this: after a write they
    // build a new store to see what the file now holds.
    QCOMPARE(store.getAllContent(), outcome);
}

void tst_Public_ConfigOp::largeValues()
{
    const QString file = path(QStringLiteral("large.ini"));
    // One line of 1,048,576 characters, followed below by 50,000 short keys, covers a long value
    // and a long section in one file. Asking for key49999, the last key, shows that the reading
    // went through to the end.
    const QString longValue(1 << 20, QLatin1Char('v'));
    QByteArray text = "[big]\nline=" + longValue.toLatin1() + "\n[many]\n";
    for (int i = 0; i < 50000; ++i)
        text += "key" + QByteArray::number(i) + "=value " + QByteArray::number(i) + "\n";
    QVERIFY(TestFiles::writeFile(file, text));

    Public_ConfigOp store(file);
    QCOMPARE(store.getAllContent().value(0).toBool(), true);
    QCOMPARE(store.ReadConfig("big", "line").value(1).toString(), longValue);
    QCOMPARE(store.ReadConfig("many", "key49999").value(1).toString(), QStringLiteral("value 49999"));
    QCOMPARE(store.ReadAllBySection("many").value(1).toList().size(), 50000);
}

// The conversions themselves are tested on their own; these rows show the
// store's part: the typed result, the failure text and no write.
void tst_Public_ConfigOp::typedRead_data()
{
    QTest::addColumn<QByteArray>("line");      // the key line in section s
    QTest::addColumn<QString>("type");
    QTest::addColumn<QVariant>("expected");    // invalid when the conversion fails
    QTest::addColumn<QString>("failure");      // the conversion's own text

    const QVariant none;

    QTest::newRow("str") << QByteArray("k=a b") << "str" << QVariant(QStringLiteral("a b")) << "";
    QTest::newRow("int") << QByteArray("k=42") << "int" << QVariant(qlonglong(42)) << "";
    // The number is 2 to the power 63, one more than the largest signed 64-bit value
    // 9223372036854775807, so it is the smallest positive input that must be refused rather than
    // wrapped.
    QTest::newRow("int overflow") << QByteArray("k=9223372036854775808") << "int" << none
                                  << "'9223372036854775808' does not fit in a 64-bit integer";
    // With the prefix set aside, 1F is 1 * 16 + 15 = 31. It comes back as qlonglong, the same type
    // as in the int row.
    QTest::newRow("hex with prefix") << QByteArray("k=0x1F") << "hex" << QVariant(qlonglong(31)) << "";
    QTest::newRow("float point alone") << QByteArray("k=.") << "float" << none << "'.' is not a real number";
    QTest::newRow("bool True") << QByteArray("k=True") << "bool" << QVariant(true) << "";
}

void tst_Public_ConfigOp::typedRead()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, type);
    QFETCH(QVariant, expected);
    QFETCH(QString, failure);

    const QString file = path(QStringLiteral("typed.ini"));
    // The bytes already use \r\n, but a save would still add the blank line that ends a section,
    // so the comparison at the end would catch any rewrite.
    const QByteArray bytes = "[s]\r\n" + line + "\r\n";
    QVERIFY(TestFiles::writeFile(file, bytes));
    Public_ConfigOp store(file);
    // A default must neither be written after a conversion failure nor after
    // a success.
    const ConfigResult result = store.ReadConfig("s", "k", type, QStringLiteral("fallback"));
    if (expected.isValid()) {
        // The number of values tells the outcomes apart: four for a successful read, three for a
        // failed conversion, and five when the section or key is missing. The last two of the four
        // are false here, and true in the five-value results.
        QCOMPARE(result.size(), 4);
        QCOMPARE(result.value(0).toBool(), true);
        // Compared before the value because QVariant can convert between number types when
        // comparing, so an int would pass where a qlonglong is due.
        QCOMPARE(result.value(1).userType(), expected.userType());
        if (expected.userType() == QMetaType::Double) {
            // Exact, sign of zero included: QVariant and QCOMPARE compare
            // doubles fuzzily.
            const double got = result.value(1).toDouble();
            QVERIFY2(got == expected.toDouble(), qPrintable(QString::number(got, 'g', 17)));
            QCOMPARE(std::signbit(got), std::signbit(expected.toDouble()));
        } else {
            QCOMPARE(result.value(1), expected);
            QVERIFY(!result.value(1).isNull());   // empty text is not "no value"
        }
        QCOMPARE(result.value(2).toBool(), false);
        QCOMPARE(result.value(3).toBool(), false);
    } else {
        const QString message = QStringLiteral("文件:[%1]中s->k转换为%2类型失败\n").arg(file, type) + failure;
        QCOMPARE(result, (ConfigResult{false, message, QString()}));
    }
    QCOMPARE(TestFiles::readAll(file), bytes);
    // A failed conversion is reported through the result alone. Neither it nor a successful read
    // leaves a log record.
    QCOMPARE(takeLog(), QString());
}

void tst_Public_ConfigOp::keyWithoutValue()
{
    const QString file = path(QStringLiteral("flag.ini"));
    QVERIFY(TestFiles::writeFile(file, "[s]\nflag\n"));
    Public_ConfigOp store(file);
    const ConfigResult asText = store.ReadConfig("s", "flag");
    QCOMPARE(asText.size(), 4);
    QCOMPARE(asText.value(0).toBool(), true);
    // An invalid QVariant stands for a key that is present but has no value. The read still counts
    // as a success, so a caller has to check the value as well as the first flag.
    QVERIFY(!asText.value(1).isValid());
    QCOMPARE(asText.value(2).toBool(), false);
    QCOMPARE(asText.value(3).toBool(), false);
    // A type name outside the four used below behaves like a text read. A failure would put its
    // message in this place, and that would be a valid value.
    QVERIFY(!store.ReadConfig("s", "flag", "other").value(1).isValid());

    for (const QString type : {"int", "hex", "float", "bool"}) {
        // A default of 1 is offered, yet it is neither returned nor written: the key exists, so
        // this is a failed conversion and not a missing key. The unchanged bytes at the end
        // confirm it.
        const ConfigResult result = store.ReadConfig("s", "flag", type, 1);
        const QString message = QStringLiteral("文件:[%1]中s->flag转换为%2类型失败\nthe key has no value").arg(file, type);
        QCOMPARE(result, (ConfigResult{false, message, QString()}));
    }
    QCOMPARE(TestFiles::readAll(file), QByteArray("[s]\nflag\n"));
}

void tst_Public_ConfigOp::missingSectionAndKey()
{
    const QString file = path(QStringLiteral("m.ini"));
    QVERIFY(TestFiles::writeFile(file, "[s]\nk=1\nbad=%(nowhere)s\n"));
    Public_ConfigOp store(file);
    // No default is passed in these reads, so a missing section or key is only reported and the
    // file stays as it is.
    QCOMPARE(store.ReadConfig("x", "k"),
             (ConfigResult{false, QStringLiteral("没有此节点:No section: 'x'"), QString(), true, true}));
    QCOMPARE(store.ReadConfig("s", "zz"),
             (ConfigResult{false, QStringLiteral("没有此选项:No option 'zz' in section: 's'"), QString(), true, true}));
    // The value refers to an option nowhere that no section defines. The failed expansion comes
    // back in the same five-value form as a missing key.
    const ConfigResult expansion = store.ReadConfig("s", "bad");
    QCOMPARE(expansion.size(), 5);
    QVERIFY(expansion.value(1).toString().startsWith(QLatin1String("Bad value substitution: option 'bad'")));
    QCOMPARE(TestFiles::readAll(file), QByteArray("[s]\nk=1\nbad=%(nowhere)s\n"));
}

void tst_Public_ConfigOp::defaultWriteBack()
{
    const QString file = path(QStringLiteral("新 目录/sub/config.ini"));
    Public_ConfigOp first(file);
    // The folder does not exist yet, so the write-back has to create it too. The call still
    // reports the missing file and returns empty text, not 65001: writing the default does not
    // turn the read into a success.
    const ConfigResult missing = first.ReadConfig("txt", "encoding", "int", 65001);
    QCOMPARE(missing, (ConfigResult{false, file + ConfigOpError::FileNotFound, QString(), true, true}));
    QCOMPARE(TestFiles::readAll(file), QByteArray("[txt]\r\nencoding=65001\r\n\r\n"));
    const QString log = takeLog();
    QVERIFY2(log.startsWith(QLatin1String("[INFO][")), qPrintable(log));
    QVERIFY2(log.endsWith(QStringLiteral("] 文件:[%1]中[txt][encoding]已设置为默认值[65001]\n").arg(file)),
             qPrintable(log));

    // The same store keeps its first outcome; each further read with a
    // default adds its own key.
    QCOMPARE(first.ReadConfig("txt", "encoding", "int").value(0).toBool(), false);
    first.ReadConfig("other", "flag", "bool", false);
    QCOMPARE(TestFiles::readAll(file), QByteArray("[txt]\r\nencoding=65001\r\n\r\n[other]\r\nflag=False\r\n\r\n"));

    Public_ConfigOp second(file);
    // Both defaults differ from what the first store wrote, so getting 65001 and false back proves
    // that the values came from the file.
    QCOMPARE(second.ReadConfig("txt", "encoding", "int", 1), (ConfigResult{true, qlonglong(65001), false, false}));
    QCOMPARE(second.ReadConfig("other", "flag", "bool", true), (ConfigResult{true, false, false, false}));
    // A new key joins the end of its own section, ahead of the blank line, and the section after
    // it keeps its place.
    second.ReadConfig("txt", "more", "str", QStringLiteral("x"));
    QCOMPARE(TestFiles::readAll(file), QByteArray("[txt]\r\nencoding=65001\r\nmore=x\r\n\r\n[other]\r\nflag=False\r\n\r\n"));
}

void tst_Public_ConfigOp::defaultTextForm_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");

    // Each row fixes the text a default takes in the file. Booleans are capitalised, and a whole
    // real keeps its .0, so 5.0 does not turn into the integer text 5.
    QTest::newRow("false") << QVariant(false) << "False";
    QTest::newRow("int") << QVariant(-42) << "-42";
    QTest::newRow("text") << QVariant(QStringLiteral("文本 text")) << "文本 text";
    QTest::newRow("whole real") << QVariant(5.0) << "5.0";
    QTest::newRow("1e16") << QVariant(1e16) << "1e+16";
}

void tst_Public_ConfigOp::defaultTextForm()
{
    QFETCH(QVariant, value);
    QFETCH(QString, text);

    const QString file = path(QStringLiteral("forms.ini"));
    Public_ConfigOp store(file);
    // The file is missing, so this read writes the default. The same text has to appear in the
    // file and in the log, and SaveConfig below must produce it again for the same value.
    store.ReadConfig("s", "k", "str", value);
    QCOMPARE(QString::fromUtf8(TestFiles::readAll(file)), QStringLiteral("[s]\r\nk=%1\r\n\r\n").arg(text));
    QVERIFY(takeLog().endsWith(QStringLiteral("已设置为默认值[%1]\n").arg(text)));

    store.SaveConfig("s", "k", value);
    QCOMPARE(QString::fromUtf8(TestFiles::readAll(file)), QStringLiteral("[s]\r\nk=%1\r\n\r\n").arg(text));
}

void tst_Public_ConfigOp::emptyDefaultIsNoDefault()
{
    const QString file = path(QStringLiteral("none/config.ini"));
    Public_ConfigOp store(file);
    // Null text, empty text and an invalid QVariant each count as no default given.
    QCOMPARE(store.ReadConfig("s", "k", "str", QString()).value(0).toBool(), false);
    QCOMPARE(store.ReadConfig("s", "k", "str", QStringLiteral("")).value(0).toBool(), false);
    QCOMPARE(store.ReadConfig("s", "k", "str", QVariant()).value(0).toBool(), false);
    // Looks for the folder and not just the file, because a write-back that failed halfway could
    // already have created it.
    QVERIFY(!QFileInfo::exists(QFileInfo(file).path()));
    QCOMPARE(takeLog(), QString());
}

void tst_Public_ConfigOp::readAllBySection()
{
    const QString file = path(QStringLiteral("pairs.ini"));
    QVERIFY(TestFiles::writeFile(file, "[DEFAULT]\nd=%(own)s!\n[s]\nown=1\nflag\n[bad]\nown=50%\n"));
    Public_ConfigOp store(file);
    // The defaults come first and are expanded within the section asked for: d is %(own)s!, own is
    // 1 in s, so d reads 1!. The key without a value becomes empty text here, since a pair of
    // strings has no place for an invalid value.
    QCOMPARE(store.ReadAllBySection("s"),
             (ConfigResult{true, QVariantList{QStringList{"d", "1!"}, QStringList{"own", "1"}, QStringList{"flag", ""}}}));
    QCOMPARE(store.ReadAllBySection("nope"),
             (ConfigResult{false, QStringLiteral("没有此节点:No section: 'nope'"), QString()}));
    // One value that does not expand, here the lone percent sign in 50%, fails the whole section
    // instead of leaving out that pair.
    const ConfigResult bad = store.ReadAllBySection("bad");
    QCOMPARE(bad.size(), 3);
    QCOMPARE(bad.value(1).toString(), QStringLiteral("'%' must be followed by '%' or '(', found: '%'"));

    Public_ConfigOp missing(path(QStringLiteral("absent.ini")));
    // A store whose first read failed on a missing file answers with that kept outcome, not with a
    // missing-section message.
    QCOMPARE(missing.ReadAllBySection("s"), missing.getAllContent());
}

void tst_Public_ConfigOp::saveConfigFailuresAreLogged()
{
    const QString file = path(QStringLiteral("save.ini"));
    QVERIFY(TestFiles::writeFile(file, "[s]\nk=old\n"));
    Public_ConfigOp store(file);

    // A percent sign has to be doubled or start a substitution. In 50% it stands at index 2,
    // counted from zero, which is the position the message gives.
    store.SaveConfig("s", "k", QStringLiteral("50%"));
    QString log = takeLog();
    QVERIFY2(log.startsWith(QLatin1String("[ERROR][")), qPrintable(log));
    QVERIFY2(log.contains(QLatin1String("invalid interpolation syntax in '50%' at position 2")), qPrintable(log));
    // The file still has bare \n and no closing blank line, so the refused save did not rewrite it
    // even with its old contents; a successful save would have changed both.
    QCOMPARE(TestFiles::readAll(file), QByteArray("[s]\nk=old\n"));

    store.SaveConfig("DEFAULT", "k", QStringLiteral("v"));
    log = takeLog();
    QVERIFY2(log.contains(QLatin1String("Invalid section name: 'DEFAULT'")), qPrintable(log));
    QCOMPARE(TestFiles::readAll(file), QByteArray("[s]\nk=old\n"));

    // A default that cannot be written back: its ERROR line, then the INFO line.
    store.ReadConfig("s", "new", "str", QStringLiteral("5%"));
    log = takeLog();
    QVERIFY2(log.startsWith(QLatin1String("[ERROR][")), qPrintable(log));
    QVERIFY2(log.indexOf(QLatin1String("\n[INFO][")) > 0 && log.endsWith(QStringLiteral("已设置为默认值[5%]\n")),
             qPrintable(log));
    QCOMPARE(TestFiles::readAll(file), QByteArray("[s]\nk=old\n"));

    // The caller does the escaping: 50%% goes into the file as it is, and reading folds it to 50%.
    // Text read from the store therefore cannot be saved back unchanged if it holds a percent
    // sign.
    store.SaveConfig("s", "k", QStringLiteral("50%%"));
    QCOMPARE(TestFiles::readAll(file), QByteArray("[s]\r\nk=50%%\r\n\r\n"));
    QCOMPARE(Public_ConfigOp(file).ReadConfig("s", "k").value(1).toString(), QStringLiteral("50%"));

    // A file where the folder should be: the folder cannot be made.
    QVERIFY(TestFiles::writeFile(path(QStringLiteral("blocker")), "x"));
    Public_ConfigOp blocked(path(QStringLiteral("blocker/sub/c.ini")));
    blocked.SaveConfig("s", "k", QStringLiteral("v"));
    log = takeLog();
    QVERIFY2(log.startsWith(QLatin1String("[ERROR][")) && log.contains(QLatin1String("blocker")), qPrintable(log));
}

void tst_Public_ConfigOp::throwingWrites()
{
    QVERIFY(TestFiles::writeFile(path(QStringLiteral("blocker")), "x"));
    const QString folder = path(QStringLiteral("a folder.ini"));
    QVERIFY(QDir().mkpath(folder));

    Public_ConfigOp onFolder(folder);
    // Changes only the store's memory, so it succeeds even though the path is a folder; the
    // failure comes with the write in SaveAll.
    onFolder.SetConfig("s", "k", QStringLiteral("v"));
    try {
        onFolder.SaveAll();
        QFAIL("a folder cannot be written as a file");
    } catch (const IniError &error) {
        // The kind tells which step failed: FileNotWritten when the folder exists but the file
        // cannot be written, FolderNotCreated when a file stands where a parent folder is needed.
        QCOMPARE(error.kind(), IniError::FileNotWritten);
        QVERIFY2(error.text().contains(folder), qPrintable(error.text()));
    }
    QVERIFY_EXCEPTION_THROWN(onFolder.RemoveOption("s", "k"), IniError);
    QVERIFY(QFileInfo(folder).isDir());

    try {
        onFolder.SaveByPath(path(QStringLiteral("blocker/x.ini")));
        QFAIL("the folder cannot be made");
    } catch (const IniError &error) {
        QCOMPARE(error.kind(), IniError::FolderNotCreated);
    }
    try {
        // The section does not exist either, yet the failure is still about the folder: removing
        // with true saves whether or not there was something to remove.
        Public_ConfigOp(path(QStringLiteral("blocker/x.ini"))).RemoveSection("s", true);
        QFAIL("RemoveSection saves through SaveAll");
    } catch (const IniError &error) {
        QCOMPARE(error.kind(), IniError::FolderNotCreated);
    }
    // These calls report by throwing and log nothing, while SaveConfig catches the failure and
    // logs it. A caller has to know which kind it uses.
    QCOMPARE(takeLog(), QString());
}

void tst_Public_ConfigOp::failedWriteKeepsFile()
{
    const QString file = path(QStringLiteral("keep.ini"));
    QVERIFY(TestFiles::writeFile(file, "[s]\nk=old\n"));
    Public_ConfigOp store(file);
    // U+DC00 is half of a surrogate pair and has no encoding on its own. SetConfig accepts it, so
    // the fault shows only when the whole store is turned into bytes.
    store.SetConfig("s", "bad", QStringLiteral("x") + QChar(0xDC00));
    try {
        store.SaveAll();
        QFAIL("a lone surrogate cannot be encoded");
    } catch (const IniError &error) {
        QCOMPARE(error.kind(), IniError::EncodingFailure);
    }
    QCOMPARE(TestFiles::readAll(file), QByteArray("[s]\nk=old\n"));
    // The value saved here is fine, but the bad one from SetConfig is still in memory and each
    // save writes the whole store, so this save fails as well and is logged.
    store.SaveConfig("s", "k", QStringLiteral("new"));
    QVERIFY(takeLog().contains(QLatin1String("U+DC00")));
    QCOMPARE(TestFiles::readAll(file), QByteArray("[s]\nk=old\n"));
    // Hidden files are listed too, so a temporary file left behind by the failed saves would show
    // up.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.ini"});
}

void tst_Public_ConfigOp::saveByPath()
{
    const QString file = path(QStringLiteral("main.ini"));
    const QString copy = path(QStringLiteral("副本/copy.ini"));
    Public_ConfigOp store(file);
    store.SaveConfig("s", "k", 1);
    // Writes what the store holds now, k=1, to another path. The store stays bound to main.ini:
    // the next SaveConfig changes that file, and the copy keeps 1.
    store.SaveByPath(copy);
    store.SaveConfig("s", "k", 2);
    QCOMPARE(TestFiles::readAll(copy), QByteArray("[s]\r\nk=1\r\n\r\n"));
    QCOMPARE(TestFiles::readAll(file), QByteArray("[s]\r\nk=2\r\n\r\n"));
    QCOMPARE(store.getConfigFilePath(), file);
}

void tst_Public_ConfigOp::folderCreation_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<bool>("folderMade");
    QTest::addColumn<bool>("fileWritten");
    QTest::addColumn<bool>("throws");

    QTest::newRow("SaveConfig") << int(SaveConfigOp) << true << true << false;
    // SetConfig creates the folder although it writes no file, and so does SaveSection with saving
    // turned off. Only RemoveSection without saving leaves the disk untouched and succeeds.
    QTest::newRow("SetConfig") << int(SetConfigOp) << true << false << false;
    QTest::newRow("SaveSection") << int(SaveSectionOp) << true << true << false;
    QTest::newRow("SaveSection in memory") << int(SaveSectionInMemoryOp) << true << false << false;
    QTest::newRow("SaveAll") << int(SaveAllOp) << true << true << false;
    QTest::newRow("SaveByPath") << int(SaveByPathOp) << true << true << false;
    QTest::newRow("RemoveSection saving") << int(RemoveSectionSavingOp) << true << true << false;
    QTest::newRow("RemoveSection") << int(RemoveSectionOp) << false << false << false;
    // RemoveOption writes by default but does not create the folder, so on a fresh path it throws.
    // RemoveSection with true goes through the same save as SaveAll, which does create it.
    QTest::newRow("RemoveOption") << int(RemoveOptionOp) << false << false << true;
    QTest::newRow("ReadConfig with a default") << int(ReadConfigDefaultOp) << true << true << false;
}

void tst_Public_ConfigOp::folderCreation()
{
    QFETCH(int, operation);
    QFETCH(bool, folderMade);
    QFETCH(bool, fileWritten);
    QFETCH(bool, throws);

    // SaveByPath writes to its own path; the store's path stays unused.
    const QString folder = path(operation == SaveByPathOp ? QStringLiteral("其他/深") : QStringLiteral("配置/深"));
    const QString file = folder + QStringLiteral("/c.ini");
    Public_ConfigOp store(operation == SaveByPathOp ? path(QStringLiteral("配置/深/c.ini")) : file);
    bool threw = false;
    try {
        switch (operation) {
        case SaveConfigOp: store.SaveConfig("s", "k", 1); break;
        case SetConfigOp: store.SetConfig("s", "k", 1); break;
        // SaveSection accepts only text values, hence the string here where the other calls pass
        // the number 1; a number would be refused and the row would test something else.
        case SaveSectionOp: store.SaveSection("s", {{"k", QStringLiteral("1")}}); break;
        case SaveSectionInMemoryOp: store.SaveSection("s", {{"k", QStringLiteral("1")}}, false); break;
        case SaveAllOp: store.SaveAll(); break;
        case SaveByPathOp: store.SaveByPath(file); break;
        case RemoveSectionSavingOp: store.RemoveSection("s", true); break;
        case RemoveSectionOp: store.RemoveSection("s"); break;
        case RemoveOptionOp: store.RemoveOption("s", "k"); break;
        case ReadConfigDefaultOp: store.ReadConfig("s", "k", "int", 1); break;
        }
    } catch (const IniError &error) {
        threw = true;
        // Checked for any throw: a missing folder must surface as a file that could not be
        // written, not as a folder that could not be made.
        QCOMPARE(error.kind(), IniError::FileNotWritten);
    }
    QCOMPARE(threw, throws);
    QCOMPARE(QFileInfo(folder).isDir(), folderMade);
    QCOMPARE(QFileInfo::exists(file), fileWritten);
}

void tst_Public_ConfigOp::saveSection()
{
    const QString file = path(QStringLiteral("section.ini"));
    Public_ConfigOp store(file);
    {
        CoutCapture out;
        // An invalid QVariant writes the key alone, without an equals sign, so b comes out as a
        // bare line between a=1 and c=3.
        store.SaveSection("s", {{"a", QStringLiteral("1")}, {"b", QVariant()}, {"c", QStringLiteral("3")}});
        QCOMPARE(out.text(), QString());
    }
    QCOMPARE(TestFiles::readAll(file), QByteArray("[s]\r\na=1\r\nb\r\nc=3\r\n\r\n"));

    {
        CoutCapture out;
        // The pairs are applied in order up to the first bad one. So a becomes 10, bad is refused,
        // c is not reached and keeps 3, and the half-done change is still saved, as the file below
        // shows. The failure is reported only on std::cout.
        store.SaveSection("s", {{"a", QStringLiteral("10")}, {"bad", QStringLiteral("5%")}, {"c", QStringLiteral("30")}});
        QCOMPARE(out.text(), QStringLiteral("error invalid interpolation syntax in '5%' at position 1\n"));
    }
    QCOMPARE(TestFiles::readAll(file), QByteArray("[s]\r\na=10\r\nb\r\nc=3\r\n\r\n"));

    {
        CoutCapture out;
        store.SaveSection("s", {{"n", 5}});
        QVERIFY(out.text().startsWith(QLatin1String("error option values must be text")));
    }
    {
        CoutCapture out;
        store.SaveSection("DEFAULT", {{"n", QStringLiteral("5")}});
        QCOMPARE(out.text(), QStringLiteral("error Invalid section name: 'DEFAULT'\n"));
    }

    // With false the new section stays in memory, and the file is the same until SaveAll writes it
    // out.
    store.SaveSection("t", {{"x", QStringLiteral("1")}}, false);
    QCOMPARE(TestFiles::readAll(file), QByteArray("[s]\r\na=10\r\nb\r\nc=3\r\n\r\n"));
    store.SaveAll();
    QCOMPARE(TestFiles::readAll(file), QByteArray("[s]\r\na=10\r\nb\r\nc=3\r\n\r\n[t]\r\nx=1\r\n\r\n"));
}

void tst_Public_ConfigOp::removeOptionAndSection()
{
    const QString file = path(QStringLiteral("remove.ini"));
    QVERIFY(TestFiles::writeFile(file, "[DEFAULT]\nd=1\n[s]\nk=1\nj=2\n[t]\n"));
    Public_ConfigOp store(file);

    store.RemoveOption("s", "d");       // only in the defaults: nothing removed, still written
    QCOMPARE(TestFiles::readAll(file), crlf("[DEFAULT]\nd=1\n\n[s]\nk=1\nj=2\n\n[t]\n\n"));
    // With false the removal happens only in memory; the file still lists k=1.
    store.RemoveOption("s", "k", false);
    QCOMPARE(TestFiles::readAll(file), crlf("[DEFAULT]\nd=1\n\n[s]\nk=1\nj=2\n\n[t]\n\n"));
    // An unknown section is no error, and the call still writes the store. That write carries out
    // the removal of k left pending above, so k vanishes from the file only now.
    store.RemoveOption("nope", "j");
    QCOMPARE(TestFiles::readAll(file), crlf("[DEFAULT]\nd=1\n\n[s]\nj=2\n\n[t]\n\n"));
    // The defaults can be addressed by the name DEFAULT here, though SaveConfig refuses it. With
    // its last key gone, the header is no longer written either.
    store.RemoveOption("DEFAULT", "d");
    QCOMPARE(TestFiles::readAll(file), crlf("[s]\nj=2\n\n[t]\n\n"));

    // The opposite default from RemoveOption: without a second argument only memory changes, so
    // getSections already lacks s while the file still has it. The next saving call, although for
    // an unknown section, writes that change out.
    store.RemoveSection("s");
    QCOMPARE(store.getSections(), QStringList{"t"});
    QCOMPARE(TestFiles::readAll(file), crlf("[s]\nj=2\n\n[t]\n\n"));
    store.RemoveSection("nope", true);
    QCOMPARE(TestFiles::readAll(file), crlf("[t]\n\n"));
}

void tst_Public_ConfigOp::relativeWindowsPath()
{
    // Makes the relative path below land in the test folder; cleanup restores the old working
    // directory.
    QVERIFY(QDir::setCurrent(m_dir->path()));
    const QString windowsPath = QStringLiteral(".\\config\\path.ini");
    Public_ConfigOp first(windowsPath);
    // The message repeats the path exactly as the caller gave it, with its backslashes, while the
    // file is created at config/path.ini on any platform. Backslashes inside a value are stored
    // and read back without escaping.
    QCOMPARE(first.getAllContent(), (ConfigResult{false, windowsPath + QStringLiteral("文件不存在"), QString()}));
    first.SaveConfig("file", "path", QStringLiteral("C:\\Docs\\a.doc"));
    QCOMPARE(TestFiles::readAll(path(QStringLiteral("config/path.ini"))), QByteArray("[file]\r\npath=C:\\Docs\\a.doc\r\n\r\n"));
    QCOMPARE(Public_ConfigOp(windowsPath).ReadConfig("file", "path").value(1).toString(),
             QStringLiteral("C:\\Docs\\a.doc"));
}

// A file that exists but does not read is moved aside before the default
// write-back replaces it, and the WARNING says where it went and why.
void tst_Public_ConfigOp::unreadableFileIsMovedAside_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QByteArray>("rewritten");  // what the read took in, and the default

    const QByteArray defaultOnly("[s]\r\nk=default\r\n\r\n");
    const QByteArray withOther("[s]\r\nother=keep\r\nk=default\r\n\r\n");
    // E9 needs two continuation bytes in UTF-8 and a second byte in GBK, and a newline is neither.
    // Nothing is decoded, so only the default is written.
    QTest::newRow("neither UTF-8 nor GBK") << QByteArray("[s]\nother=keep\nk=caf\xe9\n")
                                           << QStringLiteral("UnicodeDecodeError") << defaultOnly;
    QTest::newRow("line before the first header") << QByteArray("stray\n[s]\nother=keep\n")
                                                  << QStringLiteral("配置存在非法字样: File contains no section headers.")
                                                  << defaultOnly;
    // The bad line is skipped and the rest kept, so other=keep survives next to the default.
    QTest::newRow("key without a name") << QByteArray("[s]\nother=keep\n=x\n")
                                        << QStringLiteral("配置存在非法字样") << withOther;
    // The second header stops the reading, but what the first s held stays, unlike the repeated
    // key below, which loses its section.
    QTest::newRow("repeated section") << QByteArray("[s]\nother=keep\n[s]\n")
                                      << QStringLiteral("section 's' already exists") << withOther;
    QTest::newRow("repeated key") << QByteArray("[s]\nother=keep\nother=again\n")
                                  << QStringLiteral("配置存在重复节点") << defaultOnly;
    // The key other was taken in before the indented line failed. It is written back without a
    // value, and the word keep survives only in the file moved aside.
    QTest::newRow("continuation under a key without value") << QByteArray("[s]\nother\n  keep\n")
                                                            << QStringLiteral("has no value")
                                                            << QByteArray("[s]\r\nother\r\nk=default\r\n\r\n");
}

void tst_Public_ConfigOp::unreadableFileIsMovedAside()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, failure);
    QFETCH(QByteArray, rewritten);
    const QString file = path(QStringLiteral("broken.ini"));
    QVERIFY(TestFiles::writeFile(file, content));

    Public_ConfigOp store(file);
    QCOMPARE(store.getAllContent().value(0).toBool(), false);
    QCOMPARE(store.ReadConfig("s", "k", "str", QStringLiteral("default")).value(0).toBool(), false);

    const QStringList copies = brokenCopies(QStringLiteral("broken.ini"));
    QCOMPARE(copies.size(), 1);
    const QString aside = m_dir->filePath(copies.first());
    // Holds byte for byte what stood at the path before, including whatever the reader could not
    // take in.
    QCOMPARE(TestFiles::readAll(aside), content);
    QVERIFY2(QRegularExpression(QStringLiteral("^broken\\.ini\\.broken-\\d{8}-\\d{6}$")).match(copies.first()).hasMatch(),
             qPrintable(copies.first()));

    // One record, its first line naming both files; the reader's reason may
    // take further lines.
    const QString log = takeLog();
    QCOMPARE(log.count(QStringLiteral("[WARNING][")), 1);
    const QString warning = log.mid(log.indexOf(QStringLiteral("[WARNING][")));
    const QString firstLine = warning.left(warning.indexOf(QLatin1Char('\n')));
    QVERIFY2(firstLine.contains(file) && firstLine.contains(QDir::toNativeSeparators(aside)), qPrintable(warning));
    // Cuts the text before the INFO record of the default write-back, so the reason has to stand
    // in the warning itself.
    QVERIFY2(warning.left(warning.indexOf(QStringLiteral("\n[INFO]["))).contains(failure), qPrintable(warning));

    // Then the default write-back goes on as for a missing file, and the new
    // file reads. Later saves move nothing.
    QCOMPARE(TestFiles::readAll(file), rewritten);
    QCOMPARE(Public_ConfigOp(file).getAllContent().value(0).toBool(), true);
    // The new file was written by this store, so the failed first read must not make it move that
    // file aside as well.
    store.SaveConfig("s", "k2", QStringLiteral("v"));
    QCOMPARE(brokenCopies(QStringLiteral("broken.ini")).size(), 1);
    QCOMPARE(takeLog().count(QStringLiteral("[WARNING][")), 0);
}

void tst_Public_ConfigOp::earlierMovedAsideFilesAreKept()
{
    const QString file = path(QStringLiteral("again.ini"));
    // Names this second and the next two would take, already taken.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList earlier;
    // Three names rather than one, so that the clock ticking on before the saves below still leads
    // to a taken name.
    for (int s = 0; s < 3; ++s) {
        const QString name = QStringLiteral("again.ini.broken-")
            + QLocale::c().toString(now.addSecs(s), QStringLiteral("yyyyMMdd-HHmmss"));
        QVERIFY(TestFiles::writeFile(path(name), "earlier " + QByteArray::number(s)));
        earlier << name;
    }
    for (int round = 0; round < 2; ++round) {
        // k appears twice, so the file does not read. The second k carries the round number, which
        // makes the two files tell apart later: k=0 in the first round, k=1 in the second.
        QVERIFY(TestFiles::writeFile(file, "[s]\nk=1\nk=" + QByteArray::number(round) + "\n"));
        Public_ConfigOp(file).SaveConfig("s", "k", QStringLiteral("new"));
    }
    const QStringList copies = brokenCopies(QStringLiteral("again.ini"));
    // Three earlier files plus one for each round. If both rounds fall within one second, the
    // second must also avoid the name the first one took.
    QCOMPARE(copies.size(), 5);
    QByteArrayList contents;
    for (const QString &copy : copies)
        contents << TestFiles::readAll(path(copy));
    for (int s = 0; s < 3; ++s)
        QCOMPARE(TestFiles::readAll(path(earlier.at(s))), "earlier " + QByteArray::number(s));
    QVERIFY(contents.contains("[s]\nk=1\nk=0\n"));
    QVERIFY(contents.contains("[s]\nk=1\nk=1\n"));
    // A repeated key drops its section on reading, so nothing of the old s is left and the save
    // writes only the new value.
    QCOMPARE(TestFiles::readAll(file), QByteArray("[s]\r\nk=new\r\n\r\n"));
}

// Only the file that did not read is moved aside: a file that took its place
// (another window already moved it aside and saved) is read again, and the
// store's own change goes on top of what that file holds.
void tst_Public_ConfigOp::replacedUnreadableFileIsReadAgain_data()
{
    QTest::addColumn<int>("replacement");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QByteArray>("movedAside");  // null: nothing is
    QTest::addColumn<bool>("warns");
    QTest::addColumn<bool>("readsAgain");       // the store now reads the new file's values

    // shared=A comes from the file that took the old one's place, and mine=B from this store's own
    // change, which wins over the mine=old in that file.
    const QByteArray merged("[s]\r\nshared=A\r\nmine=B\r\n\r\n");
    // The copy is the work of the other store. This store finds a readable file and moves nothing,
    // so it must not warn although a copy exists.
    QTest::newRow("saved by another store") << int(SavedByOtherStore) << merged
                                            << QByteArray("[s]\nshared=old\nmine=old\n=x\n") << false << true;
    QTest::newRow("rewritten in place") << int(RewrittenInPlace) << merged << QByteArray() << false << true;
    QTest::newRow("rewritten in place, same size") << int(RewrittenInPlaceSameSize) << merged << QByteArray() << false
                                                   << true;
    // The file to be replaced is now a different unreadable one, so this one is moved aside. What
    // could be read of it, shared=new, is the base for the change, not the shared=old of the first
    // read.
    QTest::newRow("replaced by another unreadable file") << int(ReplacedByUnreadable)
                                                         << QByteArray("[s]\r\nshared=new\r\nmine=B\r\n\r\n")
                                                         << QByteArray("[s]\nshared=new\n=y\n") << true << false;
    // With no file to read again, the store falls back on what it took from the first one:
    // shared=old stays and mine becomes B.
    QTest::newRow("removed") << int(Removed) << QByteArray("[s]\r\nshared=old\r\nmine=B\r\n\r\n") << QByteArray()
                             << false << false;
}

void tst_Public_ConfigOp::replacedUnreadableFileIsReadAgain()
{
    QFETCH(int, replacement);
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, movedAside);
    QFETCH(bool, warns);
    QFETCH(bool, readsAgain);
    const QString file = path(QStringLiteral("shared.ini"));
    // The line without a key name makes the read fail while both values are still taken in, so an
    // outdated value written back would show up in the result.
    const QByteArray broken("[s]\nshared=old\nmine=old\n=x\n");
    QVERIFY(TestFiles::writeFile(file, broken));

    Public_ConfigOp store(file);
    QCOMPARE(store.getAllContent().value(0).toBool(), false);

#ifdef Q_OS_WIN
    const QDateTime before = QFileInfo(file).lastModified();
    // The file's time moves on by `later` seconds.
    const auto rewriteInPlace = [&](const QByteArray &content, int later) {
        QVERIFY(TestFiles::writeFile(file, content));
        QFile rewritten(file);
        QVERIFY(rewritten.open(QIODevice::ReadWrite));
        QVERIFY(rewritten.setFileTime(before.addSecs(later), QFileDevice::FileModificationTime));
    };
#else
    struct stat before;
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &before), 0);
    // Keeps the inode and, to the nanosecond, the file's time, which moves
    // on by `later` seconds.
    const auto rewriteInPlace = [&](const QByteArray &content, time_t later) {
        QVERIFY(TestFiles::writeFile(file, content));
        struct timespec times[2] = {before.st_atim, before.st_mtim};
        times[1].tv_sec += later;
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
        struct stat after;
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &after), 0);
        // Confirms that writeFile reused the file instead of replacing it; with a new inode the
        // change would be easy to notice and the row would prove less.
        QCOMPARE(after.st_ino, before.st_ino);
    };
#endif
    switch (Replacement(replacement)) {
    case SavedByOtherStore:
        // A temporary store plays the other window: it reads the broken file, moves it aside on
        // saving and leaves shared=A and mine=old at the path.
        Public_ConfigOp(file).SaveConfig("s", "shared", QStringLiteral("A"));
        QCOMPARE(brokenCopies(QStringLiteral("shared.ini")).size(), 1);
        break;
    case RewrittenInPlace:
        rewriteInPlace("[s]\nshared=A\nmine=old\n", 0);
        break;
    case RewrittenInPlaceSameSize:
        rewriteInPlace("[s]\nshared=A\nmine=old\n#pad\n", 3600);
        // A failed check inside the lambda returns only from the lambda. Without this test the row
        // would go on with a file that was not set up as intended.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(QFileInfo(file).size(), qint64(broken.size()));
        break;
    case ReplacedByUnreadable:
        QVERIFY(TestFiles::writeFile(file + QStringLiteral(".new"), "[s]\nshared=new\n=y\n"));
        {
            // In one step, as a program saving through a temporary file
            // does; std::filesystem also replaces on Windows, where
            // ::rename does not.
            std::error_code ec;
            std::filesystem::rename(std::filesystem::u8path((file + QStringLiteral(".new")).toStdString()),
                                    std::filesystem::u8path(file.toStdString()), ec);
            QVERIFY2(!ec, ec.message().c_str());
        }
        break;
    case Removed:
        QVERIFY(QFile::remove(file));
        break;
    }
    if (QTest::currentTestFailed())
        return;
    // Drops the WARNING of the other store, so the count below covers only what this store logs.
    takeLog();

    store.SaveConfig("s", "mine", QStringLiteral("B"));
    QCOMPARE(TestFiles::readAll(file), written);
    const QStringList copies = brokenCopies(QStringLiteral("shared.ini"));
    QCOMPARE(copies.size(), movedAside.isNull() ? 0 : 1);
    if (!movedAside.isNull())
        QCOMPARE(TestFiles::readAll(path(copies.first())), movedAside);
    QCOMPARE(takeLog().count(QStringLiteral("[WARNING][")), warns ? 1 : 0);
    // The kept outcome changes only when the file read again was good. In the other two rows the
    // store still reports its earlier failure even though its save went through.
    QCOMPARE(store.getAllContent().value(0).toBool(), readsAgain);
    if (readsAgain)
        QCOMPARE(store.ReadConfig("s", "shared").value(1).toString(), QStringLiteral("A"));
}

// Saving replaces the file by rename, which would put a regular file where
// the pipe was; the save fails instead, and nothing is moved aside.
void tst_Public_ConfigOp::pipeIsNeverReplaced()
{
#ifdef Q_OS_WIN
    QSKIP("Windows has no named pipes in the file system");
#else
    const QString file = path(QStringLiteral("pipe.ini"));
    QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);

    // Opening a pipe for plain reading waits until someone opens it for writing. Nobody does here,
    // so a store that opened it that way would hang the test at this line.
    Public_ConfigOp store(file);
    store.ReadConfig("s", "k", "str", QStringLiteral("default"));
    store.SaveConfig("s", "k", QStringLiteral("v"));
    const QString log = takeLog();
    // One record from the default write-back and one from SaveConfig. SaveAll throws instead of
    // logging, so it is checked on its own below.
    QCOMPARE(log.count(QStringLiteral("[ERROR][")), 2);
    QVERIFY2(log.contains(QLatin1String("not a regular file")), qPrintable(log));
    QVERIFY_EXCEPTION_THROWN(store.SaveAll(), IniError);

    struct stat info;
    // lstat looks at the entry itself and does not follow a link, so a link put in the pipe's
    // place would be noticed too.
    QCOMPARE(::lstat(QFile::encodeName(file).constData(), &info), 0);
    QVERIFY(S_ISFIFO(info.st_mode));
    // QDir lists pipes only with QDir::System. The single entry also shows that no temporary file
    // and no moved-aside copy remain.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden,
                                           QDir::Name),
             QStringList{"pipe.ini"});
#endif
}

void tst_Public_ConfigOp::carriageReturnIsRefused()
{
    const QString file = path(QStringLiteral("path.ini"));
    const QByteArray before("[file]\npath=/home/u/a\n");
    QVERIFY(TestFiles::writeFile(file, before));
    Public_ConfigOp store(file);

    // The carriage return sits inside the value, with more text behind it. SaveConfig reports the
    // refusal in the log and SaveSection on std::cout, hence the two ways of checking.
    store.SaveConfig("file", "path", QStringLiteral("/home/u/a\rinjected"));
    QString log = takeLog();
    QVERIFY2(log.startsWith(QLatin1String("[ERROR][")) && log.contains(QLatin1String("carriage return")),
             qPrintable(log));
    QCOMPARE(TestFiles::readAll(file), before);

    CoutCapture out;
    store.SaveSection("file", {{QStringLiteral("path"), QStringLiteral("b\rc")}});
    QVERIFY2(out.text().startsWith(QLatin1String("error ")), qPrintable(out.text()));
    QCOMPARE(TestFiles::readAll(file), before);
    QCOMPARE(Public_ConfigOp(file).ReadConfig("file", "path").value(1).toString(), QStringLiteral("/home/u/a"));
}

void tst_Public_ConfigOp::emptySectionNameIsRefused()
{
    const QString file = path(QStringLiteral("path.ini"));
    const QByteArray before("[file]\npath=/a\n");
    QVERIFY(TestFiles::writeFile(file, before));

    // The file's only section has the same key, so a save that mistook the empty name for an
    // existing section would change path and be caught by the byte comparison.
    Public_ConfigOp(file).SaveConfig(QString(), "path", QStringLiteral("/b"));
    const QString log = takeLog();
    QVERIFY2(log.startsWith(QLatin1String("[ERROR][")) && log.contains(QLatin1String("section")), qPrintable(log));
    QCOMPARE(TestFiles::readAll(file), before);

    {
        CoutCapture out;
        Public_ConfigOp(file).SaveSection(QString(), {{QStringLiteral("path"), QStringLiteral("/b")}});
        QVERIFY2(out.text().startsWith(QLatin1String("error ")), qPrintable(out.text()));
    }
    QCOMPARE(TestFiles::readAll(file), before);

    // A remembered-path dialog whose title is empty.
    const auto previous = Public_ConfigOp::setPathDialog([](const PathDialogRequest &) {
        return QStringLiteral("/chosen");
    });
    // The chosen path is still returned to the caller although it cannot be remembered; that
    // failure appears only as an ERROR record.
    QCOMPARE(Public_ConfigOp(file).OldPathReadAndNewPathSave(QString(), "path"), QStringLiteral("/chosen"));
    Public_ConfigOp::setPathDialog(previous);
    QVERIFY(takeLog().startsWith(QLatin1String("[ERROR][")));
    QCOMPARE(TestFiles::readAll(file), before);
}

// Far more text than any expansion bound, but no substitution: it reads, and
// so no default write-back shrinks the file.
void tst_Public_ConfigOp::longPlainValueReads()
{
    const QString file = path(QStringLiteral("long.ini"));
    // This is 33,554,433 bytes, one more than 2 to the power 25.
    const QByteArray value((1 << 25) + 1, 'v');
    QVERIFY(TestFiles::writeFile(file, "[big]\nline=" + value + "\n"));
    const qint64 size = QFileInfo(file).size();

    Public_ConfigOp store(file);
    // A default is offered on purpose: a refused read could write it back and replace the long
    // value, which the unchanged file size and the empty log rule out.
    const ConfigResult result = store.ReadConfig("big", "line", "str", QStringLiteral("default"));
    QCOMPARE(result.value(0).toBool(), true);
    QCOMPARE(result.value(1).toString().size(), value.size());
    QCOMPARE(QFileInfo(file).size(), size);
    QCOMPARE(takeLog(), QString());
}

// The atomic save needs a new file beside the old one; where the folder
// takes none but the file is writable, the file is written in place.
void tst_Public_ConfigOp::writableFileInReadOnlyFolder()
{
#ifdef Q_OS_WIN
    QSKIP("a read-only folder of Windows still takes new files");
#else
    const QString folder = path(QStringLiteral("只读"));
    const QString file = folder + QStringLiteral("/s.ini");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(TestFiles::writeFile(file, "[s]\nk=old\n"));
    // QTemporaryDir opens its folder to the owner only. The other user that the child below
    // switches to needs search permission here to reach the file inside.
    QVERIFY(QFile::setPermissions(m_dir->path(), QFile::permissions(m_dir->path()) | QFile::ExeOther | QFile::ExeGroup));
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther
                                            | QFile::ReadGroup | QFile::WriteGroup));
    // Reading and entering are allowed but creating entries is not, so no temporary file can be
    // made beside s.ini, while the file itself is writable for everyone.
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther
                                              | QFile::ReadGroup | QFile::ExeGroup));

    // Written in place, a save that fails on a character the code page lacks
    // must not have emptied the file first. Returns what went wrong.
    const auto save = [&]() -> int {
        Public_ConfigOp failing(file);
        failing.SetConfig("s", "bad", QStringLiteral("x") + QChar(0xDC00));
        try {
            failing.SaveAll();
            return 3;
        } catch (const IniError &) {
        }
        if (TestFiles::readAll(file) != "[s]\nk=old\n")
            return 4;
        Public_ConfigOp(file).SaveConfig("s", "k", QStringLiteral("new"));
        return 0;
    };
    // Permissions do not hold for the superuser: save as nobody then.
    if (::geteuid() == 0) {
        // The user is changed in a child so that the test process keeps its own rights for the
        // checks and the cleanup. The group goes first, since after setuid the process may no
        // longer change it. _exit skips destructors and exit handlers, so the child neither
        // deletes the shared temporary folder nor prints the test results a second time.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0)
            ::_exit(::setgid(65534) != 0 || ::setuid(65534) != 0 ? 2 : save());
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // The exit status means something only if the child ended by itself; after a crash this
        // check fails first.
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    } else {
        QCOMPARE(save(), 0);
    }
    // Without write permission on the folder its owner could not delete the file in it, and
    // cleanup would leave the temporary folder behind.
    QFile::setPermissions(folder, QFile::permissions(folder) | QFile::WriteOwner);
    QCOMPARE(TestFiles::readAll(file), QByteArray("[s]\r\nk=new\r\n\r\n"));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"s.ini"});
#endif
}

void tst_Public_ConfigOp::savedTextReadsBackUnchanged_data()
{
    QTest::addColumn<QString>("value");
    // Its GBK bytes are valid UTF-8 as well: written in GBK, it read back
    // as "/\u05AE\u01F0/a.doc".
    QTest::newRow("GBK bytes that are UTF-8 too") << QStringLiteral("/之前/a.doc");
    QTest::newRow("longer Chinese") << QStringLiteral("D:/年度报告/第三季度 汇总.docx");
    // The emoji takes two units in a QString and four bytes in UTF-8, so its surrogate pair must
    // be encoded together, while half a pair is refused in failedWriteKeepsFile.
    QTest::newRow("beyond GBK") << QStringLiteral("€ 😀 ß");
}

// What the store saves, a new store reads back as it was, whatever the
// system's code page.
void tst_Public_ConfigOp::savedTextReadsBackUnchanged()
{
    QFETCH(QString, value);
    const QString file = path(QStringLiteral("round.ini"));
    Public_ConfigOp(file).SaveConfig("file", "path", value);
    QCOMPARE(Public_ConfigOp(file).ReadConfig("file", "path").value(1).toString(), value);
    // Reading back alone would also pass with another encoding used both ways. The raw bytes
    // settle that the file is UTF-8 without a byte-order mark.
    QCOMPARE(TestFiles::readAll(file), QByteArray("[file]\r\npath=") + value.toUtf8() + "\r\n\r\n");
}

QTEST_GUILESS_MAIN(tst_Public_ConfigOp)
#include "tst_configop.moc"
