#pragma once

#include <QString>

// The target type words of a conversion job. Each word is at once the job's
// target, the extension of its output files and the value compared with a
// source's extension.
struct fileTpye
{
    static const QString pdf;
    static const QString txt;
    static const QString doc;
    static const QString docx;
};
