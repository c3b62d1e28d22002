#include "ResumeCheck.h"

#include "job/fileTpye.h"
#include "engine/OfficeEngineError.h"
#include "engine/OutputOrigin.h"
#include "engine/SafeOutput.h"
#include "public/FsPath.h"
#include "public/PathText.h"

namespace {

// The output's name with `stem` added to the source's stem; empty when the
// rule gives the source no name at all.
QString outputName(const QString &filePath, const QString &newType, const QString &stemSuffix)
{
    const int slash = PathText::lastSeparator(filePath);
    const int dot = filePath.lastIndexOf(QLatin1Char('.'));
    if (dot <= slash + 1 || filePath.mid(dot + 1) == newType)
        return QString();
    return filePath.left(dot) + stemSuffix + QLatin1Char('.') + newType;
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

QStringList ResumeCheck::outputNames(const QString &filePath, const QString &newType)
{
    const QString plain = outputName(filePath, newType, QString());
    if (plain.isEmpty())
        return QStringList();
    return {plain, outputName(filePath, newType, QStringLiteral("_new"))};
}

ResumeCheck::Result ResumeCheck::check(const QString &filePath, const QString &newType)
{
    Result result;
    const OutputOrigin::Document document = OutputOrigin::document(fsPath(filePath));
    if (!document.isValid())
        return result;
    // The names in the order the rule gives them: a plain name that holds
    // anything but this document's output sends the output to "_new".
    for (const QString &name : outputNames(filePath, newType)) {
        switch (OutputOrigin::standing(fsPath(name), document)) {
        case OutputOrigin::Absent:
            return result;
        case OutputOrigin::NotKept:
            result.verdict = Unknown;
            result.output = name;
            return result;
        case OutputOrigin::ThisVersion:
            if (passesOutputCheck(name, newType)) {
                result.verdict = Done;
                result.output = name;
            }
            return result;
        case OutputOrigin::EarlierVersion:
            // Changed since: converted again, to the rule's next name.
        case OutputOrigin::OtherDocument:
        case OutputOrigin::Foreign:
            break;
        }
    }
    return result;
}
