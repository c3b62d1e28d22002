#include "DocumentPreparation.h"

DocumentPreparation::DocumentPreparation(bool acceptRevisions, bool updateFields)
    : m_acceptRevisions(acceptRevisions)
    , m_updateFields(updateFields)
{
}

void DocumentPreparation::applyTo(const ComDispatch &document, const std::wstring &owner) const
{
    if (!m_acceptRevisions && !m_updateFields)
        return;
    // Neither the accepting nor a refreshed field may be recorded as a new
    // change, which a PDF with markup would show.
    document.put(owner + L".TrackRevisions", L"TrackRevisions", ComVariant(false));
    if (m_acceptRevisions) {
        // The document's own method rather than Revisions.AcceptAll: a
        // document's Revisions collection counts its main story only, and
        // AcceptAllRevisions is the one that accepts every tracked change of
        // the document. A document without revisions is no failure.
        document.call(owner + L".AcceptAllRevisions", L"AcceptAllRevisions");
    }
    if (m_updateFields) {
        // The main story's fields first: the tables then list headings and
        // captions as the fields now read them. What Fields.Update returns,
        // the first field in error, is no failure: that field shows Word's
        // error text, as it does on the screen.
        document.object(owner + L".Fields", L"Fields").call(owner + L".Fields.Update", L"Update");
        updateEach(document, owner, L"TablesOfContents");
        updateEach(document, owner, L"TablesOfFigures");
        updateEach(document, owner, L"Indexes");
    }
}

void DocumentPreparation::updateEach(const ComDispatch &document, const std::wstring &owner,
                                     const std::wstring &collection)
{
    const std::wstring label = owner + L"." + collection;
    const ComDispatch tables = document.object(label, collection);
    const long count = tables.integer(label + L".Count", L"Count");
    // Items count from 1.
    for (long i = 1; i <= count; ++i) {
        const std::wstring item = label + L"(" + std::to_wstring(i) + L")";
        std::vector<ComVariant> index;
        index.emplace_back(i);
        tables.callForObject(item, L"Item", std::move(index)).call(item + L".Update", L"Update");
    }
}
