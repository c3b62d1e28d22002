#include "Stream.h"

void Stream::write(const QString &text)
{
    emit newText(text);
}
