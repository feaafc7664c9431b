#pragma once

#include <QByteArray>
#include <QString>

#include "faultserver.h"

// Payloads and answers shared by the update tests.
namespace InstallerFixture {

// Deterministic bytes that do not repeat in short cycles, so that a chunk
// written at the wrong offset changes the digest.
QByteArray payload(int size, quint32 seed = 7);
QString md5Hex(const QByteArray &bytes);
QByteArray readFile(const QString &path);
bool writeFile(const QString &path, const QByteArray &bytes);

// A well-behaved answer for `body`: the whole file without "Range", the
// asked part (206 with "Content-Range") with one. A part answer stops after
// `cutAfter` bytes of its body (if >= 0): closed, or held open and silent.
enum class AfterCut { Close, Hold };
FaultServer::Reply rangeReply(const FaultServer::Request &request, const QByteArray &body,
                              qint64 cutAfter = -1, AfterCut afterCut = AfterCut::Close);

// The first byte asked for by a "bytes=N-" header; -1 without one.
qint64 rangeStart(const FaultServer::Request &request);

} // namespace InstallerFixture
