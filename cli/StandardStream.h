#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>

// Standard output or standard error as the command line writes to it:
// each text whole, straight to its descriptor, and nothing more once its
// reader has gone.
//
// A Windows console is given the text as characters (WriteConsoleW), so
// Chinese shows whatever the console's code page. Everything else, a pipe
// or a file on any system and a terminal on Unix, gets the text's UTF-8
// bytes without a byte-order mark: the ANSI code page of a Western Windows
// (1252) has no Chinese and would turn it into "?", and whoever reads a
// pipe cannot know which code page wrote it.
class StandardStream
{
public:
    enum Kind { Bytes, Console };

    explicit StandardStream(std::FILE *stream);

    // A console is an output handle GetConsoleMode accepts; there is none
    // outside Windows.
    static Kind kindOf(std::FILE *stream);
    // What a stream of `kind` is given for `text`: its UTF-8 bytes, or the
    // UTF-16 code units WriteConsoleW takes, in the machine's byte order.
    static QByteArray encoded(Kind kind, const QString &text);

    // From now on std::cerr, where the logger writes its records until
    // something configures it, writes through `stream` (kept by the
    // caller as long as std::cerr may be written to); nullptr gives
    // std::cerr its own buffer back. Not thread-safe against writes to
    // std::cerr during the call.
    static void routeStdCerr(StandardStream *stream);

    Kind kind() const { return m_kind; }
    bool isTerminal() const;
    // Writes all of `text`; false when the reader has gone (EPIPE), and
    // from then on nothing is written. Other failures (a full disk under a
    // redirection) lose the text, as a print would, and do not count.
    bool write(const QString &text);
    bool readerGone() const { return m_readerGone; }

private:
    bool writeBytes(const QByteArray &bytes);
    void writeConsole(const QByteArray &units);

    std::FILE *m_stream;
    Kind m_kind;
    bool m_readerGone = false;
};
