#include "EncryptedFixture.h"
#include "EngineFolderSandbox.h"
#include "EngineStandIn.h"
#include "EngineTestSupport.h"
#include "OurOutput.h"
#include "PdfTools.h"
#include "StoredZip.h"
#include "engine/EngineFolder.h"
#include "engine/EngineSandbox.h"
#include "engine/FontCoverage.h"
#include "engine/LibreOfficeEngine.h"
#include "engine/LibreOfficeProcess.h"
#include "engine/OfficeEngineError.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QRegularExpression>
#include <QDirIterator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QUrl>
#include <QtTest>

#include "public/Logger.h"

#include <csignal>
#include <cstring>
#include <dirent.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <sys/wait.h>

using namespace EngineStandIn;
using namespace EngineTestSupport;
using namespace PdfTools;

namespace {

// Whether the PDF has a text annotation (a comment) holding `words`, as
// LibreOffice writes it: /Contents as a UTF-16BE hex string.
bool hasCommentAnnotation(const QByteArray &pdf, const QString &words)
{
    QByteArray hex = "FEFF";
    for (const QChar c : words)
        hex += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return pdf.contains("/Subtype /Text") && pdf.contains("/Contents <" + hex + ">");
}

// The PDF/A part its XMP metadata claims; 0 for none.
int pdfaPart(const QByteArray &pdf)
{
    // With the size: the text would end at the first NUL byte otherwise.
    const QString text = QString::fromLatin1(pdf.constData(), pdf.size());
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("pdfaid:part(?:>|=\"|=')(\\d)")).match(text);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

// A .docx whose one picture is an external image at `url`, as a document
// made to learn who opens it would hold it.
QByteArray docxWithExternalImage(const QByteArray &url)
{
    const QByteArray types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/word/document.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
    const QByteArray rels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "officeDocument\" Target=\"word/document.xml\"/></Relationships>";
    const QByteArray documentRels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rIdImg\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "image\" Target=\"" + url + "\" TargetMode=\"External\"/></Relationships>";
    const QByteArray document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
        "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
        "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
        "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><w:body>"
        "<w:p><w:r><w:t>External image below.</w:t></w:r></w:p><w:p><w:r><w:drawing><wp:inline>"
        "<wp:extent cx=\"952500\" cy=\"952500\"/><wp:docPr id=\"1\" name=\"Picture 1\"/><a:graphic>"
        "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic>"
        "<pic:nvPicPr><pic:cNvPr id=\"1\" name=\"tracker.png\"/><pic:cNvPicPr/></pic:nvPicPr>"
        "<pic:blipFill><a:blip r:link=\"rIdImg\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
        "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"952500\" cy=\"952500\"/></a:xfrm>"
        "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic>"
        "</wp:inline></w:drawing></w:r></w:p><w:sectPr/></w:body></w:document>";
    return storedZip({{"[Content_Types].xml", types},
                      {"_rels/.rels", rels},
                      {"word/_rels/document.xml.rels", documentRels},
                      {"word/document.xml", document}});
}

// What a folder holds: every entry's name with its bytes, or with its
// link target for a link.
QMap<QByteArray, QByteArray> snapshot(const QString &folder)
{
    QMap<QByteArray, QByteArray> result;
    const QByteArray path = QFile::encodeName(folder);
    DIR *dir = ::opendir(path.constData());
    if (!dir)
        return result;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray full = path + '/' + name;
        struct stat info;
        if (::lstat(full.constData(), &info) != 0)
            continue;
        if (S_ISLNK(info.st_mode)) {
            char target[4096];
            const ssize_t size = ::readlink(full.constData(), target, sizeof target);
            result.insert(name, QByteArray("link:") + QByteArray(target, size > 0 ? int(size) : 0));
        } else if (S_ISREG(info.st_mode)) {
            result.insert(name, QByteArray("file:") + readAll(QFile::decodeName(full)));
        } else {
            result.insert(name, QByteArray("other"));
        }
    }
    ::closedir(dir);
    return result;
}

// A PID no process has: that of a child that has ended and been reaped.
qint64 deadPid()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

// Sets an environment variable for one scope.
class ScopedEnv
{
public:
    ScopedEnv(const char *name, const QByteArray &value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

// A small file system, unmounted when the scope ends.
class ScopedTmpfs
{
public:
    ScopedTmpfs(const QString &folder, const char *size)
        : m_path(QFile::encodeName(folder))
    {
        const QByteArray options = QByteArray("size=") + size;
        m_mounted = ::mount("tmpfs", m_path.constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~ScopedTmpfs()
    {
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }

private:
    QByteArray m_path;
    bool m_mounted = false;
};

// Fills the file system of `folder` up to `leave` bytes left.
bool fill(const QString &folder, qint64 leave)
{
    QFile filler(folder + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly))
        return false;
    const QByteArray block(4096, 'f');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    filler.close();
    struct statvfs info;
    if (::statvfs(QFile::encodeName(folder).constData(), &info) != 0 || info.f_bavail != 0)
        return false;
    return leave == 0 || filler.resize(qMax<qint64>(0, filler.size() - leave));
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
    void outputsWrittenSafely_data();
    void outputsWrittenSafely();
    void pdfOptions_data();
    void pdfOptions();
    void chineseTextKeepsItsGlyphs();

    void missingEngine();
    void engineThatExitsAtOnce();
    void restartAfterFirstStart();
    void quitLeavesNothingBehind();
    void killedEngine();
    void brokenCallWaitsOnlyForADyingEngine_data();
    void brokenCallWaitsOnlyForADyingEngine();
    void noSandboxNoEngine();
    void unsizedPageTakesTheMachinesPaper_data();
    void unsizedPageTakesTheMachinesPaper();
    void killedProcessLeavesNoPipes_data();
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
    QTest::newRow("password .doc") << "encrypted.doc" << "文件有密码保护";
    QTest::newRow("truncated doc") << "corrupt.doc" << "文件已损坏";
    QTest::newRow("truncated docx") << "corrupt.docx" << "文件已损坏";
    // LibreOffice reads bytes it cannot place as plain text; Word refuses
    // such a .docx as damaged, and so does the engine.
    QTest::newRow("bytes of no format as .docx") << "noise.docx" << "文件已损坏";
    QTest::newRow("text as .docx") << "text.docx" << "文件已损坏";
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
    } else if (name == QLatin1String("encrypted.doc")) {
        const QByteArray doc = EncryptedFixture::sampleDocWithFibFlags(EncryptedFixture::FibEncrypted);
        QVERIFY(!doc.isEmpty());
        QVERIFY(writeFile(path, doc));
    } else if (name == QLatin1String("corrupt.doc")) {
        QVERIFY(writeFile(path, readAll(dataFile(QStringLiteral("sample.doc"))).left(4096)));
    } else if (name == QLatin1String("corrupt.docx")) {
        QVERIFY(writeFile(path, readAll(dataFile(QStringLiteral("sample.docx"))).left(2048)));
    } else if (name == QLatin1String("noise.docx")) {
        QByteArray noise(3000, '\0');
        quint32 state = 20270102;
        for (char &byte : noise) {
            state = state * 1664525u + 1013904223u;
            byte = char(state >> 24);
        }
        QVERIFY(writeFile(path, noise));
    } else if (name == QLatin1String("text.docx")) {
        QVERIFY(writeFile(path, "plain text saved under a Word 2007 name\n"));
    } else if (name == QLatin1String("pipe.docx")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (name == QLatin1String("locked.docx")) {
        if (isRoot())
            QSKIP("root reads every file");
        QVERIFY(QFile::copy(dataFile(QStringLiteral("sample.docx")), path));
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    }
    // Paths come in the "\" form the job hands over; the message shows the
    // path a user can paste back.
    QString handed = path;
    handed.replace(QLatin1Char('/'), QLatin1Char('\\'));
    QCOMPARE(failureOf([&] { m_engine->openForExport(handed); }),
             QStringLiteral("无法打开文档（%1）：%2").arg(reason, path));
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

namespace {

enum OutputCase {
    FullDiskOverTakenText,
    FullTemporaryFolder,
    FullDiskDoc,
    NearlyFullDiskText,
    WritableNew,
    ReadOnlyNew,
    LinkNew,
    DanglingLink,
    NewlineInRefusedName,
    CLocaleChineseName,
    Name250Bytes,
    Name256Bytes,
    MissingTmpdir,
    StaleFolderOfDeadProcess,
    ExternalImage,
};

// The format column's value for a PDF export.
constexpr int Pdf = -1;

// 82 three-byte characters.
QString longStem() { return QString(82, QChar(0x957f)); }

} // namespace

void tst_LibreOfficeEngine::outputsWrittenSafely_data()
{
    QTest::addColumn<int>("outputCase");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("replaced");
    const int pdf = Pdf;
    const int txt = OfficeEngine::wdFormatEncodedText;
    const int doc = OfficeEngine::wdFormatDocument97;
    QTest::newRow("full disk, txt over a taken _new") << int(FullDiskOverTakenText) << txt << "a_new.txt" << "磁盘空间不足" << "";
    // "%tmp": the engine's temporary folder.
    QTest::newRow("full temporary folder") << int(FullTemporaryFolder) << pdf << "a.pdf" << "临时文件夹空间不足：%tmp" << "";
    QTest::newRow("8 KB left, doc") << int(FullDiskDoc) << doc << "a.doc" << "磁盘空间不足" << "";
    QTest::newRow("4 KB left, txt that fits") << int(NearlyFullDiskText) << txt << "a.txt" << "" << "";
    QTest::newRow("writable _new replaced") << int(WritableNew) << pdf << "x_new.pdf" << "" << "x_new.pdf";
    QTest::newRow("read-only _new") << int(ReadOnlyNew) << pdf << "x_new.pdf" << "没有写入权限" << "";
    QTest::newRow("link at _new") << int(LinkNew) << pdf << "x_new.txt" << "目标是链接" << "";
    QTest::newRow("dangling link") << int(DanglingLink) << pdf << "a.pdf" << "目标是链接" << "";
    QTest::newRow("newline in a refused name") << int(NewlineInRefusedName) << pdf << "新\n行_new.pdf" << "没有写入权限" << "";
    QTest::newRow("C locale, Chinese name") << int(CLocaleChineseName) << pdf << "中文 文档.pdf" << "" << "";
    QTest::newRow("250-byte name") << int(Name250Bytes) << pdf << longStem() + "1234.pdf" << "" << "";
    QTest::newRow("256-byte name") << int(Name256Bytes) << pdf << longStem() + "1234567890.pdf" << "文件名太长" << "";
    QTest::newRow("missing TMPDIR") << int(MissingTmpdir) << txt << "tmp.txt" << "" << "";
    QTest::newRow("stale folder of a dead process") << int(StaleFolderOfDeadProcess) << doc << "stale.doc" << "" << "";
    QTest::newRow("external image") << int(ExternalImage) << pdf << "external.pdf" << "" << "";
}

// Whatever goes wrong, the output's folder ends as it was, with the whole
// output added, or one regular writable file replaced by it: no 0-byte
// file, no lock or temporary file, no file of the user's changed, no write
// through a link.
void tst_LibreOfficeEngine::outputsWrittenSafely()
{
    QFETCH(int, outputCase);
    QFETCH(int, format);
    QFETCH(QString, output);
    QFETCH(QString, reason);
    QFETCH(QString, replaced);

    QTemporaryDir caseDir(m_dir.filePath(QStringLiteral("case-XXXXXX")));
    QVERIFY(caseDir.isValid());
    QString folder = caseDir.path();
    QString source = dataFile(QStringLiteral("sample.docx"));
    const QString outside = caseDir.filePath(QStringLiteral("outside.txt"));
    QVERIFY(writeFile(outside, "the user's file outside the folder"));

    std::unique_ptr<QTemporaryDir> temporaryFolder;
    std::unique_ptr<ScopedTmpfs> disk;
    std::unique_ptr<ScopedEnv> env;
    std::unique_ptr<QTcpServer> server;
    bool ownEngine = false;
    QString keptFolder;
    QStringList stale;
    switch (OutputCase(outputCase)) {
    case FullDiskOverTakenText:
    case FullDiskDoc:
    case NearlyFullDiskText: {
        if (!isRoot())
            QSKIP("mounting a small file system needs root");
        folder = caseDir.filePath(QStringLiteral("disk"));
        QVERIFY(QDir().mkpath(folder));
        disk = std::make_unique<ScopedTmpfs>(folder, "64k");
        if (!disk->mounted())
            QSKIP("no tmpfs here");
        if (outputCase == FullDiskOverTakenText) {
            // An earlier output of the document at "_new": the one file it may replace.
            QVERIFY(writeFile(folder + QStringLiteral("/a.txt"), "the user's a.txt"));
            QVERIFY(OurOutput::write(folder + QStringLiteral("/a_new.txt"), "an earlier a_new.txt", source));
            if (!OurOutput::isOurs(folder + QStringLiteral("/a_new.txt"), source))
                QSKIP("this tmpfs keeps no record of where a file came from");
        }
        QVERIFY(fill(folder, outputCase == FullDiskOverTakenText ? 0 : outputCase == FullDiskDoc ? 8192 : 4096));
        break;
    }
    case FullTemporaryFolder:
        if (!isRoot())
            QSKIP("mounting a small file system needs root");
        // Room for the engine to start; filled once it has opened the document.
        temporaryFolder = std::make_unique<QTemporaryDir>();
        disk = std::make_unique<ScopedTmpfs>(temporaryFolder->path(), "256m");
        if (!disk->mounted())
            QSKIP("no tmpfs here");
        env = std::make_unique<ScopedEnv>("TMPDIR", QFile::encodeName(temporaryFolder->path()));
        reason.replace(QStringLiteral("%tmp"), temporaryFolder->path());
        ownEngine = true;
        break;
    case WritableNew:
        QVERIFY(OurOutput::write(folder + QStringLiteral("/x_new.pdf"), "an older x_new.pdf", source));
        QCOMPARE(::chmod(QFile::encodeName(folder + QStringLiteral("/x_new.pdf")).constData(), 0600), 0);
        break;
    case ReadOnlyNew:
    case NewlineInRefusedName:
        QVERIFY(writeFile(folder + QLatin1Char('/') + output, "the user's read-only file"));
        QVERIFY(QFile::setPermissions(folder + QLatin1Char('/') + output, QFileDevice::ReadOwner | QFileDevice::ReadOther));
        break;
    case LinkNew:
        QVERIFY(QFile::link(outside, folder + QLatin1Char('/') + output));
        break;
    case DanglingLink:
        QVERIFY(QFile::link(caseDir.filePath(QStringLiteral("gone.pdf")), folder + QLatin1Char('/') + output));
        break;
    case CLocaleChineseName:
        source = folder + QStringLiteral("/中文 文档.docx");
        QVERIFY(QFile::copy(dataFile(QStringLiteral("sample.docx")), source));
        env = std::make_unique<ScopedEnv>("LC_ALL", "C");
        ownEngine = true;
        break;
    case Name250Bytes:
    case Name256Bytes:
        break;
    case MissingTmpdir:
        env = std::make_unique<ScopedEnv>("TMPDIR", QFile::encodeName(caseDir.filePath(QStringLiteral("missing"))));
        ownEngine = true;
        break;
    case StaleFolderOfDeadProcess: {
        const qint64 dead = deadPid();
        const QString folderName = QStringLiteral("tarvel-engine-%1-AbC123").arg(dead);
        const QString staleFolder = QDir(QDir::tempPath()).filePath(folderName);
        QVERIFY(writeFile(staleFolder + QStringLiteral("/profile/user/registrymodifications.xcu"), "<x/>"));
        // Its lock is free, so its owner is gone; it names its UNO pipe.
        const QString unoPipe = QStringLiteral("tarvel_%1_00000000000000ab").arg(dead);
        QVERIFY(writeFile(staleFolder + QStringLiteral("/lock"), QByteArray()));
        QVERIFY(writeFile(staleFolder + QStringLiteral("/pipes"), unoPipe.toUtf8() + '\n'));
        keptFolder = QDir(QDir::tempPath()).filePath(QStringLiteral("tarvel-engine-1-LiVe12"));
        QVERIFY(writeFile(keptFolder + QStringLiteral("/profile/user/registrymodifications.xcu"), "<x/>"));
        const QString profileUrl = QUrl::fromLocalFile(staleFolder + QStringLiteral("/profile")).toString(QUrl::FullyEncoded);
        QByteArray utf16(reinterpret_cast<const char *>(profileUrl.utf16()), profileUrl.size() * 2);
        QString ipc = QStringLiteral("/tmp/OSL_PIPE_%1_SingleOfficeIPC_").arg(::getuid());
        for (char byte : QCryptographicHash::hash(utf16, QCryptographicHash::Md5))
            ipc += QString::number(static_cast<unsigned char>(byte), 16);
        const QString pipe = QStringLiteral("/tmp/OSL_PIPE_%1_%2").arg(::getuid()).arg(unoPipe);
        QVERIFY(EngineFolderSandbox::makeSocketFile(ipc));
        QVERIFY(EngineFolderSandbox::makeSocketFile(pipe));
        stale << staleFolder << ipc << pipe;
        ownEngine = true;
        break;
    }
    case ExternalImage:
        server = std::make_unique<QTcpServer>();
        QVERIFY(server->listen(QHostAddress::LocalHost));
        source = caseDir.filePath(QStringLiteral("external.docx"));
        QVERIFY(writeFile(source, docxWithExternalImage(
                                      QStringLiteral("http://127.0.0.1:%1/tracker.png").arg(server->serverPort()).toUtf8())));
        break;
    }

    const QString out = folder + QLatin1Char('/') + output;
    const QMap<QByteArray, QByteArray> before = snapshot(folder);
    const QByteArray outsideBefore = readAll(outside);

    const QString mine = QStringLiteral("tarvel-engine-%1-*").arg(::getpid());
    const int mineInTmp = QDir(QStringLiteral("/tmp")).entryList({mine}, QDir::Dirs).size();
    std::unique_ptr<LibreOfficeEngine> own;
    if (ownEngine) {
        own = std::make_unique<LibreOfficeEngine>();
        QCOMPARE(failureOf([&] { own->start(); }), QString());
    }
    LibreOfficeEngine *engine = own ? own.get() : m_engine.get();
    if (outputCase == MissingTmpdir) {
        // Made in "/tmp", not in the root folder.
        QCOMPARE(QDir(QStringLiteral("/tmp")).entryList({mine}, QDir::Dirs).size(), mineInTmp + 1);
        QCOMPARE(QDir(QStringLiteral("/")).entryList({QStringLiteral("tarvel-engine-*")}, QDir::Dirs), QStringList());
    }
    if (outputCase == StaleFolderOfDeadProcess) {
        for (const QString &path : qAsConst(stale))
            QVERIFY2(!QFileInfo::exists(path) && !QFileInfo(path).isSymLink(), qPrintable(path));
        QVERIFY(QFileInfo(keptFolder).isDir());
        QVERIFY(QDir(keptFolder).removeRecursively());
    }

    QString failure;
    OfficeEngine::Document document = OfficeEngine::ActiveDocument;
    QCOMPARE(failureOf([&] {
                 if (format == Pdf)
                     document = engine->openForExport(source);
                 else
                     engine->openForSaving(source);
             }),
             QString());
    if (outputCase == FullTemporaryFolder)
        QVERIFY(fill(temporaryFolder->path(), 0));
    if (format == Pdf)
        failure = failureOf([&] { engine->exportAsPdf(document, out); });
    else
        failure = failureOf([&] { engine->saveActiveAs(out, format, 65001); });
    engine->closeWithoutSaving(document);
    if (server) {
        // Loading the document is when the image would be fetched.
        QVERIFY(!server->waitForNewConnection(500));
        QVERIFY(!server->hasPendingConnections());
    }
    if (own) {
        QCOMPARE(failureOf([&] { own->quit(); }), QString());
        own.reset();
    }
    if (outputCase == MissingTmpdir)
        QCOMPARE(QDir(QStringLiteral("/tmp")).entryList({mine}, QDir::Dirs).size(), mineInTmp);

    const QMap<QByteArray, QByteArray> after = snapshot(folder);
    if (reason.isEmpty()) {
        QCOMPARE(failure, QString());
        const QByteArray written = readAll(out);
        if (format == Pdf)
            QVERIFY(written.startsWith("%PDF-"));
        else if (format == OfficeEngine::wdFormatDocument97)
            QVERIFY(written.startsWith(QByteArray::fromHex("d0cf11e0a1b11ae1")));
        else
            QCOMPARE(written, sampleText().toUtf8());
        // A replaced file keeps its permissions.
        struct stat info;
        QCOMPARE(::stat(QFile::encodeName(out).constData(), &info), 0);
        if (!replaced.isEmpty())
            QCOMPARE(info.st_mode & 0777, mode_t(0600));
    } else {
        QString shown = out;
        shown.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        QCOMPARE(failure, QStringLiteral("无法保存文档（%1）：%2").arg(reason, shown));
        QVERIFY(!failure.contains(QLatin1Char('\n')));
    }
    const QByteArray outName = QFile::encodeName(output);
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (reason.isEmpty() && it.key() == QFile::encodeName(replaced))
            continue;
        QVERIFY2(after.value(it.key()) == it.value(), it.key().constData());
    }
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const bool expected = before.contains(it.key()) || (reason.isEmpty() && it.key() == outName);
        QVERIFY2(expected, qPrintable(QStringLiteral("left in the folder: ") + QFile::decodeName(it.key())));
        QVERIFY2(it.value() != "file:", qPrintable(QStringLiteral("0 bytes: ") + QFile::decodeName(it.key())));
    }
    QCOMPARE(readAll(outside), outsideBefore);
    QVERIFY(!QFileInfo::exists(caseDir.filePath(QStringLiteral("gone.pdf"))));
}

void tst_LibreOfficeEngine::pdfOptions_data()
{
    QTest::addColumn<bool>("comments");
    QTest::addColumn<bool>("tagged");
    QTest::addColumn<int>("pdfa");
    QTest::addColumn<bool>("rescue");

    QTest::newRow("defaults") << true << true << 0 << false;
    QTest::newRow("neither comments nor tags") << false << false << 0 << false;
    QTest::newRow("PDF/A-2b") << true << true << 2 << false;
    // The one-call converter, for a document the engine could not do, is
    // told the same.
    QTest::newRow("PDF/A-2b, rescue converter") << true << true << 2 << true;
    QTest::newRow("no comments, rescue converter") << false << true << 0 << true;
}

void tst_LibreOfficeEngine::pdfOptions()
{
    QFETCH(bool, comments);
    QFETCH(bool, tagged);
    QFETCH(int, pdfa);
    QFETCH(bool, rescue);

    PdfOptions options;
    options.comments = comments;
    options.tagged = tagged;
    options.pdfa = pdfa;
    m_engine->setPdfOptions(options);
    const QString source = dataFile(QStringLiteral("comment.docx"));
    const QString tag = QString::fromUtf8(QTest::currentDataTag()).replace(QLatin1Char('/'), QLatin1Char('-'));
    const QString out = m_dir.filePath(QStringLiteral("批注 %1.pdf").arg(tag));
    try {
        if (rescue) {
            QVERIFY(m_engine->convertAlone(source, out, OfficeEngine::PdfFormat, 0, 120000, [] { return false; }));
        } else {
            const OfficeEngine::Document document = m_engine->openForExport(source);
            m_engine->exportAsPdf(document, out);
            m_engine->closeWithoutSaving(document);
        }
    } catch (const OfficeEngineError &e) {
        m_engine->setPdfOptions(PdfOptions());
        QFAIL(qPrintable(e.text()));
    }
    m_engine->setPdfOptions(PdfOptions());

    const QByteArray pdf = readAll(out);
    QCOMPARE(hasCommentAnnotation(pdf, QStringLiteral("请核对 Please check.")), comments);
    QCOMPARE(pdf.contains("/StructTreeRoot"), tagged);
    QCOMPARE(pdfaPart(pdf), pdfa);
    if (pdfa > 0) {
        const QList<QPair<QString, bool>> fonts = pdfFonts(out);
        QVERIFY(!fonts.isEmpty());
        for (const auto &font : fonts)
            QVERIFY2(font.second, qPrintable(font.first + QStringLiteral(" is not embedded")));
    }
}

void tst_LibreOfficeEngine::chineseTextKeepsItsGlyphs()
{
    // Drawn with a font that has Chinese, embedded, so that the text reads
    // back as it was on any machine.
    const QString out = m_dir.filePath(QStringLiteral("中文.pdf"));
    const OfficeEngine::Document document = m_engine->openForExport(dataFile(QStringLiteral("sample.docx")));
    m_engine->exportAsPdf(document, out);
    m_engine->closeWithoutSaving(document);
    QVERIFY2(FontCoverage::hasChineseFont(), "this machine has no font for Chinese (fonts-wqy-microhei)");
    const QString text = pdfText(out);
    QVERIFY2(text.contains(QStringLiteral("中文段落：春眠不觉晓，处处闻啼鸟。")), qPrintable(text));
    const QList<QPair<QString, bool>> fonts = pdfFonts(out);
    QVERIFY(!fonts.isEmpty());
    for (const auto &font : fonts)
        QVERIFY2(font.second, qPrintable(font.first + QStringLiteral(" is not embedded")));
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
    QVERIFY(makeStandInProgram(dir.path(), "#!/bin/sh\nexit 3\n"));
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
    // The mark goes where a confined engine may write and a relaunch finds
    // it again: its TMPDIR.
    QTemporaryDir dir;
    const QString real = QDir(LibreOfficeEngine::defaultProgramDir()).filePath(QStringLiteral("soffice.bin"));
    QVERIFY(makeStandInProgram(dir.path(),
                               QStringLiteral("#!/bin/sh\n[ -e \"$TMPDIR/started\" ] || { touch \"$TMPDIR/started\"; exit 81; }\n"
                                              "exec '%1' \"$@\"\n")
                                   .arg(real)
                                   .toUtf8()));
    LibreOfficeEngine engine(dir.path());
    engine.start();
    QVERIFY(engineMarked(QStringLiteral("started")));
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

void tst_LibreOfficeEngine::brokenCallWaitsOnlyForADyingEngine_data()
{
    QTest::addColumn<bool>("killed");
    QTest::newRow("load refused, engine running") << false;
    QTest::newRow("engine killed") << true;
}

void tst_LibreOfficeEngine::brokenCallWaitsOnlyForADyingEngine()
{
    // A call that breaks off with a css::uno::RuntimeException gives the
    // engine time to end only when it no longer answers. The time is made
    // far longer than either case may take: a refused load comes back with
    // its refusal at once, and a killed engine is told dead as soon as it
    // has ended.
    QFETCH(bool, killed);
    constexpr int GraceMs = 60000;
    LibreOfficeEngine engine;
    engine.setDeathGraceMs(GraceMs);
    engine.start();
    const QString doc = dataFile(QStringLiteral("sample.docx"));
    QElapsedTimer timer;
    if (killed) {
        const OfficeEngine::Document document = engine.openForExport(doc);
        QCOMPARE(::kill(static_cast<pid_t>(engine.processId()), SIGKILL), 0);
        timer.start();
        const QString failure = failureOf([&] { engine.exportAsPdf(document, m_dir.filePath(QStringLiteral("gone.pdf"))); });
        QVERIFY2(failure.startsWith(QStringLiteral("LibreOffice 引擎已退出（信号 9）")), qPrintable(failure));
    } else {
        engine.setRefuseLoadsForTesting(true);
        timer.start();
        QCOMPARE(failureOf([&] { engine.openForExport(doc); }),
                 QStringLiteral("无法打开文档（文件已损坏或不是可识别的文档格式）：%1").arg(doc));
    }
    QVERIFY2(timer.elapsed() < GraceMs / 2, qPrintable(QString::number(timer.elapsed())));
    if (!killed) {
        // The engine it did not wait for goes on working.
        engine.setRefuseLoadsForTesting(false);
        const OfficeEngine::Document document = engine.openForExport(doc);
        engine.closeWithoutSaving(document);
    }
    QCOMPARE(failureOf([&] { engine.quit(); }), QString());
}

void tst_LibreOfficeEngine::noSandboxNoEngine()
{
    // Where no sandbox can be made, no engine starts unconfined: one error
    // that says what is missing and how to go on, and no converter run;
    // with the sandbox off, the engine starts as before.
    const QString missing = QStringLiteral("找不到 bubblewrap（bwrap）。请安装：apt-get install bubblewrap");
    EngineSandbox::setUnavailableForTesting(missing);
    const auto restore = qScopeGuard([] {
        EngineSandbox::setUnavailableForTesting(std::nullopt);
        EngineSandbox::setEnabled(true);
    });
    const QStringList before = engineLeftovers();
    {
        LibreOfficeEngine engine;
        const QString failure = failureOf([&] { engine.start(); });
        QVERIFY2(failure.startsWith(QStringLiteral("无法在隔离环境中启动 LibreOffice 引擎：") + missing), qPrintable(failure));
        QVERIFY(failure.contains(QStringLiteral("sandbox=off")) && failure.contains(QStringLiteral("--no-sandbox")));
        QCOMPARE(engine.processId(), 0);
        const QString out = m_dir.filePath(QStringLiteral("refused.pdf"));
        QVERIFY(!engine.convertAlone(dataFile(QStringLiteral("sample.docx")), out, OfficeEngine::PdfFormat, 0, 60000, nullptr));
        QVERIFY(!QFileInfo::exists(out));
    }
    QCOMPARE(engineLeftovers(), before);

    EngineSandbox::setEnabled(false);
    LibreOfficeEngine engine;
    QCOMPARE(failureOf([&] { engine.start(); }), QString());
    engine.quit();
}

void tst_LibreOfficeEngine::unsizedPageTakesTheMachinesPaper_data()
{
    QTest::addColumn<bool>("confined");
    QTest::newRow("confined") << true;
    QTest::newRow("unconfined") << false;
}

void tst_LibreOfficeEngine::unsizedPageTakesTheMachinesPaper()
{
    // Plain text under a Word name has no page size of its own: it gets
    // the machine's paper, inside the sandbox as outside.
    QFETCH(bool, confined);
    const QByteArray paper = readAll(QStringLiteral("/etc/papersize")).trimmed().toLower();
    if (paper != "a4" && paper != "letter")
        QSKIP("no /etc/papersize of a4 or letter here");
    EngineSandbox::setEnabled(confined);
    const auto restore = qScopeGuard([] { EngineSandbox::setEnabled(true); });
    const QString source = m_dir.filePath(QStringLiteral("纯文本.doc"));
    QVERIFY(writeFile(source, "plain text saved under a Word name\n"));
    const QString out = m_dir.filePath(confined ? QStringLiteral("confined.pdf") : QStringLiteral("unconfined.pdf"));
    LibreOfficeEngine engine;
    engine.start();
    const OfficeEngine::Document document = engine.openForExport(source);
    engine.exportAsPdf(document, out);
    engine.closeWithoutSaving(document);
    engine.quit();
    const QByteArray pdf = readAll(out);
    const QByteArray width = paper == "a4" ? "/MediaBox[0 0 595" : "/MediaBox[0 0 612";
    QVERIFY2(pdf.contains(width), pdf.mid(pdf.indexOf("/MediaBox"), 40).constData());
}

void tst_LibreOfficeEngine::killedProcessLeavesNoPipes_data()
{
    QTest::addColumn<bool>("confined");
    QTest::newRow("confined") << true;
    QTest::newRow("unconfined") << false;
}

void tst_LibreOfficeEngine::killedProcessLeavesNoPipes()
{
    QFETCH(bool, confined);
    EngineSandbox::setEnabled(confined);
    const auto confinedAgain = qScopeGuard([] { EngineSandbox::setEnabled(true); });
    const QStringList before = engineLeftovers();
    LibreOfficeProcess process(LibreOfficeEngine::defaultProgramDir());
    process.launch();
    QCOMPARE(process.isConfined(), confined);
    // LibreOffice names its single-instance pipe after the profile as it
    // sees it, and its user; a confined engine keeps it in its own /tmp.
    const QString profileUrl = process.insideUrl(process.profileUrl());
    QByteArray utf16(reinterpret_cast<const char *>(profileUrl.utf16()), profileUrl.size() * 2);
    QString ipc = confined ? QStringLiteral("%1/pipe/OSL_PIPE_%2_SingleOfficeIPC_")
                                 .arg(process.folderPath())
                                 .arg(EngineSandbox::insideUserId())
                           : QStringLiteral("/tmp/OSL_PIPE_%1_SingleOfficeIPC_").arg(::getuid());
    for (char byte : QCryptographicHash::hash(utf16, QCryptographicHash::Md5))
        ipc += QString::number(static_cast<unsigned char>(byte), 16);
    // Confined, a link to the pipe in the engine's folder.
    const QString pipe = QStringLiteral("/tmp/OSL_PIPE_%1_%2").arg(::getuid()).arg(process.pipeName());

    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(pipe) && QFileInfo::exists(ipc), 120000);
    QCOMPARE(QFileInfo(pipe).isSymLink(), confined);
    QVERIFY(process.isRunning());
    process.cleanUp();
    QVERIFY(!process.isRunning());
    QVERIFY(!QFileInfo::exists(pipe) && !QFileInfo(pipe).isSymLink());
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
