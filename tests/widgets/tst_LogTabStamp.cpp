/*
 * Checks that time stamps are written with ASCII digits under a locale that has digits of its own.
 * The single test first makes sure that the locale does write other digits, then puts string
 * streams under std::cout and std::cerr and builds a panel. One line goes in through the panel's
 * own method and one through the logger, and the entries are read back with shown().
 */
#include "LogViewProbe.h"
#include "public/Logger.h"
#include "widgets/LogTab.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <iostream>
#include <sstream>

class TarvelFormat : public QWidget
{
    Q_OBJECT
};

// Run under an Arabic locale (see CMakeLists.txt), whose digits Qt's own
// date formatting uses: the panel's stamps and the logger's records keep
// their fixed form with ASCII digits all the same.
class tst_LogTabStamp : public QObject
{
    Q_OBJECT

private slots:
    void stampsHaveAsciiDigits();
};

void tst_LogTabStamp::stampsHaveAsciiDigits()
{
    const QString localised = QDateTime::currentDateTime().toString(QStringLiteral("yyyy"));
    // Guards against a run under the wrong locale, where the checks below would pass without
    // testing anything.
    QVERIFY2(localised != QString::number(QDate::currentDate().year()),
             "the locale of this test must write other digits, or the test shows nothing");

    std::stringstream out;
    std::stringstream err;
    std::streambuf *oldOut = std::cout.rdbuf(out.rdbuf());
    std::streambuf *oldErr = std::cerr.rdbuf(err.rdbuf());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    {
        // The inner block destroys window and panel while the string streams still exist and
        // before the original buffers are put back.
        TarvelFormat window;
        auto *panel = new LogTab(&window, 500, dir.path(), true, QString(), false, true);
        panel->Warning(QStringLiteral("direct"));
        logger.error(QStringLiteral("logged"));

        const QString stamp = QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d");
        const QStringList warnings = shown(*panel, QStringLiteral("WARNING"));
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(QRegularExpression(QStringLiteral("^\\[%1\\] direct$").arg(stamp)).match(warnings.first()).hasMatch(),
                 qPrintable(warnings.first()));
        const QStringList errors = shown(*panel, QStringLiteral("ERROR"));
        QCOMPARE(errors.size(), 1);
        // Two stamps are expected here: one that the panel puts in front and the record's own
        // after its level. A single arg() call fills both, since it replaces every %1.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\[%1\\] \\[ERROR\\]\\[%1\\] logged$").arg(stamp))
                     .match(errors.first()).hasMatch(),
                 qPrintable(errors.first()));
        // \d would take Arabic-Indic digits too.
        for (const QChar c : errors.first())
            QVERIFY2(!c.isDigit() || c.unicode() < 0x80, qPrintable(errors.first()));
    }
    std::cout.rdbuf(oldOut);
    std::cerr.rdbuf(oldErr);
}

QTEST_MAIN(tst_LogTabStamp)
#include "tst_LogTabStamp.moc"
