#include "logredaction.h"

#include <QRegularExpression>

namespace {

QString hidden(const QString &value)
{
    return QStringLiteral("<hidden, %1 bytes>").arg(value.toUtf8().size());
}

// The names whose values are credentials. "key" alone is not one: the
// option lines write "key=" for the option's name.
const char keyNames[] =
    "[A-Za-z0-9_-]*(?:token|passw(?:or)?d|secret|credential|jwt)[A-Za-z0-9_-]*"
    "|pwd|auth|authorization|ticket|session|[A-Za-z0-9]*sess(?:ion)?_?id|sid|api_?key|access_?key|private_?key"
    "|wx|vop_rfh";

// name, the name's closing quote, ":" or "=", then the value in one of its
// forms (after "Bearer" or "Basic", if any): a JSON array, inside an escaped quote (JSON
// within a quoted text), a quote, an apostrophe, or bare up to the next
// delimiter.
const QRegularExpression &namedValue()
{
    static const QRegularExpression re(
        QStringLiteral("(?<![A-Za-z0-9_-])(?:%1)(?![A-Za-z0-9_-])(?:\\\\?[\"'])?\\s*[:=]\\s*"
                       "(?:(?:Bearer|Basic)\\s+)?"
                       "(?:\\[((?:[^\\]\\\\]|\\\\.)*)\\]"
                       "|\\\\\"((?:(?!\\\\\").)*)\\\\\""
                       "|\"((?:[^\"\\\\]|\\\\.)*)\""
                       "|'([^']*)'"
                       "|([^\\s&#\"'<>\\\\,;)\\]}]+))")
            .arg(QLatin1String(keyNames)),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &schemeCredentials()
{
    static const QRegularExpression re(
        QStringLiteral("(?<![A-Za-z0-9_-])(?:Bearer|Basic)\\s+([A-Za-z0-9._~+/=-]+)"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Credentials that carry no name: a JSON web token (three base64url parts,
// the first a JSON object, so "eyJ"), or a long opaque run of letters and
// digits of all three kinds, as API tokens are; a hexadecimal digest, a
// word or a path is none.
const QRegularExpression &shapedLikeToken()
{
    static const QRegularExpression re(
        QStringLiteral("(?<![A-Za-z0-9_-])(eyJ[A-Za-z0-9_-]{4,}\\.[A-Za-z0-9_-]{4,}\\.[A-Za-z0-9_-]*)(?![A-Za-z0-9_-])"
                       // A piece of a longer base64 text (a signature, which
                       // is no secret) is not a token of its own.
                       "|(?<![A-Za-z0-9_+/=-])"
                       "((?=[A-Za-z0-9_-]*[A-Z])(?=[A-Za-z0-9_-]*[a-z])(?=[A-Za-z0-9_-]*[0-9])[A-Za-z0-9_-]{32,})"
                       "(?![A-Za-z0-9_+/=-])"));
    return re;
}

const QRegularExpression &urlPassword()
{
    static const QRegularExpression re(
        QStringLiteral("[A-Za-z][A-Za-z0-9+.-]*://[^/\\s:@\"'<>]*:([^/\\s@\"'<>]+)@"));
    return re;
}

// Replaces every non-empty captured value of the expression, back to front
// so that the earlier offsets stay valid.
void hideCaptures(QString &text, const QRegularExpression &re)
{
    struct Span {
        int start;
        int length;
    };
    QVector<Span> spans;
    QRegularExpressionMatchIterator it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        for (int group = 1; group <= re.captureCount(); ++group) {
            if (match.capturedStart(group) >= 0 && match.capturedLength(group) > 0) {
                spans.append({match.capturedStart(group), match.capturedLength(group)});
                break;
            }
        }
    }
    for (int i = spans.size() - 1; i >= 0; --i) {
        const Span &span = spans.at(i);
        text.replace(span.start, span.length, hidden(text.mid(span.start, span.length)));
    }
}

} // namespace

QString redactSecrets(const QString &line)
{
    QString text = line;
    hideCaptures(text, namedValue());
    hideCaptures(text, schemeCredentials());
    hideCaptures(text, urlPassword());
    hideCaptures(text, shapedLikeToken());
    return text;
}
