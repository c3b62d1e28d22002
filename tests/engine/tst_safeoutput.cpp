#include "engine/OfficeEngineError.h"
#include "engine/SafeOutput.h"

#include "EngineStandIn.h"
#include "TestFiles.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using EngineStandIn::failureOf;
using TestFiles::readAll;
using TestFiles::writeFile;

namespace {

// What appears at the output's name between the write and the rename.
enum Appearing { Nothing, NewFile, OtherFileRenamedOver };
Appearing appearing = Nothing;

void putSomethingThere(const QString &fileName)
{
    if (appearing == NewFile) {
        writeFile(fileName, "notes");
    } else if (appearing == OtherFileRenamedOver) {
        // Another program saves over the name through a file of its own: a
        // new file, no longer the one the name was chosen to replace.
        writeFile(fileName + ".other", "other");
        ::rename(QFile::encodeName(fileName + ".other").constData(), QFile::encodeName(fileName).constData());
    }
}

QStringList hiddenFiles(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".~tarvel-*")}, QDir::Files | QDir::Hidden);
}

bool setAge(const QString &path, int seconds)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite)
           && file.setFileTime(QDateTime::currentDateTime().addSecs(-seconds), QFileDevice::FileModificationTime);
}

} // namespace

// Putting an engine's output in place in the user's folder.
class tst_SafeOutput : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void onlyTheChosenFileIsReplaced_data();
    void onlyTheChosenFileIsReplaced();
    void replacedFileKeepsPermissionBitsOnly();
    void orphanedHiddenOutputsAreSwept();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_private;
    QString m_written;
};

void tst_SafeOutput::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_private = std::make_unique<QTemporaryDir>();
    m_written = m_private->filePath(QStringLiteral("1.txt"));
    QVERIFY(writeFile(m_written, "OUTPUT"));
    appearing = Nothing;
    SafeOutput::setBeforeRenameHook(putSomethingThere);
}

void tst_SafeOutput::cleanup()
{
    SafeOutput::setBeforeRenameHook(nullptr);
}

void tst_SafeOutput::onlyTheChosenFileIsReplaced_data()
{
    QTest::addColumn<QString>("name");        // the name the job chose
    QTest::addColumn<bool>("nameTaken");      // something was at it when chosen
    QTest::addColumn<bool>("newTaken");       // "a_new.txt" was there before
    QTest::addColumn<int>("appears");
    QTest::addColumn<QString>("failure");     // empty: installed
    QTest::addColumn<QString>("installedAs"); // empty: not installed
    QTest::addColumn<QString>("nameHolds");   // what the chosen name holds after

    QTest::newRow("free name") << "a.txt" << false << false << int(Nothing) << "" << "a.txt" << "OUTPUT";
    QTest::newRow("file appears at a free name") << "a.txt" << false << false << int(NewFile) << "" << "a_new.txt"
                                                 << "notes";
    QTest::newRow("file appears, _new there") << "a.txt" << false << true << int(NewFile) << "" << "a_new.txt"
                                              << "notes";
    QTest::newRow("chosen _new replaced") << "a_new.txt" << true << true << int(Nothing) << "" << "a_new.txt"
                                          << "OUTPUT";
    QTest::newRow("chosen _new swapped for another file")
        << "a_new.txt" << true << true << int(OtherFileRenamedOver) << "目标文件已存在" << "" << "other";
    QTest::newRow("file appears at a free _new") << "a_new.txt" << false << false << int(NewFile) << "目标文件已存在"
                                                 << "" << "notes";
}

void tst_SafeOutput::onlyTheChosenFileIsReplaced()
{
    QFETCH(QString, name);
    QFETCH(bool, nameTaken);
    QFETCH(bool, newTaken);
    QFETCH(int, appears);
    QFETCH(QString, failure);
    QFETCH(QString, installedAs);
    QFETCH(QString, nameHolds);
    const QString fileName = m_dir->filePath(name);
    const QString newName = m_dir->filePath(QStringLiteral("a_new.txt"));
    if (newTaken)
        QVERIFY(writeFile(newName, "older output"));
    if (nameTaken && name != QLatin1String("a_new.txt"))
        QVERIFY(writeFile(fileName, "taken"));

    const SafeOutput::Target target = SafeOutput::checkTarget(fileName);
    QCOMPARE(target.existed, nameTaken);
    appearing = Appearing(appears);
    QString installed;
    const QString error = failureOf([&] { installed = SafeOutput::install(m_written, target); });
    if (failure.isEmpty()) {
        QCOMPARE(error, QString());
        QCOMPARE(installed, m_dir->filePath(installedAs));
        QCOMPARE(readAll(installed), QByteArray("OUTPUT"));
    } else {
        QVERIFY2(error.startsWith(QStringLiteral("无法保存文档（%1）").arg(failure)), qPrintable(error));
    }
    QCOMPARE(readAll(fileName), nameHolds.toUtf8());
    QCOMPARE(hiddenFiles(m_dir->path()), QStringList());
}

void tst_SafeOutput::replacedFileKeepsPermissionBitsOnly()
{
    // An existing "_new" file with set-user-ID and set-group-ID bits: the
    // output replacing it may be read as it was, never run as its owner.
    const QString fileName = m_dir->filePath(QStringLiteral("a_new.txt"));
    QVERIFY(writeFile(fileName, "older output"));
    QCOMPARE(::chmod(QFile::encodeName(fileName).constData(), 06755), 0);
    const QString installed = SafeOutput::install(m_written, SafeOutput::checkTarget(fileName));
    QCOMPARE(installed, fileName);
    struct stat info;
    QCOMPARE(::stat(QFile::encodeName(fileName).constData(), &info), 0);
    QCOMPARE(int(info.st_mode & 07777), 0755);
    QCOMPARE(readAll(fileName), QByteArray("OUTPUT"));
}

void tst_SafeOutput::orphanedHiddenOutputsAreSwept()
{
    // Hidden outputs of processes that died between writing and renaming,
    // one still held by a live writer, and one just made.
    const QString orphan = m_dir->filePath(QStringLiteral(".~tarvel-dead.tmp"));
    const QString held = m_dir->filePath(QStringLiteral(".~tarvel-live.tmp"));
    const QString fresh = m_dir->filePath(QStringLiteral(".~tarvel-new.tmp"));
    const QString someoneElses = m_dir->filePath(QStringLiteral(".~lock.a.docx#"));
    for (const QString &path : {orphan, held, fresh, someoneElses})
        QVERIFY(writeFile(path, "partial"));
    for (const QString &path : {orphan, held, someoneElses})
        QVERIFY(setAge(path, 3600));
    // The lock is held on another open file description, as another
    // process would hold it.
    const int holder = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(holder >= 0);
    QCOMPARE(::flock(holder, LOCK_EX), 0);

    SafeOutput::checkTarget(m_dir->filePath(QStringLiteral("a.txt")));
    ::close(holder);

    QVERIFY(!QFileInfo::exists(orphan));
    QVERIFY(QFileInfo::exists(held));
    QVERIFY(QFileInfo::exists(fresh));
    QVERIFY(QFileInfo::exists(someoneElses));
}

QTEST_GUILESS_MAIN(tst_SafeOutput)
#include "tst_safeoutput.moc"
