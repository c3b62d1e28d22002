#include "cli/CheckCommand.h"

#include "FakeOfficeScript.h"

#if defined(Q_OS_UNIX)
#include "engine/EngineSandbox.h"
#endif

#include <QtTest>

#include <memory>

// `tarvel check` on a scripted engine: each thing the check names as
// missing, found missing, and the engine ended whatever the outcome.
class tst_CheckCommand : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void healthyMachineConvertsToEveryTarget();
    void failureNamesWhatIsMissing_data();
    void failureNamesWhatIsMissing();

private:
    // Engines whose saves copy their source, so that the text comes back
    // from the docx the way a real engine's would.
    CheckCommand::Machine machine(const std::shared_ptr<FakeOfficeScript> &script) const;

    // Each test's own.
    std::unique_ptr<QTemporaryDir> m_temp;
};

namespace {

enum Fault {
    MissingTempFolder,
    FullTempFolder,
    NoSandbox,
    EngineWontStart,
    NoWriterInterface,
    NoChineseFont,
    PdfExportFails,
    SaveHangs,
    NothingWritten,
    TextGarbled,
};

void copySource(const FakeOfficeScript::Call &call)
{
    if (call.operation != FakeOfficeScript::SaveActiveAs && call.operation != FakeOfficeScript::ExportAsPdf)
        return;
    QFile source(call.document);
    QFile output(call.fileName);
    if (!source.open(QIODevice::ReadOnly) || !output.open(QIODevice::WriteOnly))
        return;
    if (call.operation == FakeOfficeScript::ExportAsPdf)
        output.write("%PDF-1.7\n");
    output.write(source.readAll());
}

} // namespace

void tst_CheckCommand::init()
{
    m_temp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_temp->isValid());
#if defined(Q_OS_UNIX)
    // The sandbox as if it could be made, whatever this machine allows.
    EngineSandbox::setUnavailableForTesting(QString());
#endif
}

void tst_CheckCommand::cleanup()
{
#if defined(Q_OS_UNIX)
    EngineSandbox::setUnavailableForTesting(std::nullopt);
#endif
}

CheckCommand::Machine tst_CheckCommand::machine(const std::shared_ptr<FakeOfficeScript> &script) const
{
    script->setOnCall(copySource);
    CheckCommand::Machine machine;
    machine.tempFolder = m_temp->path();
    machine.freeBytes = [](const QString &) { return CheckCommand::MinFreeBytes; };
    machine.hasChineseFont = [] { return true; };
    machine.engines = script->factory();
    return machine;
}

void tst_CheckCommand::healthyMachineConvertsToEveryTarget()
{
    const std::shared_ptr<FakeOfficeScript> script = FakeOfficeScript::create();
    CheckCommand::Machine fake = machine(script);
    // A LibreOffice folder whose Writer has its interface files.
    const QString ui = m_temp->path() + QStringLiteral("/lo/share/config/soffice.cfg/modules/swriter/ui");
    QVERIFY(QDir().mkpath(ui));
    QFile file(ui + QStringLiteral("/writerdialog.ui"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    fake.programDir = m_temp->path() + QStringLiteral("/lo/program");

    const Result checked = CheckCommand(fake).run();
    QVERIFY2(checked, qPrintable(checked.reason()));

    QList<int> saved;
    int pdfs = 0;
    for (const FakeOfficeScript::Call &call : script->calls()) {
        if (call.operation == FakeOfficeScript::SaveActiveAs)
            saved << call.fileFormat;
        pdfs += call.operation == FakeOfficeScript::ExportAsPdf;
    }
    QCOMPARE(saved, (QList<int>{OfficeEngine::wdFormatXMLDocument, OfficeEngine::wdFormatDocument97,
                                OfficeEngine::wdFormatEncodedText}));
    QCOMPARE(pdfs, 1);
    QCOMPARE(script->calls().constLast().operation, FakeOfficeScript::QuitWithoutSaving);
    // Its document and results go with it.
    QCOMPARE(QDir(m_temp->path()).entryList({QStringLiteral("tarvel-check-*")}, QDir::Dirs), QStringList());
}

void tst_CheckCommand::failureNamesWhatIsMissing_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("reason");
    // Whether an engine was made: the checks of the machine come first.
    QTest::addColumn<bool>("engineMade");

    QTest::newRow("missing temporary folder") << int(MissingTempFolder) << "临时文件夹不存在：" << false;
    QTest::newRow("full temporary folder") << int(FullTempFolder) << "临时文件夹空间不足：" << false;
#if defined(Q_OS_UNIX)
    QTest::newRow("no sandbox") << int(NoSandbox) << "无法在隔离环境中启动 LibreOffice 引擎：没有用户命名空间" << false;
#endif
    QTest::newRow("engine will not start") << int(EngineWontStart) << "找不到 LibreOffice 引擎程序：/nowhere/soffice.bin"
                                           << true;
    QTest::newRow("no Writer interface files") << int(NoWriterInterface) << "LibreOffice 缺少 Writer 的界面文件" << true;
    QTest::newRow("no Chinese font") << int(NoChineseFont) << "没有含中文字形的字体" << true;
    QTest::newRow("PDF export fails") << int(PdfExportFails) << "转换为 pdf 失败：导出失败" << true;
    QTest::newRow("save hangs") << int(SaveHangs) << "转换为 docx 超时（0.5 秒）" << true;
    QTest::newRow("nothing written") << int(NothingWritten) << "转换为 docx 没有写出结果" << true;
    QTest::newRow("text garbled") << int(TextGarbled) << "转换为 txt 的结果与原文不符" << true;
}

void tst_CheckCommand::failureNamesWhatIsMissing()
{
    QFETCH(int, fault);
    QFETCH(QString, reason);
    QFETCH(bool, engineMade);

    const std::shared_ptr<FakeOfficeScript> script = FakeOfficeScript::create();
    CheckCommand::Machine fake = machine(script);
    int callLimitMs = 20000;
    switch (Fault(fault)) {
    case MissingTempFolder:
        fake.tempFolder = m_temp->path() + QStringLiteral("/不在");
        break;
    case FullTempFolder:
        fake.freeBytes = [](const QString &) { return CheckCommand::MinFreeBytes - 1; };
        break;
    case NoSandbox:
#if defined(Q_OS_UNIX)
        EngineSandbox::setUnavailableForTesting(QStringLiteral("没有用户命名空间"));
#endif
        break;
    case EngineWontStart:
        script->failStartsAfter(0, QStringLiteral("找不到 LibreOffice 引擎程序：/nowhere/soffice.bin"));
        break;
    case NoWriterInterface:
        // A LibreOffice folder with an empty interface folder.
        QVERIFY(QDir().mkpath(m_temp->path() + QStringLiteral("/lo/share/config/soffice.cfg/modules/swriter/ui")));
        fake.programDir = m_temp->path() + QStringLiteral("/lo/program");
        break;
    case NoChineseFont:
        fake.hasChineseFont = [] { return false; };
        break;
    case PdfExportFails:
        script->failOn(FakeOfficeScript::ExportAsPdf, QString(), QStringLiteral("导出失败"));
        break;
    case SaveHangs:
        script->hangOn(FakeOfficeScript::SaveActiveAs, QString());
        callLimitMs = 500;
        break;
    case NothingWritten:
        script->setOnCall([](const FakeOfficeScript::Call &) {});
        break;
    case TextGarbled:
        script->setOnCall([](const FakeOfficeScript::Call &call) {
            copySource(call);
            if (call.fileFormat == OfficeEngine::wdFormatEncodedText && call.operation == FakeOfficeScript::SaveActiveAs) {
                QFile output(call.fileName);
                QVERIFY(output.open(QIODevice::WriteOnly));
                output.write(QStringLiteral("Tarvel 检查：中文与 Latin 文字").toLocal8Bit().toPercentEncoding());
            }
        });
        break;
    }
    CheckCommand check(fake);
    check.setCallLimitMs(callLimitMs);
    const Result checked = check.run();
    QVERIFY(!checked);
    QVERIFY2(checked.reason().startsWith(reason), qPrintable(checked.reason()));
    QVERIFY2(!checked.reason().contains(QLatin1Char('\n')), qPrintable(checked.reason()));
    QCOMPARE(script->created() > 0, engineMade);
    // A started engine is ended before the check says what failed.
    QCOMPARE(script->destroyed(), script->created());
    if (engineMade && Fault(fault) != EngineWontStart && Fault(fault) != SaveHangs)
        QCOMPARE(script->calls().constLast().operation, FakeOfficeScript::QuitWithoutSaving);
}

QTEST_GUILESS_MAIN(tst_CheckCommand)
#include "tst_checkcommand.moc"
