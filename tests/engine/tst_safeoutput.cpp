#include "engine/OfficeEngineError.h"
#include "engine/OrphanSweep.h"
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

    void onlyOurOutputOfTheDocumentIsReplaced_data();
    void onlyOurOutputOfTheDocumentIsReplaced();
    void outputRecordsItsDocument();
    void outputInAnotherFolderNamesItsDocumentsPath();
    void replacedFileKeepsPermissionBitsOnly();
    void orphanedHiddenOutputsAreSwept();
    void sweepBetweenCreateAndLockSparesTheWriter();

private:
    // What a name holds before the output is installed.
    enum Holding { Nothing_, Ours, OtherDocuments, Users, OursEditedSince };
    bool put(const QString &fileName, Holding holding);
    QString install(const QString &fileName, const OutputOrigin::Document &document);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_private;
    QString m_written;
    OutputOrigin::Document m_document;
};

void tst_SafeOutput::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_private = std::make_unique<QTemporaryDir>();
    m_written = m_private->filePath(QStringLiteral("1.txt"));
    QVERIFY(writeFile(m_written, "OUTPUT"));
    QVERIFY(writeFile(m_dir->filePath(QStringLiteral("a.docx")), "the document"));
    m_document = OutputOrigin::document(m_dir->filePath(QStringLiteral("a.docx")));
    QVERIFY(m_document.isValid());
    appearing = Nothing;
    SafeOutput::setBeforeRenameHook(putSomethingThere);
}

void tst_SafeOutput::cleanup()
{
    SafeOutput::setBeforeRenameHook(nullptr);
    SafeOutput::setAfterCreateHook(nullptr);
    OutputOrigin::setRecordsKeptForTesting(true);
}

QString tst_SafeOutput::install(const QString &fileName, const OutputOrigin::Document &document)
{
    return SafeOutput::install(m_written, SafeOutput::checkTarget(fileName, document));
}

bool tst_SafeOutput::put(const QString &fileName, Holding holding)
{
    const Appearing before = appearing;
    appearing = Nothing;
    bool ok = true;
    switch (holding) {
    case Nothing_:
        break;
    case Ours:
    case OursEditedSince:
        ok = install(fileName, m_document) == fileName;
        if (holding == OursEditedSince) {
            QFile file(fileName);
            ok = ok && file.open(QIODevice::Append) && file.write(" and the user's notes") > 0;
        }
        break;
    case OtherDocuments: {
        const QString other = m_dir->filePath(QStringLiteral("a.doc"));
        ok = writeFile(other, "another document") && install(fileName, OutputOrigin::document(other)) == fileName;
        break;
    }
    case Users:
        ok = writeFile(fileName, "the user's");
        break;
    }
    appearing = before;
    return ok;
}

void tst_SafeOutput::onlyOurOutputOfTheDocumentIsReplaced_data()
{
    QTest::addColumn<QString>("name");        // the name the job chose
    QTest::addColumn<int>("nameHolds");       // at that name when it was checked
    QTest::addColumn<int>("newHolds");        // at "a_new.txt" then, when the name is "a.txt"
    QTest::addColumn<bool>("recordsKept");
    QTest::addColumn<int>("appears");
    QTest::addColumn<QString>("failure");     // empty: installed
    QTest::addColumn<QString>("installedAs"); // empty: not installed

    QTest::newRow("free name") << "a.txt" << int(Nothing_) << int(Nothing_) << true << int(Nothing) << "" << "a.txt";
    QTest::newRow("our output at the name") << "a.txt" << int(Ours) << int(Nothing_) << true << int(Nothing) << ""
                                            << "a.txt";
    QTest::newRow("the user's file at the name") << "a.txt" << int(Users) << int(Nothing_) << true << int(Nothing)
                                                 << "" << "a_new.txt";
    QTest::newRow("file appears at a free name") << "a.txt" << int(Nothing_) << int(Nothing_) << true << int(NewFile)
                                                 << "" << "a_new.txt";
    QTest::newRow("file appears, our _new there") << "a.txt" << int(Nothing_) << int(Ours) << true << int(NewFile)
                                                  << "" << "a_new.txt";
    QTest::newRow("file appears, the user's _new there")
        << "a.txt" << int(Nothing_) << int(Users) << true << int(NewFile) << "目标文件已存在" << "";
    QTest::newRow("our _new replaced") << "a_new.txt" << int(Ours) << int(Nothing_) << true << int(Nothing) << ""
                                       << "a_new.txt";
    QTest::newRow("the user's _new") << "a_new.txt" << int(Users) << int(Nothing_) << true << int(Nothing)
                                     << "目标文件已存在" << "";
    QTest::newRow("another document's _new") << "a_new.txt" << int(OtherDocuments) << int(Nothing_) << true
                                             << int(Nothing) << "目标文件已存在" << "";
    QTest::newRow("our _new, changed since") << "a_new.txt" << int(OursEditedSince) << int(Nothing_) << true
                                             << int(Nothing) << "目标文件已存在" << "";
    QTest::newRow("our _new, where no record is kept") << "a_new.txt" << int(Ours) << int(Nothing_) << false
                                                       << int(Nothing) << "目标文件已存在" << "";
    QTest::newRow("our _new swapped for another file") << "a_new.txt" << int(Ours) << int(Nothing_) << true
                                                       << int(OtherFileRenamedOver) << "目标文件已存在" << "";
    QTest::newRow("file appears at a free _new") << "a_new.txt" << int(Nothing_) << int(Nothing_) << true
                                                 << int(NewFile) << "目标文件已存在" << "";
}

void tst_SafeOutput::onlyOurOutputOfTheDocumentIsReplaced()
{
    QFETCH(QString, name);
    QFETCH(int, nameHolds);
    QFETCH(int, newHolds);
    QFETCH(bool, recordsKept);
    QFETCH(int, appears);
    QFETCH(QString, failure);
    QFETCH(QString, installedAs);
    const QString fileName = m_dir->filePath(name);
    const QString newName = m_dir->filePath(QStringLiteral("a_new.txt"));
    QVERIFY(put(fileName, Holding(nameHolds)));
    if (fileName != newName)
        QVERIFY(put(newName, Holding(newHolds)));
    const QByteArray nameHeld = readAll(fileName);
    const QByteArray newHeld = readAll(newName);
    OutputOrigin::setRecordsKeptForTesting(recordsKept);

    appearing = Appearing(appears);
    QString installed;
    const QString error = failureOf([&] { installed = install(fileName, m_document); });
    if (failure.isEmpty()) {
        QCOMPARE(error, QString());
        QCOMPARE(installed, m_dir->filePath(installedAs));
        QCOMPARE(readAll(installed), QByteArray("OUTPUT"));
        if (recordsKept)
            QCOMPARE(OutputOrigin::standing(installed, m_document), OutputOrigin::ThisVersion);
    } else {
        QVERIFY2(error.startsWith(QStringLiteral("无法保存文档（%1）").arg(failure)), qPrintable(error));
        // Nothing of the user's, nor another document's output, is lost.
        QCOMPARE(readAll(newName), appears == int(Nothing) || fileName != newName ? newHeld : readAll(newName));
    }
    if (installed != fileName && appears == int(Nothing))
        QCOMPARE(readAll(fileName), nameHeld);
    QCOMPARE(hiddenFiles(m_dir->path()), QStringList());
}

// The record tells this document's output, as it is now, from an earlier
// version's, another document's and a file changed since.
void tst_SafeOutput::outputRecordsItsDocument()
{
    const QString source = m_dir->filePath(QStringLiteral("a.docx"));
    const QString output = m_dir->filePath(QStringLiteral("a.txt"));
    QCOMPARE(OutputOrigin::standing(output, m_document), OutputOrigin::Absent);
    QCOMPARE(install(output, m_document), output);
    QCOMPARE(OutputOrigin::standing(output, m_document), OutputOrigin::ThisVersion);

    const QString other = m_dir->filePath(QStringLiteral("a.doc"));
    QVERIFY(writeFile(other, "the document"));
    QCOMPARE(OutputOrigin::standing(output, OutputOrigin::document(other)), OutputOrigin::OtherDocument);

    QVERIFY(writeFile(source, "the document, rewritten"));
    QCOMPARE(OutputOrigin::standing(output, OutputOrigin::document(source)), OutputOrigin::EarlierVersion);

    // Touched, even with the same bytes: no longer what we wrote.
    QVERIFY(setAge(output, 10));
    QCOMPARE(OutputOrigin::standing(output, OutputOrigin::document(source)), OutputOrigin::Foreign);

    const QString users = m_dir->filePath(QStringLiteral("b.txt"));
    QVERIFY(writeFile(users, "OUTPUT"));
    QCOMPARE(OutputOrigin::standing(users, m_document), OutputOrigin::Foreign);
    const QString link = m_dir->filePath(QStringLiteral("c.txt"));
    QVERIFY(QFile::link(output, link));
    QCOMPARE(OutputOrigin::standing(link, m_document), OutputOrigin::Foreign);
}

// In an output folder of its own an output names its document by the path
// from there: a document of the same name in another folder, of another
// version, is another document, and its output is never replaced by this
// one's. The pair moved together keeps its record.
void tst_SafeOutput::outputInAnotherFolderNamesItsDocumentsPath()
{
    QTemporaryDir outputs;
    QVERIFY(outputs.isValid());
    const QString output = outputs.filePath(QStringLiteral("a.txt"));
    QCOMPARE(install(output, m_document), output);
    QCOMPARE(OutputOrigin::standing(output, m_document), OutputOrigin::ThisVersion);

    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString namesake = elsewhere.filePath(QStringLiteral("a.docx"));
    QVERIFY(writeFile(namesake, "another document of that name"));
    QCOMPARE(OutputOrigin::standing(output, OutputOrigin::document(namesake)), OutputOrigin::OtherDocument);
    QVERIFY(!OutputOrigin::mayReplace(OutputOrigin::standing(output, OutputOrigin::document(namesake))));

    // Beside the document, the record is its file name, as before.
    const QString beside = m_dir->filePath(QStringLiteral("a.txt"));
    QCOMPARE(install(beside, m_document), beside);
    QCOMPARE(OutputOrigin::standing(beside, m_document), OutputOrigin::ThisVersion);
    const QString moved = elsewhere.filePath(QStringLiteral("moved"));
    QVERIFY(QDir().rename(m_dir->path(), moved));
    QCOMPARE(OutputOrigin::standing(moved + QStringLiteral("/a.txt"), OutputOrigin::document(moved + QStringLiteral("/a.docx"))),
             OutputOrigin::ThisVersion);
    QVERIFY(QDir().rename(moved, m_dir->path()));
}

void tst_SafeOutput::replacedFileKeepsPermissionBitsOnly()
{
    // Our earlier "_new" output, given set-user-ID and set-group-ID bits:
    // the output replacing it may be read as it was, never run as its owner.
    const QString fileName = m_dir->filePath(QStringLiteral("a_new.txt"));
    QVERIFY(put(fileName, Ours));
    QCOMPARE(::chmod(QFile::encodeName(fileName).constData(), 06755), 0);
    QCOMPARE(install(fileName, m_document), fileName);
    struct stat info;
    QCOMPARE(::stat(QFile::encodeName(fileName).constData(), &info), 0);
    QCOMPARE(int(info.st_mode & 07777), 0755);
    QCOMPARE(readAll(fileName), QByteArray("OUTPUT"));
}

void tst_SafeOutput::orphanedHiddenOutputsAreSwept()
{
    // Hidden outputs of processes that died between writing and renaming,
    // one of them just made, and one still held by a live writer.
    const QString orphan = m_dir->filePath(QStringLiteral(".~tarvel-dead.tmp"));
    const QString fresh = m_dir->filePath(QStringLiteral(".~tarvel-new.tmp"));
    const QString held = m_dir->filePath(QStringLiteral(".~tarvel-live.tmp"));
    const QString someoneElses = m_dir->filePath(QStringLiteral(".~lock.a.docx#"));
    for (const QString &path : {orphan, fresh, held, someoneElses})
        QVERIFY(writeFile(path, "partial"));
    QVERIFY(setAge(orphan, 3600));
    // The lock is held on another open file description, as another
    // process would hold it.
    const int holder = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(holder >= 0);
    QCOMPARE(::flock(holder, LOCK_EX), 0);

    SafeOutput::checkTarget(m_dir->filePath(QStringLiteral("a.txt")), m_document);
    QVERIFY(!QFileInfo::exists(orphan));
    QVERIFY(!QFileInfo::exists(fresh));
    QVERIFY(QFileInfo::exists(held));
    QVERIFY(QFileInfo::exists(someoneElses));

    // One left while the batch ran goes when it ends.
    QVERIFY(writeFile(orphan, "partial"));
    OrphanSweep::sweepTouched();
    QVERIFY(!QFileInfo::exists(orphan));
    QVERIFY(QFileInfo::exists(held));
    ::close(holder);
}

namespace {
int sweepsInGap = 0;
void sweepOnce(const QString &)
{
    if (sweepsInGap++ == 0)
        OrphanSweep::sweepTouched();
}
} // namespace

// A sweep that comes after a writer made its hidden file and before it
// locked it takes the file for an orphan: the writer makes another.
void tst_SafeOutput::sweepBetweenCreateAndLockSparesTheWriter()
{
    const QString fileName = m_dir->filePath(QStringLiteral("a.txt"));
    const SafeOutput::Target target = SafeOutput::checkTarget(fileName, m_document);
    sweepsInGap = 0;
    SafeOutput::setAfterCreateHook(sweepOnce);
    QCOMPARE(SafeOutput::install(m_written, target), fileName);
    QCOMPARE(sweepsInGap, 2);
    QCOMPARE(readAll(fileName), QByteArray("OUTPUT"));
    QCOMPARE(hiddenFiles(m_dir->path()), QStringList());
}

QTEST_GUILESS_MAIN(tst_SafeOutput)
#include "tst_safeoutput.moc"
