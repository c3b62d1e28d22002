/*
 * Checks a line edit that remembers its path in an ini file and takes a single dropped local path.
 * Constructing a field loads the section named by its title, and a finished edit or a drop stores
 * the text there, so the tests prove storing by building a second field on the same file.
 * DropProbe calls the drop handler directly, and CerrCapture collects the warnings. Every test
 * gets a new temporary folder and so starts without an ini file.
 */
#include "TestFiles.h"
#include "widgets/QLineEdit_Can_Drop.h"

#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <iostream>
#include <sstream>

namespace {

using TestFiles::readAll;
using TestFiles::writeFile;

// The shared logger is not configured in this process, so its warnings go to
// std::cerr as bare text.
class CerrCapture
{
public:
    // m_text has to be declared before m_old, because members are initialised in that order and
    // its buffer is already used here.
    CerrCapture() : m_old(std::cerr.rdbuf(m_text.rdbuf())) {}
    // Runs before the members are destroyed, so std::cerr never points at a buffer that is gone,
    // even when a failed check leaves the test early.
    ~CerrCapture() { std::cerr.rdbuf(m_old); }
    QString text() const { return QString::fromStdString(m_text.str()); }

private:
    std::ostringstream m_text;
    std::streambuf *m_old;
};

// Qt delivers drop events only during a real drag, so the test hands the
// event to the handler itself.
struct DropProbe : QLineEdit_Can_Drop
{
    using QLineEdit_Can_Drop::QLineEdit_Can_Drop;
    // Deriving from the field gives access to its protected handler. The result is what a drag
    // source would be told about the drop.
    bool drop(QMimeData *data)
    {
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        dropEvent(&event);
        return event.isAccepted();
    }
};

} // namespace

class tst_QLineEdit_Can_Drop : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void firstStartWritesAutoLoadAndWarns();
    void autoLoadSetting_data();
    void autoLoadSetting();
    void finishedEditIsSavedAndReloaded_data();
    void finishedEditIsSavedAndReloaded();
    void dropTakesExactlyOneLocalPath_data();
    void dropTakesExactlyOneLocalPath();

private:
    // init() does not create "cfg", so the first start also shows that the field makes the folder
    // for its file.
    QString settings() const { return m_tmp->path() + QStringLiteral("/cfg/path.ini"); }
    QScopedPointer<QTemporaryDir> m_tmp;
};

void tst_QLineEdit_Can_Drop::init()
{
    m_tmp.reset(new QTemporaryDir);
    QVERIFY(m_tmp->isValid());
}

void tst_QLineEdit_Can_Drop::firstStartWritesAutoLoadAndWarns()
{
    CerrCapture cerr;
    QLineEdit_Can_Drop field(nullptr, QStringLiteral("file"), settings());
    QVERIFY(field.text().isEmpty());
    // Only the switch is written on the first start. The section for "file" does not exist yet,
    // which is what the warning reports.
    QCOMPARE(readAll(settings()), QByteArray("[Global]\r\nifAutoLoad=True\r\n\r\n"));
    QVERIFY2(cerr.text().contains(QStringLiteral("读取路径失败:file\n")), qPrintable(cerr.text()));
}

void tst_QLineEdit_Can_Drop::autoLoadSetting_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("expectedText");
    QTest::newRow("True") << QByteArray("True") << QStringLiteral("/docs/a.doc");
    QTest::newRow("TRUE") << QByteArray("TRUE") << QStringLiteral("/docs/a.doc");
    // Of the values listed, only "True" in either spelling loads the path. "0" and "yes" count as
    // off, without any warning.
    QTest::newRow("False") << QByteArray("False") << QString();
    QTest::newRow("0") << QByteArray("0") << QString();
    QTest::newRow("yes") << QByteArray("yes") << QString();
}

void tst_QLineEdit_Can_Drop::autoLoadSetting()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, expectedText);
    const QByteArray file = "[Global]\r\nifAutoLoad=" + value + "\r\n\r\n[file]\r\npath=/docs/a.doc\r\n\r\n";
    QVERIFY(writeFile(settings(), file));

    CerrCapture cerr;
    QLineEdit_Can_Drop field(nullptr, QStringLiteral("file"), settings());
    QCOMPARE(field.text(), expectedText);
    QVERIFY(cerr.text().isEmpty());
    QCOMPARE(readAll(settings()), file); // loading writes nothing when the keys are there
}

void tst_QLineEdit_Can_Drop::finishedEditIsSavedAndReloaded_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << QStringLiteral("/home/u/报告 2024/a.docx");
    QTest::newRow("empty") << QString();
    QTest::newRow("percent") << QStringLiteral("/home/u/50%.doc");
    // Percent signs have to come back exactly as typed, although "%(x)s" and "%%" carry a special
    // meaning in ini dialects that expand references.
    QTest::newRow("looks like a reference") << QStringLiteral("/tmp/%(x)s and %%");
    QTest::newRow("windows") << QStringLiteral("C:\\Docs\\a.doc");
}

void tst_QLineEdit_Can_Drop::finishedEditIsSavedAndReloaded()
{
    QFETCH(QString, text);
    {
        QLineEdit_Can_Drop field(nullptr, QStringLiteral("标题"), settings());
        field.setText(QStringLiteral("something else"));
        field.setText(text);
        // setText does not emit editingFinished, so the signal is sent by hand. The block then
        // destroys the field, and what the second one shows can only come from the file.
        emit field.editingFinished();
    }
    QLineEdit_Can_Drop reloaded(nullptr, QStringLiteral("标题"), settings());
    QCOMPARE(reloaded.text(), text);
}

void tst_QLineEdit_Can_Drop::dropTakesExactlyOneLocalPath_data()
{
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QString>("expected"); // empty: nothing taken

    // The space, "%" and "#" are encoded in the URL. A "#" left as it is would start a fragment
    // and cut the path short.
    const QString local = QStringLiteral("/home/用户/my docs/50% #1.doc");
    QTest::newRow("one file") << QList<QUrl>{QUrl::fromLocalFile(local)} << local;
    QTest::newRow("one folder") << QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/srv/批量"))}
                                << QStringLiteral("/srv/批量");
    // Web links do not count, so this list still holds exactly one local path.
    QTest::newRow("file among web links")
        << QList<QUrl>{QUrl(QStringLiteral("https://example.org/a.doc")), QUrl::fromLocalFile(local)} << local;
    QTest::newRow("two files") << QList<QUrl>{QUrl::fromLocalFile(local), QUrl::fromLocalFile(QStringLiteral("/b.doc"))}
                               << QString();
    // The URL names a host, so it is not a local path even though its scheme is "file".
    QTest::newRow("network share") << QList<QUrl>{QUrl(QStringLiteral("file://server/share/a.doc"))} << QString();
    QTest::newRow("no urls") << QList<QUrl>{} << QString();
}

void tst_QLineEdit_Can_Drop::dropTakesExactlyOneLocalPath()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(QString, expected);

    DropProbe field(nullptr, QStringLiteral("file"), settings());
    field.setText(QStringLiteral("before"));
    // Read after the constructor has written its defaults, so any later difference comes from the
    // drop. The text "before" is not in it, as no edit was finished.
    const QByteArray beforeDrop = readAll(settings());

    QMimeData data;
    if (urls.isEmpty())
        data.setText(QStringLiteral("/plain/text.doc"));
    else
        data.setUrls(urls);
    QVERIFY(!field.drop(&data)); // the source never learns of a taken drop

    if (expected.isEmpty()) {
        QCOMPARE(field.text(), QStringLiteral("before"));
        QCOMPARE(readAll(settings()), beforeDrop);
        return;
    }
    QCOMPARE(field.text(), expected);
    // The first field is still alive and no edit was finished, so the drop itself must have saved
    // the path.
    QLineEdit_Can_Drop reloaded(nullptr, QStringLiteral("file"), settings());
    QCOMPARE(reloaded.text(), expected);
}

QTEST_MAIN(tst_QLineEdit_Can_Drop)
#include "tst_qlineedit_can_drop.moc"
