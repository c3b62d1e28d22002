#include "WordEngine.h"

#include "engine/EncryptedDocument.h"
#include "engine/OfficeEngineError.h"
#include "public/FsPath.h"
#include "WordError.h"
#include "WordSession.h"

#include <string>

namespace {

// Wide strings are UTF-16 on Windows, as QString is.
std::wstring toWide(const QString &text)
{
    return text.toStdWString();
}

// Runs one call of the session and turns its failure into the engine's.
template<typename Call>
auto translateWordErrors(Call &&call) -> decltype(call())
{
    try {
        return call();
    } catch (const WordError &e) {
        throw OfficeEngineError(QString::fromStdWString(e.text()), e.wordGone());
    }
}

// Word fails such a document only with its own words for a wrong password
// (the session gives it one no document has); the user is told, as by
// every engine, that the file is protected.
void refuseEncrypted(const QString &path)
{
    if (EncryptedDocument::isEncrypted(fsPath(path)))
        throw OfficeEngineError(EncryptedDocument::refusal(path));
}

} // namespace

// Handles cross between the two classes unconverted, so a differing value would make the session
// look up the active document as an opened one.
static_assert(static_cast<int>(WordSession::ActiveDocument) == static_cast<int>(OfficeEngine::ActiveDocument),
              "the engine's handle for the active document is the session's");

WordEngine::WordEngine(const QString &progId, WordSession::TypeLibrary typeLibrary)
    : m_session(std::make_unique<WordSession>(toWide(progId), typeLibrary))
{
}

// Defined here because unique_ptr needs the complete WordSession to delete it, and the header only
// declares it.
WordEngine::~WordEngine() = default;

void WordEngine::initialiseThread()
{
    translateWordErrors([&] { m_session->initialiseThread(); });
}

void WordEngine::loadTypeLibrary()
{
    translateWordErrors([&] { m_session->loadTypeLibrary(); });
}

void WordEngine::start()
{
    translateWordErrors([&] { m_session->start(); });
}

void WordEngine::openForSaving(const QString &path)
{
    refuseEncrypted(path);
    translateWordErrors([&] { m_session->openForSaving(toWide(path)); });
}

OfficeEngine::Document WordEngine::openForExport(const QString &path)
{
    refuseEncrypted(path);
    return translateWordErrors([&] { return m_session->openForExport(toWide(path)); });
}

void WordEngine::saveActiveAs(const QString &fileName, int fileFormat, int codePage)
{
    translateWordErrors([&] { m_session->saveActiveAs(toWide(fileName), fileFormat, codePage, m_pdfOptions.updateFields); });
}

void WordEngine::closeActive()
{
    translateWordErrors([&] { m_session->closeActive(); });
}

void WordEngine::exportAsPdf(Document document, const QString &fileName)
{
    // PDF/A-2 and -3 are refused before the batch (pdfOptionsRefusal).
    if (m_pdfOptions.pdfa > 1)
        throw OfficeEngineError(pdfRefusal(m_pdfOptions));
    const WordSession::ExportOptions options = WordSession::ExportOptions::from(m_pdfOptions);
    translateWordErrors([&] { m_session->exportAsPdf(document, toWide(fileName), options); });
}

void WordEngine::setPdfOptions(const PdfOptions &options)
{
    m_pdfOptions = options;
}

QString WordEngine::pdfRefusal(const PdfOptions &options)
{
    // ExportAsFixedFormat offers PDF/A-1 alone (UseISO19005_1).
    if (options.pdfa > 1)
        return QStringLiteral("Word 只能导出 PDF/A-1（pdfa=1），不能导出 PDF/A-%1").arg(options.pdfa);
    return QString();
}

void WordEngine::closeWithoutSaving(Document document)
{
    translateWordErrors([&] { m_session->closeWithoutSaving(document); });
}

void WordEngine::quit()
{
    translateWordErrors([&] { m_session->quit(); });
}

void WordEngine::quitWithoutSaving()
{
    translateWordErrors([&] { m_session->quitWithoutSaving(); });
}

qint64 WordEngine::processId() const
{
    // Makes no Word call, so it needs no guard; 0 once the session has noted that Word is gone.
    return static_cast<qint64>(m_session->processId());
}
