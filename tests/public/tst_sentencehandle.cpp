/*
 * Table-driven checks of the text helpers in SentenceHandle: finding Chinese characters, splitting
 * a mixed text into its Chinese and English parts, ending a sentence and raising its first letter.
 * Each slot reads its rows from the matching _data function and makes plain static calls without
 * test state of its own, so the order of the rows does not matter. Where a table has a row lambda,
 * it turns UTF-8 literals into QString.
 */
#include "public/SentenceHandle.h"

#include <QtTest>

#include <optional>

// QVariant does not know this type by itself, so the first column in split_data() needs the
// registration.
Q_DECLARE_METATYPE(std::optional<QString>)

class tst_SentenceHandle : public QObject
{
    Q_OBJECT

private slots:
    void isChinese_data();
    void isChinese();
    void split_data();
    void split();
    void sentenceEnd_data();
    void sentenceEnd();
    void initialUpper_data();
    void initialUpper();
};

void tst_SentenceHandle::isChinese_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("chinese");

    QTest::newRow("empty") << "" << false;
    QTest::newRow("English") << "hello" << false;
    QTest::newRow("ideograph") << QString::fromUtf8("中") << true;
    QTest::newRow("ideograph among Latin") << QString::fromUtf8("abc文def") << true;
    // The range runs from U+4E00 to U+9FFF with both ends included, and one character inside it is
    // enough for the whole word.
    QTest::newRow("first of range") << QString(QChar(0x4E00)) << true;
    QTest::newRow("last of range") << QString(QChar(0x9FFF)) << true;
    QTest::newRow("below range") << QString(QChar(0x4DFF)) << false;
    QTest::newRow("above range") << QString(QChar(0xA000)) << false;
    QTest::newRow("Chinese punctuation") << QString::fromUtf8("。，、") << false;
    QTest::newRow("ideographic space") << QString(QChar(0x3000)) << false;
    // U+20000 is stored as the two code units D840 and DC00, both outside the range, so it does
    // not count.
    QTest::newRow("extension B") << QString::fromUtf8("𠀀") << false;
    QTest::newRow("kana") << QString::fromUtf8("ひらがな") << false;
}

void tst_SentenceHandle::isChinese()
{
    QFETCH(QString, word);
    QFETCH(bool, chinese);
    QCOMPARE(SentenceHandle::is_Chinese(word), chinese);
}

void tst_SentenceHandle::split_data()
{
    QTest::addColumn<std::optional<QString>>("brief");
    QTest::addColumn<QString>("chinese");
    QTest::addColumn<QString>("english");

    auto row = [](const char *name, std::optional<QString> brief, const char *chinese, const char *english) {
        QTest::newRow(name) << brief << QString::fromUtf8(chinese) << QString::fromUtf8(english);
    };
    auto text = [](const char *utf8) { return std::optional<QString>(QString::fromUtf8(utf8)); };

    row("absent", std::nullopt, "", "");
    row("empty", text(""), "", "");
    row("only white space", text(" \t \n\u3000\u00A0 "), "", "");
    // With exactly two non-blank tab pieces, one in each language, each goes whole to its part and
    // keeps its inner spaces.
    row("Chinese tab English", text("这是 一个句子\tThis is  a sentence"), "这是 一个句子", "This is  a sentence");
    row("English tab Chinese", text("This is  a sentence\t这是 一个句子"), "这是 一个句子", "This is  a sentence");
    row("outer spaces of tab pieces trimmed", text("  中文 句子 \t  An English line  "), "中文 句子", "An English line");
    // Blank pieces do not count, so this is still a text of two pieces.
    row("several tabs with blanks between", text("中文句子\t \t\t  \tEnglish words"), "中文句子", "English words");
    // With three pieces the text is split into words at any white space instead, and the words are
    // joined with single spaces.
    row("three tab pieces split at white space", text("中文  句子\tEnglish  one\tmore"), "中文 句子", "English one more");
    row("tab piece with one ideograph counts as Chinese", text("Word中\tEnglish"), "Word中", "English");
    row("two Chinese tab pieces", text("第一句\t第二句"), "第一句 第二句", "");
    row("no tab, split at first English word", text("中文 句子 English words here"), "中文 句子", "English words here");
    // When words are split, the language changes only once: the words before the first one of the
    // other kind form one part and all the rest the other. Here 再见 therefore stays in the English
    // part, and in the next row world stays in the Chinese part.
    row("later Chinese word goes with the trailing group", text("中文 English 再见 words"), "中文", "English 再见 words");
    row("English leading, later Chinese", text("Hello 你好 world"), "你好 world", "Hello");
    // The ideographic space, the line separator and the no-break space count as white space too.
    row("only English, white space runs reduced", text("  Only   English\u3000words\n\r\vhere\u2028too\u00A0"), "",
        "Only English words here too");
    row("only Chinese", text("只有 中文"), "只有 中文", "");
}

void tst_SentenceHandle::split()
{
    QFETCH(std::optional<QString>, brief);
    QFETCH(QString, chinese);
    QFETCH(QString, english);

    const QMap<QString, QString> result = SentenceHandle::splitChineseAndEnglishSentence(brief);
    // Both keys must be there even for an absent text; QMap returns them sorted, which fixes the
    // order of this list.
    QCOMPARE(result.keys(), (QStringList{QStringLiteral("Chinese"), QStringLiteral("English")}));
    QCOMPARE(result.value(QStringLiteral("Chinese")), chinese);
    QCOMPARE(result.value(QStringLiteral("English")), english);
}

void tst_SentenceHandle::sentenceEnd_data()
{
    QTest::addColumn<bool>("chineseEnd");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    auto row = [](const char *name, bool chineseEnd, const char *text, const char *expected) {
        QTest::newRow(name) << chineseEnd << QString::fromUtf8(text) << QString::fromUtf8(expected);
    };
    row("Chinese: empty", true, "", "");
    row("Chinese: no mark", true, "你好", "你好。");
    row("Chinese: already ended", true, "你好。", "你好。");
    // A final full stop or comma, ASCII or Chinese, is replaced by the wanted stop; after anything
    // else the stop is added. So 你好, becomes 你好。 but 你好！ becomes 你好！。
    row("Chinese: full stop replaced", true, "你好.", "你好。");
    row("Chinese: comma replaced", true, "你好,", "你好。");
    row("Chinese: full-width comma replaced", true, "你好，", "你好。");
    // Only one character is replaced: of the two dots the first remains.
    row("Chinese: only the last mark", true, "你好..", "你好.。");
    row("Chinese: no trimming", true, "你好 ", "你好 。");
    row("Chinese: other mark kept", true, "你好！", "你好！。");
    row("English: empty", false, "", "");
    row("English: no mark", false, "Hello", "Hello.");
    row("English: already ended", false, "Hello.", "Hello.");
    row("English: ideographic stop replaced", false, "Hello。", "Hello.");
    row("English: comma replaced", false, "Hello,", "Hello.");
    row("English: full-width comma replaced", false, "Hello，", "Hello.");
    row("English: no trimming", false, "Hello ", "Hello .");
    row("English: question kept", false, "Why?", "Why?.");
}

void tst_SentenceHandle::sentenceEnd()
{
    QFETCH(bool, chineseEnd);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(chineseEnd ? SentenceHandle::addChineseEnd(text) : SentenceHandle::addEnglishEnd(text), expected);
}

void tst_SentenceHandle::initialUpper_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    auto row = [](const char *name, const char *text, const char *expected) {
        QTest::newRow(name) << QString::fromUtf8(text) << QString::fromUtf8(expected);
    };
    row("empty", "", "");
    row("lower", "hello world", "Hello world");
    row("rest unchanged", "mIXED case", "MIXED case");
    row("already upper", "Hello", "Hello");
    row("digit", "1st place", "1st place");
    row("Chinese", "中文", "中文");
    row("accented", "élan", "Élan");
    row("leading space", " hello", " hello");
    // One letter may become two, ß giving SS, so the result can be longer than the text and a
    // conversion of a single QChar is not enough.
    row("sharp s becomes two letters", "ßtraße", "SStraße");
    row("ligature becomes two letters", "ﬁne", "FIne");
    // U+10428 takes two code units; raising only the first QChar would leave it unchanged.
    row("outside the basic plane", "𐐨x", "𐐀x");
}

void tst_SentenceHandle::initialUpper()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(SentenceHandle::initialUpper(text), expected);
}

QTEST_GUILESS_MAIN(tst_SentenceHandle)
#include "tst_sentencehandle.moc"
