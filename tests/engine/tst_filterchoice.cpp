/*
 * Checks the choice of import filter before a load, the check of the filter that was really used
 * after it, and the choice handed to a converter. Each test function reads its rows from the _data
 * slot of the same name, calls one static function of FilterChoice and compares strings, so no
 * document is opened and the paths need not exist. The rows of the three tables belong together:
 * what the first leaves open with an empty filter and no refusal is judged again by the second,
 * while the third has to settle it at once.
 */
#include "engine/FilterChoice.h"

#include <QtTest>

// Which import filter a document is opened with, by its extension and what
// type detection found in it.
class tst_FilterChoice : public QObject
{
    Q_OBJECT

private slots:
    void choose_data();
    void choose();
    void loadedRefusal_data();
    void loadedRefusal();
    void converterFilter_data();
    void converterFilter();
};

void tst_FilterChoice::choose_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("detected");
    // Matters for RTF under a .doc name: the two RTF .doc rows differ in this flag alone, and one
    // is loaded while the other is refused.
    QTest::addColumn<bool>("confined");
    QTest::addColumn<QString>("filter");
    // Part of the refusal; empty when the document is loaded.
    QTest::addColumn<QString>("refusal");

    QTest::newRow("Word 97 .doc") << "/d/a.doc" << "MS Word 97" << true << "MS Word 97" << "";
    QTest::newRow("Word 6 .doc") << "/d/a.doc" << "MS WinWord 6.0" << false << "MS WinWord 6.0" << "";
    // Backslashes and capitals must not hide the extension: this path is treated as a .doc.
    QTest::newRow("upper-case extension") << "C:\\d\\A.DOC" << "MS Word 95" << true << "MS Word 95" << "";
    QTest::newRow(".docx") << "/d/a.docx" << "MS Word 2007 XML" << true << "MS Word 2007 XML" << "";
    QTest::newRow("macro-enabled content") << "/d/a.docx" << "MS Word 2007 XML VBA" << true << "MS Word 2007 XML VBA" << "";
    QTest::newRow("RTF .doc, confined") << "/d/a.doc" << "Rich Text Format" << true << "Rich Text Format" << "";
    QTest::newRow("RTF .doc, unconfined") << "/d/a.doc" << "Rich Text Format" << false << "" << "RTF";
    // Confinement does not widen what a .docx may hold; the same content passes under .doc two
    // rows up.
    QTest::newRow("RTF .docx") << "/d/a.docx" << "Rich Text Format" << true << "" << ".docx";
    QTest::newRow("HTML .docx") << "/d/a.docx" << "HTML (StarWriter)" << true << "" << "HTML (StarWriter)";
    QTest::newRow("ODF .doc") << "/d/a.doc" << "writer8" << true << "" << ".doc";
    QTest::newRow(".docx content in a .doc") << "/d/a.doc" << "MS Word 2007 XML" << true << "" << ".doc";
    QTest::newRow(".doc content in a .docx") << "/d/a.docx" << "MS Word 97" << true << "" << ".docx";
    // LibreOffice's own choice, checked after the load.
    QTest::newRow("nothing recognised") << "/d/a.doc" << "" << true << "" << "";
    // No filter and no refusal together mean that the load goes ahead without a forced filter.
    QTest::newRow("plain text .doc") << "/d/a.doc" << "Text" << true << "" << "";
    // A zip package never reads as text: Word refuses it as damaged.
    QTest::newRow("a .docx taken for plain text") << "/d/a.docx" << "Text" << true << "" << "文件已损坏";
    QTest::newRow("taken for encoded text") << "/d/a.doc" << "Text (encoded)" << false << "" << "";
    QTest::newRow("text of the web") << "/d/a.doc" << "Text (StarWriter/Web)" << true << "" << ".doc";
    // Other extensions are not restricted.
    QTest::newRow("an .rtf file") << "/d/a.rtf" << "Rich Text Format" << false << "" << "";
    // The extension belongs to the file name, here "a", which has none. Were the folder's ".doc"
    // counted, HTML would be refused as it is for a .docx.
    QTest::newRow("a dot in the folder only") << "/d.doc/a" << "HTML (StarWriter)" << true << "" << "";
}

void tst_FilterChoice::choose()
{
    QFETCH(QString, path);
    QFETCH(QString, detected);
    QFETCH(bool, confined);
    QFETCH(QString, filter);
    QFETCH(QString, refusal);
    const FilterChoice::Choice choice = FilterChoice::choose(path, detected, confined);
    QCOMPARE(choice.filter, filter);
    // Every string contains the empty one, so a row without a refusal needs the exact comparison;
    // contains() would pass whatever was returned.
    if (refusal.isEmpty())
        QCOMPARE(choice.refusal, QString());
    else
        QVERIFY2(choice.refusal.contains(refusal), qPrintable(choice.refusal));
}

void tst_FilterChoice::loadedRefusal_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("used");
    QTest::addColumn<bool>("confined");
    // True when the loaded document may stay open, which loadedRefusal() says with an empty
    // string.
    QTest::addColumn<bool>("kept");
    QTest::newRow("Word filter") << "/d/a.doc" << "MS Word 97" << false << true;
    QTest::newRow("plain text") << "/d/a.doc" << "Text" << false << true;
    QTest::newRow("RTF, confined") << "/d/a.doc" << "Rich Text Format" << true << true;
    QTest::newRow("RTF, unconfined") << "/d/a.doc" << "Rich Text Format" << false << false;
    QTest::newRow("HTML") << "/d/a.docx" << "HTML (StarWriter)" << true << false;
    // The load may settle on plain text by itself, so the .docx rule from choose() has to hold
    // here too, confined or not.
    QTest::newRow("a .docx read as plain text") << "/d/a.docx" << "Text" << true << false;
    QTest::newRow("a .docx read as encoded text") << "/d/a.docx" << "Text (encoded)" << false << false;
    QTest::newRow("an .odt file") << "/d/a.odt" << "writer8" << false << true;
}

void tst_FilterChoice::loadedRefusal()
{
    QFETCH(QString, path);
    QFETCH(QString, used);
    QFETCH(bool, confined);
    QFETCH(bool, kept);
    // Compares just whether there is a refusal; its wording is not checked here.
    QCOMPARE(FilterChoice::loadedRefusal(path, used, confined).isEmpty(), kept);
}

void tst_FilterChoice::converterFilter_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("detected");
    QTest::addColumn<bool>("confined");
    QTest::addColumn<QString>("filter");
    QTest::newRow("detected Word") << "/d/a.doc" << "MS WinWord 5" << false << "MS WinWord 5";
    // Nothing checks what the converter took: the Word filter or nothing.
    QTest::newRow("not detected") << "/d/a.doc" << "" << true << "MS Word 97";
    QTest::newRow("not detected, .docx") << "/d/a.docx" << "" << false << "MS Word 2007 XML";
    // choose() leaves the filter empty for this same input; here the detected name is passed on,
    // so the converter is told what to use.
    QTest::newRow("read as plain text") << "/d/a.doc" << "Text" << false << "Text";
    // An empty name means refused in this table, unlike in choose(), where it can also leave the
    // choice to LibreOffice.
    QTest::newRow("refused") << "/d/a.docx" << "HTML (StarWriter)" << true << "";
    QTest::newRow("a .docx detected as plain text") << "/d/a.docx" << "Text" << true << "";
}

void tst_FilterChoice::converterFilter()
{
    QFETCH(QString, path);
    QFETCH(QString, detected);
    QFETCH(bool, confined);
    QFETCH(QString, filter);
    QCOMPARE(FilterChoice::forConverter(path, detected, confined), filter);
}

QTEST_GUILESS_MAIN(tst_FilterChoice)
#include "tst_filterchoice.moc"
