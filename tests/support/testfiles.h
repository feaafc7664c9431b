#pragma once

#include <QByteArray>
#include <QString>

// Whole files, as tests set them up and look at them.
namespace TestFiles {

// The file's bytes; empty when it cannot be read.
QByteArray readFile(const QString &path);

// Writes `bytes` as the whole file (created, or truncated first); true when
// every byte was written. With Folders::Make the missing folders above it are
// made first; with Folders::Existing a missing folder is a failure.
enum class Folders { Existing, Make };
bool writeFile(const QString &path, const QByteArray &bytes, Folders folders = Folders::Existing);

} // namespace TestFiles
