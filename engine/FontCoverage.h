#pragma once

// What the installed fonts cover, as fontconfig (which LibreOffice draws
// with) sees them.
class FontCoverage
{
public:
    // Whether some installed font has the glyphs of Chinese text. Without
    // one, a PDF shows a document's Chinese characters as empty boxes.
    static bool hasChineseFont();

    // Said once per process, at WARNING, when hasChineseFont() is false:
    // which package to install.
    static void warnWithoutChineseFont();
};
