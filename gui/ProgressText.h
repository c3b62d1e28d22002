#pragma once

#include <QString>

#include <optional>

// What the progress bar says about the running job, as a value of its own so
// that the arithmetic can be checked without a clock:
//   "12/240  报告.docx  剩余约 3:20（另有 1 个任务等待）"
// The document is the one the log waits for next (the job's list at index
// done); the time left is told once a twentieth of the documents are done,
// when the pace of the first ones says something about the rest. Neither is
// told once every document is done: the text is then the counts alone.
class ProgressText
{
public:
    ProgressText(int done, int total, int waiting = 0);

    // The path of the document in hand; its file name is shown.
    void setDocument(const QString &path) { m_document = path; }
    // The time the job has taken so far.
    void setElapsed(qint64 ms) { m_elapsedMs = ms; }

    // The job's time so far shared out over the documents done, times the
    // documents left, up to whole seconds; none before enough is done.
    std::optional<qint64> remainingMs() const;
    QString text() const;

private:
    bool documentsLeft() const { return m_done < m_total; }

    int m_done;
    int m_total;
    int m_waiting;
    QString m_document;
    std::optional<qint64> m_elapsedMs;
};
