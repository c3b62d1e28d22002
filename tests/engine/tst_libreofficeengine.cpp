#include "EngineTestSupport.h"
#include "engine/LibreOfficeEngine.h"
#include "engine/LibreOfficeProcess.h"
#include "engine/OfficeEngineError.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QUrl>
#include <QtTest>

#include "public/Logger.h"

#include <csignal>
#include <sstream>
#include <sys/stat.h>

using namespace EngineTestSupport;

namespace {

QString failureOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const OfficeEngineError &e) {
        return e.text();
    }
    return QString();
}

// Mirrors the folder `from` at `to`: a symbolic link for each entry but
// those named in `skip`.
bool linkEntries(const QString &from, const QString &to, const QStringList &skip = QStringList())
{
    if (!QDir().mkpath(to))
        return false;
    const QStringList entries = QDir(from).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString &entry : entries) {
        if (!skip.contains(entry) && !QFile::link(from + QLatin1Char('/') + entry, to + QLatin1Char('/') + entry))
            return false;
    }
    return true;
}

} // namespace

// The LibreOffice engine on its own. One engine serves the document cases;
// the life-cycle cases start their own.
class tst_LibreOfficeEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void textInCodePage_data();
    void textInCodePage();
    void unsupportedSaves_data();
    void unsupportedSaves();
    void openFailures_data();
    void openFailures();
    void saveFailures_data();
    void saveFailures();
    void handles();

    void missingEngine();
    void engineThatExitsAtOnce();
    void restartAfterFirstStart();
    void quitLeavesNothingBehind();
    void killedEngine();
    void killedProcessLeavesNoPipes();
    void newProfileStartsLikeAUsedOne();
    void warnsOnceWithoutWriterUi();

private:
    std::unique_ptr<LibreOfficeEngine> m_engine;
    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/引擎 test-XXXXXX")};
};

void tst_LibreOfficeEngine::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_engine = std::make_unique<LibreOfficeEngine>();
    m_engine->initialiseThread();
    try {
        m_engine->loadTypeLibrary();
        m_engine->start();
    } catch (const OfficeEngineError &e) {
        QFAIL(qPrintable(e.text()));
    }
    QVERIFY(processAlive(m_engine->processId()));
}

void tst_LibreOfficeEngine::cleanupTestCase()
{
    if (!m_engine)
        return;
    const qint64 pid = m_engine->processId();
    m_engine->quit();
    QVERIFY(!processAlive(pid));
    m_engine.reset();
}

void tst_LibreOfficeEngine::textInCodePage_data()
{
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("65001") << 65001 << sampleText().toUtf8();
    QTest::newRow("936") << 936 << QTextCodec::codecForName("GBK")->fromUnicode(sampleText());
    QTest::newRow("54936") << 54936 << QTextCodec::codecForName("GB18030")->fromUnicode(sampleText());
}

void tst_LibreOfficeEngine::textInCodePage()
{
    QFETCH(int, codePage);
    QFETCH(QByteArray, expected);
    const QString out = m_dir.filePath(QStringLiteral("文本 %1.txt").arg(codePage));
    m_engine->openForSaving(dataFile(QStringLiteral("sample.docx")));
    m_engine->saveActiveAs(out, OfficeEngine::wdFormatEncodedText, codePage);
    m_engine->closeActive();
    QCOMPARE(readAll(out), expected);
}

void tst_LibreOfficeEngine::unsupportedSaves_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QString>("failure");
    QTest::newRow("code page 437") << int(OfficeEngine::wdFormatEncodedText) << 437 << "不支持的文本编码：代码页 437";
    QTest::newRow("code page 0") << int(OfficeEngine::wdFormatEncodedText) << 0 << "不支持的文本编码：代码页 0";
    QTest::newRow("format 17") << 17 << 0 << "不支持的文件格式：17";
}

void tst_LibreOfficeEngine::unsupportedSaves()
{
    QFETCH(int, format);
    QFETCH(int, codePage);
    QFETCH(QString, failure);
    const QString out = m_dir.filePath(QStringLiteral("unsupported.txt"));
    m_engine->openForSaving(dataFile(QStringLiteral("sample.doc")));
    QCOMPARE(failureOf([&] { m_engine->saveActiveAs(out, format, codePage); }), failure);
    m_engine->closeWithoutSaving(OfficeEngine::ActiveDocument);
    QVERIFY(!QFile::exists(out));
}

void tst_LibreOfficeEngine::openFailures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << "缺失.docx" << "文件不存在";
    QTest::newRow("folder") << "x.doc" << "这是一个文件夹";
    QTest::newRow("0 bytes") << "empty.docx" << "文件是空的";
    QTest::newRow("password") << "encrypted.docx" << "文件有密码保护";
    QTest::newRow("truncated doc") << "corrupt.doc" << "文件已损坏";
    QTest::newRow("named pipe") << "pipe.docx" << "不是普通文件";
    QTest::newRow("no read permission") << "locked.docx" << "没有读取权限";
}

void tst_LibreOfficeEngine::openFailures()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    const QString path = m_dir.filePath(name);
    if (name == QLatin1String("x.doc")) {
        QVERIFY(QDir().mkpath(path));
    } else if (name == QLatin1String("empty.docx")) {
        QVERIFY(writeFile(path, QByteArray()));
    } else if (name == QLatin1String("encrypted.docx")) {
        QVERIFY(QFile::copy(dataFile(name), path));
    } else if (name == QLatin1String("corrupt.doc")) {
        QVERIFY(writeFile(path, readAll(dataFile(QStringLiteral("sample.doc"))).left(4096)));
    } else if (name == QLatin1String("pipe.docx")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (name == QLatin1String("locked.docx")) {
        if (isRoot())
            QSKIP("root reads every file");
        QVERIFY(QFile::copy(dataFile(QStringLiteral("sample.docx")), path));
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    }
    // Paths come in the "\" form the job hands over.
    QString handed = path;
    handed.replace(QLatin1Char('/'), QLatin1Char('\\'));
    QCOMPARE(failureOf([&] { m_engine->openForExport(handed); }),
             QStringLiteral("无法打开文档（%1）：%2").arg(reason, handed));
    QCOMPARE(failureOf([&] { m_engine->openForSaving(path); }), QStringLiteral("无法打开文档（%1）：%2").arg(reason, path));
    // No lock file, no leftover: the folder holds what the case put there.
    QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral(".~lock*")}, QDir::Hidden | QDir::Files), QStringList());
}

void tst_LibreOfficeEngine::saveFailures_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("reason");
    QTest::newRow("folder at the name") << "taken.pdf" << "同名文件夹已存在";
    QTest::newRow("read-only folder") << "readonly/out.pdf" << "没有写入权限";
}

void tst_LibreOfficeEngine::saveFailures()
{
    QFETCH(QString, target);
    QFETCH(QString, reason);
    const QString out = m_dir.filePath(target);
    if (target == QLatin1String("taken.pdf"))
        QVERIFY(QDir().mkpath(out));
    const QString readOnly = m_dir.filePath(QStringLiteral("readonly"));
    if (target.startsWith(QLatin1String("readonly/"))) {
        QVERIFY(QDir().mkpath(readOnly));
        if (!setFolderReadOnly(readOnly, true))
            QSKIP("this file system cannot make a folder read-only for root");
    }
    const OfficeEngine::Document document = m_engine->openForExport(dataFile(QStringLiteral("sample.docx")));
    const QString failure = failureOf([&] { m_engine->exportAsPdf(document, out); });
    m_engine->closeWithoutSaving(document);
    if (target.startsWith(QLatin1String("readonly/")))
        QVERIFY(setFolderReadOnly(readOnly, false));
    QCOMPARE(failure, QStringLiteral("无法保存文档（%1）：%2").arg(reason, out));
}

void tst_LibreOfficeEngine::handles()
{
    QCOMPARE(failureOf([&] { m_engine->closeActive(); }), QStringLiteral("没有活动文档"));
    QCOMPARE(failureOf([&] { m_engine->saveActiveAs(m_dir.filePath("a.txt"), 7, 65001); }), QStringLiteral("没有活动文档"));
    const OfficeEngine::Document document = m_engine->openForExport(dataFile(QStringLiteral("sample.doc")));
    m_engine->closeWithoutSaving(document);
    QCOMPARE(failureOf([&] { m_engine->exportAsPdf(document, m_dir.filePath("a.pdf")); }),
             QStringLiteral("文档已关闭或不存在"));
    QCOMPARE(failureOf([&] { m_engine->closeWithoutSaving(document); }), QStringLiteral("文档已关闭或不存在"));
}

void tst_LibreOfficeEngine::missingEngine()
{
    QTemporaryDir empty;
    LibreOfficeEngine engine(empty.path());
    QCOMPARE(failureOf([&] { engine.loadTypeLibrary(); }),
             QStringLiteral("无法加载 LibreOffice 类型库：找不到 %1/fundamentalrc").arg(empty.path()));
    QCOMPARE(failureOf([&] { engine.start(); }),
             QStringLiteral("找不到 LibreOffice 引擎程序：%1/soffice.bin").arg(empty.path()));
    QCOMPARE(failureOf([&] { engine.openForExport(dataFile(QStringLiteral("sample.doc"))); }),
             QStringLiteral("LibreOffice 引擎没有启动：%1").arg(dataFile(QStringLiteral("sample.doc"))));
}

void tst_LibreOfficeEngine::engineThatExitsAtOnce()
{
    // A program folder whose engine ends as soon as it starts.
    const QStringList before = engineLeftovers();
    QTemporaryDir dir;
    const QDir real(LibreOfficeEngine::defaultProgramDir());
    for (const QString &name : {QStringLiteral("fundamentalrc"), QStringLiteral("unorc"), QStringLiteral("types.rdb"),
                                QStringLiteral("types"), QStringLiteral("services.rdb"), QStringLiteral("services")})
        QVERIFY(QFile::link(real.filePath(name), dir.filePath(name)));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("soffice.bin")), "#!/bin/sh\nexit 3\n"));
    QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("soffice.bin")), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    LibreOfficeEngine engine(dir.path());
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(failureOf([&] { engine.start(); }), QStringLiteral("LibreOffice 引擎启动失败：进程已结束（退出码 3）"));
    QVERIFY(timer.elapsed() < 30000);
    QCOMPARE(engineLeftovers(), before);
}

void tst_LibreOfficeEngine::restartAfterFirstStart()
{
    // An engine that asks for a restart on its first start, as LibreOffice
    // does when it had to set up a new profile.
    QTemporaryDir dir;
    const QDir real(LibreOfficeEngine::defaultProgramDir());
    for (const QString &name : {QStringLiteral("fundamentalrc"), QStringLiteral("unorc"), QStringLiteral("types.rdb"),
                                QStringLiteral("types"), QStringLiteral("services.rdb"), QStringLiteral("services")})
        QVERIFY(QFile::link(real.filePath(name), dir.filePath(name)));
    const QString marker = dir.filePath(QStringLiteral("started"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("soffice.bin")),
                      QStringLiteral("#!/bin/sh\n[ -e '%1' ] || { touch '%1'; exit 81; }\nexec '%2' \"$@\"\n")
                          .arg(marker, real.filePath(QStringLiteral("soffice.bin")))
                          .toUtf8()));
    QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("soffice.bin")), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    LibreOfficeEngine engine(dir.path());
    engine.start();
    QVERIFY(QFileInfo::exists(marker));
    const OfficeEngine::Document document = engine.openForExport(dataFile(QStringLiteral("sample.doc")));
    engine.closeWithoutSaving(document);
    engine.quit();
}

void tst_LibreOfficeEngine::quitLeavesNothingBehind()
{
    const QStringList before = engineLeftovers();
    qint64 pid = 0;
    {
        LibreOfficeEngine engine;
        engine.start();
        pid = engine.processId();
        QVERIFY(processAlive(pid));
        QCOMPARE(engineLeftovers().size(), before.size() + 1);
        // A document left open does not hold the quit up.
        engine.openForExport(dataFile(QStringLiteral("sample.docx")));
        engine.quitWithoutSaving();
        QCOMPARE(engine.processId(), 0);
    }
    QVERIFY(!processAlive(pid));
    QCOMPARE(engineLeftovers(), before);
}

void tst_LibreOfficeEngine::killedEngine()
{
    const QStringList before = engineLeftovers();
    const QStringList pipesBefore = pipeLeftovers();
    LibreOfficeEngine engine;
    engine.start();
    const QString doc = dataFile(QStringLiteral("sample.doc"));
    const OfficeEngine::Document document = engine.openForExport(doc);
    QCOMPARE(::kill(static_cast<pid_t>(engine.processId()), SIGKILL), 0);
    const QString out = m_dir.filePath(QStringLiteral("killed.pdf"));
    // Whatever the broken connection reports, the text says the engine died.
    QVERIFY(failureOf([&] { engine.exportAsPdf(document, out); })
                .startsWith(QStringLiteral("LibreOffice 引擎已退出（信号 9）")));
    QCOMPARE(failureOf([&] { engine.openForSaving(doc); }), QStringLiteral("LibreOffice 引擎已退出（信号 9）：%1").arg(doc));
    // Quitting an engine that is gone has nothing to report.
    QCOMPARE(failureOf([&] { engine.quit(); }), QString());
    QCOMPARE(engineLeftovers(), before);
    QCOMPARE(pipeLeftovers(), pipesBefore);
}

void tst_LibreOfficeEngine::killedProcessLeavesNoPipes()
{
    const QStringList before = engineLeftovers();
    LibreOfficeProcess process(LibreOfficeEngine::defaultProgramDir());
    process.launch();
    // LibreOffice names its single-instance pipe after the profile.
    QByteArray utf16(reinterpret_cast<const char *>(process.profileUrl().utf16()), process.profileUrl().size() * 2);
    QString ipc = QStringLiteral("/tmp/OSL_PIPE_%1_SingleOfficeIPC_").arg(::getuid());
    for (char byte : QCryptographicHash::hash(utf16, QCryptographicHash::Md5))
        ipc += QString::number(static_cast<unsigned char>(byte), 16);
    const QString pipe = QStringLiteral("/tmp/OSL_PIPE_%1_%2").arg(::getuid()).arg(process.pipeName());

    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(pipe) && QFileInfo::exists(ipc), 120000);
    QVERIFY(process.isRunning());
    process.cleanUp();
    QVERIFY(!process.isRunning());
    QVERIFY(!QFileInfo::exists(pipe));
    QVERIFY(!QFileInfo::exists(ipc));
    QCOMPARE(engineLeftovers(), before);
}

void tst_LibreOfficeEngine::newProfileStartsLikeAUsedOne()
{
    // A new profile is seeded so that the engine neither restarts to set up
    // its extensions nor, taking itself for freshly upgraded, draws its
    // graphics self-tests: the first launch alone opens the UNO pipe (a
    // restart would end it), and no self-test log appears in the profile.
    const QStringList before = engineLeftovers();
    LibreOfficeProcess process(LibreOfficeEngine::defaultProgramDir());
    process.launch();
    const qint64 pid = process.processId();
    const QString pipe = QStringLiteral("/tmp/OSL_PIPE_%1_%2").arg(::getuid()).arg(process.pipeName());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(pipe) || !process.isRunning(), 120000);
    QVERIFY2(process.isRunning(), qPrintable(process.exitDescription()));
    QCOMPARE(process.processId(), pid);
    const QString profile = QUrl(process.profileUrl()).toLocalFile();
    QVERIFY(QFileInfo(profile + QStringLiteral("/user/registrymodifications.xcu")).isFile());
    QVERIFY(!QFileInfo::exists(profile + QStringLiteral("/user/GraphicsRenderTests.log")));
    process.cleanUp();
    QCOMPARE(engineLeftovers(), before);
}

void tst_LibreOfficeEngine::warnsOnceWithoutWriterUi()
{
    // An installation like a no-GUI one: everything there but Writer's
    // user-interface files. The program folder is a real folder, so that
    // "../share" leads into the copy.
    QTemporaryDir copy;
    const QString real = QFileInfo(LibreOfficeEngine::defaultProgramDir()).absolutePath();
    QVERIFY(linkEntries(real, copy.path(), {QStringLiteral("program"), QStringLiteral("share")}));
    QVERIFY(linkEntries(real + QStringLiteral("/program"), copy.filePath(QStringLiteral("program"))));
    const QStringList ui{"share", "config", "soffice.cfg", "modules", "swriter", "ui"};
    QString folder;
    for (int i = 0; i + 1 < ui.size(); ++i) {
        folder += QLatin1Char('/') + ui.at(i);
        QVERIFY(linkEntries(real + folder, copy.path() + folder, {ui.at(i + 1)}));
    }
    QVERIFY(QDir().mkpath(copy.path() + folder + QStringLiteral("/ui")));
    QVERIFY(!QDir(real + folder + QStringLiteral("/ui")).isEmpty());

    static std::ostringstream log;
    QVERIFY2(logger.configure(Logger::WARNING, &log), "the logger was configured before this test");
    for (int i = 0; i < 2; ++i) {
        LibreOfficeEngine engine(copy.filePath(QStringLiteral("program")));
        QCOMPARE(failureOf([&] { engine.start(); }), QString());
        QCOMPARE(failureOf([&] { engine.quit(); }), QString());
    }
    // Once per process, at WARNING, with what to install.
    const QString text = QString::fromStdString(log.str());
    QCOMPARE(text.count(QStringLiteral("[WARNING]")), 1);
    QVERIFY2(text.contains(QStringLiteral("libreoffice-writer")) && text.contains(QStringLiteral("swriter/ui")),
             qPrintable(text));
}

QTEST_GUILESS_MAIN(tst_LibreOfficeEngine)
#include "tst_libreofficeengine.moc"
