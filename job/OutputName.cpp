#include "OutputName.h"

#include "engine/OutputNameRule.h"
#include "engine/OutputOrigin.h"
#include "public/FsPath.h"
#include "public/PathText.h"

#include <QFileInfo>

namespace {

// A source path taken apart as the rule composes its names.
struct Source
{
    // The folder part, or a null text for a path without one.
    QString dir;
    QString stem;
    QString suffix;
    bool hasExtension = false;

    // `outputFolder`, when not null, is the folder the names go into in
    // place of the source's own.
    Source(const QString &filePath, const QString &outputFolder)
    {
        const QString baseName = filePath.mid(PathText::lastSeparator(filePath) + 1);
        dir = PathText::parentText(filePath);
        // A drive root keeps its separator: "C:\a.doc" gives "C:\/a.txt".
        if (dir.size() == 2 && dir.at(0).isLetter() && dir.at(1) == QLatin1Char(':'))
            dir = filePath.left(3);
        const int dot = baseName.lastIndexOf(QLatin1Char('.'));
        hasExtension = dot >= 0;
        stem = baseName.left(dot);
        suffix = baseName.mid(dot + 1);
        if (!outputFolder.isNull())
            dir = outputFolder;
    }

    // A path without any folder part is relative: its output goes beside it
    // in the working folder, not into the root folder.
    QString compose(const QString &outputStem, const QString &newType) const
    {
        const QString name = outputStem + QLatin1Char('.') + newType;
        return dir.isNull() ? name : dir + QLatin1Char('/') + name;
    }
};

} // namespace

OutputName OutputName::choose(const QString &newType, const DocumentPath &source, ComposedFrom from,
                              const Claimed &claimed, const QString &outputFolder)
{
    OutputName result;
    QString folder = outputFolder;
    if (from == EngineForm)
        folder.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const Source parts(from == EngineForm ? source.forEngine() : source.given(), folder);
    if (!parts.hasExtension) {
        result.refused = DocumentOutcome::NameRefused;
        result.refusal = QStringLiteral("文件名没有扩展名:") + source.shown();
        return result;
    }
    if (newType == parts.suffix) {
        result.refused = DocumentOutcome::SameType;
        result.refusal = QStringLiteral("类型相同");
        return result;
    }
    // A link whose target is gone takes the name all the same: writing
    // through it would make a file wherever it points.
    const auto taken = [&claimed](const QString &local) {
        const QFileInfo info(local);
        return info.exists() || info.isSymLink() || (claimed && claimed(local));
    };
    QString stem = parts.stem;
    QString name = parts.compose(stem, newType);
    QString local = fsPath(name);
    const auto addNewSuffix = [&]() {
        stem += OutputNameRule::newSuffix();
        name = parts.compose(stem, newType);
        local = fsPath(name);
    };
    if (taken(local))
        addNewSuffix();
    // Never the output of another document of the batch: two documents
    // never share a name.
    while (claimed && claimed(local))
        addNewSuffix();
    // An existing "_new" file is replaced only when it is an output of this
    // very document, so that running a batch again neither piles up "_new"
    // files nor replaces one of the user's.
    if (stem != parts.stem && taken(local)
        && !OutputOrigin::mayReplace(OutputOrigin::standing(local, OutputOrigin::document(source.local())))) {
        result.ifNameTaken = true;
        result.refusal = QStringLiteral("目标文件已存在：") + PathText::display(local);
        return result;
    }
    result.name = name;
    result.local = local;
    return result;
}

QStringList OutputName::candidates(const QString &newType, const QString &filePath, const QString &outputFolder)
{
    const Source parts(filePath, outputFolder);
    if (!parts.hasExtension || newType == parts.suffix)
        return QStringList();
    return {parts.compose(parts.stem, newType), parts.compose(parts.stem + OutputNameRule::newSuffix(), newType)};
}
