#include "Corpus.h"

#include "engine/LibreOfficeEngine.h"
#include "engine/OfficeEngineError.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QUrl>
#include <QFile>

#include <cstdio>

namespace {

QString fodt(int n)
{
    QString body;
    const auto para = [&body](const QString &text) { body += "<text:p>" + text.toHtmlEscaped() + "</text:p>\n"; };
    const auto heading = [&body](int level, const QString &text) {
        body += QStringLiteral("<text:h text:style-name=\"Heading_20_%1\" text:outline-level=\"%1\">").arg(level)
                + text.toHtmlEscaped() + "</text:h>\n";
    };
    heading(1, QStringLiteral("第%1章 Chapter %1").arg(n));
    for (int section = 1; section <= 3; ++section) {
        heading(2, QStringLiteral("%1.%2 小节 Section").arg(n).arg(section));
        for (int i = 0; i < 4; ++i) {
            para(QStringLiteral("这是第%1号文档的中文段落，用来测试转换的速度和内存。春眠不觉晓，处处闻啼鸟。夜来风雨声，花落知多少。"
                                "滚滚长江东逝水，浪花淘尽英雄。")
                     .arg(n));
            para(QStringLiteral("English paragraph %1 of document %2: the quick brown fox jumps over the lazy dog, "
                                "again and again, so that each page carries a realistic amount of text.")
                     .arg(i)
                     .arg(n));
        }
    }
    body += "<table:table table:name=\"T1\"><table:table-column table:number-columns-repeated=\"3\"/>\n";
    for (int row = 0; row < 4; ++row) {
        body += "<table:table-row>";
        for (int col = 0; col < 3; ++col)
            body += QStringLiteral("<table:table-cell office:value-type=\"string\"><text:p>格 %1-%2 cell</text:p>"
                                   "</table:table-cell>")
                        .arg(row)
                        .arg(col);
        body += "</table:table-row>\n";
    }
    body += "</table:table>\n";
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
               "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
               "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" office:version=\"1.2\" "
               "office:mimetype=\"application/vnd.oasis.opendocument.text\">\n"
               "<office:body><office:text>\n")
        + body + QStringLiteral("</office:text></office:body></office:document>\n");
}

} // namespace

void say(const QString &text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
}

// The corpus: corpus/docx/*.docx and corpus/doc/*.doc, made by the engine.
bool makeCorpus(const QString &root)
{
    QDir dir(root);
    dir.mkpath(QStringLiteral("fodt"));
    dir.mkpath(QStringLiteral("docx"));
    dir.mkpath(QStringLiteral("doc"));
    LibreOfficeEngine engine;
    try {
        engine.start();
        for (int n = 1; n <= CorpusSize; ++n) {
            const QString name = QStringLiteral("文档 %1").arg(n, 2, 10, QLatin1Char('0'));
            const QString source = root + "/fodt/" + name + ".fodt";
            QFile file(source);
            if (!file.open(QIODevice::WriteOnly))
                return false;
            file.write(fodt(n).toUtf8());
            file.close();
            engine.openForSaving(source);
            engine.saveActiveAs(root + "/docx/" + name + ".docx", OfficeEngine::wdFormatXMLDocument, 0);
            engine.saveActiveAs(root + "/doc/" + name + ".doc", OfficeEngine::wdFormatDocument97, 0);
            engine.closeActive();
        }
        engine.quit();
    } catch (const OfficeEngineError &e) {
        say("corpus: " + e.text());
        return false;
    }
    return true;
}


double runCliConversion(const QStringList &files, const QString &convertTo, const QString &outDir,
                        const QString &profileDir)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QDir().mkpath(profileDir + "/tmp");
    environment.insert(QStringLiteral("TMPDIR"), profileDir + "/tmp");
    process.setProcessEnvironment(environment);
    QStringList arguments{"-env:UserInstallation=" + QUrl::fromLocalFile(profileDir + "/profile").toString(QUrl::FullyEncoded),
                          "--headless", "--norestore", "--nolockcheck", "--convert-to", convertTo, "--outdir", outDir};
    arguments << files;
    QElapsedTimer timer;
    timer.start();
    process.start(LibreOfficeEngine::defaultProgramDir() + "/soffice", arguments);
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        say("cli failed: " + QString::fromLocal8Bit(process.readAllStandardError()));
        return -1;
    }
    return timer.nsecsElapsed() / 1e6;
}
