#include "ResumeCheck.h"

#include "OutputName.h"
#include "engine/OfficeEngineError.h"
#include "engine/OutputFormat.h"
#include "engine/OutputOrigin.h"
#include "engine/SafeOutput.h"
#include "public/FsPath.h"
#include "public/PathText.h"

namespace {

bool passesOutputCheck(const QString &output, const QString &newType)
{
    const std::optional<OutputFormat::Target> target = OutputFormat::forTypeWord(newType);
    if (!target)
        return false;
    try {
        // An empty text passes: the engine writes one only for a document
        // without text, and a second run would give that document a "_new"
        // copy of it.
        SafeOutput::checkWritten(fsPath(output), target->outputCheck, false, output);
        return true;
    } catch (const OfficeEngineError &) {
        return false;
    }
}

} // namespace

QStringList ResumeCheck::outputNames(const QString &filePath, const QString &newType, const OutputFolder &outputFolder)
{
    return OutputName::candidates(newType, filePath, outputFolder.folderFor(DocumentPath(filePath)));
}

ResumeCheck::Result ResumeCheck::check(const QString &filePath, const QString &newType, const OutputFolder &outputFolder)
{
    Result result;
    const OutputOrigin::Document document = OutputOrigin::document(fsPath(filePath));
    if (!document.isValid())
        return result;
    // The names in the order the rule gives them: a plain name that holds
    // anything but this document's output sends the output to "_new".
    for (const QString &name : outputNames(filePath, newType, outputFolder)) {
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
