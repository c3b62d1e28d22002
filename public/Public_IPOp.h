#pragma once

#include <QList>
#include <QString>

#include <optional>

// Strict dotted-decimal IPv4 checks: exactly four pieces between dots, each
// one or more ASCII digits with a value of at most 255. Leading zeros are
// allowed and do not change the value; nothing is trimmed, so a sign or a
// space fails the check.
class Public_IPOp
{
public:
    static bool CheckIP(const QString &IP);

    // The four numbers in the order of the pieces, or std::nullopt when
    // CheckIP fails: "192.168.001.010" gives 192, 168, 1, 10.
    static std::optional<QList<int>> CheckIPAndReturnList(const QString &IP);
};
