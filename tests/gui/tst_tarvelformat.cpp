#include "EngineTestSupport.h"
#include "SummaryLine.h"
#include "TestFiles.h"
#include "gui/ConversionQueue.h"
#include "gui/TarvelFormat.h"
#include "engine/EngineSandbox.h"
#include "widgets/LogTab.h"
#include "widgets/QLineEdit_Can_Drop.h"

#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextCodec>
#include <QVBoxLayout>
#include <QtTest>

#include <iostream>
#include <sstream>

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace {

const int jobTimeout = 120000;

using TestFiles::readAll;
using TestFiles::writeFile;

// Office engine processes started by this test process (zombies too).
QList<qint64> enginePids()
{
    return EngineTestSupport::officeProcessesUnder(getpid());
}

int engineChildren()
{
    return enginePids().size();
}

} // namespace

class tst_TarvelFormat : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void firstStartWritesDefaults();
    void unreadableSettingsAreMovedAside_data();
    void unreadableSettingsAreMovedAside();
    void buttonsInLayoutOrder();
    void singleFileButtons_data();
    void singleFileButtons();
    void configuredEncodingReachesJobs();
    void configuredPdfSettingsReachJobs();
    void sandboxSetting_data();
    void sandboxSetting();
    void badPdfSettingRefusesPdfOnly_data();
    void badPdfSettingRefusesPdfOnly();
    void folderButtons_data();
    void folderButtons();
    void textNamingNothingStartsNoJob();
    void pressesDuringAJobRunInOrder();
    void endingABatchEndsTheEngine_data();
    void endingABatchEndsTheEngine();
    void closingWhileTheEngineIsFrozen();

private:
    QTextBrowser *tab(int index) const;
    QString info() const { return tab(0)->toPlainText(); }
    void press(const QString &label);
    void waitForJobs(int count);
    QString copyFixture(const QString &name, const QString &as);

    QScopedPointer<QTemporaryDir> m_tmp;
    QString m_oldCwd;
    QPointer<TarvelFormat> m_window;
};

void tst_TarvelFormat::init()
{
    m_tmp.reset(new QTemporaryDir);
    QVERIFY(m_tmp->isValid());
    m_oldCwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_tmp->path()));
}

void tst_TarvelFormat::cleanup()
{
    delete m_window;
    QDir::setCurrent(m_oldCwd);
    QTRY_COMPARE_WITH_TIMEOUT(engineChildren(), 0, 20000);
}

QTextBrowser *tst_TarvelFormat::tab(int index) const
{
    auto *panel = m_window->findChild<LogTab *>();
    return panel ? qobject_cast<QTextBrowser *>(panel->widget(index)) : nullptr;
}

void tst_TarvelFormat::press(const QString &label)
{
    const QList<QPushButton *> buttons = m_window->findChildren<QPushButton *>();
    for (QPushButton *button : buttons) {
        if (button->text() == label) {
            button->click();
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no button ") + label));
}

void tst_TarvelFormat::waitForJobs(int count)
{
    QTRY_COMPARE_WITH_TIMEOUT(info().count(QStringLiteral("All done！")), count, jobTimeout);
}

QString tst_TarvelFormat::copyFixture(const QString &name, const QString &as)
{
    const QString target = m_tmp->path() + QLatin1Char('/') + as;
    // Fails the test here, naming the fixture; the caller's later checks
    // then fail on the missing file as well.
    QTest::qVerify(QDir().mkpath(QFileInfo(target).path())
                       && QFile::copy(QStringLiteral(TARVEL_TEST_DATA "/") + name, target),
                   "QFile::copy(name, target)", qPrintable(name), __FILE__, __LINE__);
    return target;
}

void tst_TarvelFormat::firstStartWritesDefaults()
{
    m_window = new TarvelFormat;
    QCOMPARE(readAll(QStringLiteral("config/config.ini")), QByteArray("[txt]\r\nencoding=65001\r\n\r\n[engine]\r\ndocTimeout=120\r\nengines=0\r\nsandbox=on\r\nskipDone=0\r\noffice=auto\r\n\r\n"
                        "[pdf]\r\ncomments=1\r\ntagged=1\r\npdfa=0\r\nupdateFields=0\r\nimageQuality=90\r\nmaxImageResolution=0\r\n\r\n"
                        "[output]\r\nfolder=\r\n\r\n"));
    QCOMPARE(readAll(QStringLiteral("config/path.ini")), QByteArray("[Global]\r\nifAutoLoad=True\r\n\r\n"));
    const QByteArray panel = readAll(QStringLiteral("config/LogTab.ini"));
    QVERIFY2(panel.startsWith("[TarvelFormat]\r\nmaxLogLine=500\r\nifRedirect=True\r\n"), panel.constData());
    QCOMPARE(m_window->size(), QSize(640, 520));
    QVERIFY(m_window->findChild<QLineEdit_Can_Drop *>()->text().isEmpty());
}

// A settings file that does not read is moved aside before start-up writes
// its defaults over it: the user's values survive in the moved file, and
// the WARNING (logged before the panel captures anything) names it.
void tst_TarvelFormat::unreadableSettingsAreMovedAside_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("kept");

    QTest::newRow("Latin-1 byte in the remembered path")
        << QStringLiteral("path.ini") << QByteArray("[Global]\nifAutoLoad=True\n[file]\npath=/home/u/caf\xe9\n")
        << QByteArray("path=/home/u/caf\xe9");
    QTest::newRow("stray repeated [txt] in config.ini")
        << QStringLiteral("config.ini") << QByteArray("[txt]\nencoding=936\n[txt]\n") << QByteArray("encoding=936");
    QTest::newRow("repeated logLevel in LogTab.ini")
        << QStringLiteral("LogTab.ini")
        << QByteArray("[TarvelFormat]\nmaxLogLine=100\nlogLevel=30\nifAddTime=True\nlogLevel=30\n")
        << QByteArray("maxLogLine=100");
}

void tst_TarvelFormat::unreadableSettingsAreMovedAside()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, kept);
    QVERIFY(writeFile(QStringLiteral("config/") + name, content));

    // Never destroyed: the panel may keep it as the standard error the
    // process started with.
    static auto *err = new std::ostringstream;
    err->str(std::string());
    std::streambuf *oldErr = std::cerr.rdbuf(err->rdbuf());
    m_window = new TarvelFormat;
    m_window->findChild<LogTab *>()->exit();
    std::cerr.rdbuf(oldErr);

    const QStringList aside = QDir(QStringLiteral("config")).entryList({name + QStringLiteral(".broken-*")}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QCOMPARE(readAll(QStringLiteral("config/") + aside.first()), content);
    QVERIFY(content.contains(kept));
    QVERIFY(!readAll(QStringLiteral("config/") + name).contains(kept));
    const QString log = QString::fromStdString(err->str());
    QVERIFY2(log.contains(name) && log.contains(aside.first()), qPrintable(log));
    QCOMPARE(QDir(QStringLiteral("config")).entryList({QStringLiteral("*.broken-*")}, QDir::Files).size(), 1);
}

void tst_TarvelFormat::buttonsInLayoutOrder()
{
    m_window = new TarvelFormat;
    auto *layout = qobject_cast<QVBoxLayout *>(m_window->layout());
    QVERIFY(layout);
    QCOMPARE(layout->count(), 4);
    QVERIFY(layout->itemAt(0)->widget()->findChild<QLineEdit_Can_Drop *>()); // the frame holding the field
    // The buttons share rows: read row by row, left to right.
    auto *grid = qobject_cast<QGridLayout *>(layout->itemAt(1)->layout());
    QVERIFY(grid);
    QMap<QPair<int, int>, QString> byPlace;
    for (int i = 0; i < grid->count(); ++i) {
        int row, column, rowSpan, columnSpan;
        grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
        byPlace.insert({row, column}, qobject_cast<QPushButton *>(grid->itemAt(i)->widget())->text());
    }
    const QStringList labels = byPlace.values();
    QCOMPARE(labels, QStringList({"转成txt", "转成Docx", "转成Doc", "转成pdf", "文件夹中doc转成txt",
                                  "文件夹中docx转成txt", "文件夹中doc转成docx", "文件夹中docx转成doc",
                                  "文件夹中doc转成pdf", "文件夹中docx转成pdf"}));
    // The progress row: the bar, hidden while idle, the stop button, and
    // the retry button, hidden until a batch has failures.
    QLayout *progressRow = layout->itemAt(2)->layout();
    QVERIFY(progressRow);
    QCOMPARE(progressRow->count(), 3);
    auto *bar = qobject_cast<QProgressBar *>(progressRow->itemAt(0)->widget());
    QVERIFY(bar && bar->isHidden());
    auto *stop = qobject_cast<QPushButton *>(progressRow->itemAt(1)->widget());
    QVERIFY(stop && stop->text() == QStringLiteral("停止") && !stop->isEnabled());
    auto *retry = qobject_cast<QPushButton *>(progressRow->itemAt(2)->widget());
    QVERIFY(retry && retry->text() == QStringLiteral("重试失败的文档") && retry->isHidden());
    QVERIFY(qobject_cast<LogTab *>(layout->itemAt(3)->widget()));
}

void tst_TarvelFormat::singleFileButtons_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("taken");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QByteArray>("content"); // bytes the output must hold
    QTest::newRow("docx to txt") << "sample.docx" << "转成txt" << "" << "文档.txt" << QStringLiteral("转换测试文档。").toUtf8();
    QTest::newRow("docx to txt, name taken") << "sample.docx" << "转成txt" << "文档.txt" << "文档_new.txt"
                                             << QStringLiteral("转换测试文档。").toUtf8();
    QTest::newRow("doc to docx") << "sample.doc" << "转成Docx" << "" << "文档.docx" << QByteArray("PK");
    QTest::newRow("docx to doc") << "sample.docx" << "转成Doc" << "" << "文档.doc"
                                 << QByteArray("\xD0\xCF\x11\xE0");
    QTest::newRow("doc to pdf") << "sample.doc" << "转成pdf" << "" << "文档.pdf" << QByteArray("%PDF");
}

void tst_TarvelFormat::singleFileButtons()
{
    QFETCH(QString, fixture);
    QFETCH(QString, label);
    QFETCH(QString, taken);
    QFETCH(QString, output);
    QFETCH(QByteArray, content);

    const QString source = copyFixture(fixture, QStringLiteral("in dir/文档.") + QFileInfo(fixture).suffix());
    if (!taken.isEmpty())
        QVERIFY(writeFile(m_tmp->path() + QStringLiteral("/in dir/") + taken, "keep"));
    const QByteArray before = readAll(source);

    m_window = new TarvelFormat;
    m_window->findChild<QLineEdit_Can_Drop *>()->setText(source);
    press(label);
    waitForJobs(1);

    const QString result = m_tmp->path() + QStringLiteral("/in dir/") + output;
    QVERIFY2(readAll(result).contains(content), qPrintable(info()));
    if (!taken.isEmpty())
        QCOMPARE(readAll(m_tmp->path() + QStringLiteral("/in dir/") + taken), QByteArray("keep"));
    QCOMPARE(readAll(source), before);
    QVERIFY2(tab(2)->toPlainText().isEmpty(), qPrintable(tab(2)->toPlainText()));
    QVERIFY(info().contains(source));
}

void tst_TarvelFormat::configuredEncodingReachesJobs()
{
    QVERIFY(writeFile(QStringLiteral("config/config.ini"), "[txt]\r\nencoding=936\r\n\r\n"));
    const QString first = copyFixture(QStringLiteral("sample.docx"), QStringLiteral("one.docx"));
    const QString second = copyFixture(QStringLiteral("sample.doc"), QStringLiteral("two.doc"));

    m_window = new TarvelFormat;
    auto *field = m_window->findChild<QLineEdit_Can_Drop *>();
    field->setText(first);
    press(QStringLiteral("转成txt"));
    field->setText(second);
    press(QStringLiteral("转成txt"));
    waitForJobs(2);

    const QByteArray gbk = QTextCodec::codecForName("GBK")->fromUnicode(QStringLiteral("中文段落：春眠不觉晓，处处闻啼鸟。"));
    QVERIFY2(readAll(m_tmp->path() + QStringLiteral("/one.txt")).contains(gbk), qPrintable(info()));
    QVERIFY(readAll(m_tmp->path() + QStringLiteral("/two.txt")).contains(gbk));
}

void tst_TarvelFormat::configuredPdfSettingsReachJobs()
{
    // LibreOffice tags every PDF/A file, so the tags are asked for here.
    QVERIFY(writeFile(QStringLiteral("config/config.ini"), "[pdf]\r\ncomments=0\r\ntagged=1\r\npdfa=1\r\n\r\n"));
    const QString source = copyFixture(QStringLiteral("comment.docx"), QStringLiteral("批注.docx"));
    m_window = new TarvelFormat;
    m_window->findChild<QLineEdit_Can_Drop *>()->setText(source);
    press(QStringLiteral("转成pdf"));
    waitForJobs(1);

    const QByteArray pdf = readAll(m_tmp->path() + QStringLiteral("/批注.pdf"));
    QVERIFY2(pdf.startsWith("%PDF-"), qPrintable(info()));
    QVERIFY(!pdf.contains("/Subtype /Text"));
    QVERIFY(pdf.contains("/StructTreeRoot"));
    QVERIFY(pdf.contains("<pdfaid:part>1</pdfaid:part>"));
}

void tst_TarvelFormat::sandboxSetting_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("confined");
    QTest::newRow("off") << QByteArray("off") << false;
    QTest::newRow("OFF") << QByteArray("OFF") << false;
    QTest::newRow("on") << QByteArray("on") << true;
    // Only "off" gives the sandbox up.
    QTest::newRow("a typo") << QByteArray("of") << true;
}

void tst_TarvelFormat::sandboxSetting()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, confined);
    QVERIFY(writeFile(QStringLiteral("config/config.ini"), "[engine]\r\nsandbox=" + value + "\r\n\r\n"));
    EngineSandbox::setEnabled(!confined);
    m_window = new TarvelFormat;
    const bool enabled = EngineSandbox::isEnabled();
    EngineSandbox::setEnabled(true);
    QCOMPARE(enabled, confined);
}

void tst_TarvelFormat::badPdfSettingRefusesPdfOnly_data()
{
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<QString>("refusal");
    // A plain PDF would pass for the PDF/A that was asked for, pictures as
    // they are for smaller ones.
    QTest::newRow("pdfa") << QByteArray("pdfa=7") << QStringLiteral("config.ini 中 [pdf] pdfa=7 无效：应为 0 到 3");
    QTest::newRow("imageQuality") << QByteArray("imageQuality=0")
                                  << QStringLiteral("config.ini 中 [pdf] imageQuality=0 无效：应为 1 到 100");
    QTest::newRow("maxImageResolution") << QByteArray("maxImageResolution=5000")
                                        << QStringLiteral("config.ini 中 [pdf] maxImageResolution=5000 无效：应为 0 到 2400");
}

void tst_TarvelFormat::badPdfSettingRefusesPdfOnly()
{
    QFETCH(QByteArray, setting);
    QFETCH(QString, refusal);
    QVERIFY(writeFile(QStringLiteral("config/config.ini"), "[pdf]\r\n" + setting + "\r\n\r\n"));
    const QString source = copyFixture(QStringLiteral("sample.docx"), QStringLiteral("a.docx"));
    m_window = new TarvelFormat;
    m_window->findChild<QLineEdit_Can_Drop *>()->setText(source);
    press(QStringLiteral("转成pdf"));
    QCOMPARE(tab(2)->toPlainText(), refusal);
    QVERIFY(!info().contains(QStringLiteral("开始转换")));

    press(QStringLiteral("转成txt"));
    waitForJobs(1);
    QVERIFY(QFileInfo::exists(m_tmp->path() + QStringLiteral("/a.txt")));
    QVERIFY(!QFileInfo::exists(m_tmp->path() + QStringLiteral("/a.pdf")));
}

void tst_TarvelFormat::folderButtons_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("fieldNames"); // "folder" or "file"
    QTest::addColumn<QStringList>("outputs");
    QTest::addColumn<QStringList>("absent");
    QTest::newRow("doc to txt, file in field") << "文件夹中doc转成txt" << "file" << QStringList{"a.txt", "sub/c.txt"}
                                               << QStringList{"b.txt", "sub/d.txt"};
    QTest::newRow("docx to txt") << "文件夹中docx转成txt" << "folder" << QStringList{"b.txt", "sub/d.txt"}
                                 << QStringList{"a.txt", "sub/c.txt"};
    QTest::newRow("doc to docx") << "文件夹中doc转成docx" << "folder" << QStringList{"a.docx", "sub/c.docx"}
                                 << QStringList{};
    QTest::newRow("docx to doc") << "文件夹中docx转成doc" << "folder" << QStringList{"b.doc", "sub/d.doc"}
                                 << QStringList{};
    QTest::newRow("doc to pdf") << "文件夹中doc转成pdf" << "file" << QStringList{"a.pdf", "sub/c.pdf"}
                                << QStringList{"b.pdf", "sub/d.pdf"};
    QTest::newRow("docx to pdf") << "文件夹中docx转成pdf" << "folder" << QStringList{"b.pdf", "sub/d.pdf"}
                                 << QStringList{"a.pdf", "sub/c.pdf"};
}

void tst_TarvelFormat::folderButtons()
{
    QFETCH(QString, label);
    QFETCH(QString, fieldNames);
    QFETCH(QStringList, outputs);
    QFETCH(QStringList, absent);

    const QString top = m_tmp->path() + QStringLiteral("/批量");
    copyFixture(QStringLiteral("sample.doc"), QStringLiteral("批量/a.doc"));
    const QString docx = copyFixture(QStringLiteral("sample.docx"), QStringLiteral("批量/b.docx"));
    copyFixture(QStringLiteral("sample.doc"), QStringLiteral("批量/sub/c.doc"));
    copyFixture(QStringLiteral("sample.docx"), QStringLiteral("批量/sub/d.docx"));

    m_window = new TarvelFormat;
    m_window->findChild<QLineEdit_Can_Drop *>()->setText(fieldNames == QLatin1String("file") ? docx : top);
    press(label);
    waitForJobs(1);

    for (const QString &name : outputs)
        QVERIFY2(QFileInfo(top + QLatin1Char('/') + name).size() > 0, qPrintable(name + "\n" + info()));
    for (const QString &name : absent)
        QVERIFY2(!QFileInfo::exists(top + QLatin1Char('/') + name), qPrintable(name));
    QVERIFY2(tab(2)->toPlainText().isEmpty(), qPrintable(tab(2)->toPlainText()));
}

void tst_TarvelFormat::textNamingNothingStartsNoJob()
{
    m_window = new TarvelFormat;
    // An idle queue starts a job it is given before add() returns.
    QSignalSpy started(m_window->findChild<ConversionQueue *>(), &ConversionQueue::jobStarted);
    QVERIFY(started.isValid());
    m_window->findChild<QLineEdit_Can_Drop *>()->setText(m_tmp->path() + QStringLiteral("/nothing here"));
    press(QStringLiteral("文件夹中doc转成pdf"));
    QCOMPARE(started.count(), 0);
    QCOMPARE(info(), QStringLiteral("不是文件夹，也不是文件 ")); // the colour markup's trailing blank
    QVERIFY(tab(0)->toHtml().contains(QStringLiteral("color:#ff0000;\">不是文件夹，也不是文件")));
    QCOMPARE(tab(2)->toPlainText(), QStringLiteral("不是文件夹，也不是文件"));
    QVERIFY(!info().contains(QStringLiteral("开始转换")));
}

void tst_TarvelFormat::pressesDuringAJobRunInOrder()
{
    const QString first = copyFixture(QStringLiteral("sample.docx"), QStringLiteral("first.docx"));
    const QString second = copyFixture(QStringLiteral("sample.doc"), QStringLiteral("second.doc"));
    m_window = new TarvelFormat;
    auto *field = m_window->findChild<QLineEdit_Can_Drop *>();
    field->setText(first);
    press(QStringLiteral("转成pdf"));
    field->setText(second);
    press(QStringLiteral("转成txt"));
    field->setText(QString()); // read at the press, not when the queued job starts
    waitForJobs(2);

    const QStringList lines = info().split(QLatin1Char('\n'));
    const QString firstPdf = m_tmp->path() + QStringLiteral("/first.pdf");
    const QString secondTxt = m_tmp->path() + QStringLiteral("/second.txt");
    QCOMPARE(withoutSummary(lines), QStringList({"开始转换", first, firstPdf, "All done！", "开始转换", second, "完成！",
                                                secondTxt, "All done！"}));
    QVERIFY2(isSummaryLine(lines.last(), 2, 0, 0), qPrintable(lines.last()));
    QVERIFY(QFileInfo(m_tmp->path() + QStringLiteral("/first.pdf")).size() > 0);
    QVERIFY(QFileInfo(m_tmp->path() + QStringLiteral("/second.txt")).size() > 0);
}

void tst_TarvelFormat::endingABatchEndsTheEngine_data()
{
    QTest::addColumn<bool>("ifClosing");
    QTest::newRow("window closed") << true;
    QTest::newRow("job stopped") << false;
}

void tst_TarvelFormat::endingABatchEndsTheEngine()
{
    QFETCH(bool, ifClosing);
    // Enough documents that the batch is still running when the first one's
    // messages have reached a window on a slow (sanitizer) build.
    const int total = 24;
    for (int i = 0; i < total; ++i)
        copyFixture(QStringLiteral("sample.docx"), QStringLiteral("batch/%1.docx").arg(i));
    // One engine, so that the close or the stop surely comes in the middle
    // of the batch.
    QVERIFY(writeFile(QStringLiteral("config/config.ini"), "[engine]\r\nengines=1\r\n"));
    m_window = new TarvelFormat;
    if (ifClosing)
        m_window->setAttribute(Qt::WA_DeleteOnClose);
    m_window->show();
    m_window->findChild<QLineEdit_Can_Drop *>()->setText(m_tmp->path() + QStringLiteral("/batch"));
    press(QStringLiteral("文件夹中docx转成txt"));
    press(QStringLiteral("文件夹中docx转成pdf")); // waiting, and dropped by the close or the stop

    QTRY_VERIFY_WITH_TIMEOUT(info().contains(QStringLiteral("完成！")), jobTimeout);
    QVERIFY(engineChildren() > 0);
    auto *bar = m_window->findChild<QProgressBar *>();
    if (ifClosing) {
        m_window->close();
        QTRY_VERIFY_WITH_TIMEOUT(m_window.isNull(), jobTimeout); // closed only once the job has ended
    } else {
        press(QStringLiteral("停止"));
        // The outcome shows once the job's thread has returned.
        QTRY_VERIFY_WITH_TIMEOUT(bar->format().startsWith(QStringLiteral("已停止：")), jobTimeout);
    }
    QCOMPARE(engineChildren(), 0);

    const QStringList texts = QDir(m_tmp->path() + QStringLiteral("/batch")).entryList({"*.txt"});
    QVERIFY2(!texts.isEmpty() && texts.size() < total, qPrintable(texts.join(' ')));
    QVERIFY(QDir(m_tmp->path() + QStringLiteral("/batch")).entryList({"*.pdf"}).isEmpty());
    if (ifClosing)
        return;
    const QStringList lines = info().split(QLatin1Char('\n'));
    QCOMPARE(withoutSummary(lines).last(), QStringLiteral("已停止"));
    QVERIFY2(isSummaryLine(lines.last(), texts.size(), 0, 0, true), qPrintable(lines.last()));
    QVERIFY(!info().contains(QStringLiteral("All done！")));
    QCOMPARE(bar->format(), QStringLiteral("已停止：%1 个成功，0 个失败").arg(texts.size()));
}

void tst_TarvelFormat::closingWhileTheEngineIsFrozen()
{
    for (int i = 0; i < 4; ++i)
        copyFixture(QStringLiteral("sample.docx"), QStringLiteral("frozen/%1.docx").arg(i));
    QVERIFY(writeFile(QStringLiteral("config/config.ini"), "[engine]\r\nengines=1\r\n"));
    m_window = new TarvelFormat;
    m_window->setAttribute(Qt::WA_DeleteOnClose);
    m_window->show();
    m_window->findChild<QLineEdit_Can_Drop *>()->setText(m_tmp->path() + QStringLiteral("/frozen"));
    press(QStringLiteral("文件夹中docx转成pdf"));
    QTRY_VERIFY_WITH_TIMEOUT(info().contains(QStringLiteral(".docx")), jobTimeout);

    // A frozen engine answers nothing, not even a quit: only the time
    // limit (two minutes by default) or the close may end it. Every engine
    // working by then is frozen.
    const QList<qint64> frozen = enginePids();
    QVERIFY(!frozen.isEmpty());
    // An engine that ended just now (a first start restarts once) is gone,
    // not frozen.
    for (qint64 pid : frozen)
        QVERIFY(::kill(static_cast<pid_t>(pid), SIGSTOP) == 0 || errno == ESRCH);
    m_window->close();
    QTRY_VERIFY_WITH_TIMEOUT(m_window.isNull(), 10000);
    // Killed and reaped: not even a zombie is left.
    QCOMPARE(engineChildren(), 0);
}

QTEST_MAIN(tst_TarvelFormat)
#include "tst_tarvelformat.moc"
