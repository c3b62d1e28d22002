#include "FontCoverage.h"

#include "public/Logger.h"

#include <QAtomicInt>
#include <QString>

#include <fontconfig/fontconfig.h>

bool FontCoverage::hasChineseFont()
{
    FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>(":lang=zh"));
    FcObjectSet *family = FcObjectSetBuild(FC_FAMILY, nullptr);
    bool found = false;
    if (pattern && family) {
        FcFontSet *fonts = FcFontList(nullptr, pattern, family);
        found = fonts && fonts->nfont > 0;
        if (fonts)
            FcFontSetDestroy(fonts);
    }
    if (family)
        FcObjectSetDestroy(family);
    if (pattern)
        FcPatternDestroy(pattern);
    return found;
}

void FontCoverage::warnWithoutChineseFont()
{
    // Every engine of every job would say the same.
    static QAtomicInt asked;
    if (!asked.testAndSetRelaxed(0, 1) || hasChineseFont())
        return;
    logger.warning(QStringLiteral("没有安装含中文字形的字体：文档中的中文在 PDF 中会显示为方框。"
                                  "请安装中文字体：apt-get install fonts-wqy-microhei（或 fonts-noto-cjk）"));
}
