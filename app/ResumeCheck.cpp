#include "ResumeCheck.h"

#include "fileTpye.h"
#include "engine/OfficeEngineError.h"
#include "engine/SafeOutput.h"
#include "public/FsPath.h"
#include "public/PathText.h"

#include <QDateTime>
#include <QFileInfo>

namespace {

// The name the output-name rule gives when nothing is in the way.
QString plainName(const QString &filePath, const QString &newType)
{
    const int slash = PathText::lastSeparator(filePath);
    const int dot = filePath.lastIndexOf(QLatin1Char('.'));
    if (dot <= slash + 1 || filePath.mid(dot + 1) == newType)
        return QString();
    return filePath.left(dot + 1) + newType;
}

bool passesOutputCheck(const QString &output, const QString &newType)
{
    SafeOutput::Format format = SafeOutput::Format::Pdf;
    if (newType == fileTpye::txt)
        format = SafeOutput::Format::Text;
    else if (newType == fileTpye::docx)
        format = SafeOutput::Format::Docx;
    else if (newType == fileTpye::doc)
        format = SafeOutput::Format::Doc;
    try {
        // An empty text passes: the engine writes one only for a document
        // without text, and a second run would give that document a "_new"
        // copy of it.
        SafeOutput::checkWritten(fsPath(output), format, false, output);
        return true;
    } catch (const OfficeEngineError &) {
        return false;
    }
}

} // namespace

QString ResumeCheck::doneOutput(const QString &filePath, const QString &newType)
{
    const QString output = plainName(filePath, newType);
    if (output.isEmpty())
        return QString();
    const QFileInfo source(fsPath(filePath));
    const QFileInfo written(fsPath(output));
    if (!written.isFile() || written.isSymLink() || !source.isFile())
        return QString();
    // Not older rather than newer: a file system that keeps whole seconds
    // gives a document converted within the second of its copy the same
    // time, and that document is done.
    if (written.lastModified() < source.lastModified())
        return QString();
    return passesOutputCheck(output, newType) ? output : QString();
}
