#include "cli/StandardStream.h"
#include "public/Logger.h"

#include <QTextCodec>
#include <QtTest>

#include <cstdio>
#include <iostream>

#ifdef Q_OS_WIN
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

// What the command line's streams receive: a pipe the UTF-8 bytes of the
// text whatever the code page, a Windows console the text's characters.
class tst_StandardStream : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void pipeGetsUtf8_data();
    void pipeGetsUtf8();
    void consoleUnits_data();
    void consoleUnits();
    void stdCerrRouted_data();
    void stdCerrRouted();
    void loggerRecordRouted();
    void consoleShowsCharacters();
};

namespace {

#ifdef Q_OS_WIN
// The C runtime's text mode, as standard output has it.
const QByteArray lineEnd("\r\n");
#else
const QByteArray lineEnd("\n");
#endif

// A pipe whose writing end is a C stream, as standard output is under
// `tarvel … | more`.
class Pipe
{
public:
    Pipe()
    {
        int fds[2] = {-1, -1};
#ifdef Q_OS_WIN
        // Only the writing end translates line ends: the reading end gives
        // the bytes as they were written.
        if (_pipe(fds, 1 << 16, _O_BINARY) == 0)
            _setmode(fds[1], _O_TEXT);
#else
        if (::pipe(fds) != 0)
            fds[0] = fds[1] = -1;
#endif
        m_read = fds[0];
        m_write = fds[1] < 0 ? nullptr : fdopen(fds[1], "w");
    }
    ~Pipe()
    {
        if (m_write)
            std::fclose(m_write);
        if (m_read >= 0)
            ::close(m_read);
    }
    Pipe(const Pipe &) = delete;
    Pipe &operator=(const Pipe &) = delete;

    std::FILE *stream() const { return m_write; }

    // Closes the writing end and reads what the pipe holds.
    QByteArray takeAll()
    {
        std::fclose(m_write);
        m_write = nullptr;
        QByteArray bytes;
        char buffer[4096];
        int read = 0;
        while ((read = int(::read(m_read, buffer, sizeof buffer))) > 0)
            bytes.append(buffer, read);
        return bytes;
    }

private:
    int m_read = -1;
    std::FILE *m_write = nullptr;
};

} // namespace

void tst_StandardStream::cleanup()
{
    QTextCodec::setCodecForLocale(nullptr);
    StandardStream::routeStdCerr(nullptr);
}

void tst_StandardStream::pipeGetsUtf8_data()
{
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");

    // 1252 has none of it: the local 8-bit form would be all "?".
    QTest::newRow("a Western code page, a job message")
        << QByteArray("windows-1252") << QStringLiteral("开始转换\n")
        << QByteArray("\xE5\xBC\x80\xE5\xA7\x8B\xE8\xBD\xAC\xE6\x8D\xA2") + lineEnd;
    QTest::newRow("a Western code page, full-width punctuation")
        << QByteArray("windows-1252") << QStringLiteral("转换超时（3 秒）：")
        << QByteArray("\xE8\xBD\xAC\xE6\x8D\xA2\xE8\xB6\x85\xE6\x97\xB6\xEF\xBC\x88"
                      "3 \xE7\xA7\x92\xEF\xBC\x89\xEF\xBC\x9A");
    // GBK has the Chinese and the ü but neither ß nor a character beyond
    // the 16-bit range.
    QTest::newRow("the Chinese code page, letters it lacks")
        << QByteArray("GBK") << QStringLiteral("不存在：Müller-Straße 😀.doc\n")
        << QByteArray("\xE4\xB8\x8D\xE5\xAD\x98\xE5\x9C\xA8\xEF\xBC\x9A"
                      "M\xC3\xBCller-Stra\xC3\x9F\x65 \xF0\x9F\x98\x80.doc")
               + lineEnd;
    QTest::newRow("Latin-1, the euro sign it lacks")
        << QByteArray("ISO-8859-1") << QStringLiteral("€ 已转换过") << QByteArray("\xE2\x82\xAC \xE5\xB7\xB2\xE8\xBD\xAC\xE6\x8D\xA2\xE8\xBF\x87");
    QTest::newRow("UTF-8, no byte-order mark")
        << QByteArray("UTF-8") << QStringLiteral("名单") << QByteArray("\xE5\x90\x8D\xE5\x8D\x95");
}

void tst_StandardStream::pipeGetsUtf8()
{
    QFETCH(QByteArray, codePage);
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);

    QTextCodec *codec = QTextCodec::codecForName(codePage);
    QVERIFY(codec);
    QTextCodec::setCodecForLocale(codec);
    Pipe pipe;
    QVERIFY(pipe.stream());
    StandardStream stream(pipe.stream());
    QCOMPARE(stream.kind(), StandardStream::Bytes);
    QVERIFY(stream.write(text));
    QCOMPARE(pipe.takeAll(), expected);
}

void tst_StandardStream::consoleUnits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("Chinese and a line end")
        << QStringLiteral("完成！\n") << QByteArray("\x8C\x5B\x10\x62\x01\xFF\x0A\x00", 8);
    QTest::newRow("a surrogate pair") << QStringLiteral("a😀") << QByteArray("\x61\x00\x3D\xD8\x00\xDE", 6);
}

// WriteConsoleW takes UTF-16 code units; these are x86's little-endian ones.
void tst_StandardStream::consoleUnits()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);

    QTextCodec::setCodecForLocale(QTextCodec::codecForName("windows-1252"));
    QCOMPARE(StandardStream::encoded(StandardStream::Console, text), expected);
}

void tst_StandardStream::stdCerrRouted_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("a record and its line end")
        << QByteArrayList{"\xE4\xB8\xAD\xE6\x96\x87", "\n"} << QByteArray("\xE4\xB8\xAD\xE6\x96\x87") + lineEnd;
    // The character is written once it is whole.
    QTest::newRow("a character split between two flushes")
        << QByteArrayList{"a\xE4\xB8", "\xAD" "b"} << QByteArray("a\xE4\xB8\xAD" "b");
    QTest::newRow("a character beyond 16 bits split three ways")
        << QByteArrayList{"\xF0\x9F", "\x98", "\x80"} << QByteArray("\xF0\x9F\x98\x80");
}

void tst_StandardStream::stdCerrRouted()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(QByteArray, expected);

    QTextCodec::setCodecForLocale(QTextCodec::codecForName("windows-1252"));
    Pipe pipe;
    QVERIFY(pipe.stream());
    StandardStream stream(pipe.stream());
    StandardStream::routeStdCerr(&stream);
    for (const QByteArray &piece : pieces) {
        std::cerr.write(piece.constData(), piece.size());
        std::cerr.flush();
    }
    StandardStream::routeStdCerr(nullptr);
    QCOMPARE(pipe.takeAll(), expected);
}

// The logger's records before anything configures it: the path the engine's
// warnings take on the command line.
void tst_StandardStream::loggerRecordRouted()
{
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("windows-1252"));
    QVERIFY(!logger.isConfigured());
    Pipe pipe;
    QVERIFY(pipe.stream());
    StandardStream stream(pipe.stream());
    StandardStream::routeStdCerr(&stream);
    logger.warning(QStringLiteral("没有安装含中文字形的字体"));
    logger.info(QStringLiteral("not written: below WARNING"));
    StandardStream::routeStdCerr(nullptr);
    QCOMPARE(pipe.takeAll(), QByteArray("\xE6\xB2\xA1\xE6\x9C\x89\xE5\xAE\x89\xE8\xA3\x85\xE5\x90\xAB\xE4\xB8\xAD"
                                        "\xE6\x96\x87\xE5\xAD\x97\xE5\xBD\xA2\xE7\x9A\x84\xE5\xAD\x97\xE4\xBD\x93")
                                 + lineEnd);
}

// A console on a Western code page shows the Chinese as it is, read back
// from the console's screen. Wine gives a console only with a display
// (tests/word/console-case.sh runs this under Xvfb).
void tst_StandardStream::consoleShowsCharacters()
{
#ifndef Q_OS_WIN
    QSKIP("Only Windows has consoles");
#else
    FreeConsole();
    if (!AllocConsole())
        QSKIP("No console can be opened here");
    const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0;
    if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode)) {
        FreeConsole();
        QSKIP("No console can be opened here");
    }
    QVERIFY(SetConsoleOutputCP(1252));
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("windows-1252"));
    std::FILE *file = _fdopen(_open_osfhandle(reinterpret_cast<intptr_t>(console), _O_TEXT), "w");
    QVERIFY(file);
    const QString text = QStringLiteral("转换超时（3 秒）：Müller €");
    {
        StandardStream stream(file);
        QCOMPARE(stream.kind(), StandardStream::Console);
        QVERIFY(stream.write(text + QLatin1Char('\n')));
    }
    CONSOLE_SCREEN_BUFFER_INFO info;
    QVERIFY(GetConsoleScreenBufferInfo(console, &info));
    QString shown(info.dwSize.X, QChar());
    DWORD read = 0;
    QVERIFY(ReadConsoleOutputCharacterW(console, reinterpret_cast<wchar_t *>(shown.data()), DWORD(shown.size()),
                                        COORD{0, 0}, &read));
    shown.truncate(int(read));
    std::fclose(file);
    FreeConsole();
    QCOMPARE(shown.trimmed(), text);
#endif
}

QTEST_GUILESS_MAIN(tst_StandardStream)
#include "tst_standardstream.moc"
