#pragma once

#include <QString>

class QWidget;

// A modal warning box titled "Warning" with `message` and a single Yes
// button; returns when the box is closed.
void ShowWarning(QWidget *parent, const QString &message);
