#pragma once

// What a PDF export writes beyond the page content, as section [pdf] of the
// settings and the command line's options set it.
struct PdfOptions
{
    // Comments as PDF annotations, tracked changes as the document shows
    // them: Word's "document with markup".
    bool comments = true;
    // A tagged PDF (a structure tree for screen readers), as Word writes by
    // default.
    bool tagged = true;
    // 0 for a plain PDF; 1, 2 or 3 for PDF/A-1b, -2b or -3b, every font
    // embedded.
    int pdfa = 0;

    static constexpr int MaxPdfa = 3;

    bool operator==(const PdfOptions &other) const
    {
        return comments == other.comments && tagged == other.tagged && pdfa == other.pdfa;
    }
    bool operator!=(const PdfOptions &other) const { return !(*this == other); }
};
