#pragma once

#include <QByteArray>
#include <QString>

// The properties of a compound file's "\005SummaryInformation" stream that
// say who laid a document out, to how many pages, and with how many
// characters: PIDSI_APPNAME, PIDSI_PAGECOUNT, PIDSI_CHARCOUNT. Read from
// the stream's first property set, that of the summary information's
// format id; every offset is checked against the stream, so a damaged one
// gives what could be read, or nothing.
struct SummaryInformation
{
    QString application;
    // Each 0 when the stream does not give it.
    int pages = 0;
    int characters = 0;

    static SummaryInformation read(const QByteArray &stream);
};
