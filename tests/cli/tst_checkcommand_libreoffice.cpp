#include "cli/CheckCommand.h"

#include "engine/LibreOfficeEngine.h"

#include <QtTest>

// `tarvel check` with real LibreOffice engines: this machine converts, and
// a folder without the engine's program is named by the engine's own words.
class tst_CheckCommandLibreOffice : public QObject
{
    Q_OBJECT

private slots:
    void check_data();
    void check();
};

void tst_CheckCommandLibreOffice::check_data()
{
    // Empty: this machine's program folder.
    QTest::addColumn<QStringList>("programFiles");
    QTest::addColumn<QString>("reason");

    QTest::newRow("this machine") << QStringList() << QString();
    QTest::newRow("no engine program") << QStringList{QStringLiteral("unorc")} << "找不到 LibreOffice 引擎程序：";
    QTest::newRow("no type library") << QStringList{QStringLiteral("soffice.bin")} << "无法加载 LibreOffice 类型库：找不到 ";
}

void tst_CheckCommandLibreOffice::check()
{
    QFETCH(QStringList, programFiles);
    QFETCH(QString, reason);

    QTemporaryDir program;
    QVERIFY(program.isValid());
    CheckCommand::Machine machine = CheckCommand::thisMachine();
    if (!programFiles.isEmpty()) {
        for (const QString &name : programFiles) {
            QFile file(program.path() + QLatin1Char('/') + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.setPermissions(file.permissions() | QFile::ExeOwner));
        }
        const QString folder = program.path();
        machine.programDir = folder;
        machine.engines = [folder] { return std::make_unique<LibreOfficeEngine>(folder); };
    }
    const Result checked = CheckCommand(machine).run();
    QVERIFY2(bool(checked) == reason.isEmpty(), qPrintable(checked.reason()));
    QVERIFY2(checked.reason().startsWith(reason), qPrintable(checked.reason()));
    // Nothing of the check's is left in the temporary folder.
    QCOMPARE(QDir(QDir::tempPath()).entryList({QStringLiteral("tarvel-check-*")}, QDir::Dirs), QStringList());
}

QTEST_GUILESS_MAIN(tst_CheckCommandLibreOffice)
#include "tst_checkcommand_libreoffice.moc"
