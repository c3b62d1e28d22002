#pragma once

// Completion steps shared by LineEditWithHistory and LineEditWithComplete.

#include <QString>
#include <QStringList>

class QCompleter;
class QLineEdit;
class QObject;
class QStringListModel;

namespace LineEditCompletion {

// A case-insensitive completer over a string-list model holding `entries`,
// both owned by `field`; the model is returned through `model`. The
// completer is not yet installed on the field.
QCompleter *makeCompleter(QLineEdit *field, const QStringList &entries, QStringListModel **model);

// Tab: when an entry begins with the typed text (ignoring case), reloads the
// model from `entries` and opens the pop-up listing every entry. Returns
// whether it opened. The focus is never moved.
bool showAllOnTab(QLineEdit *field, QCompleter *completer, QStringListModel *model, const QStringList &entries);

// The values written under the history's keys: the settings dialect expands
// "%%" to "%" on reading and refuses a lone "%", so each "%" is doubled to
// come back as typed.
QString escapePercent(QString text);

} // namespace LineEditCompletion
