#include "FakeOfficeEngine.h"

#include "engine/OfficeEngineError.h"

#include <utility>

using Op = FakeOfficeScript::Operation;

FakeOfficeEngine::FakeOfficeEngine(std::shared_ptr<FakeOfficeScript> script)
    : m_script(std::move(script))
{
}

FakeOfficeEngine::~FakeOfficeEngine()
{
    m_script->engineDestroyed();
}

FakeOfficeScript::Call FakeOfficeEngine::call(FakeOfficeScript::Operation operation, const QString &document) const
{
    FakeOfficeScript::Call result;
    result.operation = operation;
    result.document = document;
    return result;
}

QString FakeOfficeEngine::documentPath(Document document) const
{
    if (document == ActiveDocument)
        return m_open.value(m_active);
    return m_open.value(document);
}

void FakeOfficeEngine::initialiseThread()
{
    m_script->record(call(FakeOfficeScript::InitialiseThread));
}

void FakeOfficeEngine::loadTypeLibrary()
{
    m_script->record(call(FakeOfficeScript::LoadTypeLibrary));
}

void FakeOfficeEngine::start()
{
    m_script->record(call(FakeOfficeScript::Start));
}

void FakeOfficeEngine::openForSaving(const QString &path)
{
    m_script->record(call(FakeOfficeScript::OpenForSaving, path));
    m_active = m_nextHandle++;
    m_open.insert(m_active, path);
}

OfficeEngine::Document FakeOfficeEngine::openForExport(const QString &path)
{
    m_script->record(call(FakeOfficeScript::OpenForExport, path));
    const Document document = m_nextHandle++;
    m_open.insert(document, path);
    return document;
}

void FakeOfficeEngine::saveActiveAs(const QString &fileName, int fileFormat, int codePage)
{
    FakeOfficeScript::Call c = call(FakeOfficeScript::SaveActiveAs, documentPath(ActiveDocument));
    c.fileName = fileName;
    c.fileFormat = fileFormat;
    c.codePage = codePage;
    m_script->record(c);
    if (!m_open.contains(m_active))
        throw OfficeEngineError(QStringLiteral("fake engine: no active document"));
}

void FakeOfficeEngine::closeActive()
{
    m_script->record(call(FakeOfficeScript::CloseActive, documentPath(ActiveDocument)));
    if (!m_open.remove(m_active))
        throw OfficeEngineError(QStringLiteral("fake engine: no active document"));
    m_active = ActiveDocument;
}

void FakeOfficeEngine::exportAsPdf(Document document, const QString &fileName)
{
    FakeOfficeScript::Call c = call(FakeOfficeScript::ExportAsPdf, documentPath(document));
    c.fileName = fileName;
    m_script->record(c);
    if (!m_open.contains(document))
        throw OfficeEngineError(QStringLiteral("fake engine: no such document"));
}

void FakeOfficeEngine::closeWithoutSaving(Document document)
{
    const Document target = document == ActiveDocument ? m_active : document;
    m_script->record(call(FakeOfficeScript::CloseWithoutSaving, documentPath(document)));
    if (!m_open.remove(target))
        throw OfficeEngineError(QStringLiteral("fake engine: no such document"));
    if (target == m_active)
        m_active = ActiveDocument;
}

void FakeOfficeEngine::quit()
{
    m_open.clear();
    m_script->record(call(FakeOfficeScript::Quit));
}

void FakeOfficeEngine::quitWithoutSaving()
{
    m_open.clear();
    m_script->record(call(FakeOfficeScript::QuitWithoutSaving));
}
