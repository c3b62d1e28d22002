#include "FontAliases.h"

#include "fonts/WordFontsConf.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QPair>
#include <QStringList>

#include <algorithm>
#include <utility>

#include <fontconfig/fontconfig.h>

namespace {

// Our own fontconfig set-up, made once, as an engine's: the machine's
// settings and fonts with the aliases. Never freed; fontconfig's calls on
// it are made under the lock.
QMutex &configMutex()
{
    static QMutex mutex;
    return mutex;
}

FcConfig *engineFontConfig()
{
    static FcConfig *const config = [] {
        FcConfig *made = FcConfigCreate();
        const QByteArray text = FontAliases::engineConfig();
        if (!made || !FcConfigParseAndLoadFromMemory(made, reinterpret_cast<const FcChar8 *>(text.constData()), FcFalse)
            || !FcConfigBuildFonts(made)) {
            if (made)
                FcConfigDestroy(made);
            return static_cast<FcConfig *>(nullptr);
        }
        return made;
    }();
    return config;
}

QString text(const FcChar8 *value)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(value));
}

bool sameFamily(const QString &a, const QString &b)
{
    // As fontconfig compares family names: case and spaces do not count.
    const auto folded = [](const QString &name) { return name.toCaseFolded().remove(QLatin1Char(' ')); };
    return folded(a) == folded(b);
}

// Whether `font`, as matched, has `family` among its names (a font has one
// per language it is named in).
bool isNamed(FcPattern *font, const QString &family)
{
    FcChar8 *name = nullptr;
    for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
        if (sameFamily(text(name), family))
            return true;
    }
    return false;
}

// The families a request for `family` names strongly, beside its own name:
// those put before the name (aliases that prefer a face) and those put
// after it (aliases that accept one, and what fontconfig gives every
// request of the language).
struct StrongFamilies
{
    QStringList before;
    QStringList after;
};

StrongFamilies strongFamilies(FcConfig *config, const QString &family, bool asian, FcPattern **substituted)
{
    FcPattern *request = FcPatternCreate();
    FcPatternAddString(request, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.toUtf8().constData()));
    if (asian)
        FcPatternAddString(request, FC_LANG, reinterpret_cast<const FcChar8 *>("zh-cn"));
    FcConfigSubstitute(config, request, FcMatchPattern);
    FcDefaultSubstitute(request);
    StrongFamilies families;
    bool ownNameSeen = false;
    FcValue value;
    FcValueBinding binding;
    for (int i = 0; FcPatternGetWithBinding(request, FC_FAMILY, i, &value, &binding) == FcResultMatch; ++i) {
        if (value.type != FcTypeString || binding == FcValueBindingWeak)
            continue;
        const QString name = text(value.u.s);
        if (sameFamily(name, family))
            ownNameSeen = true;
        else
            (ownNameSeen ? families.after : families.before) << name;
    }
    if (substituted)
        *substituted = request;
    else
        FcPatternDestroy(request);
    return families;
}

} // namespace

QByteArray FontAliases::engineConfig()
{
    // The aliases' own elements, after the machine's settings: an alias
    // puts its face before the name, ahead of every fallback those add.
    const QByteArray aliases(wordFontsConf);
    const int start = aliases.indexOf("<fontconfig>") + int(qstrlen("<fontconfig>"));
    const int end = aliases.lastIndexOf("</fontconfig>");
    return QByteArrayLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                             "<fontconfig>\n"
                             "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n")
           + aliases.mid(start, end - start) + QByteArrayLiteral("</fontconfig>\n");
}

QString FontAliases::substituteFor(const QString &family, bool asian)
{
    if (family.trimmed().isEmpty())
        return QString();
    QMutexLocker locker(&configMutex());
    // Every document of a batch names much the same fonts.
    static QHash<QPair<QString, bool>, QString> answers;
    const QPair<QString, bool> question{family, asian};
    const auto known = answers.constFind(question);
    if (known != answers.constEnd())
        return known.value();
    FcConfig *config = engineFontConfig();
    if (!config)
        return QString();
    // What every request of the language is given after its name is no
    // alias of this one: a name no font has shows it.
    static QStringList everyRequest[2];
    QStringList &common = everyRequest[asian ? 1 : 0];
    if (common.isEmpty())
        common = strongFamilies(config, QStringLiteral("Tarvel No Such Font"), asian, nullptr).after << QString();
    FcPattern *request = nullptr;
    const StrongFamilies strong = strongFamilies(config, family, asian, &request);
    QStringList aliases = strong.after;
    for (const QString &shared : std::as_const(common))
        aliases.removeAll(shared);
    aliases += strong.before;
    FcResult result = FcResultNoMatch;
    FcPattern *font = FcFontMatch(config, request, &result);
    QString substitute;
    const auto aliasMatched = [&]() {
        return std::any_of(aliases.cbegin(), aliases.cend(), [font](const QString &alias) { return isNamed(font, alias); });
    };
    if (font && !isNamed(font, family) && !aliasMatched()) {
        FcChar8 *name = nullptr;
        if (FcPatternGetString(font, FC_FAMILY, 0, &name) == FcResultMatch)
            substitute = text(name);
    }
    if (font)
        FcPatternDestroy(font);
    FcPatternDestroy(request);
    answers.insert(question, substitute);
    return substitute;
}
