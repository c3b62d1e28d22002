#pragma once

#include <QByteArray>
#include <QString>

// The two properties of a compound file's "\005SummaryInformation" stream
// that say who laid a document out and to how many pages: PIDSI_APPNAME
// and PIDSI_PAGECOUNT. Read from the stream's first property set, that of
// the summary information's format id; every offset is checked against
// the stream, so a damaged one gives what could be read, or nothing.
struct SummaryInformation
{
    QString application;
    // 0 when the stream does not give it.
    int pages = 0;

    static SummaryInformation read(const QByteArray &stream);
};
