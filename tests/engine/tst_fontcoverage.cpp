#include "engine/FontCoverage.h"
#include "public/Logger.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sstream>

// A machine without a font for Chinese is told what to install, once. The
// installed fonts are hidden from fontconfig by a configuration that names
// an empty font folder, set before its first use in this process.
class tst_FontCoverage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void missingChineseFontIsSaidOnce();

private:
    QTemporaryDir m_dir;
};

void tst_FontCoverage::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("no fonts"))));
    QFile config(m_dir.filePath(QStringLiteral("fonts.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("<?xml version=\"1.0\"?>\n<fontconfig>\n<dir>%1</dir>\n<cachedir>%2</cachedir>\n"
                                "</fontconfig>\n")
                     .arg(m_dir.filePath(QStringLiteral("no fonts")), m_dir.filePath(QStringLiteral("cache")))
                     .toUtf8());
    config.close();
    qputenv("FONTCONFIG_FILE", QFile::encodeName(config.fileName()));
}

void tst_FontCoverage::missingChineseFontIsSaidOnce()
{
    QVERIFY(!FontCoverage::hasChineseFont());
    static std::ostringstream log;
    QVERIFY2(logger.configure(Logger::WARNING, &log), "the logger was configured before this test");
    FontCoverage::warnWithoutChineseFont();
    FontCoverage::warnWithoutChineseFont();
    const QString text = QString::fromStdString(log.str());
    QCOMPARE(text.count(QStringLiteral("[WARNING]")), 1);
    QVERIFY2(text.contains(QStringLiteral("fonts-wqy-microhei")) && text.contains(QStringLiteral("fonts-noto-cjk")),
             qPrintable(text));
}

QTEST_GUILESS_MAIN(tst_FontCoverage)
#include "tst_fontcoverage.moc"
