#include "logtext.h"

namespace {

bool needsEscape(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E)
        || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}

void appendEscape(QString &out, char16_t c)
{
    switch (c) {
    case '\n':
        out += QLatin1String("\\n");
        return;
    case '\r':
        out += QLatin1String("\\r");
        return;
    case '\t':
        out += QLatin1String("\\t");
        return;
    default:
        break;
    }
    if (c < 0x100)
        out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
    else
        out += QStringLiteral("\\u{%1}").arg(uint(c), 4, 16, QLatin1Char('0'));
}

int utf8Length(QChar c)
{
    const ushort u = c.unicode();
    if (u < 0x80)
        return 1;
    if (u < 0x800)
        return 2;
    // A surrogate is half of a four-byte character.
    if (c.isSurrogate())
        return 2;
    return 3;
}

} // namespace

namespace LogText {

QString escaped(const QString &text)
{
    int first = 0;
    while (first < text.size() && !needsEscape(text.at(first).unicode()))
        ++first;
    if (first == text.size())
        return text;
    QString out = text.left(first);
    out.reserve(text.size() + 16);
    for (int i = first; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (needsEscape(c))
            appendEscape(out, c);
        else
            out += text.at(i);
    }
    return out;
}

QString quoted(const QString &text, int maxBytes)
{
    QString out(QLatin1Char('"'));
    int bytes = 0;
    int i = 0;
    for (; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        // A character split across the bound is left out whole.
        const int length = ch.isHighSurrogate() ? 4 : utf8Length(ch);
        if (bytes + length > maxBytes)
            break;
        bytes += length;
        const char16_t c = ch.unicode();
        if (c == '"' || c == '\\') {
            out += QLatin1Char('\\');
            out += ch;
        } else if (needsEscape(c)) {
            appendEscape(out, c);
        } else {
            out += ch;
            if (ch.isHighSurrogate() && i + 1 < text.size())
                out += text.at(++i);
        }
    }
    out += QLatin1Char('"');
    if (i < text.size()) {
        qint64 left = 0;
        for (; i < text.size(); ++i)
            left += utf8Length(text.at(i));
        out += QStringLiteral(" (+%1 bytes)").arg(left);
    }
    return out;
}

} // namespace LogText
