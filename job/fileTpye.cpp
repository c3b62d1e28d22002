#include "fileTpye.h"

const QString fileTpye::pdf = QStringLiteral("pdf");
const QString fileTpye::txt = QStringLiteral("txt");
const QString fileTpye::doc = QStringLiteral("doc");
const QString fileTpye::docx = QStringLiteral("docx");
