#pragma once

#include "engine/OfficeEngine.h"
#include "WordSession.h"

#include <QString>

#include <memory>

// The office engine on Microsoft Word through COM automation (Windows only):
// each operation is the Word call of the same name in WordSession, made on
// the engine's thread, which initialiseThread() makes a single-threaded
// apartment. Failures carry Word's own text, or the call and its COM code.
//
// The engine's process is the Word it started, so that the job's time limit
// and stop can end a call that Word never returns from; a Word that was
// running before (the user's) is never named, and so never ended.
class WordEngine : public OfficeEngine
{
public:
    // progId: the automation server to start (Word, WPS Writer, or a
    // stand-in in tests); typeLibrary: whether it needs Word's.
    explicit WordEngine(const QString &progId = QStringLiteral("Word.Application"),
                        WordSession::TypeLibrary typeLibrary = WordSession::TypeLibrary::Required);
    // Tells a Word that was started and not told to quit to quit without
    // saving, then leaves the apartment.
    ~WordEngine() override;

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

    // Why Word cannot write PDFs with these options; empty when it can.
    static QString pdfRefusal(const PdfOptions &options);

private:
    std::unique_ptr<WordSession> m_session;
    PdfOptions m_pdfOptions;
};
