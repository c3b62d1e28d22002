#include "TransThread.h"

#include "fileTpye.h"
#include "engine/DefaultOfficeEngine.h"
#include "engine/OfficeEngineError.h"
#include "public/FsPath.h"
#include "public/PathText.h"

#include <QFileInfo>

#include <exception>
#include <utility>

namespace {

// The form of a path that the engine is handed, as Word wants it.
QString backslashForm(QString path)
{
    return path.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

int wordFileFormat(const QString &newType)
{
    if (newType == fileTpye::txt)
        return OfficeEngine::wdFormatEncodedText;
    if (newType == fileTpye::docx)
        return OfficeEngine::wdFormatXMLDocument;
    if (newType == fileTpye::doc)
        return OfficeEngine::wdFormatDocument97;
    return -1;
}

} // namespace

TransThread::TransThread(const QStringList &filePathList, const QString &newType, int txtEncoding,
                         OfficeEngineFactory engineFactory)
    : filePathList(filePathList)
    , newType(newType)
    , txtEncoding(txtEncoding)
    , engineFactory(engineFactory ? std::move(engineFactory) : defaultOfficeEngineFactory())
{
}

TransThread::~TransThread() = default;

void TransThread::run()
{
    emit infoSignal(QStringLiteral("开始转换"));
    emit progressSignal(0, filePathList.size());
    try {
        try {
            engine = engineFactory();
            if (!engine)
                throw OfficeEngineError(QStringLiteral("无法创建办公引擎"));
            engine->initialiseThread();
        } catch (const OfficeEngineError &e) {
            engine.reset();
            emit errorSignal(e.text());
            return;
        }

        if (newType == fileTpye::pdf) {
            if (!transToPdf())
                return;
        } else {
            OfficeEngine *dealer = createDealer();
            if (!dealer)
                return;
            int done = 0;
            for (const QString &filePath : filePathList) {
                if (isInterruptionRequested())
                    break;
                processOneFile(dealer, newType, filePath);
                emit progressSignal(++done, filePathList.size());
            }
            quitEngine(&OfficeEngine::quit);
        }
        emit infoSignal(QStringLiteral("All done！"));
    } catch (const std::exception &e) {
        // Nothing but an engine failure is expected here; whatever it is,
        // it must not leave run() and the engine must end.
        engine.reset();
        emit errorSignal(QString::fromLocal8Bit(e.what()));
    }
}

OfficeEngine *TransThread::createDealer()
{
    try {
        engine->start();
        return engine.get();
    } catch (const OfficeEngineError &e) {
        engine.reset();
        emit errorSignal(e.text());
        return nullptr;
    }
}

void TransThread::processOneFile(OfficeEngine *dealer, const QString &newType, const QString &filePath)
{
    if (!QFileInfo::exists(fsPath(filePath)))
        return;
    emit infoSignal(filePath);
    const QString newFileName = getNewFileName(newType, filePath);
    if (newFileName.isEmpty())
        return;
    try {
        dealer->openForSaving(backslashForm(filePath));
    } catch (const OfficeEngineError &e) {
        emit errorSignal(e.text());
        return;
    }
    try {
        dealer->saveActiveAs(newFileName, wordFileFormat(newType), newType == fileTpye::txt ? txtEncoding : 0);
    } catch (const OfficeEngineError &e) {
        emit errorSignal(e.text());
        // The file's one message is out; a document that cannot be closed
        // either is left to the engine's quit.
        try {
            dealer->closeWithoutSaving(OfficeEngine::ActiveDocument);
        } catch (const OfficeEngineError &) {
        }
        return;
    }
    try {
        dealer->closeActive();
    } catch (const OfficeEngineError &e) {
        emit errorSignal(e.text());
        return;
    }
    emit infoSignal(QStringLiteral("完成！"));
}

bool TransThread::transToPdf()
{
    try {
        engine->loadTypeLibrary();
        engine->start();
    } catch (const OfficeEngineError &e) {
        engine.reset();
        emit errorSignal(e.text());
        return false;
    }
    OfficeEngine *wOp = engine.get();
    int done = 0;
    for (const QString &filePath : filePathList) {
        if (isInterruptionRequested())
            break;
        processOnePDF(wOp, filePath);
        emit progressSignal(++done, filePathList.size());
    }
    quitEngine(&OfficeEngine::quitWithoutSaving);
    return true;
}

void TransThread::processOnePDF(OfficeEngine *wOp, const QString &filePath)
{
    if (!QFileInfo::exists(fsPath(filePath)))
        return;
    emit infoSignal(filePath);
    const QString wordPath = backslashForm(filePath);
    OfficeEngine::Document document;
    try {
        document = wOp->openForExport(wordPath);
    } catch (const OfficeEngineError &e) {
        emit errorSignal(e.text());
        return;
    }
    // Every document is closed as soon as the job is done with it, so that
    // a batch of thousands does not keep them all in the engine's memory.
    // After a failure or a refused name the file has had its one message;
    // a document that cannot be closed then is left to the engine's quit.
    const auto closeQuietly = [wOp, document]() {
        try {
            wOp->closeWithoutSaving(document);
        } catch (const OfficeEngineError &) {
        }
    };
    const QString newFileName = getNewFileName(fileTpye::pdf, wordPath);
    if (newFileName.isEmpty()) {
        closeQuietly();
        return;
    }
    try {
        wOp->exportAsPdf(document, newFileName);
    } catch (const OfficeEngineError &e) {
        emit errorSignal(e.text());
        closeQuietly();
        return;
    }
    try {
        wOp->closeWithoutSaving(document);
    } catch (const OfficeEngineError &e) {
        emit errorSignal(e.text());
    }
}

void TransThread::quitEngine(void (OfficeEngine::*quit)())
{
    try {
        (engine.get()->*quit)();
    } catch (const OfficeEngineError &e) {
        emit errorSignal(e.text());
    }
    // Ends the engine process in any case.
    engine.reset();
}

QString TransThread::getNewFileName(const QString &newType, const QString &filePath)
{
    const QString baseName = filePath.mid(PathText::lastSeparator(filePath) + 1);
    QString dir = PathText::parentText(filePath);
    const bool hasFolder = !dir.isNull();
    // A drive root keeps its separator: "C:\a.doc" gives "C:\/a.txt".
    if (dir.size() == 2 && dir.at(0).isLetter() && dir.at(1) == QLatin1Char(':'))
        dir = filePath.left(3);

    const int dot = baseName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) {
        emit errorSignal(QStringLiteral("文件名没有扩展名:") + filePath);
        return QString();
    }
    const QString fileName = baseName.left(dot);
    const QString suffix = baseName.mid(dot + 1);
    if (newType == suffix) {
        emit errorSignal(QStringLiteral("类型相同"));
        return QString();
    }

    // A path without any folder part is relative: its output goes beside it
    // in the working folder, not into the root folder.
    const auto compose = [&](const QString &stem) {
        const QString name = stem + QLatin1Char('.') + newType;
        return hasFolder ? dir + QLatin1Char('/') + name : name;
    };
    const QString candidate = compose(fileName);
    // A link whose target is gone takes the name all the same: writing
    // through it would make a file wherever it points.
    const QFileInfo taken(fsPath(candidate));
    if (taken.exists() || taken.isSymLink())
        return compose(fileName + QStringLiteral("_new"));
    return candidate;
}
