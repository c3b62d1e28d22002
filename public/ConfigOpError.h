#pragma once

#include <QString>

// The fixed texts the configuration store puts into its failure messages.
class ConfigOpError
{
public:
    // Appended directly to the file path.
    static inline const QString FileNotFound = QStringLiteral("文件不存在");
    // The read failed on a missing section header or on bad lines.
    static inline const QString IllegalCharacters = QStringLiteral("配置存在非法字样");
    // The read failed on a duplicate key.
    static inline const QString RepeatingNode = QStringLiteral("配置存在重复节点");
    // Put before the document's own missing-section and missing-key texts.
    static inline const QString NoSection = QStringLiteral("没有此节点:");
    static inline const QString NoOption = QStringLiteral("没有此选项:");
};
