#include "OutputName.h"

#include "engine/OutputOrigin.h"
#include "public/FsPath.h"
#include "public/PathText.h"

#include <QFileInfo>

OutputName OutputName::choose(const QString &newType, const QString &filePath, const Claimed &claimed)
{
    OutputName result;
    const QString baseName = filePath.mid(PathText::lastSeparator(filePath) + 1);
    QString dir = PathText::parentText(filePath);
    const bool hasFolder = !dir.isNull();
    // A drive root keeps its separator: "C:\a.doc" gives "C:\/a.txt".
    if (dir.size() == 2 && dir.at(0).isLetter() && dir.at(1) == QLatin1Char(':'))
        dir = filePath.left(3);

    const int dot = baseName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) {
        result.refused = DocumentOutcome::NameRefused;
        result.refusal = QStringLiteral("文件名没有扩展名:") + PathText::display(filePath);
        return result;
    }
    const QString fileName = baseName.left(dot);
    const QString suffix = baseName.mid(dot + 1);
    if (newType == suffix) {
        result.refused = DocumentOutcome::SameType;
        result.refusal = QStringLiteral("类型相同");
        return result;
    }

    // A path without any folder part is relative: its output goes beside it
    // in the working folder, not into the root folder.
    const auto compose = [&](const QString &stem) {
        const QString name = stem + QLatin1Char('.') + newType;
        return hasFolder ? dir + QLatin1Char('/') + name : name;
    };
    // A link whose target is gone takes the name all the same: writing
    // through it would make a file wherever it points.
    const auto taken = [&claimed](const QString &name) {
        const QFileInfo info(fsPath(name));
        return info.exists() || info.isSymLink() || (claimed && claimed(name));
    };
    QString stem = fileName;
    if (taken(compose(stem)))
        stem += QStringLiteral("_new");
    // Never the output of another document of the batch: two documents
    // never share a name.
    while (claimed && claimed(compose(stem)))
        stem += QStringLiteral("_new");
    const QString name = compose(stem);
    // An existing "_new" file is replaced only when it is an output of this
    // very document, so that running a batch again neither piles up "_new"
    // files nor replaces one of the user's.
    if (stem != fileName && taken(name)
        && !OutputOrigin::mayReplace(OutputOrigin::standing(fsPath(name), OutputOrigin::document(fsPath(filePath))))) {
        result.ifNameTaken = true;
        result.refusal = QStringLiteral("目标文件已存在：") + PathText::display(name);
        return result;
    }
    result.name = name;
    return result;
}
