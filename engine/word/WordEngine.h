#pragma once

#include "engine/OfficeEngine.h"

#include <QString>

#include <memory>

class WordSession;

// The office engine on Microsoft Word through COM automation (Windows only):
// each operation is the Word call of the same name in WordSession, made on
// the engine's thread, which initialiseThread() makes a single-threaded
// apartment. Failures carry Word's own text, or the call and its COM code.
class WordEngine : public OfficeEngine
{
public:
    // progId: the automation server to start; tests name a stand-in.
    explicit WordEngine(const QString &progId = QStringLiteral("Word.Application"));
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
    void closeWithoutSaving(Document document) override;
    void quit() override;
    void quitWithoutSaving() override;

private:
    std::unique_ptr<WordSession> m_session;
};
