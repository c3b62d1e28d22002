#pragma once

#include "engine/OfficeEngine.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// The script and the record of scripted fake engines (FakeOfficeEngine):
// which calls fail with which text, and every call the engines received, in
// order. A test keeps the script, hands factory() to the code under test and
// reads the record afterwards.
class FakeOfficeScript : public std::enable_shared_from_this<FakeOfficeScript>
{
public:
    enum Operation {
        InitialiseThread,
        LoadTypeLibrary,
        Start,
        OpenForSaving,
        OpenForExport,
        SaveActiveAs,
        CloseActive,
        ExportAsPdf,
        CloseWithoutSaving,
        Quit,
        QuitWithoutSaving,
    };

    struct Call
    {
        Operation operation;
        // The document the call works on (for saveActiveAs and closeActive
        // the active one): the path it was opened with; empty when there is
        // none.
        QString document;
        QString fileName;
        int fileFormat = 0;
        int codePage = 0;

        // "operation(arguments)", e.g. "saveActiveAs(C:/a.txt, 7, 936)".
        QString text() const;
    };

    static std::shared_ptr<FakeOfficeScript> create();

    // Makes every call of `operation` on `document` (the path the document
    // was opened with; empty: any call of the operation) throw
    // OfficeEngineError(text) after it has been recorded.
    void failOn(Operation operation, const QString &document, const QString &text);
    // Runs on the engine's thread for every call, after recording it.
    void setOnCall(std::function<void(const Call &)> hook);

    // A factory of fake engines working on this script.
    OfficeEngineFactory factory();

    QList<Call> calls() const;
    QStringList callTexts() const;
    // Engines created and engines destroyed so far.
    int created() const;
    int destroyed() const;

private:
    friend class FakeOfficeEngine;

    FakeOfficeScript() = default;

    // Records the call, then runs the hook and throws when a rule matches.
    void record(const Call &call);
    void engineDestroyed();

    struct Rule
    {
        Operation operation;
        QString document;
        QString text;
    };

    mutable QMutex m_mutex;
    QList<Rule> m_rules;
    QList<Call> m_calls;
    std::function<void(const Call &)> m_onCall;
    int m_created = 0;
    int m_destroyed = 0;
};
