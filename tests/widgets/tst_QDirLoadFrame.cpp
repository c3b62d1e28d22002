/*
 * Tests a frame made of a path field and a button that opens a path dialog, together with the
 * settings file in which the chosen path is kept. build() makes a shown frame over a temporary
 * folder and click() presses its button. The dialog never opens: m_user stands in for the user,
 * handing out the queued answers and recording each request. The tests then compare the field, the
 * requests and the bytes of the file. init() and cleanup() give each test its own folder and
 * script.
 */
#include "widgets/QDirLoadFrame.h"
#include "widgets/QLineEdit_Can_Drop.h"
#include "widgets/QPushButton_Can_Return_Path.h"
#include "TestFiles.h"
#include "StoreTestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace StoreTestSupport;
using TestFiles::readAll;
using TestFiles::writeFile;

// QtTest keeps column values in QVariant, which needs the enum declared as a metatype before
// addColumn() and QFETCH can use it.
Q_DECLARE_METATYPE(PathDialogRequest::Mode)

// The frame and its button, driven by mouse clicks, with the user's answers
// given through the dialog seam of the store.
class tst_QDirLoadFrame : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pickIsSavedAndShownByNextFrame();
    void cancelChangesNothing();
    void dialogMode_data();
    void dialogMode();
    void typedPathIsNextStart();
    void autoLoadOffStillStartsAtRemembered();
    void refusedChoiceReachesFieldOnly();
    void titlesShareOneFile();
    void buttonWidth_data();
    void buttonWidth();
    void settingsFileName_data();
    void settingsFileName();

private:
    // Builds a shown frame over m_folder; its children are found by type.
    struct Built
    {
        std::unique_ptr<QDirLoadFrame> frame;
        QLineEdit_Can_Drop *field;
        QPushButton_Can_Return_Path *button;
    };
    Built build(const QString &title, bool ifDir = true, int buttonSize = 0);
    void click(const Built &built) { QTest::mouseClick(built.button, Qt::LeftButton); }
    // One file for the folder; frames with different titles have their own sections in it.
    QString settings() const { return m_folder + QStringLiteral("/QDirLoadFrame.ini"); }

    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_folder;
    // With no answer queued, a click counts as a cancelled dialog, but the request is still
    // recorded.
    ScriptedDialog m_user;
};

void tst_QDirLoadFrame::initTestCase()
{
    QVERIFY(captureLog());
}

void tst_QDirLoadFrame::init()
{
    // The path holds a blank and characters outside ASCII, so every test also covers such folders.
    // QTemporaryDir replaces the XXXXXX.
    m_tmp = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/路径 frame-XXXXXX"));
    QVERIFY(m_tmp->isValid());
    // The folder is named but not created, which leaves it to the code under test to make it.
    m_folder = m_tmp->filePath(QStringLiteral("config"));
    m_user = ScriptedDialog();
    Public_ConfigOp::setPathDialog(m_user.function());
    // Drops what was logged before, so a test finds its own messages alone.
    takeLog();
}

void tst_QDirLoadFrame::cleanup()
{
    // The dialog hook is set on the store itself and not on a frame, so it has to be removed here
    // or it would outlast the test.
    Public_ConfigOp::setPathDialog(nullptr);
    m_tmp.reset();
}

tst_QDirLoadFrame::Built tst_QDirLoadFrame::build(const QString &title, bool ifDir, int buttonSize)
{
    Built built;
    // With no parent the frame belongs to the unique_ptr alone.
    built.frame = std::make_unique<QDirLoadFrame>(nullptr, title, buttonSize, m_folder, ifDir);
    built.field = built.frame->findChild<QLineEdit_Can_Drop *>();
    built.button = built.frame->findChild<QPushButton_Can_Return_Path *>();
    built.frame->show();
    return built;
}

void tst_QDirLoadFrame::pickIsSavedAndShownByNextFrame()
{
    const QString chosen = QStringLiteral("/srv/文档 2024");
    {
        // This frame is destroyed at the end of the block, so the next one can know the path from
        // the file alone.
        Built first = build(QStringLiteral("源文件夹"));
        QVERIFY(first.field && first.button);
        QCOMPARE(first.button->text(), QStringLiteral("源文件夹"));
        QVERIFY(first.field->text().isEmpty());
        // With nothing stored yet the field stays empty, and the failed read is logged with the
        // title.
        QVERIFY(takeLog().contains(QStringLiteral("读取路径失败:源文件夹")));

        QSignalSpy returned(first.button, &QPushButton_Can_Return_Path::returnPath);
        m_user.answers << chosen;
        click(first);
        QCOMPARE(m_user.requests.size(), 1);
        // Nothing is remembered at this point, so the dialog gets no place to start.
        QVERIFY(m_user.requests.at(0).startPath.isEmpty());
        QCOMPARE(returned.size(), 1);
        QCOMPARE(returned.at(0).at(0).toString(), chosen);
        QCOMPARE(first.field->text(), chosen);
    }
    // The title is the section name and the path is stored below it, in UTF-8 with CRLF line ends.
    QVERIFY(readAll(settings()).contains(QStringLiteral("[源文件夹]\r\npath=/srv/文档 2024\r\n").toUtf8()));

    Built next = build(QStringLiteral("源文件夹"));
    QCOMPARE(next.field->text(), chosen);
    click(next); // cancelled
    QCOMPARE(m_user.requests.size(), 2);
    QCOMPARE(m_user.requests.at(1).startPath, chosen);
}

void tst_QDirLoadFrame::cancelChangesNothing()
{
    // The file has to exist before the frame is built, because the field is filled during
    // construction.
    QVERIFY(writeFile(settings(), "[Global]\r\nifAutoLoad=True\r\n\r\n[in]\r\npath=/a\r\n\r\n"));
    Built built = build(QStringLiteral("in"));
    QCOMPARE(built.field->text(), QStringLiteral("/a"));
    // setText() does not emit editingFinished(), so this text is not stored and the dialog below
    // still starts at /a.
    built.field->setText(QStringLiteral("/typed but not finished"));
    const QByteArray before = readAll(settings());

    QSignalSpy returned(built.button, &QPushButton_Can_Return_Path::returnPath);
    click(built);
    QCOMPARE(m_user.requests.size(), 1);
    QCOMPARE(m_user.requests.at(0).startPath, QStringLiteral("/a"));
    QCOMPARE(returned.size(), 0);
    QCOMPARE(built.field->text(), QStringLiteral("/typed but not finished"));
    // Compared byte for byte: a cancelled dialog must not even rewrite the file in another form.
    QCOMPARE(readAll(settings()), before);
}

void tst_QDirLoadFrame::dialogMode_data()
{
    QTest::addColumn<bool>("ifDir");
    QTest::addColumn<PathDialogRequest::Mode>("mode");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("filter");
    QTest::newRow("folder") << true << PathDialogRequest::Folder << "选取文件夹" << "";
    QTest::newRow("file, all files") << false << PathDialogRequest::OpenFile << "选取文件" << "All Files (*)";
}

void tst_QDirLoadFrame::dialogMode()
{
    QFETCH(bool, ifDir);
    QFETCH(PathDialogRequest::Mode, mode);
    QFETCH(QString, caption);
    QFETCH(QString, filter);
    Built built = build(QStringLiteral("t"), ifDir);
    // No answer is queued; the request is recorded all the same, and that is what this test looks
    // at.
    click(built);
    QCOMPARE(m_user.requests.size(), 1);
    QCOMPARE(m_user.requests.at(0).mode, mode);
    QCOMPARE(m_user.requests.at(0).caption, caption);
    QCOMPARE(m_user.requests.at(0).filter, filter);
}

void tst_QDirLoadFrame::typedPathIsNextStart()
{
    Built built = build(QStringLiteral("t"));
    built.field->setFocus();
    QTest::keyClicks(built.field, QStringLiteral("/home/u/50% docs"));
    // Return finishes the edit, and that stores the typed path. The click then asks with it,
    // percent sign and blank included.
    QTest::keyClick(built.field, Qt::Key_Return);
    click(built);
    QCOMPARE(m_user.requests.size(), 1);
    QCOMPARE(m_user.requests.at(0).startPath, QStringLiteral("/home/u/50% docs"));
}

void tst_QDirLoadFrame::autoLoadOffStillStartsAtRemembered()
{
    // Switching the automatic loading off affects the field alone. The stored path is still used
    // as the start of the dialog.
    QVERIFY(writeFile(settings(), "[Global]\r\nifAutoLoad=False\r\n\r\n[t]\r\npath=/remembered\r\n\r\n"));
    Built built = build(QStringLiteral("t"));
    QVERIFY(built.field->text().isEmpty());
    click(built);
    QCOMPARE(m_user.requests.at(0).startPath, QStringLiteral("/remembered"));
}

void tst_QDirLoadFrame::refusedChoiceReachesFieldOnly()
{
    QVERIFY(writeFile(settings(), "[Global]\r\nifAutoLoad=True\r\n\r\n[t]\r\npath=/before\r\n\r\n"));
    Built built = build(QStringLiteral("t"));
    // The store refuses this path, which ends in a percent sign, while the "50% docs" typed in
    // typedPathIsNextStart() is accepted.
    m_user.answers << QStringLiteral("/x/100%");
    click(built);
    QCOMPARE(built.field->text(), QStringLiteral("/x/100%"));
    QVERIFY(takeLog().contains(QStringLiteral("[ERROR]")));
    click(built);
    // The field shows the refused path, but the dialog starts from what is stored, and that is
    // still the old one.
    QCOMPARE(m_user.requests.at(1).startPath, QStringLiteral("/before"));
}

void tst_QDirLoadFrame::titlesShareOneFile()
{
    Built a = build(QStringLiteral("A"));
    Built b = build(QStringLiteral("B"));
    // Built before any click, so it can learn of /pa just by reading the store when its own button
    // is pressed.
    Built a2 = build(QStringLiteral("A"));
    m_user.answers << QStringLiteral("/pa") << QStringLiteral("/pb");
    click(a);
    click(b);
    // The two answers are used up, so this click is cancelled and adds nothing to the file.
    click(a2);
    QCOMPARE(m_user.requests.at(2).startPath, QStringLiteral("/pa"));
    QCOMPARE(readAll(settings()),
             QByteArray("[Global]\r\nifAutoLoad=True\r\n\r\n[A]\r\npath=/pa\r\n\r\n[B]\r\npath=/pb\r\n\r\n"));
}

void tst_QDirLoadFrame::buttonWidth_data()
{
    QTest::addColumn<int>("buttonSize");
    QTest::addColumn<bool>("fixed");
    QTest::newRow("0 keeps natural width") << 0 << false;
    QTest::newRow("negative keeps natural width") << -3 << false;
    QTest::newRow("137 fixes the width") << 137 << true;
}

void tst_QDirLoadFrame::buttonWidth()
{
    QFETCH(int, buttonSize);
    QFETCH(bool, fixed);
    Built built = build(QStringLiteral("一个很长很长的按钮标题"), true, buttonSize);
    // The layout gives the button its final width when the window is shown, so the widths are read
    // after that.
    QVERIFY(QTest::qWaitForWindowExposed(built.frame.get()));
    if (fixed) {
        // Width, minimum and maximum must agree, or the layout could still stretch or shrink the
        // button.
        QCOMPARE(built.button->width(), buttonSize);
        QCOMPARE(built.button->minimumWidth(), buttonSize);
        QCOMPARE(built.button->maximumWidth(), buttonSize);
    } else {
        // QWIDGETSIZE_MAX is the default maximum of a widget, so this shows that no limit was set.
        QCOMPARE(built.button->maximumWidth(), QWIDGETSIZE_MAX);
        QVERIFY(built.button->width() >= built.button->sizeHint().width());
    }
}

void tst_QDirLoadFrame::settingsFileName_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::newRow("bare") << "";
    QTest::newRow("slash") << "/";
    QTest::newRow("backslash") << "\\";
}

// The folder is joined to the file name with one backslash whatever it ends
// with; on this system a backslash is a separator, so each form lands in
// the folder.
void tst_QDirLoadFrame::settingsFileName()
{
    QFETCH(QString, suffix);
    QDirLoadFrame frame(nullptr, QStringLiteral("t"), 0, m_folder + suffix);
    // Constructing the frame is enough to create the file with its default section; there was no
    // click and no edit.
    QCOMPARE(readAll(settings()), QByteArray("[Global]\r\nifAutoLoad=True\r\n\r\n"));
}

QTEST_MAIN(tst_QDirLoadFrame)
#include "tst_QDirLoadFrame.moc"
