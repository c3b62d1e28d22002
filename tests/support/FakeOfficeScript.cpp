/*
 * Holds what a test has scripted for its fake engines and what those engines report back, and
 * settles the outcome of each reported call. The test's setters append rules; record() logs a
 * call, runs the hook and applies the first rule that fits. It throws for a Fail rule itself, but
 * only returns Die or Hang, leaving the engine to act them out. One mutex guards the state,
 * because the test and the engines may use it from different threads. A rule must be added before
 * the call it is meant for, since matching happens once, while the call is recorded.
 */
#include "FakeOfficeScript.h"

#include "FakeOfficeEngine.h"
#include "engine/OfficeEngineError.h"

#include <mutex>

namespace {

QString operationName(FakeOfficeScript::Operation operation)
{
    // Without a default label a compiler can warn when a new operation lacks its case; until it
    // gets one its name is empty.
    switch (operation) {
    case FakeOfficeScript::InitialiseThread: return QStringLiteral("initialiseThread");
    case FakeOfficeScript::LoadTypeLibrary: return QStringLiteral("loadTypeLibrary");
    case FakeOfficeScript::Start: return QStringLiteral("start");
    case FakeOfficeScript::OpenForSaving: return QStringLiteral("openForSaving");
    case FakeOfficeScript::OpenForExport: return QStringLiteral("openForExport");
    case FakeOfficeScript::SaveActiveAs: return QStringLiteral("saveActiveAs");
    case FakeOfficeScript::CloseActive: return QStringLiteral("closeActive");
    case FakeOfficeScript::ExportAsPdf: return QStringLiteral("exportAsPdf");
    case FakeOfficeScript::CloseWithoutSaving: return QStringLiteral("closeWithoutSaving");
    case FakeOfficeScript::Quit: return QStringLiteral("quit");
    case FakeOfficeScript::QuitWithoutSaving: return QStringLiteral("quitWithoutSaving");
    case FakeOfficeScript::ConvertAlone: return QStringLiteral("convertAlone");
    }
    return QString();
}

} // namespace

QString FakeOfficeScript::Call::text() const
{
    QStringList arguments;
    switch (operation) {
    case OpenForSaving:
    case OpenForExport:
    case CloseWithoutSaving:
        arguments << document;
        break;
    // The document is left out although the call carries it, so a test that cares which document
    // was active has to look at Call::document.
    case SaveActiveAs:
        arguments << fileName << QString::number(fileFormat);
        // The code page counts only for encoded text: another format, say 0, gives
        // "saveActiveAs(C:/a.doc, 0)" whatever codePage holds.
        if (fileFormat == OfficeEngine::wdFormatEncodedText)
            arguments << QString::number(codePage);
        break;
    case ExportAsPdf:
        arguments << document << fileName;
        break;
    case ConvertAlone:
        arguments << document << fileName << QString::number(fileFormat);
        break;
    default:
        break;
    }
    return operationName(operation) + QLatin1Char('(') + arguments.join(QStringLiteral(", ")) + QLatin1Char(')');
}

std::shared_ptr<FakeOfficeScript> FakeOfficeScript::create()
{
    // std::make_shared cannot reach the private constructor. The object must belong to a
    // shared_ptr, because factory() calls shared_from_this().
    return std::shared_ptr<FakeOfficeScript>(new FakeOfficeScript);
}

void FakeOfficeScript::failOn(Operation operation, const QString &document, const QString &text)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    m_rules.append({operation, document, text, Fail});
}

void FakeOfficeScript::dieOn(Operation operation, const QString &document)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    m_rules.append({operation, document, QString(), Die});
}

void FakeOfficeScript::hangOn(Operation operation, const QString &document)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    m_rules.append({operation, document, QString(), Hang});
}

void FakeOfficeScript::failStartsAfter(int engines, const QString &text)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    m_startingEngines = engines;
    m_startFailure = text;
}

void FakeOfficeScript::rescue(const QString &document)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    m_rescued << document;
}

bool FakeOfficeScript::hangs() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    // Looks at the rules for every operation and document, since one Hang rule anywhere concerns
    // all engines of the script.
    for (const Rule &rule : m_rules) {
        if (rule.effect == Hang)
            return true;
    }
    return false;
}

bool FakeOfficeScript::rescues(const QString &document) const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_rescued.contains(document);
}

QString FakeOfficeScript::startFailure(int engineNumber) const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    // Engines count from 1, so a limit of 2 lets engines 1 and 2 start and fails the third. A
    // limit of 0 fails every start, and the initial -1 switches the check off.
    return m_startingEngines >= 0 && engineNumber > m_startingEngines ? m_startFailure : QString();
}

void FakeOfficeScript::setOnCall(std::function<void(const Call &)> hook)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    m_onCall = std::move(hook);
}

OfficeEngineFactory FakeOfficeScript::factory()
{
    // The factory holds a shared pointer, so the script stays alive as long as the factory does,
    // even if the test lets go of its own.
    std::shared_ptr<FakeOfficeScript> self = shared_from_this();
    return [self]() -> std::unique_ptr<OfficeEngine> {
        // Numbered under the same lock as counted: engines made side by side
        // never share a number.
        int number = 0;
        {
            std::lock_guard<std::mutex> locker(self->m_mutex);
            number = ++self->m_created;
        }
        // Made after the lock is released: std::mutex is not recursive, so an engine calling back
        // into the script while being built would otherwise deadlock.
        return std::make_unique<FakeOfficeEngine>(self, number);
    };
}

QList<FakeOfficeScript::Call> FakeOfficeScript::calls() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_calls;
}

QStringList FakeOfficeScript::callTexts() const
{
    QStringList texts;
    // calls() takes the lock and returns a copy, so this method must not hold the lock itself; the
    // loop then runs on a snapshot.
    for (const Call &call : calls())
        texts << call.text();
    return texts;
}

int FakeOfficeScript::created() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_created;
}

int FakeOfficeScript::destroyed() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_destroyed;
}

QList<PdfOptions> FakeOfficeScript::pdfOptions() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_pdfOptions;
}

void FakeOfficeScript::notePdfOptions(const PdfOptions &options)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    m_pdfOptions << options;
}

FakeOfficeScript::Effect FakeOfficeScript::record(const Call &call)
{
    std::function<void(const Call &)> hook;
    Rule matched{call.operation, QString(), QString(), None};
    bool matches = false;
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        m_calls.append(call);
        // Hook and rule are copied out under the lock, so both stay valid after it is released,
        // even if another thread changes them.
        hook = m_onCall;
        for (const Rule &rule : qAsConst(m_rules)) {
            // The first matching rule wins, so order matters. With a Fail rule for a.docx followed
            // by a Die rule for any document, a.docx fails and the others die; the other way
            // round, a.docx dies too.
            if (rule.operation == call.operation && (rule.document.isEmpty() || rule.document == call.document)) {
                matched = rule;
                matches = true;
                break;
            }
        }
    }
    // The hook runs unlocked: it may well read the record.
    if (hook)
        hook(call);
    // Thrown last, so a failing call is already in the record and the hook has seen it. The rule
    // was chosen before the hook ran, so one the hook adds applies from the next call on.
    if (matches && matched.effect == Fail)
        throw OfficeEngineError(matched.text);
    return matches ? matched.effect : None;
}

void FakeOfficeScript::engineDestroyed()
{
    std::lock_guard<std::mutex> locker(m_mutex);
    ++m_destroyed;
}
