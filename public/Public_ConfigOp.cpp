#include "Public_ConfigOp.h"

#include "ConfigOpError.h"
#include "ConfigValue.h"
#include "FileSystemError.h"
#include "FsPath.h"
#include "IniError.h"
#include "Logger.h"
#include "PathText.h"
#include "PathUtil.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QTextCodec>

#include <iostream>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace {

using namespace ConfigValue;

const QString ReadSucceeded = QStringLiteral("读取成功");
const QString DecodeFailed = QStringLiteral("UnicodeDecodeError");

void ensureFolderOf(const QString &path)
{
    const QString folder = PathText::folderPart(path);
    if (folder.isEmpty())
        return;
    try {
        checkPath(folder);
    } catch (const FileSystemError &error) {
        throw IniError(IniError::FolderNotCreated, error.text());
    }
}

Public_ConfigOp::PathDialog &pathDialogSlot()
{
    static Public_ConfigOp::PathDialog dialog;
    return dialog;
}

QString runQtDialog(const PathDialogRequest &request)
{
    switch (request.mode) {
    case PathDialogRequest::Folder:
        return QFileDialog::getExistingDirectory(nullptr, request.caption, request.startPath);
    case PathDialogRequest::SaveFile:
        return QFileDialog::getSaveFileName(nullptr, request.caption, request.startPath, request.filter);
    case PathDialogRequest::OpenFile:
        break;
    }
    return QFileDialog::getOpenFileName(nullptr, request.caption, request.startPath, request.filter);
}

} // namespace

Public_ConfigOp::Public_ConfigOp(const QString &configFilePath, const QString &encoding)
    : configFilePath(configFilePath)
    , encoding(encoding)
    , m_firstEncoding(encoding)
{
    load();
}

void Public_ConfigOp::load()
{
    m_unreadable.reset();
    std::optional<FileIdentity> found;
    FileContent = readWithRetry(&found);
    if (FileContent.value(0).toBool() || !found)
        return;
    // A regular file that would not read: say why, in the reader's words, or
    // the file system's where the file could not even be opened.
    QString reason;
    const QString message = FileContent.value(1).toString();
    if (message == configFilePath + ConfigOpError::FileNotFound) {
        QFile file(fsPath(configFilePath));
        reason = file.open(QIODevice::ReadOnly) ? message : file.errorString();
    } else {
        const QString detail = FileContent.value(2).toString();
        reason = detail.isEmpty() ? message : message + QStringLiteral(": ") + detail;
    }
    m_unreadable = Unreadable{reason, *found, config};
}

ConfigResult Public_ConfigOp::readAll()
{
    std::optional<FileIdentity> found;
    return readWithRetry(&found);
}

ConfigResult Public_ConfigOp::readWithRetry(std::optional<FileIdentity> *found)
{
    IniError::Kind failure = IniError::FileNotFound;
    ConfigResult outcome = readAllWithEncoding(encoding, &failure, found);
    if (outcome.value(0).toBool())
        return outcome;
    // One retry: text that is not UTF-8 is taken for GBK, and a first line
    // that is no header may be one behind a byte-order mark.
    if (failure == IniError::DecodingFailure) {
        encoding = QStringLiteral("gbk");
        return readAllWithEncoding(encoding, &failure, found);
    }
    if (failure == IniError::MissingSectionHeader) {
        encoding = QStringLiteral("utf-8-sig");
        return readAllWithEncoding(encoding, &failure, found);
    }
    return outcome;
}

ConfigResult Public_ConfigOp::readAllWithEncoding(const QString &encoding, IniError::Kind *failure,
                                                  std::optional<FileIdentity> *found)
{
    const QString native = fsPath(configFilePath);
    // Only regular files: a folder, a pipe or a device is "no file", and a
    // device such as /dev/zero would otherwise never end.
    *found = identityOf(native);
    QFile file(native);
    QByteArray data;
    bool read = false;
    if (*found && file.open(QIODevice::ReadOnly)) {
        // The file the bytes come from, whatever stands at the path by then;
        // taken before them, so that a change while they are read shows as
        // another file, to be read again rather than moved aside.
        *found = identityOf(native, &file);
        if (*found) {
            data = file.readAll();
            read = file.error() == QFileDevice::NoError;
        }
        file.close();
    }
    if (!read) {
        *failure = IniError::FileNotFound;
        return creatError(configFilePath + ConfigOpError::FileNotFound);
    }
    try {
        config.readData(data, encoding, configFilePath);
        return ConfigResult{true, textVariant(ReadSucceeded)};
    } catch (const IniError &error) {
        *failure = error.kind();
        switch (error.kind()) {
        case IniError::MissingSectionHeader:
        case IniError::BadLines:
            return creatError(ConfigOpError::IllegalCharacters, error.text());
        case IniError::DuplicateKey:
            config.removeSection(error.section());
            return creatError(ConfigOpError::RepeatingNode, error.text());
        case IniError::DecodingFailure:
            return creatError(DecodeFailed);
        default:
            return creatError(error.text());
        }
    }
}

std::optional<Public_ConfigOp::FileIdentity> Public_ConfigOp::identityOf(const QString &native, const QFile *open)
{
#ifdef Q_OS_WIN
    // A file Qt holds open cannot be renamed or deleted (no FILE_SHARE_DELETE),
    // so the path still names the open file.
    Q_UNUSED(open);
    const HANDLE handle = ::CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(native).utf16()),
                                        0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = ::GetFileInformationByHandle(handle, &info) && ::GetFileType(handle) == FILE_TYPE_DISK
        && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    ::CloseHandle(handle);
    if (!known)
        return std::nullopt;
    FileIdentity identity;
    identity.device = info.dwVolumeSerialNumber;
    identity.inode = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    identity.size = qint64((quint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    identity.modified = qint64((quint64(info.ftLastWriteTime.dwHighDateTime) << 32)
                               | info.ftLastWriteTime.dwLowDateTime);
    return identity;
#else
    struct stat info;
    const int result = open ? ::fstat(open->handle(), &info) : ::stat(QFile::encodeName(native).constData(), &info);
    if (result != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    FileIdentity identity;
    identity.device = quint64(info.st_dev);
    identity.inode = quint64(info.st_ino);
    identity.size = qint64(info.st_size);
    identity.modified = qint64(info.st_mtim.tv_sec) * 1000000000 + qint64(info.st_mtim.tv_nsec);
    return identity;
#endif
}

ConfigResult Public_ConfigOp::creatError(const QString &ErrorMsg, const QString &errorMessage)
{
    return ConfigResult{false, textVariant(ErrorMsg), textVariant(errorMessage)};
}

QStringList Public_ConfigOp::getSections() const
{
    return config.sections();
}

ConfigResult Public_ConfigOp::ReadAllBySection(const QString &Section)
{
    if (!FileContent.value(0).toBool())
        return FileContent;
    try {
        QVariantList pairs;
        const auto items = config.items(Section);
        pairs.reserve(items.size());
        for (const auto &item : items)
            pairs.append(QStringList{item.first, item.second});
        return ConfigResult{true, pairs};
    } catch (const IniError &error) {
        if (error.kind() == IniError::MissingSection)
            return creatError(ConfigOpError::NoSection + error.text());
        return creatError(error.text());
    }
}

ConfigResult Public_ConfigOp::ReadConfig(const QString &section, const QString &subNode, const QString &Type,
                                         const QVariant &defaultValue)
{
    bool NoSection = true;
    bool NoOption = true;
    ConfigResult result;
    if (!FileContent.value(0).toBool()) {
        result = FileContent;
    } else {
        myconf::Value value;
        bool found = false;
        try {
            value = config.get(section, subNode);
            found = true;
        } catch (const IniError &error) {
            if (error.kind() == IniError::MissingSection)
                result = creatError(ConfigOpError::NoSection + error.text());
            else if (error.kind() == IniError::MissingKey)
                result = creatError(ConfigOpError::NoOption + error.text());
            else
                result = creatError(error.text());
        }
        if (found) {
            const Converted converted = convert(value, Type);
            if (!converted.failure.isNull()) {
                return creatError(QStringLiteral("文件:[%1]中%2->%3转换为%4类型失败\n")
                                      .arg(configFilePath, section, subNode, Type)
                                  + converted.failure);
            }
            result = ConfigResult{true, converted.value};
            NoSection = false;
            NoOption = false;
        }
    }
    const bool hasDefault = defaultValue.isValid()
        && !(defaultValue.userType() == QMetaType::QString && defaultValue.toString().isEmpty());
    if (hasDefault && (NoSection || NoOption)) {
        SaveConfig(section, subNode, defaultValue);
        logger.info(QStringLiteral("文件:[%1]中[%2][%3]已设置为默认值[%4]")
                        .arg(configFilePath, section, subNode, displayText(defaultValue)));
    }
    result.append(NoSection);
    result.append(NoOption);
    return result;
}

void Public_ConfigOp::setValue(const QString &Section, const QString &Option, const QVariant &OptContent)
{
    const myconf::Value text = textForm(OptContent);
    ensureFolderOf(configFilePath);
    if (!config.hasSection(Section))
        config.addSection(Section);
    config.set(Section, Option, text);
}

void Public_ConfigOp::SetConfig(const QString &Section, const QString &Option, const QVariant &OptContent)
{
    try {
        setValue(Section, Option, OptContent);
    } catch (const IniError &error) {
        logger.error(error.text());
    }
}

void Public_ConfigOp::SaveConfig(const QString &Section, const QString &Option, const QVariant &OptContent)
{
    try {
        setValue(Section, Option, OptContent);
        writeTo(configFilePath);
    } catch (const IniError &error) {
        logger.error(error.text());
    }
}

void Public_ConfigOp::RemoveOption(const QString &Section, const QString &Option, bool ifSave)
{
    if (config.hasOption(Section, Option))
        config.removeOption(Section, Option);
    if (ifSave)
        writeTo(configFilePath);
}

void Public_ConfigOp::SaveSection(const QString &Section, const QList<QPair<QString, QVariant>> &itemInSection,
                                  bool ifSave)
{
    const auto print = [](const QString &text) {
        // Written the way print() writes its arguments: each value, the
        // blank between them and the line end separately.
        std::cout << "error";
        std::cout << " ";
        std::cout << text.toStdString();
        std::cout << "\n";
        std::cout.flush();
    };
    try {
        ensureFolderOf(configFilePath);
        if (!config.hasSection(Section))
            config.addSection(Section);
        for (const auto &item : itemInSection) {
            const QVariant &value = item.second;
            if (value.isValid() && value.userType() != QMetaType::QString) {
                print(QStringLiteral("option values must be text or no value: %1").arg(item.first));
                return;
            }
            config.set(Section, item.first, value.isValid() ? myconf::Value(value.toString()) : std::nullopt);
            if (ifSave)
                writeTo(configFilePath);
        }
    } catch (const IniError &error) {
        print(error.text());
    }
}

void Public_ConfigOp::RemoveSection(const QString &Section, bool ifSave)
{
    config.removeSection(Section);
    if (ifSave)
        SaveAll();
}

void Public_ConfigOp::SaveAll()
{
    ensureFolderOf(configFilePath);
    writeTo(configFilePath);
}

void Public_ConfigOp::SaveByPath(const QString &newPath)
{
    ensureFolderOf(newPath);
    writeTo(newPath);
}

void Public_ConfigOp::writeTo(const QString &path)
{
    const QString native = fsPath(path);
    const QFileInfo existing(native);
    // A save replaces the file by rename; a pipe or device there would be
    // gone, and a folder cannot be replaced at all.
    if (existing.exists() && !existing.isFile()) {
        throw IniError(IniError::FileNotWritten,
                       QStringLiteral("Cannot write [%1]: it is not a regular file, and is left as it is").arg(path));
    }
    if (path == configFilePath && m_unreadable) {
        checkUnreadableIsStillThere();
        // What the read took in goes on into the new file, but not a key
        // without a name: it would make that file unreadable too, to be moved
        // aside again at every start.
        config.removeOption(QStringLiteral("DEFAULT"), QString());
        for (const QString &section : config.sections())
            config.removeOption(section, QString());
    }
    // Encoded in full before any file is touched: a character the code page
    // lacks must neither move the old file aside for nothing nor leave a
    // file written in place empty.
    // In UTF-8, the encoding a read tries first, whatever the system's code
    // page: GBK bytes of a short Chinese text ("之前" is D6 AE C7 B0) are
    // often valid UTF-8 too, and would read back as other characters.
    QBuffer text;
    text.open(QIODevice::WriteOnly);
    config.write(text, QTextCodec::codecForName("UTF-8"));
    if (path == configFilePath && m_unreadable)
        moveUnreadableAside();
    QSaveFile file(native);
    // The atomic save needs a new file in the folder; a writable file in a
    // folder that takes none is written in place instead of not at all.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data()) != text.data().size() || !file.commit())
        throw IniError(IniError::FileNotWritten, QStringLiteral("Cannot write [%1]: %2").arg(path, file.errorString()));
}

void Public_ConfigOp::checkUnreadableIsStillThere()
{
    const std::optional<FileIdentity> now = identityOf(fsPath(configFilePath));
    if (!now) {
        // Gone meanwhile: nothing left to keep.
        m_unreadable.reset();
        return;
    }
    if (*now == m_unreadable->file)
        return;
    // Another file took its place: another window moved the unreadable one
    // aside and saved, or a program rewrote it. Moving that file aside too
    // would lose what it holds, so it is taken as this object's own read
    // would take it now, and only what was changed here since goes on top.
    const myconf before = std::move(m_unreadable->read);
    const myconf changed = std::move(config);
    config = myconf();
    encoding = m_firstEncoding;
    load();
    config.applyChanges(before, changed);
}

void Public_ConfigOp::moveUnreadableAside()
{
    const QFileInfo info(fsPath(configFilePath));
    const QString stamp = QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("yyyyMMdd-HHmmss"));
    const QString base = info.absolutePath() + QLatin1Char('/') + info.fileName() + QStringLiteral(".broken-") + stamp;
    QString aside = base;
    QFile file(info.filePath());
    // QFile::rename never replaces: an earlier file moved aside in the same
    // second stays, and this one takes the next free number.
    for (int n = 2; !file.rename(aside); ++n) {
        const QFileInfo taken(aside);
        if (!taken.exists() && !taken.isSymLink()) {
            throw IniError(IniError::FileNotWritten,
                           QStringLiteral("Cannot write [%1]: it did not read (%2) and cannot be moved aside to [%3]: "
                                          "%4; it is left as it is")
                               .arg(configFilePath, m_unreadable->reason, QDir::toNativeSeparators(aside),
                                    file.errorString()));
        }
        aside = base + QLatin1Char('-') + QString::number(n);
    }
    // The paths first: the reader's reason may run over several lines.
    logger.warning(QStringLiteral("文件:[%1]读取失败，已移至[%2]，另存新文件。原因: %3")
                       .arg(configFilePath, QDir::toNativeSeparators(aside), m_unreadable->reason));
    m_unreadable.reset();
}

QString Public_ConfigOp::setFilter(const QString &Type)
{
    if (Type == QLatin1String("exe"))
        return QStringLiteral("Program (*.exe);;All Files (*)");
    if (Type == QLatin1String("config"))
        return QStringLiteral("Config (*.TAB);;All Files (*)");
    if (Type.isEmpty())
        return QStringLiteral("All Files (*)");
    // "txt" and "docx" have their own rows in the table of filters, and
    // they read exactly as the general form does.
    return QStringLiteral("%1 (*.%1);;All Files (*)").arg(Type);
}

QString Public_ConfigOp::OldPathReadAndNewPathSave(const QString &Section, const QString &Sub, bool ifDir,
                                                   bool ifSave, const QString &Type)
{
    const ConfigResult remembered = ReadConfig(Section, Sub);
    const QString start = remembered.value(0).toBool() ? remembered.value(1).toString() : QString();

    PathDialogRequest request;
    if (ifDir) {
        request.mode = PathDialogRequest::Folder;
        request.caption = QStringLiteral("选取文件夹");
    } else if (ifSave) {
        request.mode = PathDialogRequest::SaveFile;
        request.caption = QStringLiteral("文件名");
        request.filter = setFilter(Type);
    } else {
        request.mode = PathDialogRequest::OpenFile;
        request.caption = QStringLiteral("选取文件");
        request.filter = setFilter(Type);
    }
    request.startPath = fsPath(start);

    const QString chosen = runPathDialog(request);
    if (!chosen.isEmpty())
        SaveConfig(Section, Sub, chosen);
    return chosen;
}

QString Public_ConfigOp::runPathDialog(const PathDialogRequest &request)
{
    const PathDialog &dialog = pathDialogSlot();
    return dialog ? dialog(request) : runQtDialog(request);
}

Public_ConfigOp::PathDialog Public_ConfigOp::setPathDialog(PathDialog dialog)
{
    PathDialog previous = std::move(pathDialogSlot());
    pathDialogSlot() = std::move(dialog);
    return previous;
}
