#include "LibreOfficeEngine.h"

#include "LibreOfficeSession.h"
#include "OfficeEngineError.h"
#include "OutputFormat.h"

#include <optional>
#include <utility>

LibreOfficeEngine::LibreOfficeEngine(const QString &programDir)
    : m_session(std::make_unique<LibreOfficeSession>(programDir))
{
}

LibreOfficeEngine::~LibreOfficeEngine() = default;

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
    m_session->loadTypeLibrary();
}

void LibreOfficeEngine::start()
{
    m_session->start();
}

void LibreOfficeEngine::openForSaving(const QString &path)
{
    m_session->openForSaving(path);
}

OfficeEngine::Document LibreOfficeEngine::openForExport(const QString &path)
{
    return m_session->openForExport(path);
}

void LibreOfficeEngine::saveActiveAs(const QString &fileName, int fileFormat, int codePage)
{
    m_session->save(ActiveDocument, fileName, OutputFormat::forWordFormat(fileFormat, codePage));
}

void LibreOfficeEngine::closeActive()
{
    m_session->close(ActiveDocument);
}

void LibreOfficeEngine::exportAsPdf(Document document, const QString &fileName)
{
    m_session->exportAsPdf(document, fileName);
}

void LibreOfficeEngine::setPdfOptions(const PdfOptions &options)
{
    m_session->setPdfOptions(options);
}

void LibreOfficeEngine::closeWithoutSaving(Document document)
{
    m_session->close(document);
}

void LibreOfficeEngine::quit()
{
    m_session->quit();
}

void LibreOfficeEngine::quitWithoutSaving()
{
    // LibreOffice never saves when it closes a document: both quits are one.
    quit();
}

qint64 LibreOfficeEngine::processId() const
{
    return m_session->processId();
}

std::function<bool()> LibreOfficeEngine::budgetCheck() const
{
    return m_session->budgetCheck();
}

bool LibreOfficeEngine::lastCallOverBudget() const
{
    return m_session->lastCallOverBudget();
}

void LibreOfficeEngine::setStopRequested(std::function<bool()> stopRequested)
{
    m_session->setStopRequested(std::move(stopRequested));
}

QString LibreOfficeEngine::lastOutputName() const
{
    return m_session->lastOutputName();
}

QVector<FontSubstitution> LibreOfficeEngine::missingFonts() const
{
    return m_session->missingFonts();
}

bool LibreOfficeEngine::convertAlone(const QString &path, const QString &fileName, int fileFormat, int codePage,
                                     int timeoutMs, const std::function<bool()> &stopRequested)
{
    // The same filters, with the same options, as the engine's own calls.
    std::optional<OutputFormat> format;
    try {
        format = fileFormat == PdfFormat ? OutputFormat::pdf(m_session->pdfOptions())
                                         : OutputFormat::forWordFormat(fileFormat, codePage);
    } catch (const OfficeEngineError &) {
        return false;
    }
    // The job tells a stop from a failure itself, and reports a failed
    // rescue with the failure that called for it: the converter's reason
    // goes no further.
    return m_session->convertAlone(path, fileName, *format, timeoutMs, stopRequested).converted();
}

void LibreOfficeEngine::setDeathGraceMs(int ms)
{
    m_session->setDeathGraceMs(ms);
}

void LibreOfficeEngine::setRefuseLoadsForTesting(bool refuse)
{
    m_session->setRefuseLoadsForTesting(refuse);
}
