#pragma once

#include <QString>
#include <QStringList>

// The benchmark corpus: CorpusSize documents with Chinese and English
// paragraphs, two heading levels and a table, made by the engine from
// generated flat ODF files.
constexpr int CorpusSize = 50;

// Writes root/fodt/*.fodt, root/docx/*.docx and root/doc/*.doc.
bool makeCorpus(const QString &root);

// A line on stderr.
void say(const QString &text);

// One soffice --headless --convert-to call over `files` with a private
// profile under profileDir; milliseconds, or -1 when it fails.
double runCliConversion(const QStringList &files, const QString &convertTo, const QString &outDir,
                        const QString &profileDir);
