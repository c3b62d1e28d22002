#pragma once

#include "myconf.h"

#include <QString>
#include <QVariant>

// The text forms in which the settings files hold values, and the typed
// reads of those texts. Stateless; used by the configuration store.
namespace ConfigValue {

// A conversion's outcome: the value, or the reason it failed (null when it
// did not).
struct Converted
{
    QVariant value;
    QString failure;
};

// Qt 5 reports a QVariant holding a null QString as null, which is how "no
// value" reads; texts handed out are therefore never null.
QVariant textVariant(const QString &text);

// Shortest digits that read back as the same double, laid out the way the
// settings files have always held real numbers: "5.0", "0.0001", "1e-05",
// "1.5e+16", "inf", "nan".
QString realText(double value);

// The text a value is stored as: text unchanged, integers in decimal,
// booleans "True"/"False", real numbers as realText; an invalid QVariant is
// a key without value.
myconf::Value textForm(const QVariant &value);
// textForm for messages: no value reads as the empty text.
QString displayText(const QVariant &value);

// Optional sign, (for base 16) an optional 0x/0X, then ASCII digits with
// single underscores between them; white space around. A number outside 64
// bits is a failure. The value is a qlonglong.
Converted toInteger(const QString &raw, int base);
// Optional sign, then inf, infinity or nan in any letter case, or digits
// with an optional point and fraction and an optional exponent; white space
// around. Too large a number reads as infinity, too small a one as zero.
Converted toReal(const QString &raw);

// A stored value read as `type`: "int", "hex", "float", "bool", or any
// other word for the text unconverted (no value stays no value).
Converted convert(const myconf::Value &value, const QString &type);

} // namespace ConfigValue
