/*
 * Runs DirOp's listing, copying and removing functions on real files and compares the result with
 * what the file system then holds. Qt Test calls init and cleanup around each data row, so a case
 * starts with an empty temporary folder and only a path for its tree, m_root. A case typically
 * builds its tree with makeTree and link, calls DirOp, then compares returned paths or a treeOf
 * snapshot with expected lists. Failures are caught by failureOf and compared as text. Cases that
 * need symbolic links or binding permission bits probe for them first and skip if the system
 * refuses.
 */
#include "public/DirOp.h"
#include "public/FileSystemError.h"

#include "TestFiles.h"

#include <QtTest>

#include <chrono>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Hidden is needed for names such as ".hidden", and System for broken links, which QDir otherwise
// leaves out. Without them a snapshot could miss leftovers that an operation should have copied or
// removed.
const QDir::Filters EveryEntry = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

fs::path native(const QString &path)
{
    // toStdString gives UTF-8 and u8path reads it as UTF-8 on every platform. A path built
    // straight from the std::string would be read in the local code page on Windows and garble
    // names such as "树".
    return fs::u8path(path.toStdString());
}

QString join(const QString &folder, const QString &name)
{
    // Uses the platform's separator, unlike the "/" written out elsewhere. Expected results depend
    // on the difference: on Windows a path from join has "\" where the walk puts "/" before a file
    // name, while elsewhere both spellings are equal.
    return folder + QDir::separator() + name;
}

// The file system's own order of a folder's entries.
QStringList listing(const QString &folder)
{
    // Unsorted is essential, since entryList otherwise sorts by name and the result could no
    // longer predict the order in which DirOp meets the entries.
    return QDir(folder).entryList(EveryEntry, QDir::Unsorted);
}

// Takes the list by value, so the caller's order survives. The sort compares character codes, so
// lists compared with a treeOf result must be written that way, with non-ASCII names after ASCII
// ones: "other.txt", "数据.bin", "脚本.sh".
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Entries relative to `root`: "x/" a folder, anything else a file holding
// its own relative path.
void makeTree(const QString &root, const QStringList &entries)
{
    // Made even when there are no entries, so an empty list gives an empty folder. A failing
    // QVERIFY in this helper records the failure but returns only from the helper, not from the
    // calling test.
    QVERIFY(QDir().mkpath(root));
    // An entry such as "子/b.txt" needs no "子/" before it, because callers rely on writeFile to
    // make the parent folders.
    for (const QString &entry : entries) {
        if (entry.endsWith(QLatin1Char('/')))
            QVERIFY(QDir().mkpath(root + QLatin1Char('/') + entry));
        else
            QVERIFY(TestFiles::writeFile(root + QLatin1Char('/') + entry, entry.toUtf8()));
    }
}

// Everything under `root` as sorted relative paths, folders with a "/";
// links are not followed.
QStringList treeOf(const QString &root)
{
    QStringList result;
    // Without the FollowSymlinks flag a link to a folder is reported but not entered, so this ends
    // even on a tree whose links form a cycle.
    QDirIterator it(root, EveryEntry, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString relative = QDir(root).relativeFilePath(it.filePath());
        // isDir looks through a link, so the isSymLink test is what keeps the "/" off a link to a
        // folder. A snapshot thus tells a real folder "a/toB/" from a link "a/toB", which the copy
        // tests rely on.
        result << (it.fileInfo().isDir() && !it.fileInfo().isSymLink() ? relative + QLatin1Char('/') : relative);
    }
    return sorted(result);
}

// The target is stored as written, so a relative one is resolved from the folder that holds the
// link, not from the current folder: "../b" in "a/toB" means the sibling "b".
void link(const QString &target, const QString &path)
{
    std::error_code ec;
    fs::create_symlink(native(target), native(path), ec);
    QVERIFY2(!ec, ec.message().c_str());
}

// Windows lets only some accounts make symbolic links, and wine none.
bool canMakeLinks(const QString &folder)
{
#ifdef Q_OS_WIN
    const fs::path probe = native(folder + QStringLiteral("/link-probe"));
    std::error_code ec;
    fs::create_symlink(native(folder), probe, ec);
    std::error_code ignored;
    // Removed at once so that the probe doesn't show up in later snapshots of the folder. The
    // separate error code keeps the removal from overwriting the result of the creation.
    fs::remove(probe, ignored);
    return !ec;
#else
    Q_UNUSED(folder);
    return true;
#endif
}

bool isLink(const QString &path)
{
    std::error_code ec;
    // symlink_status examines the link itself, so a broken link still counts as one. A missing
    // path gives false rather than an exception.
    return fs::is_symlink(fs::symlink_status(native(path), ec));
}

// Runs the operation and returns the text of its FileSystemError, or an empty string if it
// succeeds. Callers search the text for a path or reason, so an unexpected success fails there
// too. Exceptions of other types pass through.
template <typename Operation>
QString failureOf(Operation operation)
{
    try {
        operation();
    } catch (const FileSystemError &error) {
        return error.text();
    }
    return QString();
}

// Uses the file system clock because QDateTime keeps only milliseconds and would hide a lost
// fraction of a copied time. Throws if the path can't be read.
fs::file_time_type mtimeOf(const QString &path)
{
    return fs::last_write_time(native(path));
}

// Times and permission bits no fresh file has: an access time ahead of now
// (so that reading the file leaves it alone) and a modification time in
// the past with a fraction of a second.
struct Stamp
{
    fs::file_time_type modified;
    QDateTime accessed;
    fs::perms permissions;
};

// Sets the stamp; returns it as the file system keeps it: Windows keeps
// times to 100 ns, and of the permission bits only whether the file may be
// written.
Stamp applyStamp(const QString &path, const Stamp &stamp)
{
    {
        // The access time can only be set on an open file, and ReadWrite opens it without emptying
        // it. The block closes the file before its other attributes are set.
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite) || !file.setFileTime(stamp.accessed, QFileDevice::FileAccessTime))
            return {};
    }
    fs::last_write_time(native(path), stamp.modified);
    // Permissions come last because they may take away the right to write, and the ReadWrite open
    // above would then fail.
    fs::permissions(native(path), stamp.permissions);
    // Reading the values back makes later comparisons exact, whatever rounding the file system
    // applied. The early return above leaves the access time invalid, which is how callers notice
    // a failure.
    return {mtimeOf(path), QFileInfo(path).lastRead(), fs::status(native(path)).permissions()};
}

// Expects a stamp returned by applyStamp, not the one passed to it, since the file system may have
// rounded the latter.
void verifyStamp(const QString &path, const Stamp &stamp)
{
    QVERIFY(mtimeOf(path) == stamp.modified);
    QCOMPARE(QFileInfo(path).lastRead(), stamp.accessed);
    QCOMPARE(fs::status(native(path)).permissions(), stamp.permissions);
}

Stamp oddStamp(fs::perms permissions)
{
    using namespace std::chrono;
    // Dividing and multiplying by 1000 drops the milliseconds, so 1700000000789 becomes
    // 1700000000000. The access time then survives file systems that keep whole seconds, and the
    // added hour puts it ahead of now.
    const QDateTime accessed = QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch() / 1000 * 1000)
                                   .addSecs(3600);
    // The modification time is 960 hours, or 40 days, back, so a copy that simply got the current
    // time can't match it.
    return {fs::file_time_type::clock::now() - hours(24 * 40) + nanoseconds(123456789), accessed, permissions};
}

// Whether this process may ignore permission bits, as root does.
bool permissionsAreIgnored(const QString &scratch)
{
    // Tries the real effect instead of asking for the user id: the file is stripped of all bits
    // and then opened. On Windows the bits only control writing, so the open succeeds there and
    // the result is true.
    TestFiles::writeFile(scratch, "x");
    fs::permissions(native(scratch), fs::perms::none);
    QFile file(scratch);
    const bool ignored = file.open(QIODevice::ReadOnly);
    file.close();
    // The bits are restored before removal because Windows refuses to delete a read-only file.
    fs::permissions(native(scratch), fs::perms::owner_all);
    QFile::remove(scratch);
    return ignored;
}

} // namespace

// Qt Test runs the private slots as test functions and pairs each with the slot of the same name
// plus "_data", whose rows it runs one by one.
class tst_DirOp : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void walkAndRecursionOrders();
    void getSpecFileList_data();
    void getSpecFileList();
    void getSpecFileListByKeyWord_data();
    void getSpecFileListByKeyWord();
    void topThatIsNoFolder_data();
    void topThatIsNoFolder();
    void linksInListings();
    void linkCycles_data();
    void linkCycles();
    void linksToSiblingsAreFollowed();

    void copyDirKeepsContentTimesAndPermissions();
    void copyDirFailures_data();
    void copyDirFailures();
    void copytreeCopiesTheTree();
    void copytreeSecondRunCopiesNothing();
    void copytreeOneSecondRule_data();
    void copytreeOneSecondRule();
    void copytreeFailures();
    void copytreeIntoItselfIsRefused_data();
    void copytreeIntoItselfIsRefused();

    void rmtree_data();
    void rmtree();
    void rmtreeLeavesNonFolders();
    void rmtreeRemovesLinksAsLinks_data();
    void rmtreeRemovesLinksAsLinks();

    void permissionFailures();

private:
    QScopedPointer<QTemporaryDir> m_tmp;
    QString m_base;
    // Only a path: init doesn't create the folder. Several cases depend on its absence to test a
    // missing source or top.
    QString m_root;
};

// Each case gets its own top folder "树" with a non-ASCII name; m_base
// holds it and whatever a case needs beside it.
void tst_DirOp::init()
{
    m_tmp.reset(new QTemporaryDir);
    // If this fails, Qt Test skips the test function, so no case works on an invalid folder.
    QVERIFY(m_tmp->isValid());
    m_base = m_tmp->path();
    m_root = m_base + QStringLiteral("/树");
}

void tst_DirOp::cleanup()
{
    // A failed permission case may leave folders the temporary folder
    // cannot remove.
    QDirIterator it(m_base, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        std::error_code ec;
        // The owner's bits are added to those already there, and errors go to ec so that one
        // stubborn folder doesn't stop the loop.
        fs::permissions(native(it.next()), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    // Destroying the QTemporaryDir deletes the tree, which needs the permissions restored above.
    m_tmp.reset();
}

// Pins down the exact order of both traversals by deriving the expected lists from the file
// system's own listing. The tree must not change between those listings and the DirOp calls, as a
// new file could reorder the entries.
void tst_DirOp::walkAndRecursionOrders()
{
    const QString subName = QStringLiteral("子目录");
    makeTree(m_root, {subName + QStringLiteral("/文件.txt"), subName + QStringLiteral("/深/z.txt"), QStringLiteral("空/")});
    // Only when a file of the top folder is listed after the subfolder do
    // the two orders differ; add files until one is.
    auto fileAfterSub = [&] {
        const QStringList names = listing(m_root);
        // Scanning starts just behind the subfolder. For a listing of "末0.txt", "子目录", "空" it
        // finds nothing and another file is added; with "末1.txt" after "子目录" it returns true.
        for (int i = names.indexOf(subName) + 1; i < names.size(); ++i) {
            if (names.at(i).endsWith(QLatin1String(".txt")))
                return true;
        }
        return false;
    };
    for (int added = 0; !fileAfterSub(); ++added) {
        // Bounds the loop, so a file system that keeps listing new files before the subfolder
        // fails the test instead of hanging it.
        QVERIFY(added < 200);
        // Named to sort after the subfolder, for systems that list in order.
        QVERIFY(TestFiles::writeFile(m_root + QStringLiteral("/末%1.txt").arg(added), "x"));
    }

    const QString sub = join(m_root, subName);
    const QString deep = join(sub, QStringLiteral("深"));

    // The walk: the top folder's files first, then the subfolder's.
    QStringList walk;
    QStringList walkStems;
    for (const QString &name : listing(m_root)) {
        if (name.endsWith(QLatin1String(".txt"))) {
            // The walk puts "/" before a file name but the native separator before a folder name,
            // hence the mix of "/" here and join for sub and deep.
            walk << m_root + QLatin1Char('/') + name;
            walkStems << name.chopped(4);
        }
    }
    // Each of these folders holds a single file, so their order is fixed without a listing. The
    // empty folder adds nothing.
    walk << sub + QStringLiteral("/文件.txt") << deep + QStringLiteral("/z.txt");
    walkStems << QStringLiteral("文件") << QStringLiteral("z");

    // The listing recursion: the subfolder's files at its place in the
    // listing, each subfolder before the entries that follow it.
    QStringList recursion;
    QStringList dirs;
    for (const QString &name : listing(m_root)) {
        if (name == subName) {
            // The parent comes before its child. Adding both at once is enough because "深" is the
            // only folder inside the subfolder.
            dirs << sub << deep;
            for (const QString &inner : listing(sub))
                recursion << (inner == QStringLiteral("深") ? join(deep, QStringLiteral("z.txt")) : join(sub, inner));
        } else if (name == QStringLiteral("空")) {
            dirs << join(m_root, name);
        } else {
            recursion << join(m_root, name);
        }
    }

    // The last two arguments are ifFullName and ifFullPath. Left out, as in the next call, they
    // give bare stems.
    QCOMPARE(DirOp::getSpecFileList(m_root, QStringLiteral("txt"), false, true), walk);
    QCOMPARE(DirOp::getSpecFileList(m_root, QStringLiteral("txt")), walkStems);
    QCOMPARE(DirOp::getSpecFileListByKeyWord(m_root, QStringLiteral(".txt"), false, true), walk);
    QCOMPARE(DirOp::getAllFiles(m_root), recursion);
    QCOMPARE(DirOp::getAllDirs(m_root), dirs);
#ifndef Q_OS_WIN
    // Confirms that the loop above really produced a tree on which the orders differ. On Windows
    // the separators alone would make the lists unequal, and the sorted comparison couldn't hold.
    QVERIFY(walk != recursion);
    QCOMPARE(sorted(walk), sorted(recursion));
#endif
}

void tst_DirOp::getSpecFileList_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("ifFullName");
    QTest::addColumn<bool>("ifFullPath");
    QTest::addColumn<QStringList>("expected");

    // Fixture: a.doc c.DOC d.doc.bak e.docx .doc ~$f.doc g. 子/b.doc 子/h.doc/ (a folder)
    const QStringList stems{"a", "~$f", "b"};
    // Three fixture entries are left out on purpose: "c.DOC" because case counts, ".doc" because a
    // name with only a leading dot has no extension, and "子/h.doc/" because it is a folder.
    QTest::newRow("stems") << "doc" << false << false << stems;
    QTest::newRow("leading dot") << ".doc" << false << false << stems;
    QTest::newRow("dots at both ends") << "..doc." << false << false << stems;
    QTest::newRow("full names") << "doc" << true << false << QStringList{"a.doc", "~$f.doc", "b.doc"};
    // Placeholders are needed because Qt Test calls the data function before init has set m_root
    // for the row. The test function fills them in.
    QTest::newRow("full paths") << "doc" << false << true
                                << QStringList{"{root}/a.doc", "{root}/~$f.doc", "{root}{sep}子/b.doc"};
    QTest::newRow("full path wins") << "doc" << true << true
                                    << QStringList{"{root}/a.doc", "{root}/~$f.doc", "{root}{sep}子/b.doc"};
    QTest::newRow("letter case") << "DOC" << false << false << QStringList{"c"};
    QTest::newRow("last extension only") << "bak" << true << false << QStringList{"d.doc.bak"};
    QTest::newRow("longer extension") << "docx" << false << false << QStringList{"e"};
    // Only the part after the last dot is compared, so "d.doc.bak" has the extension "bak" and a
    // suffix with an inner dot matches nothing.
    QTest::newRow("no two-part extension") << "doc.bak" << false << false << QStringList{};
    // "g." has an empty last extension and matches; ".doc" doesn't, so having no extension is not
    // the same as having an empty one.
    QTest::newRow("empty suffix selects a final dot") << "" << true << false << QStringList{"g."};
}

void tst_DirOp::getSpecFileList()
{
    QFETCH(QString, suffix);
    QFETCH(bool, ifFullName);
    QFETCH(bool, ifFullPath);
    QFETCH(QStringList, expected);

#ifdef Q_OS_WIN
    if (expected.contains(QStringLiteral("g.")))
        QSKIP("Windows drops a final dot from a name");
#endif
    makeTree(m_root, {"a.doc", "c.DOC", "d.doc.bak", "e.docx", ".doc", "~$f.doc", "g.", "子/b.doc", "子/h.doc/"});
    expected.replaceInStrings(QStringLiteral("{root}"), m_root);
    expected.replaceInStrings(QStringLiteral("{sep}"), QString(QDir::separator()));

    const QStringList result = DirOp::getSpecFileList(m_root, suffix, ifFullName, ifFullPath);
    // Order within a folder is the file system's own; the orders test
    // covers it.
    QCOMPARE(sorted(result), sorted(expected));
    // Holds for the rows that return stems for "doc". Although the order within a folder is open,
    // "b" must be last because the subfolder's files follow all those of the top folder.
    if (expected.contains(QStringLiteral("b")))
        QCOMPARE(result.last(), QStringLiteral("b"));
}

void tst_DirOp::getSpecFileListByKeyWord_data()
{
    QTest::addColumn<QString>("keyWord");
    QTest::addColumn<bool>("ifFullName");
    QTest::addColumn<bool>("ifFullPath");
    QTest::addColumn<QStringList>("expected");

    // Fixture: report.docx doc_list.txt DOC.txt notes.md 子/mydoc.pdf
    QTest::newRow("stems") << "doc" << false << false << QStringList{"report", "doc_list", "mydoc"};
    // The keyword is sought in the whole file name, extension included, so "report.docx" is found
    // through "docx" even where only its stem is returned.
    QTest::newRow("full names") << "doc" << true << false << QStringList{"report.docx", "doc_list.txt", "mydoc.pdf"};
    QTest::newRow("full paths use the folder where found")
        << "doc" << false << true
        << QStringList{"{root}/report.docx", "{root}/doc_list.txt", "{root}{sep}子/mydoc.pdf"};
    QTest::newRow("extension counts") << ".md" << true << false << QStringList{"notes.md"};
    QTest::newRow("letter case") << "DOC" << true << false << QStringList{"DOC.txt"};
    QTest::newRow("empty keyword selects all")
        << "" << true << false << QStringList{"report.docx", "doc_list.txt", "DOC.txt", "notes.md", "mydoc.pdf"};
    // "子/mydoc.pdf" has the keyword in its path but not in its file name, so nothing is selected.
    QTest::newRow("folder names do not count") << "子" << true << false << QStringList{};
}

void tst_DirOp::getSpecFileListByKeyWord()
{
    QFETCH(QString, keyWord);
    QFETCH(bool, ifFullName);
    QFETCH(bool, ifFullPath);
    QFETCH(QStringList, expected);

    makeTree(m_root, {"report.docx", "doc_list.txt", "DOC.txt", "notes.md", "子/mydoc.pdf"});
    expected.replaceInStrings(QStringLiteral("{root}"), m_root);
    expected.replaceInStrings(QStringLiteral("{sep}"), QString(QDir::separator()));
    QCOMPARE(sorted(DirOp::getSpecFileListByKeyWord(m_root, keyWord, ifFullName, ifFullPath)), sorted(expected));
}

void tst_DirOp::topThatIsNoFolder_data()
{
    QTest::addColumn<bool>("isFile");
    QTest::addColumn<QString>("reason");

    // The reasons come from the standard library's own messages, so the comparison doesn't depend
    // on its wording.
    QTest::newRow("missing") << false << QString::fromStdString(std::make_error_code(std::errc::no_such_file_or_directory).message());
    QTest::newRow("a file") << true << QString::fromStdString(std::make_error_code(std::errc::not_a_directory).message());
}

// The walk passes over what it cannot list; the listing recursion fails.
void tst_DirOp::topThatIsNoFolder()
{
    QFETCH(bool, isFile);
    QFETCH(QString, reason);

    if (isFile)
        QVERIFY(TestFiles::writeFile(m_root, "a.doc"));
    // A missing or non-folder top gives an empty list here, so callers can't tell it from a folder
    // without matches.
    QCOMPARE(DirOp::getSpecFileList(m_root, QStringLiteral("doc")), QStringList());
    QCOMPARE(DirOp::getSpecFileListByKeyWord(m_root, QString()), QStringList());
    for (const QString &failure : {failureOf([&] { DirOp::getAllFiles(m_root); }),
                                   failureOf([&] { DirOp::getAllDirs(m_root); })}) {
        QVERIFY2(failure.contains(m_root), qPrintable(failure));
        QVERIFY2(failure.contains(reason), qPrintable(failure));
    }
}

void tst_DirOp::linksInListings()
{
    if (!canMakeLinks(m_base))
        QSKIP("This system makes no symbolic links here");
    const QString outside = m_base + QStringLiteral("/外");
    makeTree(outside, {"o.txt"});
    makeTree(m_root, {"t.txt"});
    link(m_root + QStringLiteral("/t.txt"), m_root + QStringLiteral("/to-file.txt"));
    link(m_base + QStringLiteral("/nothing"), m_root + QStringLiteral("/broken.txt"));
    link(outside, m_root + QStringLiteral("/to-folder"));

    // The walk neither enters the link to a folder nor tells a broken link
    // from a file.
    QCOMPARE(sorted(DirOp::getSpecFileList(m_root, QStringLiteral("txt"), true)),
             (QStringList{"broken.txt", "t.txt", "to-file.txt"}));
    // The listing recursion follows links, and passes over what is neither
    // file nor folder.
    const QString linked = join(m_root, QStringLiteral("to-folder"));
    // Files behind the link are reported under the link's path, "to-folder/o.txt", not under the
    // target's. "broken.txt" is the entry passed over.
    QCOMPARE(sorted(DirOp::getAllFiles(m_root)),
             sorted({join(m_root, "t.txt"), join(m_root, "to-file.txt"), join(linked, "o.txt")}));
    QCOMPARE(DirOp::getAllDirs(m_root), QStringList{linked});
}

void tst_DirOp::linkCycles_data()
{
    QTest::addColumn<QString>("linkTarget");

    QTest::newRow("to the top, absolute") << "{root}";
    // Relative targets are read from "a", where the link lies: ".." is the top folder, "." is "a"
    // itself and "../.." is m_base.
    QTest::newRow("to the top, relative") << "..";
    QTest::newRow("to its own folder") << ".";
    // m_base is not part of the listed tree, yet following the link would lead back into the top
    // folder, so it has to count as a cycle too.
    QTest::newRow("to the folder above the top") << "../..";
}

// A link back into the tree is followed once at most, so each operation
// ends and sees every real file once.
void tst_DirOp::linkCycles()
{
    if (!canMakeLinks(m_base))
        QSKIP("This system makes no symbolic links here");
    QFETCH(QString, linkTarget);

    makeTree(m_root, {"t.txt", "a/x.txt"});
    const QString a = join(m_root, QStringLiteral("a"));
    const QString loop = join(a, QStringLiteral("loop"));
    link(linkTarget.replace(QStringLiteral("{root}"), m_root), loop);

    QCOMPARE(sorted(DirOp::getAllFiles(m_root)), sorted({join(m_root, "t.txt"), join(a, "x.txt")}));
    // The link is listed as a folder even though its contents are not entered.
    QCOMPARE(DirOp::getAllDirs(m_root), (QStringList{a, loop}));

    const QString copy = m_base + QStringLiteral("/副本");
    DirOp::copytree(m_root, copy);
    // "a/loop" is absent in either form: the copy has neither a link nor a folder for a link that
    // leads back.
    QCOMPARE(treeOf(copy), (QStringList{"a/", "a/x.txt", "t.txt"}));
}

// Two folders each holding a link to the other: whichever the listing gives
// first, one link points at a folder not yet entered and the other at one
// already entered. Neither is above the link, so both are followed; only
// inside a followed link does the link back lead into a cycle.
void tst_DirOp::linksToSiblingsAreFollowed()
{
    if (!canMakeLinks(m_base))
        QSKIP("This system makes no symbolic links here");
    makeTree(m_root, {"a/x.txt", "b/y.txt"});
    const QString a = join(m_root, QStringLiteral("a"));
    const QString b = join(m_root, QStringLiteral("b"));
    link(QStringLiteral("../b"), join(a, QStringLiteral("toB")));
    link(m_root + QStringLiteral("/a"), join(b, QStringLiteral("toA")));
    const QString aToB = join(a, QStringLiteral("toB"));
    const QString bToA = join(b, QStringLiteral("toA"));

    // On the path "a/toB", "b" is not yet among the folders above, so "y.txt" is listed. The "toA"
    // inside it leads back to "a", which is above, so "x.txt" isn't listed a second time there.
    QCOMPARE(sorted(DirOp::getAllFiles(m_root)),
             sorted({join(a, "x.txt"), join(aToB, "y.txt"), join(b, "y.txt"), join(bToA, "x.txt")}));
    // The links that close a cycle, "a/toB/toA" and "b/toA/toB", still appear as folders though
    // they are not entered.
    QCOMPARE(sorted(DirOp::getAllDirs(m_root)),
             sorted({a, aToB, join(aToB, "toA"), b, bToA, join(bToA, "toB")}));

    const QString copy = m_base + QStringLiteral("/副本");
    DirOp::copytree(m_root, copy);
    // The "/" after "a/toB" shows that a followed link becomes a real folder in the copy. The
    // links that close a cycle are left out.
    QCOMPARE(treeOf(copy), (QStringList{"a/", "a/toB/", "a/toB/y.txt", "a/x.txt", "b/", "b/toA/", "b/toA/x.txt",
                                        "b/y.txt"}));
}

void tst_DirOp::copyDirKeepsContentTimesAndPermissions()
{
    const QString target = m_base + QStringLiteral("/目标");
    makeTree(m_root, {"脚本.sh", "数据.bin"});
    // One name exists on both sides and one only in the target, so the test covers replacing a
    // file and leaving an unrelated one. Both "数据.bin" hold the same bytes, so it is the stamp
    // that shows the replacement.
    makeTree(target, {"数据.bin", "other.txt"});
    // The modes are 0741 here and 0604 below, two different patterns, so permissions taken from a
    // default or from the other file would be noticed.
    const Stamp script = applyStamp(m_root + QStringLiteral("/脚本.sh"),
                                    oddStamp(fs::perms::owner_all | fs::perms::group_read | fs::perms::others_exec));
    const Stamp data = applyStamp(m_root + QStringLiteral("/数据.bin"),
                                  oddStamp(fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read));
    QVERIFY(script.accessed.isValid() && data.accessed.isValid());

    DirOp::copyDir(m_root, target);

    verifyStamp(target + QStringLiteral("/脚本.sh"), script);
    verifyStamp(target + QStringLiteral("/数据.bin"), data);
    QCOMPARE(TestFiles::readAll(target + QStringLiteral("/脚本.sh")), QByteArray("脚本.sh"));
    QCOMPARE(TestFiles::readAll(target + QStringLiteral("/数据.bin")), TestFiles::readAll(m_root + QStringLiteral("/数据.bin")));
    QCOMPARE(treeOf(target), (QStringList{"other.txt", "数据.bin", "脚本.sh"}));
}

void tst_DirOp::copyDirFailures_data()
{
    QTest::addColumn<bool>("sourceExists");
    QTest::addColumn<QStringList>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("failingPath");
    QTest::addColumn<QString>("reason");

    const QString missing = QString::fromStdString(std::make_error_code(std::errc::no_such_file_or_directory).message());
    const QString notFolder = QString::fromStdString(std::make_error_code(std::errc::not_a_directory).message());
    const QString isFolder = QString::fromStdString(std::make_error_code(std::errc::is_a_directory).message());
    QTest::newRow("target missing") << true << QStringList{"a.txt"} << "{base}/missing" << "{base}/missing" << missing;
    // An empty source has nothing to copy, yet the target must still be checked. This and the row
    // with a file as target cover that.
    QTest::newRow("empty source, target missing") << true << QStringList{} << "{base}/missing" << "{base}/missing" << missing;
    QTest::newRow("target is a file") << true << QStringList{"a.txt"} << "{base}/file" << "{base}/file" << notFolder;
    QTest::newRow("empty source, target is a file") << true << QStringList{} << "{base}/file" << "{base}/file" << notFolder;
    QTest::newRow("source missing") << false << QStringList{} << "{base}" << "{root}" << missing;
    // copyDir handles a flat folder only: a subfolder in the source is an error that names the
    // subfolder, not something to skip.
    QTest::newRow("source holds a folder") << true << QStringList{"sub/"} << "{base}" << "{root}/sub" << isFolder;
}

void tst_DirOp::copyDirFailures()
{
    QFETCH(bool, sourceExists);
    QFETCH(QStringList, source);
    QFETCH(QString, target);
    QFETCH(QString, failingPath);
    QFETCH(QString, reason);

    if (sourceExists)
        makeTree(m_root, source);
    QVERIFY(TestFiles::writeFile(m_base + QStringLiteral("/file"), "file"));
    for (QString *text : {&target, &failingPath}) {
        text->replace(QStringLiteral("{root}"), m_root);
        text->replace(QStringLiteral("{base}"), m_base);
    }
    // Taken after the fixture is complete, so the comparison at the end shows that a failed copy
    // leaves no new entries. Snapshots hold names only, hence the separate check of the file's
    // content.
    const QStringList before = treeOf(m_base);

    const QString failure = failureOf([&] { DirOp::copyDir(m_root, target); });
    QVERIFY2(failure.contains(failingPath), qPrintable(failure));
    QVERIFY2(failure.contains(reason), qPrintable(failure));
    QCOMPARE(treeOf(m_base), before);
    QCOMPARE(TestFiles::readAll(m_base + QStringLiteral("/file")), QByteArray("file"));
}

void tst_DirOp::copytreeCopiesTheTree()
{
    const QStringList tree{".hidden", "a.txt", "子/b.txt", "子/深/c.txt", "空/"};
    makeTree(m_root, tree);
    // Mode 0540 has no write bit, so the copy has to write the content before it takes the
    // permissions away.
    const Stamp stamp = applyStamp(m_root + QStringLiteral("/子/深/c.txt"),
                                   oddStamp(fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read));
    QVERIFY(stamp.accessed.isValid());
    // Neither level exists yet, so copytree has to make the target's parent folders too.
    const QString target = m_base + QStringLiteral("/新/更深");

    DirOp::copytree(m_root, target);

    QCOMPARE(treeOf(target), treeOf(m_root));
    for (const QString &entry : tree) {
        if (!entry.endsWith(QLatin1Char('/')))
            QCOMPARE(TestFiles::readAll(target + QLatin1Char('/') + entry), entry.toUtf8());
    }
    // The content was read just above. The stamp still matches because its access time lies ahead
    // of now, so reading doesn't move it.
    verifyStamp(target + QStringLiteral("/子/深/c.txt"), stamp);
}

void tst_DirOp::copytreeSecondRunCopiesNothing()
{
    makeTree(m_root, {"a.txt", "子/b.txt"});
    const QString target = m_base + QStringLiteral("/副本");
    DirOp::copytree(m_root, target);

    // Change the copies behind copytree's back, times kept, and add
    // entries only the target has.
    for (const QString &entry : {QStringLiteral("/a.txt"), QStringLiteral("/子/b.txt")}) {
        const fs::file_time_type modified = mtimeOf(target + entry);
        QVERIFY(TestFiles::writeFile(target + entry, "changed"));
        // With the old time put back, source and target look equally old, and "changed" survives
        // only if copytree decides by time and not by content.
        fs::last_write_time(native(target + entry), modified);
    }
    // The second run must not remove entries that the source lacks: copytree merges into the
    // target and does not mirror the source.
    makeTree(target, {"only-here.txt", "子/only-here/"});

    DirOp::copytree(m_root, target);

    QCOMPARE(TestFiles::readAll(target + QStringLiteral("/a.txt")), QByteArray("changed"));
    QCOMPARE(TestFiles::readAll(target + QStringLiteral("/子/b.txt")), QByteArray("changed"));
    QCOMPARE(treeOf(target), (QStringList{"a.txt", "only-here.txt", "子/", "子/b.txt", "子/only-here/"}));
}

void tst_DirOp::copytreeOneSecondRule_data()
{
    QTest::addColumn<qint64>("sourceAheadNs");
    QTest::addColumn<bool>("copied");

    // A file is copied only if the source is newer by more than one second. Exactly 1'000'000'000
    // ns is still left alone, while 1'000'001'000 ns is copied; a newer target is never
    // overwritten.
    QTest::newRow("target newer") << qint64(-5'000'000'000) << false;
    QTest::newRow("same time") << qint64(0) << false;
    QTest::newRow("half a second") << qint64(500'000'000) << false;
    QTest::newRow("exactly one second") << qint64(1'000'000'000) << false;
    QTest::newRow("one second and a microsecond") << qint64(1'000'001'000) << true;
    QTest::newRow("five seconds") << qint64(5'000'000'000) << true;
}

void tst_DirOp::copytreeOneSecondRule()
{
    QFETCH(qint64, sourceAheadNs);
    QFETCH(bool, copied);
#ifdef Q_OS_WIN
    // Matches only the row of one second and a microsecond, whose remainder is 1000 ns. In whole
    // seconds its difference can look like exactly one second; half a second isn't copied either
    // way, so that row still runs.
    if (sourceAheadNs % 1'000'000'000 != 0 && copied)
        QSKIP("Windows' C library gives file times here in whole seconds");
#endif

    const QString target = m_base + QStringLiteral("/副本");
    makeTree(m_root, {"a.txt"});
    QVERIFY(TestFiles::writeFile(target + QStringLiteral("/a.txt"), "old"));
    const fs::file_time_type base = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // Both times are set from one base after writing, so the difference is exactly the row's value
    // and doesn't depend on how long the writes took.
    fs::last_write_time(native(target + QStringLiteral("/a.txt")), base);
    fs::last_write_time(native(m_root + QStringLiteral("/a.txt")), base + std::chrono::nanoseconds(sourceAheadNs));

    DirOp::copytree(m_root, target);

    QCOMPARE(TestFiles::readAll(target + QStringLiteral("/a.txt")), copied ? QByteArray("a.txt") : QByteArray("old"));
}

void tst_DirOp::copytreeFailures()
{
    const QString missing = QString::fromStdString(std::make_error_code(std::errc::no_such_file_or_directory).message());
    QString failure = failureOf([&] { DirOp::copytree(m_root, m_base + QStringLiteral("/副本")); });
    QVERIFY2(failure.contains(m_root) && failure.contains(missing), qPrintable(failure));

    // A file where the copy of a folder belongs.
    makeTree(m_root, {"子/a.txt"});
    const QString target = m_base + QStringLiteral("/副本");
    QVERIFY(TestFiles::writeFile(target + QStringLiteral("/子"), "in the way"));
    failure = failureOf([&] { DirOp::copytree(m_root, target); });
    // The error names the copy of the file inside, "副本/子/a.txt", and not the blocking file "子"
    // itself.
    QVERIFY2(failure.contains(join(join(target, "子"), "a.txt")), qPrintable(failure));
    QCOMPARE(TestFiles::readAll(target + QStringLiteral("/子")), QByteArray("in the way"));
}

void tst_DirOp::copytreeIntoItselfIsRefused_data()
{
    QTest::addColumn<QString>("target");

    QTest::newRow("existing subfolder") << "{root}/子";
    QTest::newRow("missing folder inside") << "{root}/副本/更深";
    // "别名" links to the source, so this target lies inside the source although its text doesn't
    // start with the source's path. Comparing strings would miss it.
    QTest::newRow("through a link to the source") << "{base}/别名/副本";
    // The steps cancel out to "{root}/副本", which is inside the source but not in "子".
    QTest::newRow("written with dot steps") << "{root}/子/../副本";
}

// Refused before anything is copied: the copy would be listed again while
// it is being filled.
void tst_DirOp::copytreeIntoItselfIsRefused()
{
    QFETCH(QString, target);
    makeTree(m_root, {"t.txt", "子/a.txt"});
    if (canMakeLinks(m_base))
        link(m_root, m_base + QStringLiteral("/别名"));
    else if (target.contains(QStringLiteral("别名")))
        QSKIP("This system makes no symbolic links here");
    // Both markers are filled in before the call because the error text must contain the target as
    // it was passed, with its link or dot steps unresolved.
    target.replace(QStringLiteral("{root}"), m_root).replace(QStringLiteral("{base}"), m_base);
    const QStringList before = treeOf(m_root);

    const QString failure = failureOf([&] { DirOp::copytree(m_root, target); });
    QVERIFY2(failure.contains(m_root) && failure.contains(target) && failure.contains(QLatin1String("inside")),
             qPrintable(failure));
    QCOMPARE(treeOf(m_root), before);
}

void tst_DirOp::rmtree_data()
{
    QTest::addColumn<QStringList>("tree");

    QTest::newRow("empty folder") << QStringList{};
    QTest::newRow("files only") << QStringList{"a.txt", ".hidden", "名字 有空格.doc"};
    QTest::newRow("three levels deep") << QStringList{"a.txt", "一/b.txt", "一/二/c.txt", "一/二/三/d.txt", "一/空/", "二/"};
}

void tst_DirOp::rmtree()
{
    QFETCH(QStringList, tree);

    makeTree(m_root, tree);
    // The sibling's name begins with the removed folder's name, so removal by path prefix would
    // take it too.
    makeTree(m_base + QStringLiteral("/树2"), {"keep.txt"});
    // A broken link has no target to examine, but it must be removed all the same or the folder
    // around it can't be deleted.
    if (canMakeLinks(m_base))
        link(m_base + QStringLiteral("/nothing"), m_root + QStringLiteral("/broken"));

    DirOp::rmtree(m_root);

    QCOMPARE(treeOf(m_base), (QStringList{"树2/", "树2/keep.txt"}));
}

void tst_DirOp::rmtreeLeavesNonFolders()
{
    // A missing path is accepted without an exception, and nothing is created in its place.
    DirOp::rmtree(m_root);
    QCOMPARE(treeOf(m_base), QStringList());

    QVERIFY(TestFiles::writeFile(m_root, "a file"));
    DirOp::rmtree(m_root);
    QCOMPARE(TestFiles::readAll(m_root), QByteArray("a file"));
}

void tst_DirOp::rmtreeRemovesLinksAsLinks_data()
{
    QTest::addColumn<QString>("linkPath");
    QTest::addColumn<QString>("removed");

    QTest::newRow("link inside the tree") << "{root}/sub/link" << "{root}";
    QTest::newRow("top is the link") << "{base}/link" << "{base}/link";
    // With a trailing separator the system resolves the path to the folder behind the link, so
    // rmtree must still recognise the link and spare the contents.
    QTest::newRow("top is the link, with a separator") << "{base}/link" << "{base}/link/";
}

void tst_DirOp::rmtreeRemovesLinksAsLinks()
{
    if (!canMakeLinks(m_base))
        QSKIP("This system makes no symbolic links here");
    QFETCH(QString, linkPath);
    QFETCH(QString, removed);

    const QString outside = m_base + QStringLiteral("/外");
    makeTree(outside, {"o.txt", "inner/p.txt"});
    makeTree(m_root, {"sub/"});
    for (QString *text : {&linkPath, &removed}) {
        text->replace(QStringLiteral("{root}"), m_root);
        text->replace(QStringLiteral("{base}"), m_base);
    }
    link(outside, linkPath);
    link(outside + QStringLiteral("/o.txt"), m_root + QStringLiteral("/file-link"));

    DirOp::rmtree(removed);

    // isLink doesn't follow the link, so this checks that the link itself is gone and not merely
    // its target.
    QVERIFY(!isLink(linkPath));
    // The target must keep its whole tree, nested folder included, since following the link during
    // removal would empty it.
    QCOMPARE(treeOf(outside), (QStringList{"inner/", "inner/p.txt", "o.txt"}));
    QCOMPARE(TestFiles::readAll(outside + QStringLiteral("/o.txt")), QByteArray("o.txt"));
}

void tst_DirOp::permissionFailures()
{
    if (permissionsAreIgnored(m_base + QStringLiteral("/probe")))
        QSKIP("Permission bits do not bind this process");

    const QString denied = QString::fromStdString(std::make_error_code(std::errc::permission_denied).message());
    makeTree(m_root, {"a.txt", "closed/b.doc", "locked/c.txt"});
    const QString closed = m_root + QStringLiteral("/closed");
    const QString locked = m_root + QStringLiteral("/locked");
    fs::permissions(native(closed), fs::perms::none);
    // Read and execute let the folder be listed and its file read, but without write permission
    // none of its entries can be removed.
    fs::permissions(native(locked), fs::perms::owner_read | fs::perms::owner_exec);

    // The walk passes over the folder it cannot list ...
    QCOMPARE(DirOp::getSpecFileList(m_root, QStringLiteral("txt"), true), (QStringList{"a.txt", "c.txt"}));
    // The only ".doc" file is in the closed folder, so the walk returns nothing and raises no
    // error.
    QCOMPARE(DirOp::getSpecFileList(m_root, QStringLiteral("doc")), QStringList());
    // ... the listing recursion fails on it.
    for (const QString &failure : {failureOf([&] { DirOp::getAllFiles(m_root); }),
                                   failureOf([&] { DirOp::getAllDirs(m_root); }),
                                   failureOf([&] { DirOp::copytree(m_root, m_base + QStringLiteral("/副本")); })}) {
        QVERIFY2(failure.contains(join(m_root, "closed")) && failure.contains(denied), qPrintable(failure));
    }

    // rmtree stops at the first entry it cannot remove; what went before stays removed.
    fs::permissions(native(closed), fs::perms::owner_all);
    // With the closed folder gone, only the locked one can stop rmtree. Otherwise the listing
    // order would decide which folder the error names.
    fs::remove_all(native(closed));
    const QString failure = failureOf([&] { DirOp::rmtree(m_root); });
    QVERIFY2(failure.contains(locked + QStringLiteral("/c.txt")) && failure.contains(denied), qPrintable(failure));
    // Deleting a file needs write permission on its folder, not on the file, so "c.txt" stays
    // although its own bits were not changed.
    QVERIFY(QFileInfo::exists(locked + QStringLiteral("/c.txt")));
}

// Creates a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(tst_DirOp)
#include "tst_dirop.moc"
