/*
 * Finds files by extension, makes paths absolute, opens them on the desktop and creates folders.
 * The search gives DirWalk callbacks that collect names and report undecodable ones. Opening and
 * showing both go through existingOrWarn() first, and their failures end as logged warnings,
 * whereas checkPath() throws.
 */
#include "PathUtil.h"

#include "DirWalk_p.h"
#include "FileManager.h"
#include "FileSystemError.h"
#include "FsPath.h"
#include "Logger.h"
#include "PathText.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <filesystem>

QString escapedFileName(const QByteArray &name)
{
    QString shown;
    for (int i = 0; i < name.size();) {
        const uchar lead = static_cast<uchar>(name.at(i));
        // The lead byte's top bits give the sequence length; 0 marks a byte that cannot start one,
        // such as a continuation byte.
        const int length = lead < 0x80 ? 1 : (lead & 0xe0) == 0xc0 ? 2 : (lead & 0xf0) == 0xe0 ? 3 : (lead & 0xf8) == 0xf0 ? 4 : 0;
        if (length > 0 && i + length <= name.size()) {
            const QByteArray piece = name.mid(i, length);
            const QString text = QString::fromUtf8(piece);
            // Malformed bytes do not survive the round trip to text and back. A genuine U+FFFD in
            // the name is escaped as well, so it cannot pass for a decoding failure.
            if (text.toUtf8() == piece && !text.contains(QChar::ReplacementCharacter)) {
                shown += text;
                i += length;
                continue;
            }
        }
        // Only one byte is given up, so reading resumes right behind it. In "caf\xE9.docx" E9
        // claims three bytes and fails, yet ".docx" still comes out as text.
        shown += QStringLiteral("\\x") + QString::number(lead, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        ++i;
    }
    return shown;
}

QString undecodableNameText(const QString &shownPath)
{
    return QStringLiteral("文件名编码无法识别，无法转换：%1").arg(shownPath);
}

QStringList getFiles(const QString &dir, const QString &suffix, bool ifsubDir, QStringList *undecodable)
{
    QStringList result;
    DirWalk::Visitor visitor;
    visitor.ending = DirWalk::nativeEnding(suffix);
    // The callbacks hold references to this call's locals and arguments, so the visitor must not
    // outlive it.
    visitor.wanted = [&](const QString &name) { return DirWalk::hasExtension(name, suffix); };
    visitor.take = [&](const QString &folder, const QString &name) { result << DirWalk::joinPath(folder, name); };
    // A Latin-1 "caf\xE9.docx" on a UTF-8 system: no QString can name such
    // a file, so it cannot be converted. It is said, not passed over.
    visitor.undecodable = [&](const QString &folder, const QByteArray &name) {
        // The decoded name is lossy and serves only to compare the extension; the text shown is
        // built from the raw bytes.
        if (DirWalk::extensionOf(QFile::decodeName(name)) != suffix)
            return;
        const QString shown = QDir::toNativeSeparators(DirWalk::joinPath(folder, escapedFileName(name)));
        if (undecodable)
            *undecodable << shown;
        else
            logger.warning(undecodableNameText(shown));
    };
    DirWalk::walk(dir, ifsubDir, visitor);
    return result;
}

namespace {

// The existing absolute path of `path`, or empty after warning that
// nothing is there.
QString existingOrWarn(const QString &path)
{
    const QString absolute = absolutePathOf(path);
    // A link whose target is gone counts as missing here.
    if (QFileInfo::exists(absolute))
        return absolute;
    logger.warning(QStringLiteral("[%1]不存在").arg(QDir::toNativeSeparators(absolute)));
    return QString();
}

} // namespace

QString unopenablePathText(const QString &shownPath)
{
    return QStringLiteral("[%1]无法打开").arg(shownPath);
}

QString absolutePathOf(const QString &path)
{
    // ".." is resolved in the text alone: "a/../b" becomes "b" even when "a" is a link to another
    // folder.
    return QDir::cleanPath(QDir::current().absoluteFilePath(fsPath(path)));
}

void openFile(const QString &path)
{
    const QString absolute = existingOrWarn(path);
    if (absolute.isEmpty())
        return;
    // The desktop answers false when it has no application for the path or
    // cannot start one; say so instead of leaving the user without a sign.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(absolute)))
        logger.warning(unopenablePathText(QDir::toNativeSeparators(absolute)));
}

void showInFolder(const QString &path)
{
    const QString absolute = existingOrWarn(path);
    // An empty path has already been warned about, so it must not add a second warning.
    if (!absolute.isEmpty() && !FileManager::show(absolute))
        logger.warning(unopenablePathText(QDir::toNativeSeparators(absolute)));
}

QString checkPath(const QString &path)
{
    QString result = path;
    // An empty path stays empty, since "/" alone would name the root. The caller gets its own text
    // back, not the fsPath() form.
    if (!result.isEmpty() && !PathText::endsWithSeparator(result))
        result += QLatin1Char('/');
    const QString native = fsPath(result);
    if (!result.isEmpty() && QFileInfo::exists(native))
        return result;
    if (result.isEmpty())
        throw FileSystemError(QStringLiteral("Cannot create a folder at an empty path"));
    std::error_code ec;
    std::filesystem::create_directories(DirWalk::stdPath(result), ec);
    // Only the error code tells failure: create_directories() also returns false when the folder
    // already exists, as when another process has just made it.
    if (ec)
        throw FileSystemError(QStringLiteral("Cannot create folder"), result, ec);
    return result;
}
