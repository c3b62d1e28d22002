#pragma once

#include "widgets/LogTab.h"
#include "widgets/QTextEditCanClear.h"

#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>

// What a panel's tabs show at this moment: one text per paragraph, followed
// by "|#rrggbb" when the paragraph starts in an explicit colour.
inline QStringList shownNow(const LogTab &panel, const QString &tab)
{
    for (int i = 0; i < panel.count(); ++i) {
        if (panel.tabText(i) != tab)
            continue;
        const auto *view = qobject_cast<const QTextEditCanClear *>(panel.widget(i));
        if (!view)
            return {QStringLiteral("<not a log view>")};
        QStringList result;
        if (view->document()->isEmpty())
            return result;
        for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
            QString entry = block.text();
            const QTextCharFormat format = block.begin().fragment().charFormat();
            if (format.hasProperty(QTextFormat::ForegroundBrush))
                entry += QLatin1Char('|') + format.foreground().color().name();
            result << entry;
        }
        return result;
    }
    return {QStringLiteral("<no tab %1>").arg(tab)};
}

// What the tabs show once the lines given so far are in.
inline QStringList shown(LogTab &panel, const QString &tab)
{
    panel.flush();
    return shownNow(panel, tab);
}
