#pragma once

#include <QString>

// A log line with the values of secrets replaced by "<hidden, N bytes>":
// values named like a token, password, secret, ticket, JWT or session (in a
// query or form, "key=value", a cookie, or JSON, "key":"value" or an array,
// also inside a quoted text), the credentials after "Bearer" or "Basic", the
// password of a URL's user part, and whatever is shaped like a JSON web token
// or a long opaque token. Everything else of the line stays as it is.
QString redactSecrets(const QString &line);
