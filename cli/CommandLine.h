#pragma once

#include "DocumentList.h"
#include "engine/PdfOptions.h"
#include "public/Result.h"

#include <QString>
#include <QStringList>

class ShardFilter;

// What the process's arguments ask for, checked before anything starts:
//
//   tarvel [--desktop]                 the conversion window
//   tarvel convert --to TYPE [--from TYPE] [--encoding CODEPAGE] [--engines N]
//                  [--timeout SECONDS] [--files-from LIST [--null]]
//                  [--shard K/N] [--report FILE] [--skip-done]
//                  [--output-dir FOLDER] [PATH...]
//   tarvel report FILE...
//   tarvel check [--no-sandbox]       whether this machine converts
//   tarvel --help | --version
//
// convert runs the window's conversion job without a window. Each PATH, and
// each entry of the list, is a document, or a folder whose documents of the
// --from type are collected the way the window's folder buttons collect
// them (subfolders included). A file named more than once is converted
// once (see DocumentList). --shard keeps one shard of what was collected
// (see ShardFilter). report sums the reports of --report runs.
class CommandLine
{
public:
    enum Action { StartWindow, ShowHelp, ShowVersion, Convert, SumReports, BadArguments, CheckMachine };

    // True when the window is wanted: no argument, or --desktop and the
    // files a file manager opens with the program. Decided
    // before the application object exists, since the window needs a
    // display and the command line must not.
    static bool startsWindow(const QStringList &arguments);
    // For the window: the files the launcher was asked to open with the
    // program ("Open with", its entry's %F), in order.
    static QStringList windowPaths(const QStringList &arguments);

    // Parses `arguments` (argument 0 is the program) and, for convert,
    // collects the documents. Needs the application object.
    explicit CommandLine(const QStringList &arguments);

    Action action() const { return m_action; }
    // Why the arguments were refused (BadArguments).
    QString errorText() const { return m_errorText; }
    // Convert: the documents in order, the target type word and the code
    // page of text output.
    QStringList filePathList() const;
    // Convert: each document with its key, and the names that could not be
    // decoded, each a document that cannot be converted.
    const DocumentList &documents() const { return m_documents; }
    QString newType() const { return m_newType; }
    int txtEncoding() const { return m_txtEncoding; }
    PdfOptions pdfOptions() const { return m_pdfOptions; }
    // SumReports: the reports to sum, in order.
    QStringList reportFiles() const { return m_reportFiles; }

    // Prints the help, the version or the refusal, or runs the conversion;
    // returns the process's exit status.
    int exec();

    static QString helpText();
    static QString usageText();

private:
    // Sets the action and what it needs; a failure says why the arguments
    // are refused.
    Result parse(const QStringList &arguments);
    // Collects the documents of `paths`, in order, each file once, then
    // keeps those of the shard. `undecodable` are the list entries that
    // could not be decoded, as shown.
    Result collect(const QStringList &paths, const QStringList &undecodable, const QString &fromSuffix,
                   const ShardFilter &shard);
    // Prints the refusal with the usage; returns the exit status.
    static int printRefusal(const QString &text);

    Action m_action = BadArguments;
    QString m_errorText;
    DocumentList m_documents;
    QString m_newType;
    int m_txtEncoding = 65001;
    // 0: as many engines as the machine takes.
    int m_engines = 0;
    // The time limit of one engine call, in seconds.
    int m_docTimeout = 0;
    PdfOptions m_pdfOptions;
    QString m_reportFile;
    bool m_skipDone = false;
    // Empty: beside each source.
    QString m_outputDir;
    // The folders whose documents were collected: their subfolders are
    // made again in the output folder.
    QStringList m_scannedFolders;
    // --no-sandbox turns it off.
    bool m_sandbox = true;
    QStringList m_reportFiles;
};
