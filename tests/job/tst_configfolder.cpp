#include "job/ConfigFolder.h"
#include "public/FsPath.h"
#include "public/Public_ConfigOp.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// Where the window keeps its settings: in the working folder when started
// from a terminal, in the user's configuration folder when started by the
// launcher entry (--desktop).
class tst_ConfigFolder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void folderByStart_data();
    void folderByStart();
    void desktopSettingsFolderIsMadeOnFirstUse();

private:
    QString userFolder() const;

    QTemporaryDir m_home;
};

void tst_ConfigFolder::initTestCase()
{
    QVERIFY(m_home.isValid());
    QCoreApplication::setApplicationName(QStringLiteral("tarvel"));
#ifdef Q_OS_WIN
    // Windows keeps it under AppData, taken from the system rather than the
    // environment; test mode gives the test a folder of its own there.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(QDir(userFolder()).removeRecursively());
#else
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("配置"))));
#endif
}

QString tst_ConfigFolder::userFolder() const
{
#ifdef Q_OS_WIN
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/tarvel/");
#else
    return m_home.filePath(QStringLiteral("配置/tarvel/"));
#endif
}

void tst_ConfigFolder::folderByStart_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");

    const QString program = QStringLiteral("/usr/bin/tarvel");
    const QString userFolder = this->userFolder();
    QTest::newRow("terminal") << QStringList{program} << QStringLiteral(".\\config\\");
    QTest::newRow("launcher") << QStringList{program, QStringLiteral("--desktop")} << userFolder;
    // The program's own name is not an argument.
    QTest::newRow("program named --desktop") << QStringList{QStringLiteral("--desktop")}
                                             << QStringLiteral(".\\config\\");
}

void tst_ConfigFolder::folderByStart()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    QCOMPARE(configFolder(arguments), expected);
}

void tst_ConfigFolder::desktopSettingsFolderIsMadeOnFirstUse()
{
    const QString folder = configFolder({QStringLiteral("tarvel"), QStringLiteral("--desktop")});
    QVERIFY(!QFileInfo::exists(fsPath(folder)));

    int encoding = 65001;
    Public_ConfigOp config(folder + QStringLiteral("config.ini"));
    // The first read of a missing key writes its default back.
    config.readEntry(QStringLiteral("txt"), QStringLiteral("encoding"), encoding);

    QFile file(fsPath(folder + QStringLiteral("config.ini")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("[txt]\r\nencoding=65001\r\n\r\n"));
}

QTEST_GUILESS_MAIN(tst_ConfigFolder)
#include "tst_configfolder.moc"
