#include "OfficeChoice.h"

const QString OfficeChoice::WordProgId = QStringLiteral("Word.Application");
const QString OfficeChoice::WpsProgId = QStringLiteral("KWPS.Application");
const QString OfficeChoice::OldWpsProgId = QStringLiteral("WPS.Application");

OfficeChoice::OfficeChoice(Office office, const QString &progId)
    : m_office(office)
    , m_progId(progId)
{
}

OfficeChoice::Setting OfficeChoice::setting(const QString &text)
{
    const QString word = text.trimmed();
    if (word.compare(QLatin1String("word"), Qt::CaseInsensitive) == 0)
        return Setting::Word;
    if (word.compare(QLatin1String("wps"), Qt::CaseInsensitive) == 0)
        return Setting::Wps;
    return Setting::Auto;
}

OfficeChoice OfficeChoice::choose(Setting setting, const IsRegistered &isRegistered)
{
    // Word first: where both are installed, Word is the one the documents
    // were most likely written with.
    if (setting != Setting::Wps && isRegistered(WordProgId))
        return OfficeChoice(Office::Word, WordProgId);
    if (setting != Setting::Word) {
        for (const QString &progId : {WpsProgId, OldWpsProgId}) {
            if (isRegistered(progId))
                return OfficeChoice(Office::Wps, progId);
        }
    }
    // Word's own failure stays the one a machine without any office shows,
    // unless only WPS was asked for.
    return OfficeChoice(Office::NoneRegistered, setting == Setting::Wps ? OldWpsProgId : WordProgId);
}

QString OfficeChoice::announcement() const
{
    switch (m_office) {
    case Office::Word:
        return QStringLiteral("使用 Microsoft Word 转换");
    case Office::Wps:
        return QStringLiteral("使用 WPS 文字转换");
    case Office::NoneRegistered:
        break;
    }
    return QString();
}
