/*
 * Exercises an INI document class through its public calls: parsing bytes or a file, looking
 * values up with %(name)s expansion, editing, merging differences and writing back. Most tests are
 * table-driven: a slot ending in _data fills rows, and the slot of the same name without the
 * ending runs once per row. Small helpers carry the traffic: one builds a document from bytes, one
 * turns a thrown IniError into an int, and one serialises the document so that whole documents can
 * be compared as bytes. Expected documents are spelled with LF and converted to CR LF just before
 * comparison. The test class has no fields, so each test builds the documents it needs.
 */
#include "public/IniError.h"
#include "public/myconf.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

namespace {

// Encodes as Windows' own conversion does: what Latin-1 lacks becomes "?",
// and no character is counted invalid.
class SilentlyLossyCodec : public QTextCodec
{
public:
    QByteArray name() const override { return "x-silently-lossy"; }
    int mibEnum() const override { return 3999; }

protected:
    // Latin-1 gives each byte the code point of the same value, so reading back cannot fail. The
    // converter state is left unnamed and untouched here and in the other direction, which is how
    // a loss goes unreported.
    QString convertToUnicode(const char *in, int length, ConverterState *) const override
    {
        return QString::fromLatin1(in, length);
    }
    QByteArray convertFromUnicode(const QChar *in, int length, ConverterState *) const override
    {
        QByteArray bytes;
        // The loop goes by UTF-16 code unit, so a character stored as a surrogate pair would come
        // out as two question marks.
        for (int i = 0; i < length; ++i)
            bytes += in[i].unicode() < 0x100 ? char(in[i].unicode()) : '?';
        return bytes;
    }
};

// Passed as the name of the source when bytes are read directly; the rows of read_data expect it
// in quotes in the messages.
const QString Source = QStringLiteral("src.ini");
// Shares an int with the kinds of IniError in readInto and in the "failure" columns, so it must
// stay different from all of them.
constexpr int NoFailure = -1;

// The argument must hold bare LF only: a CR LF already present would become CR CR LF. For example
// "a\n" becomes "a\r\n".
QByteArray crlf(QByteArray text)
{
    return text.replace("\n", "\r\n");
}

// An IniError thrown while writing passes through to the caller. The codec name has to be one Qt
// knows, because codecForName returns null for others and the pointer is dereferenced or passed on
// unchecked here.
QByteArray written(const myconf &doc, const char *codec = "UTF-8")
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    doc.write(buffer, QTextCodec::codecForName(codec));
    return buffer.data();
}

// Reads `text` into `doc` and returns the failure's kind, or NoFailure.
int readInto(myconf &doc, const QByteArray &text, const QString &encoding = QStringLiteral("utf-8"),
             QString *reason = nullptr)
{
    // Whatever was parsed before the exception stays in the caller's document, and read() relies
    // on that to compare the partial result after a failure.
    try {
        doc.readData(text, encoding, Source);
        return NoFailure;
    } catch (const IniError &error) {
        // On success the caller's string is left as it was, so it is meaningful only when the
        // return value is not NoFailure.
        if (reason)
            *reason = error.text();
        return error.kind();
    }
}

// For input that is expected to parse: an IniError is not caught here and would leave the calling
// test. Use readInto where a failure is the expected result.
myconf documentFrom(const QByteArray &text)
{
    myconf doc;
    doc.readData(text, QStringLiteral("utf-8"), Source);
    return doc;
}

} // namespace

class tst_myconf : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs the two slots by name alone, so renaming a test means renaming its _data slot
    // as well.
    void read_data();
    void read();
    void readAddsToDocument();
    void readFile();
    void decoding_data();
    void decoding();
    void expansion_data();
    void expansion();
    void expansionBoundedInSize();
    void longPlainValuesAreNoExpansion_data();
    void longPlainValuesAreNoExpansion();
    void missingSectionAndKey();
    void items();
    void hasOption_data();
    void hasOption();
    void percentCheck_data();
    void percentCheck();
    void lineBreaksInValues_data();
    void lineBreaksInValues();
    void emptySectionNameIsRefused();
    void setAndRemove();
    void applyChanges_data();
    void applyChanges();
    void sections();
    void writeForm();
    void writeEncodingFailure();
    void roundTrip_data();
    void roundTrip();
    void roundTripBytes();
};

void tst_myconf::read_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("document");   // the document in write form, LF for CR LF
    // Held as int rather than as the enum so that NoFailure fits in the same column.
    QTest::addColumn<int>("failure");
    // Fragments that must each occur somewhere in the message; their order is not checked. Where
    // order matters, as in "bad lines listed in order", the row uses one long fragment.
    QTest::addColumn<QStringList>("reasonParts");

    QTest::newRow("empty file") << QByteArray() << QByteArray() << NoFailure << QStringList();
    QTest::newRow("comments and blank lines only") << QByteArray("# a\n; b\n\n   \n") << QByteArray() << NoFailure
                                                   << QStringList();
    // The first "=" or ":" splits the line and the rest is value text, so "a:b=c" is key "a" with
    // value "b=c". A bare "key" has no value at all, which is written differently from the empty
    // value of "key2=".
    QTest::newRow("key line forms") << QByteArray("[s]\nkey\nkey2=\nkey3 = a = b\na:b=c\n")
                                    << QByteArray("[s]\nkey\nkey2=\nkey3=a = b\na=b=c\n\n") << NoFailure << QStringList();
    // A line with an empty key is both kept in the document and reported, so the failure does not
    // mean the line was dropped.
    QTest::newRow("empty key is stored and reported")
        << QByteArray("[s]\na=1\n=x\n") << QByteArray("[s]\na=1\n=x\n\n") << int(IniError::BadLines)
        << QStringList{"'src.ini'", "[line 3]: '=x'"};
    // Reading goes on after a bad line and reports all of them together. The message quotes the
    // line as it stood, indentation included, while the stored key and value are trimmed.
    QTest::newRow("bad lines listed in order")
        << QByteArray("[s]\n=x\n[t]\n  : y\n") << QByteArray("[s]\n=x\n\n[t]\n=y\n\n") << int(IniError::BadLines)
        << QStringList{"'src.ini'\n\t[line 2]: '=x'\n\t[line 4]: '  : y'"};
    QTest::newRow("header keeps inner spaces, ignores trailing text")
        << QByteArray("[ my sec ] tail\nk=v\n") << QByteArray("[ my sec ]\nk=v\n\n") << NoFailure << QStringList();
    // Neither "[]" nor an unclosed "[open" counts as a header, so both fall through to the key
    // rules and become keys without a value.
    QTest::newRow("bracket lines inside a section are keys")
        << QByteArray("[s]\n[]\n[open\n") << QByteArray("[s]\n[]\n[open\n\n") << NoFailure << QStringList();
    // Indentation is looked at before the "=": being deeper than "a", the line becomes the second
    // line of its value, "1\nb=2". Writing replaces the original indentation by one tab.
    QTest::newRow("indented key line continues the value")
        << QByteArray("[s]\na=1\n  b=2\n") << QByteArray("[s]\na=1\n\tb=2\n\n") << NoFailure << QStringList();
    QTest::newRow("indented header continues the value")
        << QByteArray("[s]\na=1\n\t[t]\n") << QByteArray("[s]\na=1\n\t[t]\n\n") << NoFailure << QStringList();
    // The blank line is kept as an empty line of the value because more text follows, giving
    // "1\n\n3". It is written as a lone tab.
    QTest::newRow("blank line inside a continued value")
        << QByteArray("[s]\na=1\n\n  3\n") << QByteArray("[s]\na=1\n\t\n\t3\n\n") << NoFailure << QStringList();
    // Blank lines count only when a continuation comes after them. Here a header follows, so the
    // value stays "1".
    QTest::newRow("trailing blank lines dropped")
        << QByteArray("[s]\na=1\n\n\n[t]\n") << QByteArray("[s]\na=1\n\n[t]\n\n") << NoFailure << QStringList();
    // A comment line neither ends the value nor leaves an empty line in it: the result is "1\n2".
    QTest::newRow("comment line inside a value")
        << QByteArray("[s]\na=1\n# note\n  2\n") << QByteArray("[s]\na=1\n\t2\n\n") << NoFailure << QStringList();
    // With "a" and "b" indented by two, "c" at four is deeper and continues "b", while "d" at one
    // is not deeper and starts a new key.
    QTest::newRow("continuation is relative to the key's indent")
        << QByteArray("[s]\n  a=1\n  b=2\n    c\n d\n") << QByteArray("[s]\na=1\nb=2\n\tc\nd\n\n") << NoFailure
        << QStringList();
    // An empty value is still a value and can be continued, here to "\nx". A key with no "="
    // cannot, as the last row shows.
    QTest::newRow("empty text takes continuations")
        << QByteArray("[s]\na=\n  x\n") << QByteArray("[s]\na=\n\tx\n\n") << NoFailure << QStringList();
    // The indented "y" after "=x" is not joined to the bad line; it becomes a key of its own
    // without a value.
    QTest::newRow("empty key takes no continuation")
        << QByteArray("[s]\n=x\n  y\n") << QByteArray("[s]\n=x\ny\n\n") << int(IniError::BadLines)
        << QStringList{"[line 2]"};
    // The last line has no line end at all and is still read.
    QTest::newRow("CR LF, LF and lone CR end lines")
        << QByteArray("[s]\r\na=1\rb=2\nc=3") << QByteArray("[s]\na=1\nb=2\nc=3\n\n") << NoFailure << QStringList();
    // The bytes E3 80 80 are U+3000 in UTF-8. It is trimmed around both key and value, and the one
    // before "k" does not make a continuation because no key comes before it.
    QTest::newRow("ideographic space is white space")
        << QByteArray("[s]\n\xE3\x80\x80k\xE3\x80\x80=\xE3\x80\x80v\xE3\x80\x80\n") << QByteArray("[s]\nk=v\n\n")
        << NoFailure << QStringList();
    QTest::newRow("letter case counts, a key may repeat across sections")
        << QByteArray("[s]\nKey=1\nkey=2\n[t]\nkey=3\n") << QByteArray("[s]\nKey=1\nkey=2\n\n[t]\nkey=3\n\n")
        << NoFailure << QStringList();
    QTest::newRow("comment characters inside a value")
        << QByteArray("[s]\na=1 # x ; y\n") << QByteArray("[s]\na=1 # x ; y\n\n") << NoFailure << QStringList();
    // The defaults are written first wherever they stood in the input. Repeating their header
    // merges the keys, whereas repeating another section's header is a DuplicateSection failure.
    QTest::newRow("defaults first, their header may repeat")
        << QByteArray("[s]\na=1\n[DEFAULT]\nd=1\n[DEFAULT]\ne=2\n") << QByteArray("[DEFAULT]\nd=1\ne=2\n\n[s]\na=1\n\n")
        << NoFailure << QStringList();
    QTest::newRow("key before the first header")
        << QByteArray("# c\nk=v\n[s]\n") << QByteArray() << int(IniError::MissingSectionHeader)
        << QStringList{"File contains no section headers.", "'src.ini'", "line: 2", "'k=v'"};
    // Plain "utf-8" keeps the mark as a character in front of "[", so the first line is no header.
    // The name "utf-8-sig" is the one that skips it, as decoding_data shows.
    QTest::newRow("byte-order mark read as utf-8")
        << QByteArray("\xEF\xBB\xBF[s]\nk=v\n") << QByteArray() << int(IniError::MissingSectionHeader)
        << QStringList{"File contains no section headers.", "line: 1"};
    // What was read before the repeated header stays in the document; "c=3" after it is not read.
    QTest::newRow("duplicate section stops at its header")
        << QByteArray("[s]\na=1\n[t]\nb=2\n[s]\nc=3\n") << QByteArray("[s]\na=1\n\n[t]\nb=2\n\n")
        << int(IniError::DuplicateSection) << QStringList{"'src.ini'", "line 5", "'s'", "already exists"};
    // The value of "a" is joined to "1\nmore" although reading is cut short, the second "a" does
    // not replace it, and "c=4" is never reached.
    QTest::newRow("duplicate key stops, earlier value joined")
        << QByteArray("[s]\na=1\n  more\nb=2\na=3\nc=4\n") << QByteArray("[s]\na=1\n\tmore\nb=2\n\n")
        << int(IniError::DuplicateKey) << QStringList{"'src.ini'", "line 5", "'a'", "'s'", "already exists"};
    QTest::newRow("duplicate key in the defaults across two headers")
        << QByteArray("[DEFAULT]\nd=1\n[DEFAULT]\nd=2\n") << QByteArray("[DEFAULT]\nd=1\n\n")
        << int(IniError::DuplicateKey) << QStringList{"line 4", "'d'", "'DEFAULT'"};
    QTest::newRow("continuation under a key without value")
        << QByteArray("[s]\nflag\n\n  x\n") << QByteArray("[s]\nflag\n\n") << int(IniError::ContinuationWithoutValue)
        << QStringList{"'src.ini'", "line 4", "'flag'", "'s'"};
}

void tst_myconf::read()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, document);
    QFETCH(int, failure);
    QFETCH(QStringList, reasonParts);

    myconf doc;
    QString reason;
    QCOMPARE(readInto(doc, input, QStringLiteral("utf-8"), &reason), failure);
    // Compared after failures too: the "document" column says what must be left in the document
    // when reading stops early.
    QCOMPARE(written(doc), crlf(document));
    // The loop below accepts a fragment anywhere in the message, so this check is what pins the
    // phrase to its start.
    if (failure == IniError::MissingSectionHeader)
        QVERIFY(reason.startsWith(QLatin1String("File contains no section headers.")));
    for (const QString &part : reasonParts)
        QVERIFY2(reason.contains(part), qPrintable(reason));
}

void tst_myconf::readAddsToDocument()
{
    myconf doc = documentFrom("[s]\na=1\nb=2\n[t]\n");
    // A second file may name sections the document has, once each.
    QCOMPARE(readInto(doc, "[s]\nb=20\nc=3\n[u]\nx=1\n"), NoFailure);
    // The second text overwrote "b" in its old place, appended "c" to the existing section and put
    // the new section at the end.
    QCOMPARE(written(doc), crlf("[s]\na=1\nb=20\nc=3\n\n[t]\n\n[u]\nx=1\n\n"));
    // Duplicates are judged within a single read: "[s]" was already in the document without harm,
    // but naming it twice in one text fails.
    QCOMPARE(readInto(doc, "[s]\n[s]\n"), int(IniError::DuplicateSection));
}

void tst_myconf::readFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A space and non-ASCII characters in both the directory and the file name check that the path
    // survives unchanged. The directory is created next, the file not until later.
    const QString path = dir.filePath(QStringLiteral("设置 dir/配置.ini"));
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));

    myconf doc = documentFrom("[keep]\n");
    // A file that does not exist, or a path that is a directory, makes read() return false instead
    // of throwing, and the document keeps what it had.
    QVERIFY(!doc.read(path));
    QVERIFY(!doc.read(QFileInfo(path).path()));
    QCOMPARE(doc.sections(), QStringList{"keep"});

    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[s]\nk=v\nk=w\n");
    file.close();
    try {
        doc.read(path);
        QFAIL("a duplicate key must fail the read");
    } catch (const IniError &error) {
        QCOMPARE(error.kind(), IniError::DuplicateKey);
        QCOMPARE(error.section(), QStringLiteral("s"));
        // When reading from a file, the path takes the role that Source has in the other tests.
        QVERIFY(error.text().contains(path));
    }
    // The first "k" was stored before the duplicate was met, and the exception does not undo it.
    QCOMPARE(doc.get("s", "k"), myconf::Value("v"));
}

void tst_myconf::decoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("value");

    const QByteArray chineseUtf8 = QStringLiteral("[s]\nk=中文\n").toUtf8();
    // Encoding with Qt's own codec keeps the row independent of how that codec represents the euro
    // sign; the test asks only that the text comes back.
    const QByteArray chineseGbk = QTextCodec::codecForName("GBK")->fromUnicode(QStringLiteral("[s]\nk=中文€\n"));
    QTest::newRow("utf-8") << chineseUtf8 << "utf-8" << NoFailure << "中文";
    QTest::newRow("utf-8-sig skips the mark") << "\xEF\xBB\xBF" + chineseUtf8 << "utf-8-sig" << NoFailure << "中文";
    QTest::newRow("utf-8-sig without a mark") << chineseUtf8 << "utf-8-sig" << NoFailure << "中文";
    QTest::newRow("gbk") << chineseGbk << "gbk" << NoFailure << "中文€";
    // The explicit length of 10 is needed: without it QByteArray would stop at the NUL and the row
    // would test "k=a".
    QTest::newRow("NUL bytes are text") << QByteArray("[s]\nk=a\0b\n", 10) << "utf-8" << NoFailure
                                        << QString::fromUtf8("a\0b", 3);
    QTest::newRow("gbk bytes as utf-8") << chineseGbk << "utf-8" << int(IniError::DecodingFailure) << "";
    // E4 B8 are the first two bytes of a three-byte sequence, so this failure shows up only at the
    // end of the input.
    QTest::newRow("utf-8 cut off at the end") << QByteArray("[s]\nk=\xE4\xB8") << "utf-8"
                                              << int(IniError::DecodingFailure) << "";
    // ED A0 80 would decode to U+D800, a surrogate, which UTF-8 does not allow.
    QTest::newRow("utf-8 surrogate") << QByteArray("[s]\nk=\xED\xA0\x80\n") << "utf-8"
                                     << int(IniError::DecodingFailure) << "";
    // C0 AF spells "/" (0x2F) in two bytes where one is enough.
    QTest::newRow("utf-8 overlong") << QByteArray("[s]\nk=\xC0\xAF\n") << "utf-8" << int(IniError::DecodingFailure)
                                    << "";
    // F4 90 80 80 would decode to U+110000, one past the last code point.
    QTest::newRow("utf-8 beyond U+10FFFF") << QByteArray("[s]\nk=\xF4\x90\x80\x80\n") << "utf-8"
                                           << int(IniError::DecodingFailure) << "";
    QTest::newRow("gbk lead byte at the end") << QByteArray("[s]\nk=\xC4") << "gbk" << int(IniError::DecodingFailure)
                                              << "";
    QTest::newRow("gbk 0xFF") << QByteArray("[s]\nk=\xFF\xFF\n") << "gbk" << int(IniError::DecodingFailure) << "";
    // 0x81 opens a two-byte character, but 0x30 lies below the range GBK allows for the second
    // byte.
    QTest::newRow("gbk bad second byte") << QByteArray("[s]\nk=\x81\x30\n") << "gbk"
                                         << int(IniError::DecodingFailure) << "";
    QTest::newRow("unknown encoding") << chineseUtf8 << "no-such-codec" << int(IniError::UnknownEncoding) << "";
}

void tst_myconf::decoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, encoding);
    QFETCH(int, failure);
    QFETCH(QString, value);

    myconf doc;
    QCOMPARE(readInto(doc, bytes, encoding), failure);
    if (failure == NoFailure)
        QCOMPARE(doc.get("s", "k"), myconf::Value(value));
    else
        QVERIFY(doc.sections().isEmpty());   // nothing is taken from a file that does not decode
}

// The rows refer to the document put together in expansion(), so keys and values must be changed
// in both places.
void tst_myconf::expansion_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("failure");
    QTest::addColumn<QStringList>("reasonParts");

    QTest::newRow("plain") << "s" << "a" << "1" << NoFailure << QStringList();
    QTest::newRow("reference") << "s" << "b" << "1" << NoFailure << QStringList();
    QTest::newRow("escaped percent") << "s" << "pct" << "100%" << NoFailure << QStringList();
    QTest::newRow("reference into the defaults") << "s" << "fromDefault" << "/root/x" << NoFailure << QStringList();
    // Goes through "b" to "a" for the "1" and through "pct" for "100%". The percent sign an escape
    // leaves behind is not scanned again, or the result would end in a lone percent.
    QTest::newRow("nested references") << "s" << "nested" << "1-100%" << NoFailure << QStringList();
    QTest::newRow("key only in the defaults") << "s" << "root" << "/root" << NoFailure << QStringList();
    QTest::newRow("defaults see their own keys only") << "DEFAULT" << "usesOwn" << "/home/y" << NoFailure
                                                      << QStringList();
    // The text "%(home)s/y" comes from the defaults, but its reference is resolved for the section
    // asked about: "s" has home=/mine, while the row above asks DEFAULT and gets /home.
    QTest::newRow("section value wins inside a default's reference") << "s" << "usesOwn" << "/mine/y" << NoFailure
                                                                      << QStringList();
    QTest::newRow("ten levels") << "s" << "l1" << "%end" << NoFailure << QStringList();
    // The message names the key asked for, the section, the limit of 10 and the text of the value
    // that was asked for.
    QTest::newRow("eleven levels") << "s" << "m1" << "" << int(IniError::TooDeep)
                                   << QStringList{"'m1'", "'s'", "10", "'%(m2)s'"};
    // A cycle is reported as TooDeep, the same kind as a chain that is merely too long.
    QTest::newRow("refers to itself") << "s" << "self" << "" << int(IniError::TooDeep)
                                      << QStringList{"'self'", "'%(self)s'"};
    // For a bad percent the message quotes the value from that percent sign to its end.
    QTest::newRow("lone percent at the end") << "s" << "lone" << "" << int(IniError::BadPercent)
                                             << QStringList{"found: '%'"};
    QTest::newRow("percent before another character") << "s" << "percentX" << "" << int(IniError::BadPercent)
                                                      << QStringList{"found: '%x tail'"};
    QTest::newRow("unclosed reference") << "s" << "badRef" << "" << int(IniError::BadReference)
                                        << QStringList{"'%(a'"};
    QTest::newRow("reference without s") << "s" << "noS" << "" << int(IniError::BadReference)
                                         << QStringList{"'%(a)d'"};
    QTest::newRow("reference to nothing") << "s" << "missing" << "" << int(IniError::MissingReference)
                                          << QStringList{"'missing'", "'s'", "'nowhere'", "'x%(nowhere)s'"};
    // A reference needs text to insert, so a key that exists without a value fails with a kind of
    // its own, apart from a key that is missing.
    QTest::newRow("reference to a key without value") << "s" << "toFlag" << "" << int(IniError::ReferenceWithoutValue)
                                                      << QStringList{"'toFlag'", "'flag'"};
}

void tst_myconf::expansion()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(int, failure);
    QFETCH(QStringList, reasonParts);

    // Values such as "50%" are accepted when read and fail only when get() expands them, so one
    // document can hold both the good and the faulty cases. Setting "50%" with set() is refused,
    // as percentCheck shows.
    QByteArray text = "[DEFAULT]\nroot=/root\nhome=/home\nusesOwn=%(home)s/y\n"
                      "[s]\na=1\nb=%(a)s\npct=100%%\nfromDefault=%(root)s/x\nnested=%(b)s-%(pct)s\n"
                      "self=%(self)s\nlone=50%\npercentX=a%x tail\nbadRef=%(a\nnoS=%(a)d\n"
                      "missing=x%(nowhere)s\nflag\ntoFlag=%(flag)s\n";
    // l1 reads through nine references to l10, the tenth level; m1 needs an eleventh.
    for (int i = 1; i < 10; ++i)
        text += QStringLiteral("l%1=%(l%2)s\n").arg(i).arg(i + 1).toUtf8();
    // Expands to "%end". Passing that through the nine levels above also shows that an expanded
    // result is not expanded a second time, since "%e" would be an error.
    text += "l10=%%end\n";
    for (int i = 1; i < 11; ++i)
        text += QStringLiteral("m%1=%(m%2)s\n").arg(i).arg(i + 1).toUtf8();
    text += "m11=%%end\n[t]\n";
    // Puts home=/mine at the top of section "s" only, so that it competes with home=/home of the
    // defaults.
    text.replace("[s]\n", "[s]\nhome=/mine\n");
    const myconf doc = documentFrom(text);

    try {
        const myconf::Value got = doc.get(section, key);
        // Catches a row that should have failed but returned. The opposite case is caught below,
        // where the kind is compared with NoFailure.
        QCOMPARE(failure, NoFailure);
        QCOMPARE(got, myconf::Value(value));
    } catch (const IniError &error) {
        QCOMPARE(int(error.kind()), failure);
        for (const QString &part : reasonParts)
            QVERIFY2(error.text().contains(part), qPrintable(error.text()));
    }
}

void tst_myconf::expansionBoundedInSize()
{
    // Ten references per level over five levels would give 100000 copies of
    // a 100000-character value.
    QByteArray text = "[s]\nleaf=%%" + QByteArray(100000, 'x') + "\n";
    for (int level = 1; level <= 5; ++level) {
        // Builds a chain: "b1" refers to "b2" and so on down to "b5", which refers to "leaf". That
        // is six levels, within the depth limit of ten, so only the size bound can refuse it.
        const QByteArray next = level == 5 ? "leaf" : "b" + QByteArray::number(level + 1);
        QByteArray refs;
        for (int i = 0; i < 10; ++i)
            refs += "%(" + next + ")s";
        text += "b" + QByteArray::number(level) + "=" + refs + "\n";
    }
    const myconf doc = documentFrom(text);
    // The escape in "leaf" shrinks to one character, giving 100001, and ten references make
    // 1000010. This much must still be allowed.
    QCOMPARE(doc.get("s", "b5")->size(), 10 * 100001);
    try {
        doc.get("s", "b1");
        QFAIL("the expansion must be refused");
    } catch (const IniError &error) {
        QCOMPARE(error.kind(), IniError::ExpansionTooLarge);
        // The message names the key asked for, not the level at which the bound was passed.
        QVERIFY(error.text().contains(QLatin1String("'b1'")));
    }
    // items() expands the values too, so one that is too large fails the whole call.
    QVERIFY_EXCEPTION_THROWN(doc.items("s"), IniError);
}

// Only what substitution produces counts toward the size bound: a value's
// own text, escapes included, was read once already.
void tst_myconf::longPlainValuesAreNoExpansion_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<int>("expandedSize");

    // One more than 33554432, so the value's own length is already past the bound before anything
    // is expanded.
    const int beyondBound = (1 << 25) + 1;
    QTest::newRow("plain") << QByteArray(beyondBound, 'v') << beyondBound;
    // "%%" yields one character, hence + 1; in the next row "%(short)s" yields "abc", hence + 3.
    QTest::newRow("with an escape") << QByteArray(beyondBound, 'v') + "%%" << beyondBound + 1;
    QTest::newRow("with a short reference") << QByteArray(beyondBound, 'v') + "%(short)s" << beyondBound + 3;
}

void tst_myconf::longPlainValuesAreNoExpansion()
{
    QFETCH(QByteArray, raw);
    QFETCH(int, expandedSize);
    const myconf doc = documentFrom("[s]\nshort=abc\nlong=" + raw + "\n");
    try {
        QCOMPARE(doc.get("s", "long")->size(), expandedSize);
        // "short" stands first and "long" second, and items() keeps that order, so index 1 is the
        // long one.
        QCOMPARE(doc.items("s").value(1).second.size(), expandedSize);
    } catch (const IniError &error) {
        // Limits the output to 200 characters, as the values in this test are over 33 million
        // characters long.
        QFAIL(qPrintable(error.text().left(200)));
    }

    // What substitution brings in is still bounded.
    myconf copies = documentFrom("[s]\nleaf=" + QByteArray(1 << 20, 'x') + "\n");
    // 33 copies of 1048576 characters make 34603008, just past 1 << 25. Here, unlike in the rows,
    // nearly all of the length comes from substitution.
    copies.set("s", "many", QString(QStringLiteral("%(leaf)s")).repeated(33));
    QVERIFY_EXCEPTION_THROWN(copies.get("s", "many"), IniError);
}

void tst_myconf::missingSectionAndKey()
{
    const myconf doc = documentFrom("[DEFAULT]\nd=1\n[s]\na=1\n");
    try {
        // The key "d" exists in the defaults, but an unknown section is an error before that can
        // help.
        doc.get("nope", "d");
        QFAIL("missing section");
    } catch (const IniError &error) {
        QCOMPARE(error.kind(), IniError::MissingSection);
        QCOMPARE(error.text(), QStringLiteral("No section: 'nope'"));
    }
    try {
        doc.get("s", "zz");
        QFAIL("missing key");
    } catch (const IniError &error) {
        QCOMPARE(error.kind(), IniError::MissingKey);
        QCOMPARE(error.text(), QStringLiteral("No option 'zz' in section: 's'"));
    }
    // Only the name "DEFAULT" reads the defaults without a section.
    QCOMPARE(doc.get("DEFAULT", "d"), myconf::Value("1"));
    // get() treats an empty name as a missing section, whereas set(), removeOption() and
    // hasOption() take it to mean the defaults.
    QVERIFY_EXCEPTION_THROWN(doc.get("", "d"), IniError);
    QCOMPARE(doc.get("s", "d"), myconf::Value("1"));
}

void tst_myconf::items()
{
    const myconf doc = documentFrom("[DEFAULT]\nd1=x\nshared=def\n[s]\nown=1\nshared=mine\nflag\nref=%(d1)s%(own)s\n");
    using Pairs = QList<QPair<QString, QString>>;
    // The keys of the defaults come first in their own order, with a section's value replacing
    // theirs in place: "shared" stays second but reads "mine". The section's other keys follow.
    QCOMPARE(doc.items("s"), (Pairs{{"d1", "x"}, {"shared", "mine"}, {"own", "1"}, {"flag", ""}, {"ref", "x1"}}));
    QCOMPARE(doc.items("DEFAULT"), (Pairs{{"d1", "x"}, {"shared", "def"}}));
    // items() shows a key without a value as empty text; get() tells the two apart by returning
    // nullopt.
    QVERIFY(doc.get("s", "flag") == std::nullopt);
    try {
        doc.items("nope");
        QFAIL("missing section");
    } catch (const IniError &error) {
        QCOMPARE(error.kind(), IniError::MissingSection);
    }
}

void tst_myconf::hasOption_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("expected");
    QTest::newRow("own key") << "s" << "own" << true;
    QTest::newRow("key of the defaults") << "s" << "d1" << true;
    QTest::newRow("letter case counts") << "s" << "OWN" << false;
    // A missing section answers false rather than throwing, and the defaults are not consulted.
    QTest::newRow("missing section") << "nope" << "d1" << false;
    QTest::newRow("DEFAULT looks at the defaults") << "DEFAULT" << "d1" << true;
    QTest::newRow("DEFAULT ignores sections") << "DEFAULT" << "own" << false;
    QTest::newRow("empty name looks at the defaults") << "" << "d1" << true;
}

void tst_myconf::hasOption()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(bool, expected);
    const myconf doc = documentFrom("[DEFAULT]\nd1=x\n[s]\nown=1\n");
    QCOMPARE(doc.hasOption(section, key), expected);
}

void tst_myconf::percentCheck_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("position");   // -1: accepted
    QTest::newRow("escaped percent") << "50%%" << -1;
    QTest::newRow("reference") << "%(a)s/x" << -1;
    QTest::newRow("escape before parenthesis") << "%%(a)s" << -1;
    // The name runs up to the next ")", so "%(a" is taken as the name and the whole text is one
    // reference.
    QTest::newRow("reference whose name holds %(") << "%(%(a)s" << -1;
    QTest::newRow("empty text") << "" << -1;
    QTest::newRow("lone percent at the end") << "50%" << 2;
    QTest::newRow("reference without s") << "%(a)" << 0;
    // The pair "%%" is removed first, leaving "a%" with the stray percent at index 1.
    QTest::newRow("odd run of percents") << "a%%%" << 1;
    // Escapes and complete references are taken out before the position is counted: "%(a)sx%y"
    // becomes "x%y", and the percent stands at 1 there, not at 6.
    QTest::newRow("position in the reduced copy") << "%(a)sx%y" << 1;
}

void tst_myconf::percentCheck()
{
    QFETCH(QString, value);
    QFETCH(int, position);
    myconf doc = documentFrom("[s]\nk=old\n");
    try {
        doc.set("s", "k", value);
        QCOMPARE(position, -1);
        QCOMPARE(doc.hasOption("s", "k"), true);
        QCOMPARE(written(doc), crlf("[s]\nk=" + value.toUtf8() + "\n\n"));
    } catch (const IniError &error) {
        QCOMPARE(error.kind(), IniError::PercentCheck);
        // Chained arg() calls would also replace a "%1" inside the inserted value, so rows here
        // must not have a percent sign followed by a digit.
        QVERIFY2(error.text().contains(QStringLiteral("'%1' at position %2").arg(value).arg(position)),
                 qPrintable(error.text()));
        // The check comes before the change, so a refused set() leaves the old value in place.
        QCOMPARE(written(doc), crlf("[s]\nk=old\n\n"));
    }
}

// A carriage return ends a line wherever it stands and would turn the rest
// of the value into keys; a line feed is written as a continuation.
void tst_myconf::lineBreaksInValues_data()
{
    QTest::addColumn<QString>("value");
    // Index of the first carriage return, counted from 0, or -1 when the value must be accepted.
    QTest::addColumn<int>("crAt");

    QTest::newRow("file name holding CR") << QStringLiteral("/home/u/a\rinjected") << 9;
    QTest::newRow("CR LF") << QStringLiteral("a\r\nb") << 1;
    QTest::newRow("CR alone") << QStringLiteral("\r") << 0;
    QTest::newRow("CR before a header") << QStringLiteral("x\r[other]") << 1;
    QTest::newRow("LF") << QStringLiteral("a\nb") << -1;
    // The tab written in front of each further line keeps "[other]" and "k=v" from being read as a
    // header and a key.
    QTest::newRow("LF before a header and a key") << QStringLiteral("x\n[other]\nk=v") << -1;
}

void tst_myconf::lineBreaksInValues()
{
    QFETCH(QString, value);
    QFETCH(int, crAt);
    myconf doc = documentFrom("[s]\nk=old\n");
    try {
        doc.set("s", "k", value);
        QCOMPARE(crAt, -1);
    } catch (const IniError &error) {
        QVERIFY(crAt >= 0);
        QCOMPARE(error.kind(), IniError::LineBreakCheck);
        QVERIFY2(error.text().contains(QStringLiteral("at position %1").arg(crAt)), qPrintable(error.text()));
        QCOMPARE(written(doc), crlf("[s]\nk=old\n\n"));
        return;
    }
    const myconf reread = documentFrom(written(doc));
    QCOMPARE(reread.sections(), QStringList{"s"});
    // A single key proves that no line of the value turned into an entry of its own.
    QCOMPARE(reread.items("s").size(), 1);
    QCOMPARE(*reread.get("s", "k"), value);
}

// "[]" is no header: it reads back as a key of the section above it.
void tst_myconf::emptySectionNameIsRefused()
{
    myconf doc = documentFrom("[s]\nk=v\n");
    try {
        doc.addSection(QString());
        QFAIL("a section needs a name");
    } catch (const IniError &error) {
        QCOMPARE(error.kind(), IniError::InvalidSectionName);
    }
    // A refused name must leave the document unchanged.
    QCOMPARE(doc.sections(), QStringList{"s"});
    QCOMPARE(written(doc), crlf("[s]\nk=v\n\n"));
}

void tst_myconf::setAndRemove()
{
    myconf doc = documentFrom("[s]\na=1\nb=2\n");
    doc.set("s", "a", QStringLiteral("10"));          // keeps its place
    // std::nullopt stores the key without a value, written as a bare "c".
    doc.set("s", "c", std::nullopt);
    doc.set("DEFAULT", "d", QStringLiteral("x"));
    // The empty section name means the defaults here. A null QString counts as empty text, not as
    // a missing value, so it is written as "e=".
    doc.set("", "e", QString());
    QCOMPARE(written(doc), crlf("[DEFAULT]\nd=x\ne=\n\n[s]\na=10\nb=2\nc\n\n"));

    try {
        // set() does not create sections; addSection() has to come first. Only the defaults can be
        // filled without it.
        doc.set("nope", "k", QStringLiteral("v"));
        QFAIL("missing section");
    } catch (const IniError &error) {
        QCOMPARE(error.kind(), IniError::MissingSection);
    }
    QVERIFY(doc.removeOption("s", "a"));
    QVERIFY(!doc.removeOption("s", "d"));       // only in the defaults
    QVERIFY(doc.removeOption("", "e"));
    // A missing section throws here, while a missing key in a section that exists only returns
    // false.
    QVERIFY_EXCEPTION_THROWN(doc.removeOption("nope", "a"), IniError);
    QCOMPARE(written(doc), crlf("[DEFAULT]\nd=x\n\n[s]\nb=2\nc\n\n"));
}

// Only what differs between the two documents reaches the third; what they
// hold alike stays as the third has it.
void tst_myconf::applyChanges_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("expected");

    // "a" is 1 in both documents, so the target keeps its "other"; "b" is new and goes after the
    // target's own "c".
    QTest::newRow("key added") << QByteArray("[s]\na=1\n") << QByteArray("[s]\na=1\nb=2\n")
                               << QByteArray("[s]\na=other\nc=3\n") << QByteArray("[s]\na=other\nc=3\nb=2\n\n");
    QTest::newRow("value changed") << QByteArray("[s]\na=1\nb=1\n") << QByteArray("[s]\na=2\nb=1\n")
                                   << QByteArray("[s]\na=other\nb=other\n")
                                   << QByteArray("[s]\na=2\nb=other\n\n");
    QTest::newRow("empty value to no value") << QByteArray("[s]\nflag=\n") << QByteArray("[s]\nflag\n")
                                             << QByteArray("[s]\nflag=\n") << QByteArray("[s]\nflag\n\n");
    // "b" is removed although the target's value differs from the one that was removed.
    QTest::newRow("key removed") << QByteArray("[s]\na=1\nb=2\n") << QByteArray("[s]\na=1\n")
                                 << QByteArray("[s]\nb=other\nc=3\n") << QByteArray("[s]\nc=3\n\n");
    // The section goes with everything in it, even "x", which neither of the two compared
    // documents holds. "[u]", known to the target alone, stays.
    QTest::newRow("section removed") << QByteArray("[s]\na=1\n[t]\n") << QByteArray("[t]\n")
                                     << QByteArray("[s]\nx=9\n[t]\n[u]\n") << QByteArray("[t]\n\n[u]\n\n");
    // "[new]" is appended at the end, not placed between "[s]" and "[t]" as in the second
    // document.
    QTest::newRow("section added, even empty") << QByteArray("[s]\n") << QByteArray("[s]\n[new]\n[t]\nk=v\n")
                                               << QByteArray("[s]\n[t]\nk=w\nj=1\n")
                                               << QByteArray("[s]\n\n[t]\nk=v\nj=1\n\n[new]\n\n");
    // The target lacks "s", so it is created again with just the changed key: "a", alike in both,
    // is not added, and the unchanged "[u]" is not brought back.
    QTest::newRow("change brings a section back") << QByteArray("[s]\na=1\nb=2\n[u]\nk=1\n")
                                                  << QByteArray("[s]\na=1\nb=3\n[u]\nk=1\n")
                                                  << QByteArray("[t]\n") << QByteArray("[t]\n\n[s]\nb=3\n\n");
    QTest::newRow("defaults") << QByteArray("[DEFAULT]\nd=1\nr=1\n[s]\n") << QByteArray("[DEFAULT]\nd=2\n[s]\n")
                              << QByteArray("[DEFAULT]\nd=0\nr=0\ne=1\n[s]\n")
                              << QByteArray("[DEFAULT]\nd=2\ne=1\n\n[s]\n\n");
}

void tst_myconf::applyChanges()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, expected);

    myconf doc = documentFrom(target);
    // Argument order decides the direction: the older state first, then the newer one.
    doc.applyChanges(documentFrom(before), documentFrom(after));
    QCOMPARE(written(doc), crlf(expected));
}

void tst_myconf::sections()
{
    myconf doc = documentFrom("[DEFAULT]\nd=1\n[b]\n[a]\n");
    QCOMPARE(doc.sections(), (QStringList{"b", "a"}));
    QVERIFY(doc.hasSection("a"));
    QVERIFY(!doc.hasSection("DEFAULT"));

    doc.addSection("c");
    QCOMPARE(doc.sections(), (QStringList{"b", "a", "c"}));
    try {
        doc.addSection("DEFAULT");
        QFAIL("DEFAULT is not a section name");
    } catch (const IniError &error) {
        QCOMPARE(error.kind(), IniError::InvalidSectionName);
        QVERIFY(error.text().contains(QLatin1String("'DEFAULT'")));
    }
    try {
        doc.addSection("a");
        QFAIL("a exists");
    } catch (const IniError &error) {
        // Adding a name twice by a call has its own kind, distinct from the DuplicateSection that
        // reading reports.
        QCOMPARE(error.kind(), IniError::ExistingSection);
        QVERIFY(error.text().contains(QLatin1String("'a' already exists")));
    }
    QVERIFY(doc.removeSection("b"));
    QVERIFY(!doc.removeSection("b"));
    // The defaults cannot be removed as a section: the answer is false, and "d" is still found
    // through "a" below.
    QVERIFY(!doc.removeSection("DEFAULT"));
    QCOMPARE(doc.sections(), (QStringList{"a", "c"}));
    QCOMPARE(doc.get("a", "d"), myconf::Value("1"));
    doc.set("c", "k", QStringLiteral("v"));     // the index follows the removal
    QCOMPARE(written(doc), crlf("[DEFAULT]\nd=1\n\n[a]\n\n[c]\nk=v\n\n"));
}

void tst_myconf::writeForm()
{
    myconf doc;
    doc.addSection("txt");
    doc.set("txt", "encoding", QStringLiteral("65001"));
    // Spelled out without crlf() so that the line ends are checked directly: CR LF throughout, and
    // a blank line after the last section too.
    QCOMPARE(written(doc), QByteArray("[txt]\r\nencoding=65001\r\n\r\n"));

    doc.addSection("empty");
    doc.addSection("中文");
    doc.set("中文", "多行", QStringLiteral("一\n\n三"));
    doc.set("中文", "flag", std::nullopt);
    doc.set("DEFAULT", "d", QStringLiteral("0"));
    const QByteArray expected = crlf("[DEFAULT]\nd=0\n\n[txt]\nencoding=65001\n\n[empty]\n\n"
                                     "[中文]\n多行=一\n\t\n\t三\nflag\n\n");
    QCOMPARE(written(doc), expected);
    // Recoding the expected text shows that the codec changes the bytes of characters but not the
    // layout or the line ends.
    QCOMPARE(written(doc, "GBK"), QTextCodec::codecForName("GBK")->fromUnicode(QString::fromUtf8(expected)));
}

void tst_myconf::writeEncodingFailure()
{
    myconf doc = documentFrom("[s]\nk=v\n");
    // Half of a surrogate pair is accepted by set(); it becomes an error only when the text has to
    // be encoded.
    doc.set("s", "bad", QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b"));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    try {
        doc.write(buffer, QTextCodec::codecForName("UTF-8"));
        QFAIL("a lone surrogate cannot be written");
    } catch (const IniError &error) {
        QCOMPARE(error.kind(), IniError::EncodingFailure);
        QVERIFY2(error.text().contains(QLatin1String("U+D800")), qPrintable(error.text()));
    }
    // Encoding must succeed as a whole before the device is touched, so a failed write leaves no
    // partial output. The same buffer can therefore be used for the attempts that follow.
    QVERIFY(buffer.data().isEmpty());

    // Replaces the lone surrogate, which would otherwise remain the character reported in the next
    // attempts.
    doc.set("s", "bad", QStringLiteral("中文"));
    try {
        doc.write(buffer, QTextCodec::codecForName("ISO-8859-1"));
        QFAIL("Latin-1 has no Chinese");
    } catch (const IniError &error) {
        QCOMPARE(error.kind(), IniError::EncodingFailure);
        QVERIFY2(error.text().contains(QLatin1String("U+4E2D")), qPrintable(error.text()));
    }
    QVERIFY(buffer.data().isEmpty());

    // A codec that never reports a loss: the text read back tells.
    static QTextCodec *lossy = new SilentlyLossyCodec; // codecs belong to Qt
    try {
        doc.write(buffer, lossy);
        QFAIL("the lossy codec turns Chinese into question marks");
    } catch (const IniError &error) {
        QCOMPARE(error.kind(), IniError::EncodingFailure);
        QVERIFY2(error.text().contains(QLatin1String("U+4E2D")), qPrintable(error.text()));
    }
    QVERIFY(buffer.data().isEmpty());
    // "é" fits in Latin-1 and the "?" is really part of the value, so a question mark in the
    // output must not by itself be taken for a loss.
    doc.set("s", "bad", QStringLiteral("café ?"));
    doc.write(buffer, lossy);
    QVERIFY(buffer.data().contains("bad=caf\xe9 ?"));
}

void tst_myconf::roundTrip_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("readSection");
    QTest::addColumn<QString>("readKey");
    QTest::addColumn<QString>("readValue");   // null: the key is lost

    QTest::newRow("several lines") << "s" << "k" << "one\ntwo\nthree" << "s" << "k" << "one\ntwo\nthree";
    QTest::newRow("empty middle line") << "s" << "k" << "one\n\nthree" << "s" << "k" << "one\n\nthree";
    QTest::newRow("non-ASCII") << "节" << "键" << "值 value" << "节" << "键" << "值 value";
    // The spaces are written out, but reading trims the value, so this and several rows below
    // record what the format cannot carry.
    QTest::newRow("leading white space lost") << "s" << "k" << "  v" << "s" << "k" << "v";
    QTest::newRow("trailing white space lost") << "s" << "k" << "v\t " << "s" << "k" << "v";
    QTest::newRow("trailing empty line lost") << "s" << "k" << "v\n" << "s" << "k" << "v";
    QTest::newRow("white space at a line's end lost") << "s" << "k" << "a \nb" << "s" << "k" << "a\nb";
    // Written as "k=x=v", which splits at the first "=". In the next row ":" splits as well, with
    // the same result.
    QTest::newRow("key with = splits") << "s" << "k=x" << "v" << "s" << "k" << "x=v";
    QTest::newRow("key with : splits") << "s" << "k:x" << "v" << "s" << "k" << "x=v";
    // The line is written as "#k=v" and skipped when read; the null readValue makes roundTrip()
    // expect that the key is gone.
    QTest::newRow("key beginning with # is a comment") << "s" << "#k" << "v" << "s" << "#k" << QString();
    QTest::newRow("key beginning with ; is a comment") << "s" << ";k" << "v" << "s" << ";k" << QString();
    // The header is written as "[a]b]" and ends at the first "]", leaving "b]" as ignored trailing
    // text.
    QTest::newRow("section name with ]") << "a]b" << "k" << "v" << "a" << "k" << "v";
}

void tst_myconf::roundTrip()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, readSection);
    QFETCH(QString, readKey);
    QFETCH(QString, readValue);

    myconf doc;
    doc.addSection(section);
    doc.set(section, key, value);
    myconf back;
    QCOMPARE(readInto(back, written(doc)), NoFailure);
    // Must be isNull(), not isEmpty(): an empty but non-null text would mean that the key came
    // back with an empty value.
    if (readValue.isNull())
        QVERIFY(!back.hasOption(readSection, readKey));
    else
        QCOMPARE(back.get(readSection, readKey), myconf::Value(readValue));
}

void tst_myconf::roundTripBytes()
{
    // Already in the form the writer produces: defaults first, "=" without spaces, continuations
    // behind one tab, and a blank line after each section. Text in this form must survive reading
    // and writing byte for byte.
    const QByteArray canonical = crlf("[DEFAULT]\nd=1\n\n[a]\nk=v\nflag\nempty=\nmulti=x\n\ty\n\t\n\tz\n\n[b]\n\n");
    myconf doc;
    QCOMPARE(readInto(doc, canonical), NoFailure);
    QCOMPARE(written(doc), canonical);
}

// Runs the tests under QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_myconf)
#include "tst_myconf.moc"
