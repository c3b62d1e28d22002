#include "OutputFolder.h"

#include "public/FsPath.h"
#include "public/PathText.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

Qt::CaseSensitivity fileNameCase()
{
#ifdef Q_OS_WIN
    return Qt::CaseInsensitive;
#else
    return Qt::CaseSensitive;
#endif
}

QString absoluteFolder(const QString &local)
{
    return QDir::cleanPath(QFileInfo(local).absoluteFilePath());
}

} // namespace

OutputFolder::OutputFolder(const QString &folder, const QStringList &scanned)
    : m_folder(folder)
{
    // "out/" and "out" are one folder; a root keeps its separator.
    while (m_folder.size() > 1 && PathText::isSeparator(m_folder.back())
           && !(m_folder.size() == 3 && m_folder.at(1) == QLatin1Char(':')))
        m_folder.chop(1);
    for (const QString &each : scanned)
        m_scanned << absoluteFolder(fsPath(each));
    std::sort(m_scanned.begin(), m_scanned.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
}

QString OutputFolder::folderFor(const DocumentPath &source) const
{
    if (!isSet())
        return QString();
    const QString sourceFolder = QFileInfo(absoluteFolder(source.local())).path();
    for (const QString &root : m_scanned) {
        if (sourceFolder.compare(root, fileNameCase()) == 0)
            return m_folder;
        const QString rootWithSeparator = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
        if (sourceFolder.startsWith(rootWithSeparator, fileNameCase()))
            return m_folder + QLatin1Char('/') + sourceFolder.mid(rootWithSeparator.size());
    }
    return m_folder;
}
