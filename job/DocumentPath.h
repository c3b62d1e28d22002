#pragma once

#include <QString>

// A source document's path on its way through a job, in each form it is
// needed in, made once where the path enters the job: the text as it was
// given (typed, dropped, listed: the save branch composes its output name
// from it and reports name it so), the file system's form, the form the
// engine is handed ("\" separators, as the Word automation wants them, and
// the export branch's output name composed from it), and the form a person
// reads in a message (PathText::display).
class DocumentPath
{
public:
    DocumentPath() = default;
    explicit DocumentPath(const QString &given);

    const QString &given() const { return m_given; }
    const QString &local() const { return m_local; }
    const QString &forEngine() const { return m_forEngine; }
    const QString &shown() const { return m_shown; }

private:
    QString m_given;
    QString m_local;
    QString m_forEngine;
    QString m_shown;
};
