#include "Public_IPOp.h"

#include <QStringList>

namespace {

// -1 unless the piece is one or more ASCII digits worth at most 255.
int pieceValue(const QString &piece)
{
    if (piece.isEmpty())
        return -1;
    int value = 0;
    for (const QChar c : piece) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        // Leading zeros keep the value at 0, so any number of them passes.
        value = value * 10 + (c.unicode() - '0');
        if (value > 255)
            return -1;
    }
    return value;
}

} // namespace

bool Public_IPOp::CheckIP(const QString &IP)
{
    return CheckIPAndReturnList(IP).has_value();
}

std::optional<QList<int>> Public_IPOp::CheckIPAndReturnList(const QString &IP)
{
    const QStringList pieces = IP.split(QLatin1Char('.'));
    if (pieces.size() != 4)
        return std::nullopt;
    QList<int> numbers;
    for (const QString &piece : pieces) {
        const int value = pieceValue(piece);
        if (value < 0)
            return std::nullopt;
        numbers << value;
    }
    return numbers;
}
