#pragma once

#include <QString>

// The texts of a failed save, for a person to act on: a short reason and
// the output's path as this system writes paths, e.g.
// "无法保存文档（磁盘空间不足）：/home/a/b.doc". What the engine itself said
// goes to the DEBUG log, never into these texts.
namespace SaveFailure {

// Reasons.
QString diskFull();          // 磁盘空间不足
QString nameTooLong();       // 文件名太长
QString noWritePermission(); // 没有写入权限
QString targetIsLink();      // 目标是链接
QString folderMissing();     // 文件夹不存在
QString folderAtName();      // 同名文件夹已存在
QString notRegularFile();    // 目标不是普通文件
QString targetAppeared();    // 目标文件已存在
QString incompleteOutput();  // 引擎写出的文件不完整
QString engineFailed();      // 引擎无法写出文件
// 临时文件夹空间不足：<folder>: the engine's private folder filled up, not
// the folder the output goes to.
QString temporaryFolderFull(const QString &folder);

// The reason for a file-system error number; a generic reason naming the
// error for the rare others.
QString reasonForErrno(int error);

// "无法保存文档（<reason>）：<PathText::display(fileName)>"
QString text(const QString &reason, const QString &fileName);

} // namespace SaveFailure
