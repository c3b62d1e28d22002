#pragma once

#include <QPushButton>

// A button captioned `title` that, when clicked, opens a folder dialog
// (`ifDir`) or an open-file dialog at the path remembered under the key
// "path" of the section `title` in the INI file `configPath`, remembers the
// new choice there and announces it through `returnPath`. A cancelled
// dialog announces nothing.
class QPushButton_Can_Return_Path : public QPushButton
{
    Q_OBJECT

public:
    QPushButton_Can_Return_Path(QWidget *parent, const QString &title, bool ifDir, const QString &configPath);

signals:
    void returnPath(const QString &path);

private slots:
    void getPath();

private:
    QString title;
    bool ifDir;
    QString configPath;
};
