#pragma once

#include <QString>

// Whether a document opens only with a password, told from the file itself
// before an engine is asked: an engine that meets one either asks for the
// password, which the engine cannot answer, or takes the file for a damaged
// one, and the user would throw a good file away.
//
// Both kinds live in an OLE2 compound file. An encrypted OOXML package
// (.docx and its kin) is no ZIP but a compound file holding the streams
// EncryptionInfo and EncryptedPackage; an encrypted or XOR-obfuscated
// Word 97-2003 document says so in the FIB at the start of its WordDocument
// stream. Only the header, the directory and those first bytes are read.
class EncryptedDocument
{
public:
    // `localPath`: the path as the file system takes it. A file that cannot
    // be read, or a compound file damaged or cut short where these are
    // told, is not encrypted: the engine then says what it makes of it.
    static bool isEncrypted(const QString &localPath);

    // The engine's refusal of such a document, worded as every refusal to
    // open one is (OpenFailure::text); `path` in any form.
    static QString refusal(const QString &path);
};
