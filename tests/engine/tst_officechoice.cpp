// Which automation server a job drives on Windows, for the [engine] office
// setting and what the registry holds: the registry is the test's.

#include "engine/word/OfficeChoice.h"

#include <QSet>
#include <QtTest>

Q_DECLARE_METATYPE(OfficeChoice::Office)
Q_DECLARE_METATYPE(OfficeChoice::Setting)

class tst_OfficeChoice : public QObject
{
    Q_OBJECT

private slots:
    void choice_data();
    void choice();
    void setting_data();
    void setting();
};

void tst_OfficeChoice::choice_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QStringList>("registered");
    QTest::addColumn<OfficeChoice::Office>("office");
    QTest::addColumn<QString>("progId");
    QTest::addColumn<QString>("announcement");

    const QString word = QStringLiteral("Word.Application");
    const QString kwps = QStringLiteral("KWPS.Application");
    const QString wps = QStringLiteral("WPS.Application");
    const QString usesWord = QStringLiteral("使用 Microsoft Word 转换");
    const QString usesWps = QStringLiteral("使用 WPS 文字转换");
    using O = OfficeChoice::Office;

    QTest::newRow("auto, Word alone") << "auto" << QStringList{word} << O::Word << word << usesWord;
    QTest::newRow("auto, Word beside WPS") << "auto" << QStringList{kwps, word, wps} << O::Word << word << usesWord;
    QTest::newRow("auto, WPS alone") << "auto" << QStringList{kwps} << O::Wps << kwps << usesWps;
    QTest::newRow("auto, both WPS names") << "auto" << QStringList{wps, kwps} << O::Wps << kwps << usesWps;
    QTest::newRow("auto, an older WPS") << "auto" << QStringList{wps} << O::Wps << wps << usesWps;
    QTest::newRow("auto, nothing") << "auto" << QStringList() << O::NoneRegistered << word << QString();
    QTest::newRow("auto, something else") << "auto" << QStringList{QStringLiteral("Excel.Application")}
                                          << O::NoneRegistered << word << QString();
    QTest::newRow("word, Word beside WPS") << "word" << QStringList{kwps, word} << O::Word << word << usesWord;
    QTest::newRow("word, WPS alone") << "word" << QStringList{kwps, wps} << O::NoneRegistered << word << QString();
    QTest::newRow("word, nothing") << "word" << QStringList() << O::NoneRegistered << word << QString();
    QTest::newRow("wps, Word beside WPS") << "wps" << QStringList{word, kwps} << O::Wps << kwps << usesWps;
    QTest::newRow("wps, an older WPS beside Word") << "wps" << QStringList{word, wps} << O::Wps << wps << usesWps;
    QTest::newRow("wps, Word alone") << "wps" << QStringList{word} << O::NoneRegistered << wps << QString();
    QTest::newRow("wps, nothing") << "wps" << QStringList() << O::NoneRegistered << wps << QString();
    QTest::newRow("WPS in capitals, WPS alone") << " WPS " << QStringList{kwps} << O::Wps << kwps << usesWps;
    QTest::newRow("a slip reads as auto, WPS alone") << "wsp" << QStringList{kwps} << O::Wps << kwps << usesWps;
    QTest::newRow("empty reads as auto, Word beside WPS") << "" << QStringList{word, kwps} << O::Word << word
                                                          << usesWord;
}

void tst_OfficeChoice::choice()
{
    QFETCH(QString, setting);
    QFETCH(QStringList, registered);
    QFETCH(OfficeChoice::Office, office);
    QFETCH(QString, progId);
    QFETCH(QString, announcement);

    const QSet<QString> registry(registered.begin(), registered.end());
    QStringList asked;
    const OfficeChoice choice = OfficeChoice::choose(OfficeChoice::setting(setting), [&](const QString &name) {
        asked << name;
        return registry.contains(name);
    });
    QCOMPARE(choice.office(), office);
    QCOMPARE(choice.progId(), progId);
    QCOMPARE(choice.announcement(), announcement);
    // Each name is looked up once at most: a lookup reads the registry.
    QCOMPARE(QSet<QString>(asked.begin(), asked.end()).size(), asked.size());
}

void tst_OfficeChoice::setting_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<OfficeChoice::Setting>("setting");
    QTest::newRow("auto") << "auto" << OfficeChoice::Setting::Auto;
    QTest::newRow("word") << "word" << OfficeChoice::Setting::Word;
    QTest::newRow("Word") << "Word" << OfficeChoice::Setting::Word;
    QTest::newRow("wps with a tab") << "wps\t" << OfficeChoice::Setting::Wps;
    QTest::newRow("kwps is no setting") << "kwps" << OfficeChoice::Setting::Auto;
    QTest::newRow("empty") << "" << OfficeChoice::Setting::Auto;
}

void tst_OfficeChoice::setting()
{
    QFETCH(QString, text);
    QFETCH(OfficeChoice::Setting, setting);
    QCOMPARE(OfficeChoice::setting(text), setting);
}

QTEST_GUILESS_MAIN(tst_OfficeChoice)
#include "tst_officechoice.moc"
