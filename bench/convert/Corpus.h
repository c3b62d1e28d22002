#pragma once

#include <QString>

// The benchmark corpus: CorpusSize documents with Chinese and English
// paragraphs, two heading levels and a table, made by the engine from
// generated flat ODF files.
constexpr int CorpusSize = 50;

// Writes root/fodt/*.fodt, root/docx/*.docx and root/doc/*.doc.
bool makeCorpus(const QString &root);

// A line on stderr.
void say(const QString &text);
