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
    void commandLine_data();
    void commandLine();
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

void tst_CheckCommandLibreOffice::commandLine_data()
{
    // Empty: the test's own.
    QTest::addColumn<QString>("tmpdir");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    QTest::newRow("healthy") << QString() << 0 << "检查通过：转换引擎已将检查文档转换为 docx、doc、txt 和 pdf\n"
                             << QString();
    QTest::newRow("missing temporary folder") << "/无此文件夹" << 1 << QString()
                                              << "tarvel: 检查失败：临时文件夹不存在：/无此文件夹\n";
}

void tst_CheckCommandLibreOffice::commandLine()
{
    QFETCH(QString, tmpdir);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    QProcess tarvel;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!tmpdir.isEmpty())
        environment.insert(QStringLiteral("TMPDIR"), tmpdir);
    tarvel.setProcessEnvironment(environment);
    tarvel.start(QStringLiteral(TARVEL_BINARY), {QStringLiteral("check")});
    QVERIFY(tarvel.waitForFinished(60000));
    QCOMPARE(tarvel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(QString::fromLocal8Bit(tarvel.readAllStandardError()), err);
    QCOMPARE(QString::fromLocal8Bit(tarvel.readAllStandardOutput()), out);
    QCOMPARE(tarvel.exitCode(), exitCode);
}

QTEST_GUILESS_MAIN(tst_CheckCommandLibreOffice)
#include "tst_checkcommand_libreoffice.moc"
