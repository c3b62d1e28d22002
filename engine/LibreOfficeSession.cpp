#include "LibreOfficeSession.h"

#include "AbortingInteractionHandler.h"
#include "DocumentChecks.h"
#include "EngineFolder.h"
#include "EngineSandbox.h"
#include "FilterChoice.h"
#include "FontCoverage.h"
#include "LayoutHold.h"
#include "LoadedCopy.h"
#include "OfficeEngineError.h"
#include "OpenFailure.h"
#include "OrphanSweep.h"
#include "SafeOutput.h"
#include "SaveFailure.h"
#include "UnoContextCache.h"
#include "WriterUi.h"
#include "public/FsPath.h"
#include "public/Logger.h"
#include "public/PathText.h"

#include <QAtomicInt>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QUrl>

#include <sys/statvfs.h>

#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/frame/theGlobalEventBroadcaster.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/uno/RuntimeException.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <rtl/ref.hxx>

#include <utility>
#include <vector>

using UnoGlue::fileUrl;
using UnoGlue::property;

namespace {

// A first start makes the profile and starts twice; sanitizer builds on a
// busy machine are slow.
constexpr int StartTimeoutMs = 120000;
constexpr int QuitTimeoutMs = 5000;
constexpr int MaxLaunches = 4;

// Without Writer's interface files (WriterUi) some documents make the
// engine abort. Said once per process: every engine of every job would say
// the same.
void warnWithoutWriterUi(const QString &programDir)
{
    // Only an installation with user-interface files at all: a folder that
    // is no LibreOffice fails to start anyway, with its own message.
    static QAtomicInt warned;
    const QString config = fsPath(programDir + QStringLiteral("/../share/config/soffice.cfg"));
    if (!QFileInfo(config).isDir() || WriterUi::isInstalled(programDir) || !warned.testAndSetRelaxed(0, 1))
        return;
    logger.warning(QStringLiteral("LibreOffice 缺少 Writer 的界面文件（%1）：含批注等内容的文档会使引擎崩溃。"
                                  "请安装完整的 Writer：apt-get install --no-install-recommends libreoffice-writer")
                       .arg(WriterUi::folder(programDir)));
}

Sequence<css::beans::PropertyValue> storeArguments(const OutputFormat &format)
{
    std::vector<css::beans::PropertyValue> arguments{property("FilterName", Any(toOUString(format.filterName())))};
    if (!format.filterOptions().isEmpty())
        arguments.push_back(property("FilterOptions", Any(toOUString(format.filterOptions()))));
    const QVector<OutputFormat::Setting> settings = format.filterData();
    if (!settings.isEmpty()) {
        Sequence<css::beans::PropertyValue> data(static_cast<sal_Int32>(settings.size()));
        for (int i = 0; i < settings.size(); ++i) {
            data.getArray()[i].Name = toOUString(settings.at(i).name);
            data.getArray()[i].Value = UnoGlue::toAny(settings.at(i).value);
        }
        arguments.push_back(property("FilterData", Any(data)));
    }
    arguments.push_back(property("Overwrite", Any(true)));
    return Sequence<css::beans::PropertyValue>(arguments.data(), static_cast<sal_Int32>(arguments.size()));
}

} // namespace

LibreOfficeSession::LibreOfficeSession(const QString &programDir)
    : m_programDir(programDir)
    , m_process(programDir)
{
}

LibreOfficeSession::~LibreOfficeSession()
{
    try {
        forget();
    } catch (const css::uno::Exception &) {
    }
}

void LibreOfficeSession::loadTypeLibrary()
{
    if (m_localContext.is())
        return;
    const QString fundamental = m_programDir + QStringLiteral("/fundamentalrc");
    const QString uno = m_programDir + QStringLiteral("/unorc");
    for (const QString &file : {fundamental, uno}) {
        if (!QFileInfo(fsPath(file)).isFile())
            throw OfficeEngineError(QStringLiteral("无法加载 LibreOffice 类型库：找不到 %1").arg(file));
    }
    try {
        m_localContext = UnoContextCache::sharedLocalContext(fundamental, uno);
    } catch (const css::uno::Exception &e) {
        throw OfficeEngineError(QStringLiteral("无法加载 LibreOffice 类型库：%1").arg(toQString(e.Message)));
    }
}

void LibreOfficeSession::start()
{
    if (m_started)
        return;
    m_process.requireBinary();
    warnWithoutWriterUi(m_programDir);
    loadTypeLibrary();
    if (!EngineSandbox::isEnabled())
        logger.warning(EngineSandbox::offWarning());
    try {
        m_process.launch();
        connect();
    } catch (...) {
        forget();
        throw;
    }
    m_started = true;
}

void LibreOfficeSession::connect()
{
    const Reference<css::bridge::XUnoUrlResolver> resolver = css::bridge::UnoUrlResolver::create(m_localContext);
    const OUString url = toOUString(m_process.connectionUrl());
    QElapsedTimer timer;
    timer.start();
    int launches = 1;
    QString lastError;
    for (;;) {
        try {
            const Reference<css::uno::XComponentContext> remote(resolver->resolve(url), UNO_QUERY_THROW);
            m_desktop = css::frame::Desktop::create(remote);
            m_remoteContext = remote;
            try {
                m_events.set(css::frame::theGlobalEventBroadcaster::get(remote), UNO_QUERY);
            } catch (const css::uno::Exception &) {
                // Documents are then laid out as they load, and all else
                // works as before.
            }
            return;
        } catch (const css::uno::Exception &e) {
            lastError = toQString(e.Message);
        }
        if (!m_process.isRunning()) {
            // A first start on a new profile makes the profile, then exits
            // with its restart code; any other end is a failure.
            if (m_process.exitCode() != LibreOfficeProcess::RestartExitCode || launches >= MaxLaunches)
                throw OfficeEngineError(QStringLiteral("LibreOffice 引擎启动失败：进程已结束（%1）").arg(m_process.exitDescription()));
            m_process.launch();
            ++launches;
        }
        // Nothing is asked of a stopped job: the engine it no longer needs
        // goes with forget().
        if (m_stopRequested && m_stopRequested())
            throw OfficeEngineError(QStringLiteral("LibreOffice 引擎启动已停止"));
        if (timer.elapsed() > StartTimeoutMs) {
            throw OfficeEngineError(QStringLiteral("LibreOffice 引擎启动失败：%1 秒内无法连接（%2）")
                                        .arg(StartTimeoutMs / 1000)
                                        .arg(lastError));
        }
        QThread::msleep(25);
    }
}

void LibreOfficeSession::callStarts()
{
    m_writtenAtCallStart = m_process.isConfined() ? EngineSandbox::writtenBytes(m_process.processId()) : 0;
}

void LibreOfficeSession::requireRunning(const QString &subject)
{
    if (!m_started)
        throw OfficeEngineError(QStringLiteral("LibreOffice 引擎没有启动：%1").arg(subject));
    if (!m_process.isRunning())
        throw OfficeEngineError(QStringLiteral("LibreOffice 引擎已退出（%1）：%2").arg(m_process.exitDescription(), PathText::display(subject)), true);
}

// The engine's context hands out its service manager on a thread of the
// engine's bridge, without its main thread: an engine whose bridge works
// answers at once, even while it is busy with a document.
bool LibreOfficeSession::engineAnswers()
{
    if (!m_process.isRunning() || !m_remoteContext.is())
        return false;
    try {
        return m_remoteContext->getServiceManager().is();
    } catch (const css::uno::Exception &) {
        return false;
    }
}

void LibreOfficeSession::fail(const QString &text, const QString &subject, bool connectionLost)
{
    // A call that failed because the engine died says so, not what the
    // broken connection happened to report. The connection breaks a moment
    // before the dying process can be reaped. An engine that still answers
    // is not dying: what it threw was its own (an import that refuses the
    // document), and the call costs what the engine took. A bridge that
    // takes the question and never answers is a hung engine, which the
    // caller's time limit ends (EngineWatchdog).
    if (connectionLost && !engineAnswers())
        m_process.waitForExit(m_deathGraceMs);
    if (!m_process.isRunning())
        throw OfficeEngineError(QStringLiteral("LibreOffice 引擎已退出（%1）：%2").arg(m_process.exitDescription(), PathText::display(subject)), true);
    throw OfficeEngineError(text);
}

void LibreOfficeSession::openForSaving(const QString &path)
{
    // A job writes all its documents in one format: after a text export,
    // the next document is likely to need no layout either. An engine's
    // first document is held too: the largest documents of a batch come
    // first, and a save that needs the layout makes it (LayoutHold::release).
    m_active = load(path, m_holdNextLayout);
}

LibreOfficeSession::Document LibreOfficeSession::openForExport(const QString &path)
{
    return load(path, false);
}

LibreOfficeSession::Document LibreOfficeSession::load(const QString &path, bool holdLayout)
{
    callStarts();
    requireRunning(path);
    // The path the job handed over, as the file system takes it: what is
    // checked, recorded, copied and opened.
    const QString local = fsPath(path);
    DocumentChecks::requireLoadable(local);
    // Taken before the engine reads it: should the document change while it
    // loads, the record names the older version, and a later run converts
    // it again rather than skip it.
    const OutputOrigin::Document origin = OutputOrigin::document(local);
    m_lastLoadPath = path;
    m_lastLoadFilter.clear();

    // A confined engine sees no folder of the user's: it reads a copy in
    // its own.
    const QString copy = m_process.stageDocument(local);
    if (copy.isEmpty())
        throw OfficeEngineError(OpenFailure::text(QStringLiteral("无法复制到引擎的临时文件夹"), path));
    struct Unstage
    {
        LibreOfficeProcess *process;
        QString copy;
        ~Unstage()
        {
            if (process)
                process->unstageDocument(copy);
        }
    } unstage{&m_process, copy};
    const QString url = m_process.isConfined() ? m_process.insideUrl(fileUrl(copy)) : fileUrl(local);

    const rtl::Reference<AbortingInteractionHandler> handler(new AbortingInteractionHandler);
    const Reference<css::task::XInteractionHandler> handlerRef(handler.get());
    bool connectionLost = false;
    QString filter;
    try {
        filter = DocumentChecks::detectFilter(m_remoteContext, url, handlerRef);
        logger.debug(QStringLiteral("LibreOffice 识别的格式（%1）：%2").arg(filter, PathText::display(path)));
    } catch (const css::uno::RuntimeException &) {
        connectionLost = true;
    } catch (const css::uno::Exception &) {
    }
    // Only the Word filters the extension names: an HTML or ODF file
    // named .docx is not opened by its own importer, whose links reach
    // what a Word document's cannot.
    const FilterChoice::Choice choice = FilterChoice::choose(path, filter, m_process.isConfined());
    if (!connectionLost && !choice.refusal.isEmpty())
        throw OfficeEngineError(OpenFailure::text(choice.refusal, path));
    filter = choice.filter;
    m_lastLoadFilter = filter;
    std::vector<css::beans::PropertyValue> loadArguments{
        property("Hidden", Any(true)),
        property("ReadOnly", Any(true)),
        property("MacroExecutionMode", Any(css::document::MacroExecMode::NEVER_EXECUTE)),
        property("UpdateDocMode", Any(css::document::UpdateDocMode::NO_UPDATE)),
        property("InteractionHandler", Any(handlerRef)),
    };
    if (!filter.isEmpty())
        loadArguments.push_back(property("FilterName", Any(toOUString(filter))));
    const Sequence<css::beans::PropertyValue> arguments(loadArguments.data(), static_cast<sal_Int32>(loadArguments.size()));
    Reference<css::lang::XComponent> component;
    Reference<css::frame::XModel> held;
    if (!connectionLost) {
        try {
            if (m_refuseLoadsForTesting)
                throw css::uno::RuntimeException(OUString("refused for testing"));
            const LayoutHold hold(holdLayout ? m_events : nullptr);
            component = Reference<css::frame::XComponentLoader>(m_desktop, UNO_QUERY)
                            ->loadComponentFromURL(toOUString(url), OUString("_blank"), 0, arguments);
            held = hold.heldDocument();
        } catch (const css::uno::RuntimeException &) {
            connectionLost = true;
        } catch (const css::uno::Exception &) {
            // LibreOffice's text says nothing useful; what it asked does.
        }
    }
    if (!component.is())
        fail(OpenFailure::text(DocumentChecks::loadFailureReason(handler->request()), path), path, connectionLost);
    // What LibreOffice chose where we left the choice to it.
    if (choice.filter.isEmpty()) {
        const QString used = DocumentChecks::loadedFilter(component);
        m_lastLoadFilter = used;
        const QString refusal = FilterChoice::loadedRefusal(path, used, m_process.isConfined());
        if (!refusal.isEmpty()) {
            try {
                Reference<css::util::XCloseable> closeable(component, UNO_QUERY);
                if (closeable.is())
                    closeable->close(true);
            } catch (const css::uno::Exception &) {
            }
            fail(OpenFailure::text(refusal, path), path);
        }
    }
    const Document document = m_nextHandle++;
    m_documents.insert(document, component);
    m_documentPaths.insert(document, path);
    m_documentOrigins.insert(document, origin);
    if (held.is())
        m_heldLayouts.insert(document, held);
    if (m_process.isConfined())
        m_documentCopies.insert(document, copy);
    // Kept until the document is closed: LibreOffice may read it again.
    unstage.process = nullptr;
    return document;
}

LibreOfficeSession::Document LibreOfficeSession::resolve(Document document) const
{
    const Document resolved = document == ActiveDocument ? m_active : document;
    if (!m_documents.contains(resolved)) {
        throw OfficeEngineError(document == ActiveDocument ? QStringLiteral("没有活动文档")
                                                           : QStringLiteral("文档已关闭或不存在"));
    }
    return resolved;
}

// The engine writes into our private folder, never into the user's: there
// it can leave no lock file, no temporary file and no partial output, and
// it never meets a link or a name too long for its lock files. It does not
// always notice a write that failed (a full disk), so SafeOutput checks
// what it wrote before putting it in place. What the engine said is for
// the DEBUG log; the user gets a reason to act on.
void LibreOfficeSession::save(Document document, const QString &fileName, const OutputFormat &format)
{
    callStarts();
    const Document resolved = resolve(document);
    requireRunning(fileName);
    m_lastOutput.clear();
    const SafeOutput::Target target = SafeOutput::checkTarget(fileName, m_documentOrigins.value(resolved));

    const QString written = QStringLiteral("%1/%2.%3").arg(m_process.outputDir()).arg(++m_storeCount).arg(format.extension());
    struct RemoveWritten
    {
        QString path;
        ~RemoveWritten() { QFile::remove(path); }
    } removeWritten{written};
    const Sequence<css::beans::PropertyValue> arguments = storeArguments(format);
    const Reference<css::lang::XComponent> component = m_documents.value(resolved);
    try {
        // A text, and a PDF without markup, hold the document as it reads
        // once its tracked changes are accepted; a Word document keeps them.
        LoadedCopy copy(component, m_remoteContext);
        const bool text = format.outputCheck() == SafeOutput::Format::Text;
        const bool refresh = m_pdfOptions.updateFields && (text || format.outputCheck() == SafeOutput::Format::Pdf);
        // A text of the fields as they were loaded reads nothing of the
        // layout, unless a field shows what the layout works out; every
        // other output is written as Writer lays the document out. A held
        // layout is made first where it is read.
        const bool readsLayout = !text || refresh;
        m_holdNextLayout = !readsLayout;
        if (m_heldLayouts.contains(resolved) && (readsLayout || copy.textReadsLayout()))
            LayoutHold::release(m_heldLayouts.take(resolved));
        if (format.showsFinalText()) {
            if (text)
                copy.removeDeletedText();
            else
                copy.hideChanges();
        }
        // After the changes are accepted: a table of contents lists the
        // headings as the document reads.
        if (refresh)
            copy.refreshFields();
        Reference<css::frame::XStorable> storable(component, UNO_QUERY_THROW);
        storable->storeToURL(toOUString(m_process.insideUrl(QUrl::fromLocalFile(written).toString(QUrl::FullyEncoded))),
                             arguments);
    } catch (const css::uno::RuntimeException &e) {
        logger.debug(QStringLiteral("LibreOffice 保存失败（%1）：%2").arg(PathText::display(fileName), toQString(e.Message)));
        fail(SaveFailure::text(privateWriteFailure(SaveFailure::engineFailed()), fileName), fileName, true);
    } catch (const css::uno::Exception &e) {
        logger.debug(QStringLiteral("LibreOffice 保存失败（%1）：%2").arg(PathText::display(fileName), toQString(e.Message)));
        fail(SaveFailure::text(privateWriteFailure(SaveFailure::engineFailed()), fileName), fileName);
    }
    const QString taken = m_process.takeOutput(written);
    if (taken.isEmpty())
        throw OfficeEngineError(SaveFailure::text(privateWriteFailure(SaveFailure::incompleteOutput()), fileName));
    removeWritten.path = taken;
    // Asked only of an empty text export, which should never be: even an
    // empty document gives a line end.
    const bool hasText = format.outputCheck() != SafeOutput::Format::Text || QFileInfo(taken).size() > 0
                         || DocumentChecks::hasBodyText(component);
    try {
        SafeOutput::checkWritten(taken, format.outputCheck(), hasText, fileName);
    } catch (const OfficeEngineError &) {
        throw OfficeEngineError(SaveFailure::text(privateWriteFailure(SaveFailure::incompleteOutput()), fileName));
    }
    const QString installed = SafeOutput::install(taken, target);
    if (installed != fileName)
        m_lastOutput = installed;
}

void LibreOfficeSession::exportAsPdf(Document document, const QString &fileName)
{
    FontCoverage::warnWithoutChineseFont();
    m_missingFonts.clear();
    save(document, fileName, OutputFormat::pdf(m_pdfOptions));
    m_missingFonts = DocumentChecks::missingFonts(m_documents.value(resolve(document)), m_remoteContext);
}

// The engine does not say why a write failed. When its private folder is
// (all but) full, that is why, and the user's own folder is not to blame.
QString LibreOfficeSession::privateWriteFailure(const QString &otherwise) const
{
    constexpr qint64 NearlyFullBytes = 8 * 1024 * 1024;
    struct statvfs info;
    if (::statvfs(QFile::encodeName(m_process.outputDir()).constData(), &info) == 0
        && qint64(info.f_bavail) * qint64(info.f_frsize) < NearlyFullBytes)
        return SaveFailure::temporaryFolderFull(EngineFolder::temporaryRoot());
    return otherwise;
}

void LibreOfficeSession::close(Document document)
{
    const Document resolved = resolve(document);
    const Reference<css::lang::XComponent> component = m_documents.take(resolved);
    const QString path = m_documentPaths.take(resolved);
    m_documentOrigins.remove(resolved);
    m_heldLayouts.remove(resolved);
    if (resolved == m_active)
        m_active = ActiveDocument;
    struct Unstage
    {
        LibreOfficeProcess &process;
        QString copy;
        ~Unstage() { process.unstageDocument(copy); }
    } unstage{m_process, m_documentCopies.take(resolved)};
    requireRunning(path);
    try {
        Reference<css::util::XCloseable> closeable(component, UNO_QUERY);
        if (closeable.is())
            closeable->close(true);
        else
            component->dispose();
    } catch (const css::uno::RuntimeException &e) {
        fail(QStringLiteral("无法关闭文档（LibreOffice：%1）：%2").arg(toQString(e.Message), PathText::display(path)), path, true);
    } catch (const css::uno::Exception &e) {
        fail(QStringLiteral("无法关闭文档（LibreOffice：%1）：%2").arg(toQString(e.Message), PathText::display(path)), path);
    }
}

void LibreOfficeSession::quit()
{
    const QString failure = shutDown();
    if (!failure.isEmpty())
        throw OfficeEngineError(failure);
}

QString LibreOfficeSession::shutDown()
{
    QString failure;
    m_documents.clear();
    m_documentPaths.clear();
    m_documentOrigins.clear();
    m_documentCopies.clear();
    m_heldLayouts.clear();
    m_active = ActiveDocument;
    if (m_started && m_process.isRunning()) {
        try {
            if (!m_desktop->terminate())
                failure = QStringLiteral("LibreOffice 引擎拒绝退出");
        } catch (const css::lang::DisposedException &) {
            // The engine went away before it could answer: it has quit.
        } catch (const css::uno::Exception &e) {
            failure = QStringLiteral("LibreOffice 引擎无法正常退出：%1").arg(toQString(e.Message));
        }
        if (!m_process.waitForExit(QuitTimeoutMs) && failure.isEmpty())
            failure = QStringLiteral("LibreOffice 引擎在 %1 秒内没有退出，已强制结束").arg(QuitTimeoutMs / 1000);
    }
    // An engine that died on its own has already had its say: each call
    // after its end failed with that text. Quitting it has nothing to add.
    forget();
    return failure;
}

void LibreOfficeSession::forget()
{
    // What a writer that died meanwhile left where this engine wrote.
    OrphanSweep::sweepTouched();
    m_documents.clear();
    m_documentPaths.clear();
    m_documentOrigins.clear();
    m_documentCopies.clear();
    m_heldLayouts.clear();
    m_active = ActiveDocument;
    m_desktop.clear();
    m_events.clear();
    m_remoteContext.clear();
    m_process.cleanUp();
    // Shared with the other engines, and kept (UnoContextCache).
    m_localContext.clear();
    m_started = false;
}

void LibreOfficeSession::setStopRequested(std::function<bool()> stopRequested)
{
    m_stopRequested = std::move(stopRequested);
}

std::function<bool()> LibreOfficeSession::budgetCheck() const
{
    if (!m_process.isConfined())
        return nullptr;
    const qint64 pid = m_process.processId();
    const qint64 limit = EngineSandbox::budget().memoryBytes;
    if (pid <= 0 || limit <= 0)
        return nullptr;
    return [pid, limit]() { return EngineSandbox::residentBytes(pid) > limit; };
}

bool LibreOfficeSession::lastCallOverBudget() const
{
    if (!m_process.isConfined())
        return false;
    // A file at the size limit is where the engine was stopped. LibreOffice
    // takes a write refused at the limit for a failed write and removes
    // its file: what it wrote during the call tells then.
    const qint64 limit = EngineSandbox::budget().fileBytes;
    return EngineSandbox::holdsFileAtBudget(m_process.folderPath())
           || (limit > 0 && m_process.processId() > 0
               && EngineSandbox::writtenBytes(m_process.processId()) - m_writtenAtCallStart >= limit);
}

LibreOfficeConverter::Result LibreOfficeSession::convertAlone(const QString &path, const QString &fileName,
                                                             const OutputFormat &format, int timeoutMs,
                                                             const std::function<bool()> &stopRequested)
{
    m_lastOutput.clear();
    const QString filter = path == m_lastLoadPath ? m_lastLoadFilter : QString();
    const LibreOfficeConverter::Result result =
        LibreOfficeConverter(m_programDir).convert(path, fileName, format, filter, timeoutMs, stopRequested);
    if (result.converted() && result.installedAs != fileName)
        m_lastOutput = result.installedAs;
    return result;
}
