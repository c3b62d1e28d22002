#include "Public_ConfigOp.h"

#include "ConfigOpError.h"
#include "FileSystemError.h"
#include "FsPath.h"
#include "IniError.h"
#include "Logger.h"
#include "PathUtil.h"

#include <QFileDialog>
#include <QSaveFile>

#include <charconv>
#include <cmath>
#include <iostream>
#include <limits>
#include <optional>

namespace {

const QString ReadSucceeded = QStringLiteral("读取成功");
const QString DecodeFailed = QStringLiteral("UnicodeDecodeError");
const QString NoSectionHeaders = QStringLiteral("File contains no section headers.");

// Qt 5 reports a QVariant holding a null QString as null, which is how "no
// value" reads; texts handed out are therefore never null.
QVariant textVariant(const QString &text)
{
    return text.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(text);
}

// The folder part of a path, up to and including its last separator of
// either kind; empty when the path names a file in the working folder.
QString folderPart(const QString &path)
{
    const int cut = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? QString() : path.left(cut + 1);
}

void ensureFolderOf(const QString &path)
{
    const QString folder = folderPart(path);
    if (folder.isEmpty())
        return;
    try {
        checkPath(folder);
    } catch (const FileSystemError &error) {
        throw IniError(IniError::FolderNotCreated, error.message());
    }
}

// Shortest digits that read back as the same double, laid out the way the
// settings files have always held real numbers: "5.0", "0.0001", "1e-05",
// "1.5e+16", "inf", "nan".
QString realText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
    const QString scientific = QString::fromLatin1(buffer, int(result.ptr - buffer));
    const int e = scientific.indexOf(QLatin1Char('e'));
    QString digits = scientific.left(e);
    digits.remove(QLatin1Char('.'));
    const int exponent = scientific.mid(e + 1).toInt();
    QString text = std::signbit(value) ? QStringLiteral("-") : QString();
    if (exponent < -4 || exponent >= 16) {
        text += digits.left(1);
        if (digits.size() > 1)
            text += QLatin1Char('.') + digits.mid(1);
        text += QLatin1Char('e');
        text += QLatin1Char(exponent < 0 ? '-' : '+');
        text += QStringLiteral("%1").arg(std::abs(exponent), 2, 10, QLatin1Char('0'));
    } else if (exponent < 0) {
        text += QStringLiteral("0.") + QString(-exponent - 1, QLatin1Char('0')) + digits;
    } else {
        if (digits.size() <= exponent + 1)
            digits += QString(exponent + 1 - digits.size(), QLatin1Char('0'));
        const QString fraction = digits.mid(exponent + 1);
        text += digits.left(exponent + 1) + QLatin1Char('.') + (fraction.isEmpty() ? QStringLiteral("0") : fraction);
    }
    return text;
}

myconf::Value textForm(const QVariant &value)
{
    if (!value.isValid())
        return std::nullopt;
    switch (value.userType()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return QString::number(value.toULongLong());
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::Char:
        return QString::number(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return realText(value.toDouble());
    default:
        return value.toString();
    }
}

QString displayText(const QVariant &value)
{
    return textForm(value).value_or(QString());
}

bool isAsciiDigit(QChar c, int base)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return true;
    return base == 16 && ((u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F'));
}

int digitValue(QChar c)
{
    const ushort u = c.unicode();
    if (u <= '9')
        return u - '0';
    return (u | 0x20) - 'a' + 10;
}

// A conversion's outcome: the value, or the reason it failed.
struct Converted
{
    QVariant value;
    QString failure;
};

QString quoted(const QString &text)
{
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// Optional sign, (for base 16) an optional 0x/0X, then digits with single
// underscores between them; white space around. Only ASCII digits count, and
// a number outside 64 bits is a failure.
Converted toInteger(const QString &raw, int base)
{
    const QString word = base == 16 ? QStringLiteral("hexadecimal") : QStringLiteral("decimal");
    const Converted invalid{QVariant(), QStringLiteral("%1 is not a %2 integer").arg(quoted(raw), word)};
    const QString text = raw.trimmed();
    int i = 0;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
        negative = text.at(i++) == QLatin1Char('-');
    if (base == 16 && i + 1 < text.size() && text.at(i) == QLatin1Char('0')
        && (text.at(i + 1) == QLatin1Char('x') || text.at(i + 1) == QLatin1Char('X')))
        i += 2;
    if (i == text.size())
        return invalid;
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    quint64 magnitude = 0;
    bool overflow = false;
    bool afterDigit = false;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('_')) {
            if (!afterDigit || i + 1 == text.size())
                return invalid;
            afterDigit = false;
            continue;
        }
        if (!isAsciiDigit(c, base))
            return invalid;
        afterDigit = true;
        const quint64 digit = quint64(digitValue(c));
        if (magnitude > (limit - digit) / quint64(base))
            overflow = true;
        else
            magnitude = magnitude * quint64(base) + digit;
    }
    if (overflow)
        return {QVariant(), QStringLiteral("%1 does not fit in a 64-bit integer").arg(quoted(raw))};
    const qlonglong value = negative ? qlonglong(0 - magnitude) : qlonglong(magnitude);
    return {QVariant(value), QString()};
}

// Optional sign, then inf, infinity or nan in any letter case, or digits
// with an optional point and fraction and an optional exponent; white space
// around. Too large a number reads as infinity, too small a one as zero.
Converted toReal(const QString &raw)
{
    const Converted invalid{QVariant(), QStringLiteral("%1 is not a real number").arg(quoted(raw))};
    const QString text = raw.trimmed();
    int i = 0;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
        negative = text.at(i++) == QLatin1Char('-');
    const QString body = text.mid(i);
    const QString lower = body.toLower();
    const double sign = negative ? -1.0 : 1.0;
    if (lower == QLatin1String("inf") || lower == QLatin1String("infinity"))
        return {QVariant(sign * std::numeric_limits<double>::infinity()), QString()};
    if (lower == QLatin1String("nan"))
        return {QVariant(std::numeric_limits<double>::quiet_NaN()), QString()};

    int at = 0;
    int integerDigits = 0;
    int significantOrder = 0;   // decimal order of the first non-zero digit, before the exponent
    bool seenNonZero = false;
    while (at < body.size() && isAsciiDigit(body.at(at), 10)) {
        if (body.at(at) != QLatin1Char('0'))
            seenNonZero = true;
        if (seenNonZero)
            ++significantOrder;
        ++at;
        ++integerDigits;
    }
    int fractionDigits = 0;
    if (at < body.size() && body.at(at) == QLatin1Char('.')) {
        ++at;
        while (at < body.size() && isAsciiDigit(body.at(at), 10)) {
            if (!seenNonZero) {
                if (body.at(at) != QLatin1Char('0'))
                    seenNonZero = true;
                else
                    --significantOrder;
            }
            ++at;
            ++fractionDigits;
        }
    }
    if (integerDigits + fractionDigits == 0)
        return invalid;
    qint64 exponent = 0;
    if (at < body.size() && (body.at(at) == QLatin1Char('e') || body.at(at) == QLatin1Char('E'))) {
        ++at;
        bool negativeExponent = false;
        if (at < body.size() && (body.at(at) == QLatin1Char('+') || body.at(at) == QLatin1Char('-')))
            negativeExponent = body.at(at++) == QLatin1Char('-');
        int exponentDigits = 0;
        while (at < body.size() && isAsciiDigit(body.at(at), 10)) {
            exponent = qMin<qint64>(exponent * 10 + digitValue(body.at(at)), qint64(1) << 40);
            ++at;
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            return invalid;
        if (negativeExponent)
            exponent = -exponent;
    }
    if (at != body.size())
        return invalid;

    const QByteArray ascii = body.toLatin1();
    double magnitude = 0.0;
    const auto parsed = std::from_chars(ascii.constData(), ascii.constData() + ascii.size(), magnitude,
                                        std::chars_format::general);
    if (parsed.ec == std::errc::result_out_of_range) {
        const bool tooLarge = seenNonZero && significantOrder + exponent > 0;
        magnitude = tooLarge ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (parsed.ec != std::errc() || parsed.ptr != ascii.constData() + ascii.size()) {
        return invalid;
    }
    return {QVariant(sign * magnitude), QString()};
}

Converted convert(const myconf::Value &value, const QString &type)
{
    const bool converting = type == QLatin1String("int") || type == QLatin1String("hex")
        || type == QLatin1String("float") || type == QLatin1String("bool");
    if (!converting)
        return {value ? textVariant(*value) : QVariant(), QString()};
    if (!value)
        return {QVariant(), QStringLiteral("the key has no value")};
    if (type == QLatin1String("int"))
        return toInteger(*value, 10);
    if (type == QLatin1String("hex"))
        return toInteger(*value, 16);
    if (type == QLatin1String("float"))
        return toReal(*value);
    return {QVariant(value->toLower() == QLatin1String("true")), QString()};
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
{
    FileContent = readAll();
}

ConfigResult Public_ConfigOp::readAll()
{
    ConfigResult outcome = readAllWithEncoding(encoding);
    if (outcome.value(0).toBool())
        return outcome;
    if (outcome.value(1).toString() == DecodeFailed) {
        encoding = QStringLiteral("gbk");
        return readAllWithEncoding(encoding);
    }
    if (outcome.value(2).toString().startsWith(NoSectionHeaders)) {
        encoding = QStringLiteral("utf-8-sig");
        return readAllWithEncoding(encoding);
    }
    return outcome;
}

ConfigResult Public_ConfigOp::readAllWithEncoding(const QString &encoding)
{
    try {
        if (!config.read(configFilePath, encoding))
            return creatError(configFilePath + ConfigOpError::FileNotFound);
        return ConfigResult{true, textVariant(ReadSucceeded)};
    } catch (const IniError &error) {
        switch (error.kind()) {
        case IniError::MissingSectionHeader:
        case IniError::BadLines:
            return creatError(ConfigOpError::IllegalCharacters, error.reason());
        case IniError::DuplicateKey:
            config.removeSection(error.section());
            return creatError(ConfigOpError::RepeatingNode, error.reason());
        case IniError::DecodingFailure:
            return creatError(DecodeFailed);
        default:
            return creatError(error.reason());
        }
    }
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
            return creatError(ConfigOpError::NoSection + error.reason());
        return creatError(error.reason());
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
                result = creatError(ConfigOpError::NoSection + error.reason());
            else if (error.kind() == IniError::MissingKey)
                result = creatError(ConfigOpError::NoOption + error.reason());
            else
                result = creatError(error.reason());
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
        logger.error(error.reason());
    }
}

void Public_ConfigOp::SaveConfig(const QString &Section, const QString &Option, const QVariant &OptContent)
{
    try {
        setValue(Section, Option, OptContent);
        writeTo(configFilePath);
    } catch (const IniError &error) {
        logger.error(error.reason());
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
        print(error.reason());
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
    QSaveFile file(fsPath(path));
    if (!file.open(QIODevice::WriteOnly))
        throw IniError(IniError::FileNotWritten, QStringLiteral("Cannot write [%1]: %2").arg(path, file.errorString()));
    try {
        config.write(file);
    } catch (const IniError &error) {
        if (error.kind() != IniError::FileNotWritten)
            throw;
        throw IniError(IniError::FileNotWritten, QStringLiteral("Cannot write [%1]: %2").arg(path, error.reason()));
    }
    if (!file.commit())
        throw IniError(IniError::FileNotWritten, QStringLiteral("Cannot write [%1]: %2").arg(path, file.errorString()));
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

    const PathDialog &dialog = pathDialogSlot();
    const QString chosen = dialog ? dialog(request) : runQtDialog(request);
    if (!chosen.isEmpty())
        SaveConfig(Section, Sub, chosen);
    return chosen;
}

Public_ConfigOp::PathDialog Public_ConfigOp::setPathDialog(PathDialog dialog)
{
    PathDialog previous = std::move(pathDialogSlot());
    pathDialogSlot() = std::move(dialog);
    return previous;
}
