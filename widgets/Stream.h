#pragma once

#include <QObject>
#include <QString>

// A text sink standing in for a standard stream while the log panel captures
// it: every piece written becomes one newText signal. It keeps no buffer, so
// there is nothing to flush.
class Stream : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    void write(const QString &text);

signals:
    void newText(const QString &text);
};
