#pragma once

#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

#include <QString>
#include <QVector>

#include <functional>

// What the engine does to a document it has loaded before it writes it out.
// Every change is made to the engine's in-memory copy, which is closed
// without saving: the source file is never written.
//
// Each step throws css::uno::Exception when the engine refuses it.
class LoadedCopy
{
public:
    // context: the engine's, in which its services are made.
    LoadedCopy(const com::sun::star::uno::Reference<com::sun::star::lang::XComponent> &component,
               const com::sun::star::uno::Reference<com::sun::star::uno::XComponentContext> &context);

    // Takes out the text of every tracked deletion (a move's old place
    // included), as accepting it would: the text filter writes every
    // word the document holds, however its changes are shown.
    void removeDeletedText();
    // Lays the document out as it reads with its tracked changes accepted,
    // without their markup: what a PDF of it then shows.
    void hideChanges();
    // Refreshes the document's fields, then its tables of contents and
    // indexes (their entries and page numbers as the document is laid out
    // now).
    void refreshFields();
    // Whether a text of the document may read anything of its layout: any
    // field but a comment, where the text filter writes it, may show a page
    // number, or a value Writer works out in the background after the
    // layout.
    bool textReadsLayout();

    // A font the document's text is set in: in a style that is in use or
    // in direct formatting.
    struct Font
    {
        QString name;
        // Named for Chinese, Japanese or Korean text.
        bool asian = false;
    };
    // Those of the fonts in use that `wanted` takes (asked once per font),
    // each once per kind, in the order first met. Symbol fonts, which the
    // engine draws with a font of its own, are left out.
    QVector<Font> fontsInUse(const std::function<bool(const Font &)> &wanted);
    // Whether the document's body has Chinese, Japanese or Korean text.
    bool hasAsianText();

private:
    com::sun::star::uno::Reference<com::sun::star::lang::XComponent> m_component;
    com::sun::star::uno::Reference<com::sun::star::uno::XComponentContext> m_context;
};
