#pragma once

#include "IniError.h"
#include "myconf.h"
#include "PathDialogRequest.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <optional>
#include <type_traits>

class QFile;

// The result of every read of the store:
//   success            [true, value]
//   failure            [false, message, detail]
//   ReadConfig adds    NoSection, NoOption   ([true, value, false, false] or
//                                             [false, message, detail, true, true])
// A value that is "no value" is a null QVariant; integers are qlonglong; a
// section's pairs are a QVariantList of two-element QStringLists. The detail
// is empty except after an initial read that failed on a missing section
// header, bad lines or a duplicate key, where it is the reader's reason.
using ConfigResult = QVariantList;

namespace ConfigOpDetail {
// The type word of ReadConfig for a C++ type.
template<class T>
QString typeWord()
{
    if constexpr (std::is_same_v<T, bool>)
        return QStringLiteral("bool");
    else if constexpr (std::is_same_v<T, int> || std::is_same_v<T, qlonglong>)
        return QStringLiteral("int");
    else if constexpr (std::is_same_v<T, double>)
        return QStringLiteral("float");
    else {
        static_assert(std::is_same_v<T, QString>, "readEntry reads bool, int, qlonglong, double or QString");
        return QStringLiteral("str");
    }
}
} // namespace ConfigOpDetail

// The gateway to one INI settings file. The constructor reads the file once
// (with one retry in another encoding) and keeps the outcome for the object's
// life; every save writes the whole document. Meant for one load or one save
// on the GUI thread; objects on the same file are not coordinated.
//
// Value arguments (OptContent, defaultValue) are stored in their text form:
// text unchanged, integers in decimal, booleans "True"/"False", real numbers
// in the shortest form that reads back the same ("5.0", "0.5", "1e-05",
// "1e+16"); an invalid QVariant stores a key without value.
//
// Failures: reads never throw. SaveConfig and SetConfig log theirs at ERROR;
// SaveSection prints "error <text>" to standard output. SaveAll, SaveByPath
// and the write of RemoveOption throw IniError (folder not created, file not
// written, character not encodable). Every write goes through QSaveFile, so a
// failed write leaves the previous file whole; only where the folder takes no
// new file (a writable file in a read-only folder) is the file written in
// place.
//
// A file that exists but did not read (undecodable, malformed, unreadable)
// is never overwritten unseen: before this object's first write to it, it is
// moved aside as "{name}.broken-{yyyyMMdd-HHmmss}" in the same folder and a
// WARNING names both paths; then the save goes on as for a missing file,
// writing what the read took in (less any key without a name, which would
// make the new file unreadable too). Only the very file that did not read is
// moved aside (same device and inode, size and modification time): one that
// took its place since (another object or program moved it aside and saved)
// is read instead, as this object's first read would have read it, and this
// object's changes since its own read go on top of what it holds. Something
// other than a regular file at the path (a FIFO, a device, a folder) is never
// replaced: writes to it fail.
class Public_ConfigOp
{
public:
    explicit Public_ConfigOp(const QString &configFilePath = QStringLiteral("Config/Config.ini"),
                             const QString &encoding = QStringLiteral("utf-8"));

    ConfigResult readAll();
    myconf &getConfig() { return config; }
    const myconf &getConfig() const { return config; }
    ConfigResult getAllContent() const { return FileContent; }
    QStringList getSections() const;
    QString getConfigFilePath() const { return configFilePath; }
    // "utf-8" unless the initial read fell back to "gbk" or "utf-8-sig".
    QString getEncoding() const { return encoding; }

    ConfigResult ReadAllBySection(const QString &Section);
    // Type: "str", "int", "hex", "float" or "bool"; any other word reads the
    // text unconverted. A defaultValue other than the empty text is written
    // back when the section or key is missing or the file did not read.
    ConfigResult ReadConfig(const QString &section, const QString &subNode,
                            const QString &Type = QStringLiteral("str"),
                            const QVariant &defaultValue = QString());

    // ReadConfig typed by `value`, which is also the default: `value` is
    // assigned only when the read succeeds, and the result says whether it
    // was. T is bool, int, qlonglong, double or QString.
    template<class T>
    bool readEntry(const QString &section, const QString &key, T &value)
    {
        const ConfigResult result = ReadConfig(section, key, ConfigOpDetail::typeWord<T>(), QVariant::fromValue(value));
        if (!result.value(0).toBool())
            return false;
        value = result.value(1).value<T>();
        return true;
    }

    void SetConfig(const QString &Section, const QString &Option, const QVariant &OptContent);
    void RemoveOption(const QString &Section, const QString &Option, bool ifSave = true);
    void SaveConfig(const QString &Section, const QString &Option, const QVariant &OptContent);
    // Values must be text (QString) or no value (an invalid QVariant).
    void SaveSection(const QString &Section, const QList<QPair<QString, QVariant>> &itemInSection,
                     bool ifSave = true);
    void RemoveSection(const QString &Section, bool ifSave = false);
    void SaveAll();
    void SaveByPath(const QString &newPath);

    static QString setFilter(const QString &Type);
    // Opens a folder, save-file or open-file dialog at the path remembered
    // under Sub in Section and remembers a non-empty choice there. Returns
    // the choice, or the empty text when the user cancels.
    QString OldPathReadAndNewPathSave(const QString &Section, const QString &Sub, bool ifDir = false,
                                      bool ifSave = false, const QString &Type = QString());

    // The dialog that OldPathReadAndNewPathSave opens, for the whole process
    // (GUI thread only). Tests put a function in place of Qt's file dialogs;
    // an empty function puts Qt's dialogs back. Returns the previous one.
    using PathDialog = std::function<QString(const PathDialogRequest &)>;
    static PathDialog setPathDialog(PathDialog dialog);
    // Asks the user through the dialog in place (Qt's, or a test's) and
    // remembers nothing. Returns the choice, empty when cancelled.
    static QString runPathDialog(const PathDialogRequest &request);

private:
    // Tells one file from another that later stands at the same path.
    struct FileIdentity {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modified = 0;

        bool operator==(const FileIdentity &other) const
        {
            return device == other.device && inode == other.inode && size == other.size
                && modified == other.modified;
        }
        bool operator!=(const FileIdentity &other) const { return !(*this == other); }
    };
    // A file at configFilePath that did not read, while it is still there to
    // be moved aside before the first write.
    struct Unreadable {
        QString reason;
        FileIdentity file;
        // What the read took in from it: the document less this is what was
        // changed since.
        myconf read;
    };

    // Reads configFilePath into config and keeps the outcome.
    void load();
    // readAll(), saying in *found which regular file the last attempt read
    // (none when there was no regular file at the path).
    ConfigResult readWithRetry(std::optional<FileIdentity> *found);
    // On failure, *failure says why.
    ConfigResult readAllWithEncoding(const QString &encoding, IniError::Kind *failure,
                                     std::optional<FileIdentity> *found);
    // The open file's identity when `open` is given, else that of the
    // regular file at the path; none for anything else.
    static std::optional<FileIdentity> identityOf(const QString &native, const QFile *open = nullptr);
    static ConfigResult creatError(const QString &ErrorMsg = QStringLiteral("未知错误"),
                                   const QString &errorMessage = QString());
    void writeTo(const QString &path);
    // Before the first write over a file that did not read: forgets it when
    // it is gone, and reads again when another file took its place.
    void checkUnreadableIsStillThere();
    void moveUnreadableAside();
    void setValue(const QString &Section, const QString &Option, const QVariant &OptContent);

    QString configFilePath;
    QString encoding;
    // The encoding asked for, where every fresh read starts.
    QString m_firstEncoding;
    myconf config;
    ConfigResult FileContent;
    std::optional<Unreadable> m_unreadable;
};
