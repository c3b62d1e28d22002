#include "LibreOfficeProcess.h"

#include "EngineFolder.h"
#include "OfficeEngineError.h"
#include "public/FsPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace {

QString uniquePipeName()
{
    return QStringLiteral("tarvel_%1_%2")
        .arg(QCoreApplication::applicationPid())
        .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
}

// The version LibreOffice records in a profile it has run in ("7.4"), from
// the installation's configuration; empty when it cannot be read.
QByteArray productVersion(const QString &programDir)
{
    QFile main(fsPath(programDir + QStringLiteral("/../share/registry/main.xcd")));
    if (!main.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray data = main.readAll();
    const QByteArray property("<prop oor:name=\"ooSetupVersion\">");
    const int at = data.indexOf(property);
    if (at < 0)
        return QByteArray();
    const int start = data.indexOf("<value>", at + property.size());
    const int end = data.indexOf("</value>", start);
    const int close = data.indexOf("</prop>", at);
    if (start < 0 || end < 0 || (close >= 0 && start > close))
        return QByteArray();
    const QByteArray version = data.mid(start + 7, end - start - 7).trimmed();
    // It goes into the profile's XML as it is: digits and dots only.
    for (char c : version) {
        if (!(c >= '0' && c <= '9') && c != '.')
            return QByteArray();
    }
    return version;
}


} // namespace

// A new profile costs two starts' worth of work that a profile LibreOffice
// has run in before does not:
// - LibreOffice finds no record of the build that last used the profile's
//   extensions, rebuilds them and exits with its restart code;
// - it finds no record of the version last run in the profile, takes itself
//   for freshly upgraded and draws its graphics self-tests (some 3 s of the
//   start), whose only product is a log file in the profile.
// Writing both records beforehand saves that work; should a record not
// match, LibreOffice does the work as before.
//
// The settings also keep the engine from writing lock files, whose names
// are longer than the document's (a name near the file system's limit
// could not be locked, so not written) and which take the last free space
// of a nearly full disk; and from fetching the images and links a document
// names (any server could learn who opens it, and when): LibreOffice takes
// every referer outside its trusted locations, of which there are none, for
// untrusted.
void LibreOfficeProcess::seedProfile(const QString &programDir, const QString &profile)
{
    QFile versions(fsPath(programDir + QStringLiteral("/versionrc")));
    QByteArray buildId;
    if (versions.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : versions.readAll().split('\n')) {
            if (line.startsWith("buildid="))
                buildId = line.mid(8).trimmed();
        }
    }
    const QString extensions = profile + QStringLiteral("/user/extensions");
    if (!buildId.isEmpty() && QDir().mkpath(fsPath(extensions))) {
        QFile record(fsPath(extensions + QStringLiteral("/buildid")));
        if (record.open(QIODevice::WriteOnly))
            record.write(buildId);
    }

    if (!QDir().mkpath(fsPath(profile + QStringLiteral("/user"))))
        return;
    const auto item = [](const char *path, const char *name, const QByteArray &value) {
        return QByteArray("<item oor:path=\"") + path + "\"><prop oor:name=\"" + name + "\" oor:op=\"fuse\"><value>"
               + value + "</value></prop></item>\n";
    };
    QByteArray items = item("/org.openoffice.Office.Common/Misc", "UseLocking", "false")
                       + item("/org.openoffice.Office.Common/Misc", "UseDocumentOOoLockFile", "false")
                       + item("/org.openoffice.Office.Common/Misc", "UseDocumentSystemFileLocking", "false")
                       + item("/org.openoffice.Office.Common/Security/Scripting", "BlockUntrustedRefererLinks", "true");
    const QByteArray version = productVersion(programDir);
    if (!version.isEmpty())
        items += item("/org.openoffice.Setup/Product", "ooSetupLastVersion", version);
    QFile settings(fsPath(profile + QStringLiteral("/user/registrymodifications.xcu")));
    if (!settings.open(QIODevice::WriteOnly))
        return;
    settings.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
                   "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                   "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
                   + items + "</oor:items>\n");
}

LibreOfficeProcess::LibreOfficeProcess(const QString &programDir)
    : m_programDir(programDir)
{
}

LibreOfficeProcess::~LibreOfficeProcess()
{
    cleanUp();
}

QString LibreOfficeProcess::binaryPath() const
{
    return m_programDir + QStringLiteral("/soffice.bin");
}

QString LibreOfficeProcess::outputDir() const
{
    return m_privateDir ? m_privateDir->filePath(QStringLiteral("out")) : QString();
}

QString LibreOfficeProcess::connectionUrl() const
{
    return QStringLiteral("uno:pipe,name=%1;urp;StarOffice.ComponentContext").arg(m_pipeName);
}

void LibreOfficeProcess::launch()
{
    if (m_process.isRunning())
        return;
    requireBinary();
    preparePrivateDir();
    m_process.launch(binaryPath(), m_profileUrl, m_privateDir->filePath(QStringLiteral("tmp")),
                     {QStringLiteral("--accept=pipe,name=%1;urp;StarOffice.ComponentContext").arg(m_pipeName)});
}

void LibreOfficeProcess::requireBinary() const
{
    const QFileInfo binary(fsPath(binaryPath()));
    if (!binary.isFile() || !binary.isExecutable())
        throw OfficeEngineError(QStringLiteral("找不到 LibreOffice 引擎程序：%1").arg(binaryPath()));
}

void LibreOfficeProcess::preparePrivateDir()
{
    if (m_privateDir)
        return;
    auto folder = std::make_unique<EngineFolder>(EngineFolder::Engine);
    const QString pipeName = uniquePipeName();
    QString error = folder->errorString();
    if (error.isEmpty()
        && (!folder->recordPipe(pipeName) || !QDir(folder->path()).mkpath(QStringLiteral("tmp"))
            || !QDir(folder->path()).mkpath(QStringLiteral("out"))))
        error = QStringLiteral("无法写入 %1").arg(folder->path());
    if (!error.isEmpty())
        throw OfficeEngineError(QStringLiteral("无法为 LibreOffice 引擎创建临时文件夹：%1").arg(error));
    m_privateDir = std::move(folder);
    m_profileUrl = m_privateDir->profileUrl();
    m_pipeName = pipeName;
    seedProfile(m_programDir, m_privateDir->filePath(QStringLiteral("profile")));
}

void LibreOfficeProcess::cleanUp()
{
    m_process.kill();
    // The folder takes the engine's pipes with it.
    m_privateDir.reset();
}
