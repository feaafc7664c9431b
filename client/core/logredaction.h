#pragma once

#include <QString>

// A log line with the values of secrets replaced by "<hidden, N bytes>":
// values named like a token, password, secret, ticket or session (in a query
// or form, "key=value", or JSON, "key":"value", also inside a quoted text),
// the credentials after "Bearer" or "Basic", and the password of a URL's
// user part. Everything else of the line stays as it is.
QString redactSecrets(const QString &line);
