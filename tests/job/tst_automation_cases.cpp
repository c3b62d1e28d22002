#include "FakeOfficeScript.h"
#include "job/TransThread.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QtTest>

// Runs the conversion job with the scripted fake engine over the cases of
// tests/data/automation_cases.txt, which the Word engine's test under wine
// replays against a stand-in Word. A case that passes here and there means
// the job and the Word engine agree on every call.

namespace {

struct AutomationCase
{
    QString name;
    QString target;
    int codePage = 65001;
    // Names in list order; false where nothing is to exist.
    QList<QPair<QString, bool>> paths;
    QList<QPair<QString, QString>> failures;
    QStringList calls;
};

QList<AutomationCase> readCases(QString *error)
{
    QFile file(QStringLiteral(TARVEL_TEST_DATA "/automation_cases.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = file.errorString();
        return {};
    }
    QList<AutomationCase> cases;
    AutomationCase current;
    bool inCase = false;
    int lineNumber = 0;
    for (const QString &rawLine : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        ++lineNumber;
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const int space = line.indexOf(QLatin1Char(' '));
        const QString keyword = space < 0 ? line : line.left(space);
        const QString rest = space < 0 ? QString() : line.mid(space + 1);
        if (keyword == QLatin1String("case") && !inCase) {
            current = AutomationCase();
            current.name = rest;
            inCase = true;
        } else if (keyword == QLatin1String("end") && inCase) {
            cases << current;
            inCase = false;
        } else if (keyword == QLatin1String("target") && inCase) {
            const QStringList parts = rest.split(QLatin1Char(' '));
            current.target = parts.value(0);
            current.codePage = parts.value(1).toInt();
        } else if ((keyword == QLatin1String("file") || keyword == QLatin1String("missing")) && inCase) {
            current.paths << qMakePair(rest, keyword == QLatin1String("file"));
        } else if (keyword == QLatin1String("fail") && inCase) {
            const int at = rest.indexOf(QLatin1Char(' '));
            current.failures << qMakePair(at < 0 ? rest : rest.left(at), at < 0 ? QString() : rest.mid(at + 1));
        } else if (keyword == QLatin1String("call") && inCase) {
            current.calls << rest;
        } else {
            *error = QStringLiteral("line %1 not understood: %2").arg(lineNumber).arg(line);
            return {};
        }
    }
    if (inCase)
        *error = QStringLiteral("the last case has no end");
    return cases;
}

const QHash<QString, FakeOfficeScript::Operation> &operations()
{
    static const QHash<QString, FakeOfficeScript::Operation> table{
        {QStringLiteral("initialiseThread"), FakeOfficeScript::InitialiseThread},
        {QStringLiteral("loadTypeLibrary"), FakeOfficeScript::LoadTypeLibrary},
        {QStringLiteral("start"), FakeOfficeScript::Start},
        {QStringLiteral("openForSaving"), FakeOfficeScript::OpenForSaving},
        {QStringLiteral("openForExport"), FakeOfficeScript::OpenForExport},
        {QStringLiteral("saveActiveAs"), FakeOfficeScript::SaveActiveAs},
        {QStringLiteral("closeActive"), FakeOfficeScript::CloseActive},
        {QStringLiteral("exportAsPdf"), FakeOfficeScript::ExportAsPdf},
        {QStringLiteral("closeWithoutSaving"), FakeOfficeScript::CloseWithoutSaving},
        {QStringLiteral("quit"), FakeOfficeScript::Quit},
        {QStringLiteral("quitWithoutSaving"), FakeOfficeScript::QuitWithoutSaving},
    };
    return table;
}

QString failureText(const QString &operation, const QString &document)
{
    return QStringLiteral("scripted failure: ") + operation + QLatin1Char(' ') + document;
}

} // namespace

class TestAutomationCases : public QObject
{
    Q_OBJECT

private slots:
    void job_data();
    void job();
};

void TestAutomationCases::job_data()
{
    QString error;
    const QList<AutomationCase> cases = readCases(&error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(!cases.isEmpty());
    QTest::addColumn<int>("index");
    for (int i = 0; i < cases.size(); ++i)
        QTest::newRow(qPrintable(cases.at(i).name)) << i;
}

void TestAutomationCases::job()
{
    QFETCH(int, index);
    QString error;
    const AutomationCase c = readCases(&error).value(index);

    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/自动化 cases-XXXXXX"));
    QVERIFY(dir.isValid());
    const QString slashDir = dir.path();
    const QString backslashDir = QString(slashDir).replace(QLatin1Char('/'), QLatin1Char('\\'));
    const auto expand = [&](QString text) {
        return text.replace(QStringLiteral("{wdir}"), backslashDir).replace(QStringLiteral("{dir}"), slashDir);
    };

    QStringList paths;
    for (const auto &path : c.paths) {
        const QString filePath = slashDir + QLatin1Char('/') + path.first;
        if (path.second) {
            QFile file(filePath);
            QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(filePath));
            file.write("x");
        }
        paths << filePath;
    }

    const std::shared_ptr<FakeOfficeScript> script = FakeOfficeScript::create();
    QStringList failureTexts;
    bool runEnds = false;
    for (const auto &failure : c.failures) {
        QVERIFY2(operations().contains(failure.first), qPrintable(failure.first));
        const QString document = expand(failure.second);
        script->failOn(operations().value(failure.first), document, failureText(failure.first, document));
        failureTexts << failureText(failure.first, document);
        runEnds = runEnds || failure.first == QLatin1String("start") || failure.first == QLatin1String("loadTypeLibrary");
    }

    QStringList infos, errors, all;
    {
        TransThread job(paths, c.target, c.codePage, script->factory());
        QObject receiver;
        connect(&job, &TransThread::infoSignal, &receiver, [&](const QString &t) { infos << t; all << t; });
        connect(&job, &TransThread::errorSignal, &receiver, [&](const QString &t) { errors << t; all << t; });
        job.start();
        QVERIFY(job.wait(20000));
        QCoreApplication::sendPostedEvents();
    }

    QStringList expected;
    for (const QString &call : c.calls)
        expected << expand(call);
    QCOMPARE(script->callTexts(), expected);
    QCOMPARE(script->created(), 1);
    QCOMPARE(script->destroyed(), 1);

    // Each scripted failure reaches the user once, with its text unchanged.
    for (const QString &text : qAsConst(failureTexts))
        QCOMPARE(errors.count(text), 1);
    if (runEnds) {
        // Word cannot be started or described: the run ends after its two
        // messages.
        QCOMPARE(all, (QStringList{QStringLiteral("开始转换"), failureTexts.constFirst()}));
    } else {
        QCOMPARE(infos.constFirst(), QStringLiteral("开始转换"));
        QCOMPARE(infos.constLast(), QStringLiteral("All done！"));
    }
}

QTEST_GUILESS_MAIN(TestAutomationCases)
#include "tst_automation_cases.moc"
