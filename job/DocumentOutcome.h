#pragma once

#include "engine/FontSubstitution.h"

#include <QMetaType>
#include <QString>
#include <QVector>

// What became of one path of a conversion job, told once per path, in the
// list's order. Progress, counts and exit statuses are computed from these;
// the job's messages are for people and never parsed.
class DocumentOutcome
{
public:
    enum Kind {
        // Written whole at `output`.
        Converted,
        // The engine died on it; the one-call converter wrote `output`.
        Rescued,
        // Not tried: nothing at the path, same type, or the output name was
        // refused (see `reason`).
        Skipped,
        // Tried and not converted (a damaged document, a refused save).
        Failed,
        // Cut off at the time limit of an engine call.
        TimedOut,
        // Cut off when its engine went over its memory or file-size budget.
        OverBudget,
        // The engine died on it and nothing could rescue it.
        EngineDied,
        // Cut short by a stop, or never reached because of one.
        Stopped,
        // Never tried: no engine could be started for it. The last kind.
        NotReached,
    };

    // AlreadyDone: converted by an earlier run, whose output was found
    // whole (tarvel convert --skip-done); the last reason.
    enum SkipReason { NoReason, Missing, SameType, NameRefused, AlreadyDone };

    DocumentOutcome() = default;
    explicit DocumentOutcome(Kind kind, const QString &output = QString(), SkipReason reason = NoReason)
        : kind(kind)
        , output(output)
        , reason(reason)
    {
    }

    static DocumentOutcome skipped(SkipReason reason) { return DocumentOutcome(Skipped, QString(), reason); }
    static DocumentOutcome alreadyDone(const QString &output) { return DocumentOutcome(Skipped, output, AlreadyDone); }
    // An outcome whose one message was `text`.
    static DocumentOutcome withMessage(Kind kind, const QString &text)
    {
        DocumentOutcome outcome(kind);
        outcome.message = text;
        return outcome;
    }

    bool converted() const { return kind == Converted || kind == Rescued; }
    // Nothing is left to do for the document: it was converted, by this run
    // or an earlier one, or it was gone by its turn. A batch whose every
    // document counts as done has succeeded.
    bool countsAsDone() const
    {
        return converted() || (kind == Skipped && (reason == Missing || reason == AlreadyDone));
    }

    Kind kind = NotReached;
    // The output's path as it was written (it may differ from the name
    // first chosen, when that name was taken meanwhile).
    QString output;
    SkipReason reason = NoReason;
    // The document's error message, when the job gave it one.
    QString message;
    // Which of the job's engines (1, 2, …) had the document; 0 when none did.
    int engine = 0;
    // How long that engine worked on it, in seconds; negative when none did.
    double seconds = -1;
    // The fonts it names that the machine lacks, with what stood in for
    // each in its output.
    QVector<FontSubstitution> fonts;
};

Q_DECLARE_METATYPE(DocumentOutcome)
