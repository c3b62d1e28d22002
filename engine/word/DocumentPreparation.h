#pragma once

#include "ComDispatch.h"

#include <string>

// What is changed on a loaded document before it is written to another
// file, so that the output shows the document as it now reads: its tracked
// changes accepted, and its fields, tables of contents, tables of figures and
// indexes refreshed. Only the copy in Word's memory changes: the document is
// then saved under another name or closed without saving.
class DocumentPreparation
{
public:
    DocumentPreparation(bool acceptRevisions, bool updateFields);

    // Makes the changes on `document`, which `owner` names in failure texts
    // ("ActiveDocument", "Document"). Makes no call when there is nothing to
    // change. Throws WordError with Word's text.
    void applyTo(const ComDispatch &document, const std::wstring &owner) const;

private:
    // Update() on each item of one of the document's collections of tables.
    static void updateEach(const ComDispatch &document, const std::wstring &owner, const std::wstring &collection);

    bool m_acceptRevisions;
    bool m_updateFields;
};
