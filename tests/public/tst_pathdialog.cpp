/*
 * Checks how a path-picking call asks for a path, remembers the answer in an ini file and hands it
 * back. For each test or data row, init() makes a new temporary folder and installs a scripted
 * answerer in place of the real dialog. A test queues answers, makes the call, then compares the
 * recorded requests, the bytes of the ini file and sometimes the log. The last test takes the
 * scripted answerer out again and drives Qt's own dialog from a timer.
 */
#include "public/Logger.h"
#include "public/Public_ConfigOp.h"

#include "StoreTestSupport.h"
#include "TestFiles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <sstream>

// Lets the enum travel through QVariant, which the QTest data table and QFETCH in modes() rely on.
Q_DECLARE_METATYPE(PathDialogRequest::Mode)

using namespace StoreTestSupport;

class tst_PathDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void setFilter_data();
    void setFilter();
    void remembersTheChoice();
    void cancelWritesNothing();
    void modes_data();
    void modes();
    void unreadableStartIsEmpty();
    void unsaveableChoiceIsReturned();
    void qtFolderDialog();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    ScriptedDialog m_user;
    // Lies in a "config" subfolder that init() does not create, so a test can tell whether a call
    // made the folder, the file or neither.
    QString m_settings;
};

void tst_PathDialog::initTestCase()
{
    QVERIFY(logger.configure(Logger::DEBUG, &logSink()));
}

void tst_PathDialog::init()
{
    // The space and the Chinese characters put every settings path through non-ASCII handling;
    // QTemporaryDir replaces the XXXXXX with a unique suffix.
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/路径 tst-XXXXXX"));
    QVERIFY(m_dir->isValid());
    m_settings = m_dir->filePath(QStringLiteral("config/QDirLoadFrame.ini"));
    m_user = ScriptedDialog();
    // Tests fill m_user.answers only after this point, so the installed function has to see later
    // changes to m_user.
    Public_ConfigOp::setPathDialog(m_user.function());
    // Discards what was logged earlier, so a test compares only its own messages.
    takeLog();
}

void tst_PathDialog::cleanup()
{
    // Runs after a failed test too, so the scripted function never stays installed for the next
    // one.
    Public_ConfigOp::setPathDialog(nullptr);
    m_dir.reset();
}

void tst_PathDialog::setFilter_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("filter");
    QTest::newRow("exe") << "exe" << "Program (*.exe);;All Files (*)";
    QTest::newRow("config is upper-case TAB") << "config" << "Config (*.TAB);;All Files (*)";
    QTest::newRow("txt") << "txt" << "txt (*.txt);;All Files (*)";
    QTest::newRow("docx") << "docx" << "docx (*.docx);;All Files (*)";
    QTest::newRow("empty") << "" << "All Files (*)";
    QTest::newRow("other word") << "pdf" << "pdf (*.pdf);;All Files (*)";
    // The known types match case-sensitively: "EXE" misses the "Program" entry and falls to the
    // general pattern, giving "EXE (*.EXE)".
    QTest::newRow("compared exactly") << "EXE" << "EXE (*.EXE);;All Files (*)";
}

void tst_PathDialog::setFilter()
{
    QFETCH(QString, type);
    QFETCH(QString, filter);
    QCOMPARE(Public_ConfigOp::setFilter(type), filter);
}

void tst_PathDialog::remembersTheChoice()
{
    const QString chosen = QStringLiteral("/文档/报告.doc");
    m_user.answers = QStringList{chosen, QStringLiteral("/other.doc")};

    // Each call uses a new object, so the start path of the second request cannot come from a
    // member of the first.
    QCOMPARE(Public_ConfigOp(m_settings).OldPathReadAndNewPathSave("文件", "path"), chosen);
    QCOMPARE(m_user.requests.size(), 1);
    QCOMPARE(m_user.requests[0].startPath, QString());
    QCOMPARE(QString::fromUtf8(TestFiles::readAll(m_settings)), QStringLiteral("[文件]\r\npath=%1\r\n\r\n").arg(chosen));
    // Nothing is logged about a missing key: the start read has no default.
    QCOMPARE(takeLog(), QString());

    QCOMPARE(Public_ConfigOp(m_settings).OldPathReadAndNewPathSave("文件", "path"), QStringLiteral("/other.doc"));
    QCOMPARE(m_user.requests.size(), 2);
    QCOMPARE(m_user.requests[1].startPath, chosen);
    // The second choice replaces the first under the same key instead of adding a line.
    QCOMPARE(TestFiles::readAll(m_settings), QStringLiteral("[文件]\r\npath=/other.doc\r\n\r\n").toUtf8());
}

// With no answers queued the scripted user returns an empty path, which counts as a cancel.
void tst_PathDialog::cancelWritesNothing()
{
    QCOMPARE(Public_ConfigOp(m_settings).OldPathReadAndNewPathSave("s", "path"), QString());
    QCOMPARE(m_user.requests.size(), 1);
    QVERIFY(!QFileInfo::exists(QFileInfo(m_settings).path()));

    QDir().mkpath(QFileInfo(m_settings).path());
    QFile file(m_settings);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Spaces around "=" and bare LF endings differ from what a save writes ("path=...", CRLF), so
    // even rewriting the same value would change the bytes.
    file.write("[s]\npath = /kept\n");
    file.close();
    QCOMPARE(Public_ConfigOp(m_settings).OldPathReadAndNewPathSave("s", "path", true), QString());
    QCOMPARE(m_user.requests[1].startPath, QStringLiteral("/kept"));
    QCOMPARE(TestFiles::readAll(m_settings), QByteArray("[s]\npath = /kept\n"));
}

void tst_PathDialog::modes_data()
{
    QTest::addColumn<bool>("ifDir");
    QTest::addColumn<bool>("ifSave");
    QTest::addColumn<PathDialogRequest::Mode>("mode");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("filter");

    QTest::newRow("open file") << false << false << PathDialogRequest::OpenFile << "选取文件"
                               << "pdf (*.pdf);;All Files (*)";
    QTest::newRow("save file") << false << true << PathDialogRequest::SaveFile << "文件名"
                               << "pdf (*.pdf);;All Files (*)";
    QTest::newRow("folder") << true << false << PathDialogRequest::Folder << "选取文件夹" << "";
    // With both flags set, ifDir decides and ifSave is ignored.
    QTest::newRow("folder wins over save") << true << true << PathDialogRequest::Folder << "选取文件夹" << "";
}

void tst_PathDialog::modes()
{
    QFETCH(bool, ifDir);
    QFETCH(bool, ifSave);
    QFETCH(PathDialogRequest::Mode, mode);
    QFETCH(QString, caption);
    QFETCH(QString, filter);

    m_user.answers = QStringList{QStringLiteral("/chosen")};
    Public_ConfigOp store(m_settings);
    QCOMPARE(store.OldPathReadAndNewPathSave("s", "k", ifDir, ifSave, QStringLiteral("pdf")),
             QStringLiteral("/chosen"));
    QCOMPARE(m_user.requests.size(), 1);
    QCOMPARE(m_user.requests[0].mode, mode);
    QCOMPARE(m_user.requests[0].caption, caption);
    // Every row passes "pdf", yet folder requests must carry an empty filter.
    QCOMPARE(m_user.requests[0].filter, filter);
}

void tst_PathDialog::unreadableStartIsEmpty()
{
    QDir().mkpath(QFileInfo(m_settings).path());
    QFile file(m_settings);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Both keys exist but yield no path: "flag" has no value, and "broken" refers to a name the
    // file does not define. Each must give an empty start path.
    file.write("[s]\nflag\nbroken=%(nowhere)s\n");
    file.close();
    Public_ConfigOp store(m_settings);
    store.OldPathReadAndNewPathSave("s", "flag");
    store.OldPathReadAndNewPathSave("s", "broken");
    QCOMPARE(m_user.requests.size(), 2);
    QCOMPARE(m_user.requests[0].startPath, QString());
    QCOMPARE(m_user.requests[1].startPath, QString());
    QCOMPARE(TestFiles::readAll(m_settings), QByteArray("[s]\nflag\nbroken=%(nowhere)s\n"));
}

void tst_PathDialog::unsaveableChoiceIsReturned()
{
    m_user.answers = QStringList{QStringLiteral("/data/50%")};
    // The refused save shows up only in the log; the caller still gets the chosen path.
    QCOMPARE(Public_ConfigOp(m_settings).OldPathReadAndNewPathSave("s", "path"), QStringLiteral("/data/50%"));
    const QString log = takeLog();
    QVERIFY2(log.startsWith(QLatin1String("[ERROR][")) && log.contains(QLatin1String("'/data/50%'")),
             qPrintable(log));
    // The folder is made before the value is refused; the file is not.
    QVERIFY(!QFileInfo::exists(m_settings));
}

void tst_PathDialog::qtFolderDialog()
{
    // Qt's own dialog, answered the way a user would.
    Public_ConfigOp::setPathDialog(nullptr);
    const QString start = m_dir->filePath(QStringLiteral("起点"));
    const QString target = m_dir->filePath(QStringLiteral("目标"));
    QVERIFY(QDir().mkpath(start));
    QVERIFY(QDir().mkpath(target));
    // Seeds the remembered path, so the dialog should open in the start folder.
    Public_ConfigOp(m_settings).SaveConfig("s", "path", start);

    QString title;
    QString directory;
    QTimer answer;
    answer.setInterval(20);
    // The call below blocks in the dialog's own event loop, so the timer must be running
    // beforehand; its ticks are delivered inside that loop.
    connect(&answer, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Recorded on the first tick that finds the dialog, before typing can alter its state.
        if (title.isNull()) {
            title = dialog->windowTitle();
            directory = dialog->directory().absolutePath();
        }
        // Typed into the name field, as a user would: selectFile() leaves a
        // field that has the focus alone, and where the platform gives it
        // the focus (Windows) nothing would be chosen.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!name)
            return;
        name->setText(target);
        // Accepts only once the dialog reports the typed folder as its selection; otherwise the
        // next tick tries again. value(0) gives an empty string if nothing is selected.
        if (dialog->selectedFiles().value(0) != target)
            return;
        answer.stop();
        static_cast<QDialog *>(dialog)->accept();   // QFileDialog::accept, protected there
    });
    answer.start();
    // Should the dialog not be recognised, close it rather than hang.
    QTimer::singleShot(10000, this, [] {
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    const QString chosen = Public_ConfigOp(m_settings).OldPathReadAndNewPathSave("s", "path", true);
    QCOMPARE(title, QStringLiteral("选取文件夹"));
    QCOMPARE(directory, start);
    QCOMPARE(chosen, target);
    // Reads the file through a new object to show that the choice was saved over the start folder.
    QCOMPARE(Public_ConfigOp(m_settings).ReadConfig("s", "path").value(1).toString(), target);
}

QTEST_MAIN(tst_PathDialog)
#include "tst_pathdialog.moc"
