#include "DirWalk_p.h"

#include "FsPath.h"
#include "PathText.h"

#include <QDir>
#include <QFile>
#include <QStringBuilder>

#ifndef Q_OS_WIN
#include <QTextCodec>

#include <cstring>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace DirWalk {

namespace {

#ifdef Q_OS_WIN
void walkFolder(const QString &folder, bool recurse, const Visitor &visitor)
{
    const Listing listing = listFolder(folder);
    for (const QFileInfo &entry : listing.others) {
        const QString name = entry.fileName();
        if (visitor.wanted(name))
            visitor.take(folder, name);
    }
    if (!recurse)
        return;
    for (const QFileInfo &entry : listing.folders) {
        if (!isFolderLink(entry))
            walkFolder(joinPath(folder, entry.fileName()), true, visitor);
    }
}
#else
// QDir costs a stat per entry and hides the names it cannot decode, which
// took a second listing of every folder to find. The walk reads each folder
// once with readdir, takes an entry's type from the listing, and decodes
// only the names that may be wanted: it keeps up with find this way.
class Walker
{
public:
    Walker(bool recurse, const Visitor &visitor)
        : m_recurse(recurse)
        , m_visitor(visitor)
        , m_codec(QTextCodec::codecForLocale())
    {
    }

    // `openFlags` adds O_NOFOLLOW below the top: a subfolder replaced by a
    // link since it was listed must not lead the walk out of the tree.
    void walkFolder(const QString &folder, const QByteArray &native, int openFlags)
    {
        const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | openFlags);
        if (fd < 0)
            return;
        DIR *dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return;
        }
        // Subfolders wait until the folder's own files are taken; the
        // folder is closed before descending, so a deep tree holds one
        // descriptor at a time.
        std::vector<std::pair<QString, QByteArray>> subfolders;
        while (const dirent *entry = ::readdir(dir)) {
            const char *name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            const int length = int(std::strlen(name));
            // Most names are passed over here, before anything is asked of
            // the file system or allocated for them.
            const bool mayBeWanted = hasEnding(name, length);
            if (!mayBeWanted && !m_recurse)
                continue;
            const EntryType type = entryType(::dirfd(dir), name, entry->d_type);
            if (type == EntryType::Folder ? !m_recurse : !mayBeWanted)
                continue;
            QString text;
            if (!decode(name, length, text)) {
                if (m_visitor.undecodable && type != EntryType::Folder && !isFolderLinkAt(dir, name, type))
                    m_visitor.undecodable(folder, QByteArray(name, length));
                continue;
            }
            if (type == EntryType::Folder)
                subfolders.emplace_back(std::move(text), QByteArray(name, length));
            else if (m_visitor.wanted(text) && !isFolderLinkAt(dir, name, type))
                m_visitor.take(folder, text);
        }
        ::closedir(dir);
        for (const auto &[name, nativeName] : subfolders) {
            QByteArray path = native;
            if (!path.endsWith('/'))
                path += '/';
            walkFolder(joinPath(folder, name), path + nativeName, O_NOFOLLOW);
        }
    }

private:
    bool hasEnding(const char *name, int length) const
    {
        const QByteArray &ending = m_visitor.ending;
        return length >= ending.size() && std::memcmp(name + length - ending.size(), ending.constData(), ending.size()) == 0;
    }

    static bool isFolderLinkAt(DIR *dir, const char *name, EntryType type)
    {
        struct stat target;
        return type == EntryType::Link && ::fstatat(::dirfd(dir), name, &target, 0) == 0 && S_ISDIR(target.st_mode);
    }

    // False for the names that QDir would leave out: those with a byte
    // sequence the locale's encoding does not decode. Every encoding a
    // locale uses reads ASCII as ASCII, and most names are ASCII.
    bool decode(const char *name, int length, QString &text) const
    {
        bool ascii = true;
        for (int i = 0; i < length && ascii; ++i)
            ascii = static_cast<unsigned char>(name[i]) < 0x80;
        if (ascii || !m_codec) {
            text = QString::fromLatin1(name, length);
            return true;
        }
        // A leading U+FEFF is part of the name, not a byte-order mark.
        QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
        text = m_codec->toUnicode(name, length, &state);
        return state.invalidChars == 0 && state.remainingChars == 0;
    }

    const bool m_recurse;
    const Visitor &m_visitor;
    QTextCodec *const m_codec;
};
#endif

} // namespace

QString joinPath(const QString &folder, const QString &name)
{
    if (PathText::endsWithSeparator(folder))
        return folder + name;
    // One allocation, not one for the folder and separator and another
    // for the whole: the scan joins every path it returns.
    return folder % QDir::separator() % name;
}

QString extensionOf(const QString &name)
{
    int firstOther = 0;
    while (firstOther < name.size() && name.at(firstOther) == QLatin1Char('.'))
        ++firstOther;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < firstOther)
        return QString();
    return name.mid(dot);
}

bool hasExtension(const QString &name, const QString &extension)
{
    // An extension is one dot and what follows it; anything else is never
    // the extension of a name, and the empty one is a name's lack of one.
    if (extension.isEmpty())
        return extensionOf(name).isEmpty();
    if (extension.at(0) != QLatin1Char('.') || extension.lastIndexOf(QLatin1Char('.')) != 0
        || !name.endsWith(extension))
        return false;
    const int dot = name.size() - extension.size();
    for (int i = 0; i < dot; ++i) {
        if (name.at(i) != QLatin1Char('.'))
            return true;
    }
    return false;
}

bool isFolderLink(const QFileInfo &entry)
{
#ifdef Q_OS_WIN
    // isSymLink() also covers shortcuts; junctions are no links to Qt, yet
    // walking through one reaches a folder outside the tree just the same.
    return entry.isDir() && (entry.isSymLink() || entry.isJunction());
#else
    return entry.isDir() && entry.isSymLink();
#endif
}

std::filesystem::path stdPath(const QString &path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(fsPath(path).toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(fsPath(path)).toStdString());
#endif
}

Listing listFolder(const QString &folder)
{
    // QDir::System brings in broken links, sockets and pipes: they are
    // entries too, just not folders.
    const QFileInfoList entries = QDir(fsPath(folder)).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    Listing listing;
    for (const QFileInfo &entry : entries) {
        if (entry.isDir())
            listing.folders << entry;
        else
            listing.others << entry;
    }
    return listing;
}

QByteArray nativeEnding(const QString &ending)
{
#ifdef Q_OS_WIN
    Q_UNUSED(ending);
    return QByteArray();
#else
    // Every encoding of a locale spells ASCII as ASCII, and UTF-8 spells
    // each text one way only; other encodings may have two spellings of one
    // character, of which the name could use the other.
    const QTextCodec *codec = QTextCodec::codecForLocale();
    bool ascii = true;
    for (const QChar c : ending)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii || (codec && codec->mibEnum() == 106))
        return QFile::encodeName(ending);
    return QByteArray();
#endif
}

void walk(const QString &top, bool recurse, const Visitor &visitor)
{
#ifdef Q_OS_WIN
    if (QFileInfo(fsPath(top)).isDir())
        walkFolder(top, recurse, visitor);
#else
    // The top may itself be a link to a folder: it is what was asked for.
    Walker(recurse, visitor).walkFolder(top, QFile::encodeName(fsPath(top)), 0);
#endif
}

#ifndef Q_OS_WIN
EntryType entryType(int folderFd, const char *name, unsigned char listedType)
{
    switch (listedType) {
    case DT_DIR:
        return EntryType::Folder;
    case DT_LNK:
        return EntryType::Link;
    case DT_UNKNOWN:
        break;
    default:
        return EntryType::Other;
    }
    // Some file systems (older XFS, some network ones) leave the type out.
    // What cannot be looked at is no folder the walk could enter either.
    struct stat info;
    if (::fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return EntryType::Other;
    if (S_ISDIR(info.st_mode))
        return EntryType::Folder;
    if (S_ISLNK(info.st_mode))
        return EntryType::Link;
    return EntryType::Other;
}
#endif

} // namespace DirWalk
