#include "LineEditCompletion_p.h"

#include <QCompleter>
#include <QLineEdit>
#include <QListView>
#include <QStringListModel>

#include <algorithm>

namespace LineEditCompletion {

QCompleter *makeCompleter(QLineEdit *field, const QStringList &entries, QStringListModel **model)
{
    auto *completer = new QCompleter(field);
    *model = new QStringListModel(entries, field);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setModel(*model);
    // Every entry is one line of text: without this the pop-up measures each
    // of a long history's rows whenever it opens or the typed text changes.
    if (auto *list = qobject_cast<QListView *>(completer->popup()))
        list->setUniformItemSizes(true);
    return completer;
}

bool showAllOnTab(QLineEdit *field, QCompleter *completer, QStringListModel *model, const QStringList &entries)
{
    const QString typed = field->text();
    // Asked of the list rather than of the completer: the completer answers
    // from its model, which may not yet hold what the caller last gave.
    const bool any = std::any_of(entries.cbegin(), entries.cend(), [&typed](const QString &entry) {
        return entry.startsWith(typed, Qt::CaseInsensitive);
    });
    if (!any)
        return false;
    completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    model->setStringList(entries);
    completer->setCompletionPrefix(typed);
    completer->complete();
    return true;
}

QString escapePercent(QString text)
{
    return text.replace(QLatin1Char('%'), QStringLiteral("%%"));
}

} // namespace LineEditCompletion
