#include "contentrange.h"

#include <QNetworkReply>
#include <QNetworkRequest>

int httpStatus(const QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

ContentRange ContentRange::parse(const QByteArray &header)
{
    ContentRange range;
    const QByteArray value = header.trimmed();
    const int dash = value.indexOf('-');
    const int slash = value.indexOf('/');
    if (!value.startsWith("bytes ") || dash < 0 || slash < dash)
        return range;
    bool firstOk = false;
    range.first = value.mid(6, dash - 6).trimmed().toLongLong(&firstOk);
    const QByteArray total = value.mid(slash + 1).trimmed();
    bool totalOk = total == "*";
    if (!totalOk)
        range.total = total.toLongLong(&totalOk);
    range.valid = firstOk && totalOk;
    return range;
}
