#include "engine/FontAliases.h"

#include <QtTest>

// Which of a document's fonts the machine stands in for, as the engines'
// fontconfig set-up finds them. Asked of the fonts the project's set-up
// installs (scripts/install-deps.sh).
class tst_FontAliases : public QObject
{
    Q_OBJECT

private slots:
    void substitutes_data();
    void substitutes();
    void engineConfigHoldsTheMachinesSettingsAndTheAliases();
};

void tst_FontAliases::substitutes_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<bool>("asian");
    // Empty when the machine has the font or an alias for it.
    QTest::addColumn<QString>("substitute");

    QTest::newRow("installed") << "DejaVu Sans" << false << "";
    QTest::newRow("installed, other case and spacing") << "dejavusans" << false << "";
    QTest::newRow("Times New Roman, metric alias") << "Times New Roman" << false << "";
    QTest::newRow("Calibri, metric alias") << "Calibri" << false << "";
    QTest::newRow("Calibri Light, our alias") << "Calibri Light" << false << "";
    QTest::newRow("宋体, our alias") << "宋体" << true << "";
    QTest::newRow("仿宋_GB2312, our alias") << "仿宋_GB2312" << true << "";
    QTest::newRow("Microsoft YaHei, our alias") << "Microsoft YaHei" << true << "";
    QTest::newRow("unknown Latin font") << "Tarvel Missing Serif" << false << "DejaVu Sans";
    QTest::newRow("Georgia, a serif fontconfig only classifies") << "Georgia" << false << "DejaVu Serif";
    QTest::newRow("unknown Chinese font, a face with Chinese") << "华文行楷" << true << "Noto Sans CJK SC";
    QTest::newRow("no name") << "" << false << "";
}

void tst_FontAliases::substitutes()
{
    QFETCH(QString, family);
    QFETCH(bool, asian);
    QFETCH(QString, substitute);
    QCOMPARE(FontAliases::substituteFor(family, asian), substitute);
}

void tst_FontAliases::engineConfigHoldsTheMachinesSettingsAndTheAliases()
{
    const QByteArray config = FontAliases::engineConfig();
    QVERIFY(config.startsWith("<?xml"));
    QCOMPARE(config.count("<fontconfig>"), 1);
    QCOMPARE(config.count("</fontconfig>"), 1);
    // The machine's settings first: the aliases come after its fallbacks
    // and go before them in every request.
    const int machine = config.indexOf("<include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>");
    const int alias = config.indexOf("<family>仿宋_GB2312</family>");
    QVERIFY(machine > 0);
    QVERIFY(alias > machine);
}

QTEST_GUILESS_MAIN(tst_FontAliases)
#include "tst_fontaliases.moc"
