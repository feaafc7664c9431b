#pragma once

#include <QString>

class QUrl;

// The one rule for "is this the service's own web origin", used by the
// command channel's Origin check and by the pages' bridge.
namespace WebOrigin {

// Same web origin: scheme, host (ignoring case) and port, with the scheme's
// default port filled in. A URL without a host has no such origin.
bool isSame(const QUrl &a, const QUrl &b);

// The URL's origin is the production or the test web origin.
bool isService(const QUrl &url);

// An Origin header, which is a bare scheme://host[:port], naming the
// production or the test web origin. "null", paths and credentials are not.
bool isServiceHeader(const QString &header);

// An http or https URL with a host: what the client loads or fetches from
// an address that a page or the service hands it.
bool isHttpLink(const QUrl &url);

// "scheme://host:port" of the URL, or just "scheme:" when it has no host,
// for log lines that must not carry a whole address.
QString toString(const QUrl &url);

} // namespace WebOrigin
