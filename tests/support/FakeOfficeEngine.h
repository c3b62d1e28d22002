#pragma once

#include "FakeOfficeScript.h"
#include "engine/OfficeEngine.h"

#include <QHash>

#include <memory>

// An office engine that converts nothing: it records every call in its
// script and fails, dies or hangs where the script says. It keeps track of
// open documents like Word does, so a handle that was never given out, or
// closed already, or a save without an active document fails.
class FakeOfficeEngine : public OfficeEngine
{
public:
    // number: the how-manieth engine of the script this is (1, 2, ...).
    FakeOfficeEngine(std::shared_ptr<FakeOfficeScript> script, int number);
    ~FakeOfficeEngine() override;

    void initialiseThread() override;
    void loadTypeLibrary() override;
    void start() override;
    void openForSaving(const QString &path) override;
    Document openForExport(const QString &path) override;
    void saveActiveAs(const QString &fileName, int fileFormat, int codePage) override;
    void closeActive() override;
    void exportAsPdf(Document document, const QString &fileName) override;
    void setPdfOptions(const PdfOptions &options) override;
    void closeWithoutSaving(Document document) override;
    void quit() override;
    void quitWithoutSaving() override;
    qint64 processId() const override;
    bool convertAlone(const QString &path, const QString &fileName, int fileFormat, int codePage, int timeoutMs,
                      const std::function<bool()> &stopRequested) override;

private:
    FakeOfficeScript::Call call(FakeOfficeScript::Operation operation, const QString &document = QString()) const;
    QString documentPath(Document document) const;
    // Records the call and carries out what the script says for it.
    void perform(const FakeOfficeScript::Call &call);
    // An idle stand-in for an engine process, for a script in which a call
    // hangs: the watchdog has something to kill.
    void startIdleProcess();
    // Returns once the process has ended, and forgets it.
    void waitForProcess();
    void endProcess();

    std::shared_ptr<FakeOfficeScript> m_script;
    const int m_number;
    QHash<Document, QString> m_open;
    Document m_active = ActiveDocument;
    Document m_nextHandle = 1;
    bool m_dead = false;
    long m_pid = 0;
    // Its handle, on Windows.
    void *m_process = nullptr;
};
