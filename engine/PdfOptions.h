#pragma once

// What a PDF export writes beyond the page content, as section [pdf] of the
// settings and the command line's options set it.
struct PdfOptions
{
    // Comments as PDF annotations, tracked changes as the document shows
    // them: Word's "document with markup". Without it the PDF shows the
    // document as it reads with every change accepted, and no comment.
    bool comments = true;
    // A tagged PDF (a structure tree for screen readers), as Word writes by
    // default.
    bool tagged = true;
    // 0 for a plain PDF; 1, 2 or 3 for PDF/A-1b, -2b or -3b, every font
    // embedded.
    int pdfa = 0;
    // Fields, then tables of contents and indexes, refreshed on the loaded
    // copy before a PDF or a text export. Off, the document is written as
    // it was last laid out, as Word's own export does.
    bool updateFields = false;
    // JPEG quality of the pictures a PDF holds, 1 to 100.
    int imageQuality = DefaultImageQuality;
    // Pictures above this resolution (dots per inch) are scaled down; 0
    // keeps them as they are.
    int maxImageResolution = 0;

    static constexpr int MaxPdfa = 3;
    static constexpr int DefaultImageQuality = 90;
    static constexpr int MaxImageResolution = 2400;

    bool operator==(const PdfOptions &other) const
    {
        return comments == other.comments && tagged == other.tagged && pdfa == other.pdfa
               && updateFields == other.updateFields && imageQuality == other.imageQuality
               && maxImageResolution == other.maxImageResolution;
    }
    bool operator!=(const PdfOptions &other) const { return !(*this == other); }
};
