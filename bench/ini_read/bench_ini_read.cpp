// Times how long a configuration store takes to read large settings files
// (its constructor reads the whole file) and checks what it read.
//
//   bench_ini_read [repetitions]
//
// Files: 20 MB of UTF-8 sections and keys with multi-line and Chinese
// values; a file with one 1 MB line; 20 MB of GBK text, which is first
// tried as UTF-8 and read on the retry; 20 MB behind a byte-order mark,
// read on the utf-8-sig retry.

#include "public/Public_ConfigOp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextCodec>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// checkLarge expects exactly this many and reads sections 1234 and 1999 by name, so a smaller
// number would fail its checks.
constexpr int Sections = 2000;

// Depends on its arguments alone, so checkLarge can work out an expected value again instead of
// storing it.
QString valueOf(int section, int key)
{
    // Every tenth key spans four lines. The tab marks a line as a continuation, and the third
    // line, holding only a tab, tests that a blank line inside a value survives.
    if (key % 10 == 0)
        return QStringLiteral("第%1行 中文 值 %2\n\t续行 %1\n\t\n\t最后 %2").arg(section).arg(key);
    return QStringLiteral("value %1.%2 ").arg(section).arg(key) + QString(60, QLatin1Char('x'));
}

// 2000 sections of keys whose values fill the file to a little over
// `targetBytes` once encoded.
QString largeText(qint64 targetBytes)
{
    QString text;
    text.reserve(int(targetBytes));
    // 20 MiB gives 20971520 / 2000 / 78 = 134 keys a section, numbered 0 to 133. Even the shortest
    // plain line is 79 bytes ("key5 = value 5.5 ", 60 x's and the line end), which helps carry the
    // file past the target; main checks the encoded sizes.
    const int keysPerSection = int(targetBytes / Sections / 78);
    for (int s = 0; s < Sections; ++s) {
        text += QStringLiteral("[section %1]\r\n").arg(s);
        for (int k = 0; k < keysPerSection; ++k)
            text += QStringLiteral("key%1 = ").arg(k) + valueOf(s, k) + QStringLiteral("\r\n");
        text += QStringLiteral("\r\n");
    }
    return text;
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as failure too, so no timing runs on a truncated file.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Unlike assert, this also stops the run in a build with NDEBUG, so no figures are printed for a
// wrong read.
void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        std::exit(1);
    }
}

// Times the whole of run, so its checks and the destruction of a store made inside it count too.
// Needs at least one repetition, as front() and back() are taken from the list; main sees to that.
// The median is the element at size / 2: the third of five, and also the third of four.
void measure(const char *name, qint64 bytes, int repetitions, const std::function<void()> &run)
{
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    std::printf("%-34s %6.1f MiB  min %7.1f ms  median %7.1f ms  max %7.1f ms\n", name, double(bytes) / (1024.0 * 1024.0),
                times.front(), times[times.size() / 2], times.back());
}

void checkLarge(Public_ConfigOp &store, const char *encoding)
{
    check(store.getAllContent().value(0).toBool(), "large file reads");
    // Shows which attempt succeeded, so that each figure belongs to the path its label names.
    check(store.getEncoding() == QLatin1String(encoding), "encoding after the read");
    check(store.getSections().size() == Sections, "all sections present");
    const ConfigResult multi = store.ReadConfig(QStringLiteral("section 1234"), QStringLiteral("key20"));
    // The continuation tabs are gone and the line that held only a tab has become an empty one.
    check(multi.value(1).toString() == QStringLiteral("第1234行 中文 值 20\n续行 1234\n\n最后 20"), "multi-line value");
    // This is the last section written, so finding its value shows that the read reached the end
    // of the file.
    const ConfigResult plain = store.ReadConfig(QStringLiteral("section 1999"), QStringLiteral("key3"));
    check(plain.value(1).toString() == valueOf(1999, 3).trimmed(), "plain value");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is no number, which is raised to one repetition.
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QTemporaryDir dir;
    check(dir.isValid(), "temporary folder");

    const qint64 twentyMegabytes = 20 * 1024 * 1024;
    const QString text = largeText(twentyMegabytes);
    const QString utf8Path = dir.filePath(QStringLiteral("large-utf8.ini"));
    const QString gbkPath = dir.filePath(QStringLiteral("large-gbk.ini"));
    const QString bomPath = dir.filePath(QStringLiteral("large-bom.ini"));
    const QString linePath = dir.filePath(QStringLiteral("long-line.ini"));
    const QByteArray utf8 = text.toUtf8();
    const QByteArray gbk = QTextCodec::codecForName("GBK")->fromUnicode(text);
    const QString longValue = QString(1 << 20, QLatin1Char('v'));
    const QByteArray longLine = "[s]\r\nbefore=1\r\nline=" + longValue.toLatin1() + "\r\nafter=2\r\n";
    // Chinese characters take two bytes in GBK against three in UTF-8, so the GBK file is the
    // smaller one and needs its own check.
    check(utf8.size() >= twentyMegabytes && gbk.size() >= twentyMegabytes, "files of 20 MB");
    check(writeBytes(utf8Path, utf8), "write utf-8 file");
    check(writeBytes(gbkPath, gbk), "write gbk file");
    check(writeBytes(bomPath, "\xEF\xBB\xBF" + utf8), "write bom file");
    check(writeBytes(linePath, longLine), "write long-line file");

    measure("20 MB UTF-8 (one read)", utf8.size(), repetitions, [&] {
        Public_ConfigOp store(utf8Path);
        checkLarge(store, "utf-8");
    });
    measure("20 MB GBK (UTF-8 fails, GBK read)", gbk.size(), repetitions, [&] {
        Public_ConfigOp store(gbkPath);
        checkLarge(store, "gbk");
    });
    measure("20 MB with BOM (utf-8-sig retry)", utf8.size() + 3, repetitions, [&] {
        Public_ConfigOp store(bomPath);
        checkLarge(store, "utf-8-sig");
    });
    measure("one 1 MB line", longLine.size(), repetitions, [&] {
        Public_ConfigOp store(linePath);
        check(store.ReadConfig(QStringLiteral("s"), QStringLiteral("line")).value(1).toString() == longValue,
              "1 MB value");
        // Shows that parsing picks up again correctly behind the long line, and that the "int"
        // type gives a 64-bit integer.
        check(store.ReadConfig(QStringLiteral("s"), QStringLiteral("after"), QStringLiteral("int")).value(1)
                  == qlonglong(2),
              "key after the long line");
    });
    {
        // Built outside the timing, so only listing the sections and reading their pairs is
        // measured, with one store serving all repetitions.
        Public_ConfigOp store(utf8Path);
        measure("ReadAllBySection x 2000 (20 MB)", utf8.size(), repetitions, [&] {
            qint64 pairs = 0;
            for (const QString &section : store.getSections())
                pairs += store.ReadAllBySection(section).value(1).toList().size();
            // The file holds 2000 × 134 = 268000 pairs, so the bound leaves ample room and still
            // catches a read that lost most of them.
            check(pairs > 100000, "all pairs listed");
        });
    }
    return 0;
}
