#include "LogTab.h"

#include "QTextEditCanClear.h"
#include "public/FsPath.h"
#include "public/Logger.h"
#include "public/PathText.h"
#include "public/Public_ConfigOp.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QTextCodec>

#include <algorithm>
#include <iostream>
#include <vector>

namespace {

// Panels that have captured, oldest first: the shared logger goes back to
// the latest one still holding std::cerr when its owner goes. Never
// destroyed, as a panel may go during static destruction.
std::vector<LogTab *> &capturingPanels()
{
    static auto *panels = new std::vector<LogTab *>;
    return *panels;
}

QString levelWord(const QString &message)
{
    const int close = message.indexOf(QLatin1Char(']'));
    if (close < 0)
        return message.mid(1, message.size() - 2);
    return message.mid(1, close - 1);
}

} // namespace

LogTab::LogTab(QWidget *parent, int maxLogLine, const QString &configPath, bool ifRedirect, const QString &logDir,
               bool ifClearLogAtStart, bool ifAddTime, int logLevel)
    : QTabWidget(parent)
    , title(parent ? QString::fromLatin1(parent->metaObject()->className()) : QStringLiteral("LogTab"))
    , configPath(PathText::settingsFile(configPath, staticMetaObject.className()))
    , logDir(logDir)
    , maxLogLine(maxLogLine)
    , ifRedirect(ifRedirect)
    , ifAddTime(ifAddTime)
    , ifClearLogAtStart(ifClearLogAtStart)
    , colorInfo(QStringLiteral("#FFFFFF"))
    , colorWarning(QStringLiteral("#9999FF"))
    , colorError(QStringLiteral("#FF0000"))
    , logLevel(logLevel)
    , m_capture(this, [this](const QString &message) { onUpdateText(message); })
    , m_entries(new QTemporaryFile(QDir::tempPath() + QStringLiteral("/tarvel-log-XXXXXX.txt"), this))
{
    m_entries->open();
    loadConfig();
    if (this->ifRedirect)
        printRedirect();
    widgetInit();
    if (!this->logDir.isEmpty()) {
        ifSaveLog = true;
        const QString folder = fsPath(this->logDir);
        if (!QFileInfo::exists(folder))
            QDir().mkpath(folder);
        debugSavePath = this->logDir + QStringLiteral("/debug.log");
        infoSavePath = this->logDir + QStringLiteral("/info.log");
        warningSavePath = this->logDir + QStringLiteral("/warning.log");
        errorSavePath = this->logDir + QStringLiteral("/error.log");
        if (this->ifClearLogAtStart)
            clearAll(true, true, true, true);
    }
}

LogTab::~LogTab()
{
    // First: the hand-over below looks at who holds std::cerr once this
    // panel's capture is gone.
    m_capture.release();
    // The shared logger's records would go on into this panel's capture and
    // be lost. Released, it writes to the standard error again, and the next
    // panel that captures takes it over.
    std::vector<LogTab *> &panels = capturingPanels();
    panels.erase(std::remove(panels.begin(), panels.end(), this), panels.end());
    if (!m_loggerDestination || !logger.release(m_loggerDestination))
        return;
    delete m_loggerDestination;
    m_loggerDestination = nullptr;
    // A panel that captured later and still holds the standard error would
    // otherwise get the records bare, without their level.
    for (auto it = panels.rbegin(); it != panels.rend(); ++it) {
        if ((*it)->m_capture.holdsStandardError()) {
            (*it)->changeLogFormat();
            break;
        }
    }
}

void LogTab::setLogLevel(int loglevel)
{
    logLevel = loglevel;
    changeLogFormat();
}

void LogTab::loadConfig()
{
    Public_ConfigOp config(configPath);
    config.readEntry(title, QStringLiteral("maxLogLine"), maxLogLine);
    config.readEntry(title, QStringLiteral("ifRedirect"), ifRedirect);
    config.readEntry(title, QStringLiteral("ifClearLogAtStart"), ifClearLogAtStart);
    config.readEntry(title, QStringLiteral("logLevel"), logLevel);
    config.readEntry(title, QStringLiteral("ifAddTime"), ifAddTime);
    config.readEntry(title, QStringLiteral("logDir"), logDir);
    config.readEntry(title, QStringLiteral("colorInfo"), colorInfo);
    config.readEntry(title, QStringLiteral("colorWarning"), colorWarning);
    config.readEntry(title, QStringLiteral("colorError"), colorError);
}

void LogTab::widgetInit()
{
    debugTextBrow = new QTextEditCanClear(this, maxLogLine);
    infoTextBrow = new QTextEditCanClear(this, maxLogLine);
    warningTextBrow = new QTextEditCanClear(this, maxLogLine);
    errorTextBrow = new QTextEditCanClear(this, maxLogLine);
    addNewTab(infoTextBrow, QStringLiteral("INFO"));
    addNewTab(warningTextBrow, QStringLiteral("WARNING"));
    addNewTab(errorTextBrow, QStringLiteral("ERROR"));
    addNewTab(debugTextBrow, QStringLiteral("DEBUG"));

    m_saveEntriesAction = new QAction(QStringLiteral("保存日志…"), this);
    connect(m_saveEntriesAction, &QAction::triggered, this, &LogTab::saveEntries);
    for (QTextEditCanClear *view : {infoTextBrow, warningTextBrow, errorTextBrow, debugTextBrow})
        view->addAction(m_saveEntriesAction);
}

void LogTab::exit()
{
    recoverPrintRedirect();
}

void LogTab::clearAll(bool info, bool debug, bool warning, bool error)
{
    clearInfo(info);
    clearDebug(debug);
    clearWarning(warning);
    clearError(error);
}

void LogTab::clearInfo(bool ifClearLog)
{
    clearLevel(Logger::INFO, ifClearLog);
}

void LogTab::clearDebug(bool ifClearLog)
{
    clearLevel(Logger::DEBUG, ifClearLog);
}

void LogTab::clearError(bool ifClearLog)
{
    clearLevel(Logger::ERROR, ifClearLog);
}

void LogTab::clearWarning(bool ifClearLog)
{
    clearLevel(Logger::WARNING, ifClearLog);
}

void LogTab::Info(const QString &msg, const QString &color)
{
    appendAt(Logger::INFO, msg, color);
}

void LogTab::Debug(const QString &msg)
{
    appendAt(Logger::DEBUG, msg);
}

void LogTab::Error(const QString &msg)
{
    appendAt(Logger::ERROR, msg);
}

void LogTab::Warning(const QString &msg)
{
    appendAt(Logger::WARNING, msg);
}

void LogTab::addNewTab(QWidget *widget, const QString &Name)
{
    addTab(widget, Name);
}

void LogTab::flush()
{
    for (QTextEditCanClear *view : {infoTextBrow, warningTextBrow, errorTextBrow, debugTextBrow})
        view->flush();
}

// Runs inside the write that carries the text when that write is made on the
// GUI thread, the shared logger's included, which holds its lock meanwhile:
// nothing on this path may log through the logger.
void LogTab::onUpdateText(const QString &message)
{
    if (message.trimmed().isEmpty())
        return;
    if (!message.startsWith(QLatin1Char('['))) {
        Debug(message);
        return;
    }
    const QString level = levelWord(message);
    if (level == QLatin1String("DEBUG")) {
        Debug(message);
    } else if (level == QLatin1String("WARNING")) {
        Warning(message);
        appendAt(Logger::INFO, message, QStringLiteral("#9999FF"), Copy::Mirror);
    } else if (level == QLatin1String("ERROR")) {
        Error(message);
        appendAt(Logger::INFO, message, QStringLiteral("#FF0000"), Copy::Mirror);
    } else {
        Info(message, QStringLiteral("#FFFFFF"));
    }
}

void LogTab::changeLogFormat()
{
    if (logger.isConfigured())
        return;
    // A stream of its own over the buffer std::cerr has now, so that the
    // records keep going there after the standard streams are put back.
    auto *destination = new std::ostream(std::cerr.rdbuf());
    if (logger.configure(logLevel, destination))
        m_loggerDestination = destination;
    else
        delete destination;
}

void LogTab::printRedirect()
{
    if (!ifRedirect)
        return;
    std::vector<LogTab *> &panels = capturingPanels();
    if (std::find(panels.begin(), panels.end(), this) == panels.end())
        panels.push_back(this);
    m_capture.install();
    changeLogFormat();
}

void LogTab::recoverPrintRedirect()
{
    StreamCapture::restoreOriginals();
}

QString LogTab::stamped(const QString &msg) const
{
    if (!ifAddTime)
        return msg;
    // The stamp's form is fixed: ASCII digits under every locale.
    return QStringLiteral("[%1] %2").arg(
        QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("yyyy-MM-dd HH:mm:ss")), msg);
}

void LogTab::appendToLog(const QString &path, const QString &msg)
{
    // Entries end with a lone CR; line breaks inside one are CR LF.
    QString entry = msg;
    entry.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    entry += QLatin1Char('\r');
    // The locale's code page cannot hold every character; those it lacks
    // become its replacement character rather than costing the entry.
    const QByteArray bytes = QTextCodec::codecForLocale()->fromUnicode(entry);

    QFile file(fsPath(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        reportLogFailure(path, QStringLiteral("日志文件[%1]写入失败：%2").arg(path, file.errorString()));
        return;
    }
    if (file.write(bytes) != bytes.size() || !file.flush())
        reportLogFailure(path, QStringLiteral("日志文件[%1]写入失败：%2").arg(path, file.errorString()));
}

LogTab::LevelOutput LogTab::outputOf(int level) const
{
    switch (level) {
    case Logger::DEBUG:
        return {debugTextBrow, debugSavePath};
    case Logger::WARNING:
        return {warningTextBrow, warningSavePath};
    case Logger::ERROR:
        return {errorTextBrow, errorSavePath};
    default:
        return {infoTextBrow, infoSavePath};
    }
}

void LogTab::appendAt(int level, const QString &msg, const QString &color, Copy copy)
{
    if (logLevel > level)
        return;
    const LevelOutput output = outputOf(level);
    QString message = stamped(msg);
    if (ifSaveLog)
        appendToLog(output.file, message);
    if (copy == Copy::Entry)
        keepEntry(level, message);
    // The file gets the text without the colour markup.
    if (!color.isEmpty())
        message = QStringLiteral("<font color=\"%1\">%2</font> ").arg(color, message);
    output.view->appendLine(message);
}

void LogTab::clearLevel(int level, bool ifClearLog)
{
    const LevelOutput output = outputOf(level);
    // The tab's own "清屏", which takes the lines still waiting with it.
    output.view->Slot_Aciton_delete_ClearScreen();
    // Without a log folder there is no file to delete.
    if (!ifClearLog || !ifSaveLog)
        return;
    QFile file(fsPath(output.file));
    if (file.exists() && !file.remove())
        reportLogFailure(output.file, QStringLiteral("日志文件[%1]删除失败：%2").arg(output.file, file.errorString()));
}

// Straight to the standard error the process had before any capture: through
// the panel it would come back here, and through the logger it would deadlock
// when this runs inside one of the logger's writes.
void LogTab::reportLogFailure(const QString &path, const QString &text)
{
    if (m_reportedLogFailures.contains(path))
        return;
    m_reportedLogFailures.insert(path);
    std::ostream out(StreamCapture::uncapturedError());
    out << text.toStdString() << std::endl;
}

// On the path of onUpdateText: a failure goes to reportLogFailure, never
// through the logger.
void LogTab::keepEntry(int level, const QString &text)
{
    if (!m_entries->isOpen())
        return;
    // One line an entry: the lines after the first of a longer entry are
    // indented, so that each entry's first line is the one that starts with
    // its level.
    QString entry = text;
    entry.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    entry.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    entry.replace(QLatin1Char('\n'), QStringLiteral("\n\t"));
    const QByteArray line = QStringLiteral("[%1] %2\n").arg(Logger::levelName(level), entry).toUtf8();
    if (m_entries->write(line) != line.size())
        reportLogFailure(m_entries->fileName(), QStringLiteral("日志文件[%1]写入失败：%2")
                                                    .arg(m_entries->fileName(), m_entries->errorString()));
}

void LogTab::saveEntries()
{
    PathDialogRequest request;
    request.mode = PathDialogRequest::SaveFile;
    request.caption = QStringLiteral("保存日志");
    // The stamp's form is fixed: ASCII digits under every locale.
    request.startPath = QDir::homePath() + QStringLiteral("/tarvel-log-%1.txt").arg(QLocale::c().toString(
                                               QDateTime::currentDateTime(), QStringLiteral("yyyyMMdd-HHmmss")));
    request.filter = Public_ConfigOp::setFilter(QStringLiteral("txt"));
    const QString chosen = Public_ConfigOp::runPathDialog(request);
    if (chosen.isEmpty())
        return;
    const Result written = writeEntriesTo(chosen);
    if (!written)
        logger.error(QStringLiteral("日志[%1]保存失败：%2").arg(QDir::toNativeSeparators(chosen), written.reason()));
}

Result LogTab::writeEntriesTo(const QString &path)
{
    if (!m_entries->isOpen())
        return Result::failure(m_entries->errorString());
    QSaveFile out(fsPath(path));
    if (!out.open(QIODevice::WriteOnly))
        return Result::failure(out.errorString());
    const qint64 end = m_entries->pos();
    if (!m_entries->flush() || !m_entries->seek(0))
        return Result::failure(m_entries->errorString());
    // In pieces, so that saving a long session's log costs no more memory
    // than keeping it did.
    QString failure;
    while (failure.isEmpty() && m_entries->pos() < end) {
        const QByteArray piece = m_entries->read(qMin<qint64>(1 << 16, end - m_entries->pos()));
        if (piece.isEmpty())
            failure = m_entries->errorString();
        else if (out.write(piece) != piece.size())
            failure = out.errorString();
    }
    // New entries go on at the end whatever happened here.
    m_entries->seek(end);
    if (!failure.isEmpty())
        return Result::failure(failure);
    if (!out.commit())
        return Result::failure(out.errorString());
    return Result::ok();
}
