#pragma once

#include <QByteArray>

#include <cstdio>

// Standard output or standard error as the command line writes to it:
// each text whole, straight to its descriptor, and nothing more once its
// reader has gone.
class StandardStream
{
public:
    explicit StandardStream(std::FILE *stream);

    bool isTerminal() const;
    // Writes all of `bytes`; false when the reader has gone (EPIPE), and
    // from then on nothing is written. Other failures (a full disk under a
    // redirection) lose the text, as a print would, and do not count.
    bool write(const QByteArray &bytes);
    bool readerGone() const { return m_readerGone; }

private:
    std::FILE *m_stream;
    bool m_readerGone = false;
};
