#pragma once

#include <QLineEdit>

// A one-line path field that takes one dropped local file or folder and
// remembers its text between runs under the key "path" of the section
// `title` in the INI file `configPath`. The text is saved on every finished
// edit and every taken drop, and loaded at construction when the setting
// Global/ifAutoLoad is true.
class QLineEdit_Can_Drop : public QLineEdit
{
    Q_OBJECT

public:
    QLineEdit_Can_Drop(QWidget *parent, const QString &title, const QString &configPath);

public slots:
    void savePath();

protected:
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragLeaveEvent(QDragLeaveEvent *e) override;
    void dropEvent(QDropEvent *e) override;

private:
    void loadConfig();
    void saveText(const QString &text);

    QString configPath;
    QString title;
    bool ifAutoLoad = true;
};
