#pragma once

#include "engine/OfficeEngine.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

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
        ConvertAlone,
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
    // Makes the engine die in every call of `operation` on `document`
    // (empty: any): the call and every later one on that engine fail with
    // engineDied.
    void dieOn(Operation operation, const QString &document);
    // Makes every call of `operation` on `document` block until the engine's
    // process is killed; the call then fails with engineDied. Engines of a
    // script with such a rule run a process of their own (an idle child)
    // from start() to quit, whose PID processId() gives.
    void hangOn(Operation operation, const QString &document);
    // Makes start() fail on every engine after the first `engines` ones.
    void failStartsAfter(int engines, const QString &text);
    // Makes convertAlone() succeed for `document` (by default it fails).
    void rescue(const QString &document);
    // Runs on the engine's thread for every call, after recording it.
    void setOnCall(std::function<void(const Call &)> hook);

    // A factory of fake engines working on this script.
    OfficeEngineFactory factory();

    QList<Call> calls() const;
    QStringList callTexts() const;
    // Engines created and engines destroyed so far.
    int created() const;
    int destroyed() const;
    // The PDF options each engine was given, in the order they were given.
    QList<PdfOptions> pdfOptions() const;

private:
    friend class FakeOfficeEngine;

    FakeOfficeScript() = default;

    enum Effect { None, Fail, Die, Hang };

    // Records the call, then runs the hook and throws when a Fail rule
    // matches; says whether a Die or Hang rule does (else None).
    Effect record(const Call &call);
    bool hangs() const;
    bool rescues(const QString &document) const;
    // Whether the engine with this number (1, 2, ...) may start, and if not
    // why.
    QString startFailure(int engineNumber) const;
    void engineDestroyed();
    void notePdfOptions(const PdfOptions &options);

    struct Rule
    {
        Operation operation;
        QString document;
        QString text;
        Effect effect;
    };

    // A standard mutex, so that the thread sanitizer sees the locking (Qt's
    // own is not instrumented in Debian's build).
    mutable std::mutex m_mutex;
    QList<Rule> m_rules;
    QList<Call> m_calls;
    std::function<void(const Call &)> m_onCall;
    QStringList m_rescued;
    int m_startingEngines = -1;
    QString m_startFailure;
    int m_created = 0;
    int m_destroyed = 0;
    QList<PdfOptions> m_pdfOptions;
};
