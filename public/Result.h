#pragma once

#include <QString>

// What a call that can fail came to: done, or not, with the reason as a
// text for people. Calls whose failures differ in kind return a result of
// their own that says the kind as well.
class Result
{
public:
    static Result ok() { return Result(QString(), true); }
    static Result failure(const QString &reason) { return Result(reason, false); }

    bool isOk() const { return m_ok; }
    explicit operator bool() const { return m_ok; }
    // Why it failed; empty when it did not.
    const QString &reason() const { return m_reason; }

private:
    Result(const QString &reason, bool ok)
        : m_reason(reason)
        , m_ok(ok)
    {
    }

    QString m_reason;
    bool m_ok;
};
