#pragma once

#include <QString>

// A font a document names that the machine lacks, and the one the engine
// draws its text with instead.
struct FontSubstitution
{
    QString font;
    QString substitute;

    bool operator==(const FontSubstitution &other) const
    {
        return font == other.font && substitute == other.substitute;
    }
};
