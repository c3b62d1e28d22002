#pragma once

// How the log views read a path out of a line or a selection.

#include <QString>
#include <QStringList>

namespace LogLine {

// A selection or a line as a path: without the line and paragraph
// separators and the white space around it. Spaces inside stay.
QString trimmed(const QString &text);

// What a log line may name, in the order tried: the trimmed line itself,
// then the line without the "[LEVEL]" and "[time]" groups it starts with.
// Empty for a blank line.
QStringList candidates(const QString &line);

// The first candidate of the line that names an existing file or folder
// (absolutePathOf), or empty when none does.
QString existingPath(const QString &line);

} // namespace LogLine
