#pragma once

#include <QByteArray>
#include <QString>

class QTextCodec;

// The text encodings of settings files, strict both ways: bytes that do not
// decode and characters a code page cannot hold are failures (IniError),
// never replacement characters that a later write would make permanent.
namespace IniCodec {

// `encoding` is "utf-8" (a byte-order mark stays as U+FEFF), "utf-8-sig"
// (a leading byte-order mark is skipped), "gbk" or another name Qt knows.
QString decode(const QByteArray &data, const QString &encoding);

// The whole text in `codec`, or EncodingFailure naming the first character
// the codec cannot represent.
QByteArray encode(const QString &text, QTextCodec *codec);

} // namespace IniCodec
