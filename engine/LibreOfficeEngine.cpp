#include "LibreOfficeEngine.h"

#include "EngineFolder.h"
#include "EngineSandbox.h"
#include "FilterChoice.h"
#include "FontAliases.h"
#include "FontCoverage.h"
#include "LibreOfficeConverter.h"
#include "LibreOfficeProcess.h"
#include "LoadedCopy.h"
#include "OrphanSweep.h"
#include "OfficeEngineError.h"
#include "OutputFormat.h"
#include "SafeOutput.h"
#include "SaveFailure.h"
#include "UnoText.h"
#include "public/FsPath.h"
#include "public/PathText.h"
#include "public/Logger.h"

#include <QAtomicInt>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QUrl>

#include <sys/statvfs.h>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/document/BrokenPackageRequest.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/document/XTypeDetection.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/task/PasswordRequest.hpp>
#include <com/sun/star/task/XInteractionAbort.hpp>
#include <com/sun/star/task/XInteractionHandler.hpp>
#include <com/sun/star/task/XInteractionRequest.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/uno/RuntimeException.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <cppuhelper/implbase1.hxx>
#include <rtl/bootstrap.hxx>
#include <rtl/ref.hxx>
#include <rtl/ustring.hxx>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace css = com::sun::star;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;
using rtl::OUString;

namespace {

// A first start makes the profile and starts twice; sanitizer builds on a
// busy machine are slow.
constexpr int StartTimeoutMs = 120000;
constexpr int QuitTimeoutMs = 5000;
constexpr int DeathGraceMs = 3000;
constexpr int MaxLaunches = 4;

css::beans::PropertyValue property(const char *name, const Any &value)
{
    css::beans::PropertyValue result;
    result.Name = OUString::createFromAscii(name);
    result.Value = value;
    return result;
}

Sequence<css::beans::PropertyValue> properties(std::initializer_list<css::beans::PropertyValue> list)
{
    return Sequence<css::beans::PropertyValue>(list.begin(), static_cast<sal_Int32>(list.size()));
}

QString fileUrl(const QString &path)
{
    return QUrl::fromLocalFile(QFileInfo(fsPath(path)).absoluteFilePath()).toString(QUrl::FullyEncoded);
}

// The local UNO context of the type libraries in a program folder, made on
// first use and kept for the life of the process. LibreOffice's runtime lists
// the type managers it asks for type descriptions in one process-wide list
// that it does not lock: a context made registers its manager there,
// disposing it revokes the manager, and a type looked up on another thread
// walks the list. Engines working side by side, each with a context of its
// own, changed that list together when they started or quit at the same
// moment, which crashed the program. One context serves every engine: UNO
// objects take calls from any thread.
Reference<css::uno::XComponentContext> sharedLocalContext(const QString &fundamental, const QString &uno)
{
    static QMutex mutex;
    // Never freed: disposing a context is what changes the list.
    static auto *const contexts = new QHash<QString, Reference<css::uno::XComponentContext>>;
    QMutexLocker locker(&mutex);
    const auto found = contexts->constFind(uno);
    if (found != contexts->constEnd())
        return found.value();
    // The office's fundamental settings name the type libraries of the
    // office API besides the runtime's own. The bootstrap variable is the
    // process's, hence set under the lock.
    rtl::Bootstrap::set(OUString("URE_BOOTSTRAP"), toOUString(fileUrl(fundamental)));
    const Reference<css::uno::XComponentContext> context =
        cppu::defaultBootstrap_InitialComponentContext(toOUString(fileUrl(uno)));
    contexts->insert(uno, context);
    return context;
}

// Answers every question LibreOffice asks while loading with "abort" and
// remembers what it was asked first. LibreOffice's own error for a load that
// failed says nothing ("type detection failed" for a damaged, an encrypted
// or an unreadable file alike); the question tells them apart.
class AbortingInteractionHandler : public cppu::WeakImplHelper1<css::task::XInteractionHandler>
{
public:
    enum Request { None, Password, BrokenPackage, Other };

    void SAL_CALL handle(const Reference<css::task::XInteractionRequest> &request) override
    {
        const Any what = request->getRequest();
        Request kind = Other;
        css::task::PasswordRequest password;
        css::document::BrokenPackageRequest broken;
        if (what >>= password)
            kind = Password;
        else if (what >>= broken)
            kind = BrokenPackage;
        {
            QMutexLocker locker(&m_mutex);
            if (m_request == None) {
                m_request = kind;
                m_typeName = toQString(what.getValueTypeName());
            }
        }
        const Sequence<Reference<css::task::XInteractionContinuation>> continuations = request->getContinuations();
        for (const Reference<css::task::XInteractionContinuation> &continuation : continuations) {
            Reference<css::task::XInteractionAbort> abort(continuation, UNO_QUERY);
            if (abort.is()) {
                abort->select();
                return;
            }
        }
    }

    Request request() const
    {
        QMutexLocker locker(&m_mutex);
        return m_request;
    }

    QString typeName() const
    {
        QMutexLocker locker(&m_mutex);
        return m_typeName;
    }

private:
    mutable QMutex m_mutex;
    Request m_request = None;
    QString m_typeName;
};

// Over UNO, Writer builds parts of a hidden document's interface from its
// user-interface files (for comments, for instance) and aborts when they
// are missing, as in a no-GUI install or a trimmed container. Said once per
// process: every engine of every job would say the same.
void warnWithoutWriterUi(const QString &programDir)
{
    // Only an installation with user-interface files at all: a folder that
    // is no LibreOffice fails to start anyway, with its own message.
    static QAtomicInt warned;
    const QString config = fsPath(programDir + QStringLiteral("/../share/config/soffice.cfg"));
    const QDir ui(config + QStringLiteral("/modules/swriter/ui"));
    if (!QFileInfo(config).isDir() || !ui.isEmpty(QDir::Files | QDir::NoDotAndDotDot) || !warned.testAndSetRelaxed(0, 1))
        return;
    logger.warning(QStringLiteral("LibreOffice 缺少 Writer 的界面文件（%1）：含批注等内容的文档会使引擎崩溃。"
                                  "请安装完整的 Writer：apt-get install --no-install-recommends libreoffice-writer")
                       .arg(QDir::cleanPath(ui.absolutePath())));
}

QString openFailure(const QString &reason, const QString &path)
{
    return QStringLiteral("无法打开文档（%1）：%2").arg(reason, PathText::display(path));
}

// Whether a text export of the document has anything in it: the body's
// text, as the text filter itself writes it. Unknown counts as text.
bool hasBodyText(const Reference<css::lang::XComponent> &component)
{
    try {
        const Reference<css::text::XTextDocument> text(component, UNO_QUERY);
        return !text.is() || !text->getText()->getString().isEmpty();
    } catch (const css::uno::Exception &) {
        return true;
    }
}

Any toAny(const QVariant &value)
{
    if (value.userType() == QMetaType::Bool)
        return Any(value.toBool());
    if (value.userType() == QMetaType::Int)
        return Any(static_cast<sal_Int32>(value.toInt()));
    return Any(toOUString(value.toString()));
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
            data.getArray()[i].Value = toAny(settings.at(i).value);
        }
        arguments.push_back(property("FilterData", Any(data)));
    }
    arguments.push_back(property("Overwrite", Any(true)));
    return Sequence<css::beans::PropertyValue>(arguments.data(), static_cast<sal_Int32>(arguments.size()));
}

// Refuses what LibreOffice cannot be handed as a document, with the reason.
void requireLoadable(const QString &path)
{
    const QString local = fsPath(path);
    const QFileInfo info(local);
    QString reason;
    if (!info.exists())
        reason = QStringLiteral("文件不存在");
    else if (info.isDir())
        reason = QStringLiteral("这是一个文件夹");
    // A pipe or a device would keep the engine waiting for ever.
    else if (!info.isFile())
        reason = QStringLiteral("不是普通文件");
    else if (!QFile(local).open(QIODevice::ReadOnly))
        reason = QStringLiteral("没有读取权限");
    // LibreOffice would open an empty file as a new empty document and
    // "convert" it; there is no document in it.
    else if (info.size() == 0)
        reason = QStringLiteral("文件是空的");
    if (!reason.isEmpty())
        throw OfficeEngineError(openFailure(reason, path));
}

} // namespace

struct LibreOfficeEngine::Private
{
    explicit Private(const QString &dir)
        : programDir(dir)
        , process(dir)
    {
    }

    QString programDir;
    LibreOfficeProcess process;
    Reference<css::uno::XComponentContext> localContext;
    Reference<css::frame::XDesktop2> desktop;
    QHash<Document, Reference<css::lang::XComponent>> documents;
    QHash<Document, QString> documentPaths;
    // What the engine had written when the current call started.
    qint64 writtenAtCallStart = 0;
    void callStarts()
    {
        writtenAtCallStart = process.isConfined() ? EngineSandbox::writtenBytes(process.processId()) : 0;
    }
    // Each document as it was when it was opened: what its outputs record.
    QHash<Document, OutputOrigin::Document> documentOrigins;
    // The copy a confined engine reads each document from.
    QHash<Document, QString> documentCopies;
    // The filter the last document was loaded with: the one-call converter
    // takes the same for it.
    QString lastLoadPath;
    QString lastLoadFilter;
    Reference<css::uno::XComponentContext> remoteContext;
    Document active = ActiveDocument;
    Document nextHandle = 1;
    // Names the engine's outputs in the private folder.
    quint64 storeCount = 0;
    bool started = false;
    std::function<bool()> stopRequested;
    // See OfficeEngine::lastOutputName.
    QString lastOutput;
    // See OfficeEngine::missingFonts.
    QVector<FontSubstitution> missingFonts;
    PdfOptions pdfOptions;

    void connect();
    void requireRunning(const QString &subject);
    // connectionLost: the failure came from the UNO connection rather than
    // from the engine's work, as when the engine is dying.
    [[noreturn]] void fail(const QString &text, const QString &subject, bool connectionLost = false);
    Document load(const QString &path);
    // The filter LibreOffice's type detection names for `url`, empty when it
    // names none.
    QString detectFilter(const QString &url, const Reference<css::task::XInteractionHandler> &handler);
    // The filter a loaded document was read with.
    static QString loadedFilter(const Reference<css::lang::XComponent> &component);
    Document resolve(Document document) const;
    QString privateWriteFailure(const QString &otherwise) const;
    void store(Document document, const QString &fileName, const OutputFormat &format);
    QVector<FontSubstitution> missingFontsOf(Document document);
    void close(Document document);
    QString shutDown();
    void forget();
};

void LibreOfficeEngine::Private::connect()
{
    const Reference<css::bridge::XUnoUrlResolver> resolver = css::bridge::UnoUrlResolver::create(localContext);
    const OUString url = toOUString(process.connectionUrl());
    QElapsedTimer timer;
    timer.start();
    int launches = 1;
    QString lastError;
    for (;;) {
        try {
            const Reference<css::uno::XComponentContext> remote(resolver->resolve(url), UNO_QUERY_THROW);
            desktop = css::frame::Desktop::create(remote);
            remoteContext = remote;
            return;
        } catch (const css::uno::Exception &e) {
            lastError = toQString(e.Message);
        }
        if (!process.isRunning()) {
            // A first start on a new profile makes the profile, then exits
            // with its restart code; any other end is a failure.
            if (process.exitCode() != LibreOfficeProcess::RestartExitCode || launches >= MaxLaunches)
                throw OfficeEngineError(QStringLiteral("LibreOffice 引擎启动失败：进程已结束（%1）").arg(process.exitDescription()));
            process.launch();
            ++launches;
        }
        // Nothing is asked of a stopped job: the engine it no longer needs
        // goes with forget().
        if (stopRequested && stopRequested())
            throw OfficeEngineError(QStringLiteral("LibreOffice 引擎启动已停止"));
        if (timer.elapsed() > StartTimeoutMs) {
            throw OfficeEngineError(QStringLiteral("LibreOffice 引擎启动失败：%1 秒内无法连接（%2）")
                                        .arg(StartTimeoutMs / 1000)
                                        .arg(lastError));
        }
        QThread::msleep(25);
    }
}

void LibreOfficeEngine::Private::requireRunning(const QString &subject)
{
    if (!started)
        throw OfficeEngineError(QStringLiteral("LibreOffice 引擎没有启动：%1").arg(subject));
    if (!process.isRunning())
        throw OfficeEngineError(QStringLiteral("LibreOffice 引擎已退出（%1）：%2").arg(process.exitDescription(), PathText::display(subject)), true);
}

void LibreOfficeEngine::Private::fail(const QString &text, const QString &subject, bool connectionLost)
{
    // A call that failed because the engine died says so, not what the
    // broken connection happened to report. The connection breaks a moment
    // before the dying process can be reaped.
    if (connectionLost)
        process.waitForExit(DeathGraceMs);
    if (!process.isRunning())
        throw OfficeEngineError(QStringLiteral("LibreOffice 引擎已退出（%1）：%2").arg(process.exitDescription(), PathText::display(subject)), true);
    throw OfficeEngineError(text);
}

OfficeEngine::Document LibreOfficeEngine::Private::load(const QString &path)
{
    callStarts();
    requireRunning(path);
    requireLoadable(path);
    // Taken before the engine reads it: should the document change while it
    // loads, the record names the older version, and a later run converts
    // it again rather than skip it.
    const OutputOrigin::Document origin = OutputOrigin::document(fsPath(path));
    lastLoadPath = path;
    lastLoadFilter.clear();

    // A confined engine sees no folder of the user's: it reads a copy in
    // its own.
    const QString copy = process.stageDocument(path);
    if (copy.isEmpty())
        throw OfficeEngineError(openFailure(QStringLiteral("无法复制到引擎的临时文件夹"), path));
    struct Unstage
    {
        LibreOfficeProcess *process;
        QString copy;
        ~Unstage()
        {
            if (process)
                process->unstageDocument(copy);
        }
    } unstage{&process, copy};
    const QString url = process.isConfined() ? process.insideUrl(fileUrl(copy)) : fileUrl(path);

    const rtl::Reference<AbortingInteractionHandler> handler(new AbortingInteractionHandler);
    const Reference<css::task::XInteractionHandler> handlerRef(handler.get());
    bool connectionLost = false;
    QString filter;
    try {
        filter = detectFilter(url, handlerRef);
        logger.debug(QStringLiteral("LibreOffice 识别的格式（%1）：%2").arg(filter, PathText::display(path)));
    } catch (const css::uno::RuntimeException &) {
        connectionLost = true;
    } catch (const css::uno::Exception &) {
    }
    // Only the Word filters the extension names: an HTML or ODF file
    // named .docx is not opened by its own importer, whose links reach
    // what a Word document's cannot.
    const FilterChoice::Choice choice = FilterChoice::choose(path, filter, process.isConfined());
    if (!connectionLost && !choice.refusal.isEmpty())
        throw OfficeEngineError(openFailure(choice.refusal, path));
    filter = choice.filter;
    lastLoadFilter = filter;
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
    if (!connectionLost) {
        try {
            component = Reference<css::frame::XComponentLoader>(desktop, UNO_QUERY)
                            ->loadComponentFromURL(toOUString(url), OUString("_blank"), 0, arguments);
        } catch (const css::uno::RuntimeException &) {
            connectionLost = true;
        } catch (const css::uno::Exception &) {
            // LibreOffice's text says nothing useful; what it asked does.
        }
    }
    if (!component.is()) {
        QString reason;
        switch (handler->request()) {
        case AbortingInteractionHandler::Password:
            reason = QStringLiteral("文件有密码保护");
            break;
        case AbortingInteractionHandler::BrokenPackage:
            reason = QStringLiteral("文件已损坏");
            break;
        case AbortingInteractionHandler::None:
        case AbortingInteractionHandler::Other:
            reason = QStringLiteral("文件已损坏或不是可识别的文档格式");
            break;
        }
        fail(openFailure(reason, path), path, connectionLost);
    }
    // What LibreOffice chose where we left the choice to it.
    if (choice.filter.isEmpty()) {
        const QString used = loadedFilter(component);
        lastLoadFilter = used;
        const QString refusal = FilterChoice::loadedRefusal(path, used, process.isConfined());
        if (!refusal.isEmpty()) {
            try {
                Reference<css::util::XCloseable> closeable(component, UNO_QUERY);
                if (closeable.is())
                    closeable->close(true);
            } catch (const css::uno::Exception &) {
            }
            fail(openFailure(refusal, path), path);
        }
    }
    const Document document = nextHandle++;
    documents.insert(document, component);
    documentPaths.insert(document, path);
    documentOrigins.insert(document, origin);
    if (process.isConfined())
        documentCopies.insert(document, copy);
    // Kept until the document is closed: LibreOffice may read it again.
    unstage.process = nullptr;
    return document;
}

QString LibreOfficeEngine::Private::loadedFilter(const Reference<css::lang::XComponent> &component)
{
    try {
        const Reference<css::frame::XModel> model(component, UNO_QUERY);
        if (!model.is())
            return QString();
        const Sequence<css::beans::PropertyValue> arguments = model->getArgs();
        for (const css::beans::PropertyValue &value : arguments) {
            OUString filter;
            if (value.Name == "FilterName" && (value.Value >>= filter))
                return toQString(filter);
        }
    } catch (const css::uno::Exception &) {
    }
    return QString();
}

QString LibreOfficeEngine::Private::detectFilter(const QString &url, const Reference<css::task::XInteractionHandler> &handler)
{
    const Reference<css::lang::XMultiComponentFactory> factory = remoteContext->getServiceManager();
    const Reference<css::document::XTypeDetection> detection(
        factory->createInstanceWithContext(OUString("com.sun.star.document.TypeDetection"), remoteContext), UNO_QUERY);
    if (!detection.is())
        return QString();
    Sequence<css::beans::PropertyValue> descriptor = properties({
        property("URL", Any(toOUString(url))),
        property("InteractionHandler", Any(handler)),
    });
    // Deep: the detectors look into the file; no importer runs.
    const OUString type = detection->queryTypeByDescriptor(descriptor, true);
    for (const css::beans::PropertyValue &value : std::as_const(descriptor)) {
        OUString filter;
        if (value.Name == "FilterName" && (value.Value >>= filter) && !filter.isEmpty())
            return toQString(filter);
    }
    if (type.isEmpty())
        return QString();
    const Reference<css::container::XNameAccess> types(detection, UNO_QUERY);
    Sequence<css::beans::PropertyValue> typeProperties;
    if (!types.is() || !(types->getByName(type) >>= typeProperties))
        return QString();
    for (const css::beans::PropertyValue &value : std::as_const(typeProperties)) {
        OUString filter;
        if (value.Name == "PreferredFilter" && (value.Value >>= filter))
            return toQString(filter);
    }
    return QString();
}

OfficeEngine::Document LibreOfficeEngine::Private::resolve(Document document) const
{
    const Document resolved = document == ActiveDocument ? active : document;
    if (!documents.contains(resolved)) {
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
void LibreOfficeEngine::Private::store(Document document, const QString &fileName, const OutputFormat &format)
{
    callStarts();
    const Document resolved = resolve(document);
    requireRunning(fileName);
    lastOutput.clear();
    const SafeOutput::Target target = SafeOutput::checkTarget(fileName, documentOrigins.value(resolved));

    const QString written = QStringLiteral("%1/%2.%3").arg(process.outputDir()).arg(++storeCount).arg(format.extension());
    struct RemoveWritten
    {
        QString path;
        ~RemoveWritten() { QFile::remove(path); }
    } removeWritten{written};
    const Sequence<css::beans::PropertyValue> arguments = storeArguments(format);
    const Reference<css::lang::XComponent> component = documents.value(resolved);
    try {
        // A text, and a PDF without markup, hold the document as it reads
        // once its tracked changes are accepted; a Word document keeps them.
        LoadedCopy copy(component, remoteContext);
        const bool text = format.outputCheck() == SafeOutput::Format::Text;
        if (format.showsFinalText()) {
            if (text)
                copy.removeDeletedText();
            else
                copy.hideChanges();
        }
        // After the changes are accepted: a table of contents lists the
        // headings as the document reads.
        if (pdfOptions.updateFields && (text || format.outputCheck() == SafeOutput::Format::Pdf))
            copy.refreshFields();
        Reference<css::frame::XStorable> storable(component, UNO_QUERY_THROW);
        storable->storeToURL(toOUString(process.insideUrl(QUrl::fromLocalFile(written).toString(QUrl::FullyEncoded))),
                             arguments);
    } catch (const css::uno::RuntimeException &e) {
        logger.debug(QStringLiteral("LibreOffice 保存失败（%1）：%2").arg(PathText::display(fileName), toQString(e.Message)));
        fail(SaveFailure::text(privateWriteFailure(SaveFailure::engineFailed()), fileName), fileName, true);
    } catch (const css::uno::Exception &e) {
        logger.debug(QStringLiteral("LibreOffice 保存失败（%1）：%2").arg(PathText::display(fileName), toQString(e.Message)));
        fail(SaveFailure::text(privateWriteFailure(SaveFailure::engineFailed()), fileName), fileName);
    }
    const QString taken = process.takeOutput(written);
    if (taken.isEmpty())
        throw OfficeEngineError(SaveFailure::text(privateWriteFailure(SaveFailure::incompleteOutput()), fileName));
    removeWritten.path = taken;
    // Asked only of an empty text export, which should never be: even an
    // empty document gives a line end.
    const bool hasText = format.outputCheck() != SafeOutput::Format::Text || QFileInfo(taken).size() > 0
                         || hasBodyText(component);
    try {
        SafeOutput::checkWritten(taken, format.outputCheck(), hasText, fileName);
    } catch (const OfficeEngineError &) {
        throw OfficeEngineError(SaveFailure::text(privateWriteFailure(SaveFailure::incompleteOutput()), fileName));
    }
    const QString installed = SafeOutput::install(taken, target);
    if (installed != fileName)
        lastOutput = installed;
}

// Said for the user's information only: a document whose fonts cannot be
// told has none to tell of.
QVector<FontSubstitution> LibreOfficeEngine::Private::missingFontsOf(Document document)
{
    QVector<FontSubstitution> missing;
    try {
        LoadedCopy copy(documents.value(resolve(document)), remoteContext);
        const auto lacked = [](const LoadedCopy::Font &font) {
            return !FontAliases::substituteFor(font.name, font.asian).isEmpty();
        };
        std::optional<bool> asianText;
        for (const LoadedCopy::Font &font : copy.fontsInUse(lacked)) {
            const auto listed = [&font](const FontSubstitution &known) { return known.font == font.name; };
            if (std::any_of(missing.cbegin(), missing.cend(), listed))
                continue;
            // Word documents name a font for East Asian text whether or
            // not they have any; one that has none shows none of it.
            if (font.asian) {
                if (!asianText)
                    asianText = copy.hasAsianText();
                if (!*asianText)
                    continue;
            }
            missing.append({font.name, FontAliases::substituteFor(font.name, font.asian)});
        }
    } catch (const css::uno::Exception &) {
    }
    return missing;
}

// The engine does not say why a write failed. When its private folder is
// (all but) full, that is why, and the user's own folder is not to blame.
QString LibreOfficeEngine::Private::privateWriteFailure(const QString &otherwise) const
{
    constexpr qint64 NearlyFullBytes = 8 * 1024 * 1024;
    struct statvfs info;
    if (::statvfs(QFile::encodeName(process.outputDir()).constData(), &info) == 0
        && qint64(info.f_bavail) * qint64(info.f_frsize) < NearlyFullBytes)
        return SaveFailure::temporaryFolderFull(EngineFolder::temporaryRoot());
    return otherwise;
}

void LibreOfficeEngine::Private::close(Document document)
{
    const Document resolved = resolve(document);
    const Reference<css::lang::XComponent> component = documents.take(resolved);
    const QString path = documentPaths.take(resolved);
    documentOrigins.remove(resolved);
    if (resolved == active)
        active = ActiveDocument;
    struct Unstage
    {
        LibreOfficeProcess &process;
        QString copy;
        ~Unstage() { process.unstageDocument(copy); }
    } unstage{process, documentCopies.take(resolved)};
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

QString LibreOfficeEngine::Private::shutDown()
{
    QString failure;
    documents.clear();
    documentPaths.clear();
    documentOrigins.clear();
    documentCopies.clear();
    active = ActiveDocument;
    if (started && process.isRunning()) {
        try {
            if (!desktop->terminate())
                failure = QStringLiteral("LibreOffice 引擎拒绝退出");
        } catch (const css::lang::DisposedException &) {
            // The engine went away before it could answer: it has quit.
        } catch (const css::uno::Exception &e) {
            failure = QStringLiteral("LibreOffice 引擎无法正常退出：%1").arg(toQString(e.Message));
        }
        if (!process.waitForExit(QuitTimeoutMs) && failure.isEmpty())
            failure = QStringLiteral("LibreOffice 引擎在 %1 秒内没有退出，已强制结束").arg(QuitTimeoutMs / 1000);
    }
    // An engine that died on its own has already had its say: each call
    // after its end failed with that text. Quitting it has nothing to add.
    forget();
    return failure;
}

void LibreOfficeEngine::Private::forget()
{
    // What a writer that died meanwhile left where this engine wrote.
    OrphanSweep::sweepTouched();
    documents.clear();
    documentPaths.clear();
    documentOrigins.clear();
    documentCopies.clear();
    active = ActiveDocument;
    desktop.clear();
    remoteContext.clear();
    process.cleanUp();
    // Shared with the other engines, and kept (sharedLocalContext).
    localContext.clear();
    started = false;
}

LibreOfficeEngine::LibreOfficeEngine(const QString &programDir)
    : d(std::make_unique<Private>(programDir))
{
}

LibreOfficeEngine::~LibreOfficeEngine()
{
    try {
        d->forget();
    } catch (const css::uno::Exception &) {
    }
}

QString LibreOfficeEngine::defaultProgramDir()
{
    return QStringLiteral(TARVEL_LIBREOFFICE_PROGRAM_DIR);
}

void LibreOfficeEngine::initialiseThread()
{
    // A UNO remote bridge serves any thread; there is nothing to prepare.
}

void LibreOfficeEngine::loadTypeLibrary()
{
    if (d->localContext.is())
        return;
    const QString fundamental = d->programDir + QStringLiteral("/fundamentalrc");
    const QString uno = d->programDir + QStringLiteral("/unorc");
    for (const QString &file : {fundamental, uno}) {
        if (!QFileInfo(fsPath(file)).isFile())
            throw OfficeEngineError(QStringLiteral("无法加载 LibreOffice 类型库：找不到 %1").arg(file));
    }
    try {
        d->localContext = sharedLocalContext(fundamental, uno);
    } catch (const css::uno::Exception &e) {
        throw OfficeEngineError(QStringLiteral("无法加载 LibreOffice 类型库：%1").arg(toQString(e.Message)));
    }
}

void LibreOfficeEngine::start()
{
    if (d->started)
        return;
    d->process.requireBinary();
    warnWithoutWriterUi(d->programDir);
    loadTypeLibrary();
    if (!EngineSandbox::isEnabled())
        logger.warning(EngineSandbox::offWarning());
    try {
        d->process.launch();
        d->connect();
    } catch (...) {
        d->forget();
        throw;
    }
    d->started = true;
}

void LibreOfficeEngine::openForSaving(const QString &path)
{
    d->active = d->load(path);
}

OfficeEngine::Document LibreOfficeEngine::openForExport(const QString &path)
{
    return d->load(path);
}

void LibreOfficeEngine::saveActiveAs(const QString &fileName, int fileFormat, int codePage)
{
    d->store(ActiveDocument, fileName, OutputFormat::forWordFormat(fileFormat, codePage));
}

void LibreOfficeEngine::closeActive()
{
    d->close(ActiveDocument);
}

void LibreOfficeEngine::exportAsPdf(Document document, const QString &fileName)
{
    FontCoverage::warnWithoutChineseFont();
    d->missingFonts.clear();
    d->store(document, fileName, OutputFormat::pdf(d->pdfOptions));
    d->missingFonts = d->missingFontsOf(document);
}

void LibreOfficeEngine::setPdfOptions(const PdfOptions &options)
{
    d->pdfOptions = options;
}

void LibreOfficeEngine::closeWithoutSaving(Document document)
{
    d->close(document);
}

void LibreOfficeEngine::quit()
{
    const QString failure = d->shutDown();
    if (!failure.isEmpty())
        throw OfficeEngineError(failure);
}

void LibreOfficeEngine::quitWithoutSaving()
{
    // LibreOffice never saves when it closes a document: both quits are one.
    quit();
}

qint64 LibreOfficeEngine::processId() const
{
    return d->process.processId();
}

std::function<bool()> LibreOfficeEngine::budgetCheck() const
{
    if (!d->process.isConfined())
        return nullptr;
    const qint64 pid = d->process.processId();
    const qint64 limit = EngineSandbox::budget().memoryBytes;
    if (pid <= 0 || limit <= 0)
        return nullptr;
    return [pid, limit]() { return EngineSandbox::residentBytes(pid) > limit; };
}

bool LibreOfficeEngine::lastCallOverBudget() const
{
    if (!d->process.isConfined())
        return false;
    // A file at the size limit is where the engine was stopped. LibreOffice
    // takes a write refused at the limit for a failed write and removes
    // its file: what it wrote during the call tells then.
    const qint64 limit = EngineSandbox::budget().fileBytes;
    return EngineSandbox::holdsFileAtBudget(d->process.folderPath())
           || (limit > 0 && d->process.processId() > 0
               && EngineSandbox::writtenBytes(d->process.processId()) - d->writtenAtCallStart >= limit);
}

void LibreOfficeEngine::setStopRequested(std::function<bool()> stopRequested)
{
    d->stopRequested = std::move(stopRequested);
}

QString LibreOfficeEngine::lastOutputName() const
{
    return d->lastOutput;
}

QVector<FontSubstitution> LibreOfficeEngine::missingFonts() const
{
    return d->missingFonts;
}

bool LibreOfficeEngine::convertAlone(const QString &path, const QString &fileName, int fileFormat, int codePage,
                                     int timeoutMs, const std::function<bool()> &stopRequested)
{
    // The same filters, with the same options, as the engine's own calls.
    std::optional<OutputFormat> format;
    try {
        format = fileFormat == PdfFormat ? OutputFormat::pdf(d->pdfOptions)
                                         : OutputFormat::forWordFormat(fileFormat, codePage);
    } catch (const OfficeEngineError &) {
        return false;
    }
    d->lastOutput.clear();
    QString installed;
    const QString filter = path == d->lastLoadPath ? d->lastLoadFilter : QString();
    if (!LibreOfficeConverter(d->programDir).convert(path, fileName, *format, filter, timeoutMs, stopRequested, &installed))
        return false;
    if (installed != fileName)
        d->lastOutput = installed;
    return true;
}
