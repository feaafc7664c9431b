// The service's JSON envelope as any server, or anything between it and us,
// may send it: decoding never crashes and always lands on one of its four
// outcomes with the value and message that outcome promises.
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstdlib>

#include "networkimpl.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const QJsonValue untouched(QStringLiteral("untouched"));
    QJsonValue value = untouched;
    QString msg = QStringLiteral("before");

    const int status = NetworkImpl::parseServerResponse(body, value, msg);
    switch (status) {
    case 500:
        // Not JSON: the caller's value is left alone.
        if (value != untouched || msg != QLatin1String("json format error, but get/post request is OK."))
            std::abort();
        break;
    case 200:
    case 501:
    case 502: {
        if (!value.isObject())
            std::abort();
        const QJsonObject object = value.toObject();
        const bool hasStat = object.contains(QLatin1String("stat"));
        const int stat = hasStat ? object.value(QLatin1String("stat")).toInt(0) : 1;
        const int expected = stat == 1 ? 200 : stat == 9 ? 502 : 501;
        if (status != expected)
            std::abort();
        const QString envelopeMsg = object.value(QLatin1String("msg")).toString();
        if (status != 501 && msg != envelopeMsg)
            std::abort();
        if (status == 501 && !envelopeMsg.isEmpty() && msg != envelopeMsg)
            std::abort();
        break;
    }
    default:
        std::abort();
    }
    return 0;
}
