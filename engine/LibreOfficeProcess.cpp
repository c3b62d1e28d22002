#include "LibreOfficeProcess.h"

#include "EngineFolder.h"
#include "EngineSandbox.h"
#include "FontAliases.h"
#include "OfficeEngineError.h"
#include "public/FsPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <unistd.h>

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


// Our side of UNO looks for a pipe in the first pipe folder it may write
// to; the confined engine makes it in its own /tmp.
bool linkPipe(const QString &folder, const QString &pipeName)
{
    for (const QString &pipes : EngineFolder::pipeFolders()) {
        if (::access(QFile::encodeName(pipes).constData(), W_OK) != 0)
            continue;
        const QByteArray link = QFile::encodeName(pipes + QStringLiteral("/OSL_PIPE_%1_%2").arg(::getuid()).arg(pipeName));
        const QByteArray target = QFile::encodeName(
            folder + QStringLiteral("/pipe/OSL_PIPE_%1_%2").arg(EngineSandbox::insideUserId()).arg(pipeName));
        return ::symlink(target.constData(), link.constData()) == 0;
    }
    errno = EACCES;
    return false;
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
    // Its fonts: the machine's, with the aliases for the fonts Word
    // documents name (the engine's FONTCONFIG_FILE).
    QFile fonts(fsPath(profile + QStringLiteral("/fonts.conf")));
    if (fonts.open(QIODevice::WriteOnly))
        fonts.write(FontAliases::engineConfig());
    const auto item = [](const char *path, const char *name, const QByteArray &value) {
        return QByteArray("<item oor:path=\"") + path + "\"><prop oor:name=\"" + name + "\" oor:op=\"fuse\"><value>"
               + value + "</value></prop></item>\n";
    };
    QByteArray items = item("/org.openoffice.Office.Common/Misc", "UseLocking", "false")
                       + item("/org.openoffice.Office.Common/Misc", "UseDocumentOOoLockFile", "false")
                       + item("/org.openoffice.Office.Common/Misc", "UseDocumentSystemFileLocking", "false")
                       + item("/org.openoffice.Office.Common/Security/Scripting", "BlockUntrustedRefererLinks", "true")
                       // What each of the engine's loads asks for, for the one-call
                       // converter too, which takes its settings from here: no macro
                       // ever runs, no link is ever updated.
                       + item("/org.openoffice.Office.Common/Security/Scripting", "DisableMacrosExecution", "true")
                       + item("/org.openoffice.Office.Common/Security/Scripting", "MacroSecurityLevel", "3")
                       + item("/org.openoffice.Office.Writer/Content/Update", "Link", "2");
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
    const QString tmp = m_privateDir->filePath(QStringLiteral("tmp"));
    m_process.launch(binaryPath(), insideUrl(m_profileUrl), insidePath(tmp),
                     {QStringLiteral("--accept=pipe,name=%1;urp;StarOffice.ComponentContext").arg(m_pipeName)},
                     m_confined ? m_privateDir->path() : QString());
}

QString LibreOfficeProcess::insidePath(const QString &path) const
{
    return m_confined && m_privateDir ? EngineSandbox::insidePath(m_privateDir->path(), path) : path;
}

QString LibreOfficeProcess::insideUrl(const QString &url) const
{
    if (!m_confined || !m_privateDir)
        return url;
    return QUrl::fromLocalFile(insidePath(QUrl(url).toLocalFile())).toString(QUrl::FullyEncoded);
}

QString LibreOfficeProcess::stageDocument(const QString &local)
{
    if (!m_confined)
        return local;
    // A folder of its own keeps the document's name, which fields may show.
    return EngineSandbox::handIn(m_privateDir->path(), QString::number(++m_staged), local);
}

void LibreOfficeProcess::unstageDocument(const QString &copy)
{
    const QString in = m_privateDir ? m_privateDir->filePath(QStringLiteral("in/")) : QString();
    if (!m_confined || !m_privateDir || !copy.startsWith(in))
        return;
    EngineSandbox::takeBack(m_privateDir->path(), copy.mid(in.size()).section(QLatin1Char('/'), 0, 0));
}

QString LibreOfficeProcess::takeOutput(const QString &written) const
{
    if (!m_confined || !m_privateDir)
        return written;
    return EngineSandbox::takeFile(m_privateDir->path(), written);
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
    // Decided once per engine: its folder is laid out for it.
    m_confined = EngineSandbox::isEnabled();
    if (m_confined && !EngineSandbox::unavailableReason().isEmpty())
        throw OfficeEngineError(EngineSandbox::refusal());
    auto folder = std::make_unique<EngineFolder>(EngineFolder::Engine);
    const QString pipeName = uniquePipeName();
    QString error = folder->errorString();
    if (error.isEmpty() && (!folder->recordPipe(pipeName) || !EngineFolder::makeRunFolders(folder->path())))
        error = QStringLiteral("无法写入 %1").arg(folder->path());
    // Reached from outside through a link where our own side looks for it.
    if (error.isEmpty() && m_confined && !linkPipe(folder->path(), pipeName))
        error = QStringLiteral("无法创建引擎管道的链接：%1").arg(QString::fromLocal8Bit(std::strerror(errno)));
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

QString LibreOfficeProcess::folderPath() const
{
    return m_privateDir ? m_privateDir->path() : QString();
}
