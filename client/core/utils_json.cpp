/*
 * Converts between JSON and Qt text, and reduces loosely typed JSON values to int. Nothing here
 * tells the caller that parsing failed: a bad text is logged and comes back as an empty object,
 * just as a text whose root is an array does. No state is kept between calls.
 */
#include "utils.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>

#include "corelog.h"

QJsonObject Utils::fromByteArrayToJson(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        qCDebug(lcCore) << Q_FUNC_INFO << "error bytearray" << bytes;
    return doc.object();
}

QJsonObject Utils::fromStringToJson(const QString &text)
{
    return fromByteArrayToJson(text.toLocal8Bit());
}

QJsonObject Utils::parseJsonString(const QString &text)
{
    const QByteArray raw = text.toLocal8Bit();
    // This constructor measures its text up to the zero, so the bytes of "{}\0abc" parse as "{}"
    // instead of failing on the tail.
    const QByteArray bytes(raw.constData()); // cut at the first zero byte
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        qCDebug(lcCore).noquote() << "Please check the string " << raw;
    return doc.object();
}

QString Utils::fromJsonToString(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString Utils::fromJsonArrayToString(const QJsonArray &array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

int Utils::jsonValueToInt(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String: {
        bool ok = false;
        // The whole text must be a number that fits: "12" gives 12, while "12.5", "" and
        // "99999999999" clear ok and give 0.
        const int number = value.toString().toInt(&ok, 10);
        return ok ? number : 0;
    }
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // Out-of-range doubles would be undefined to convert.
        if (!(number > -2147483649.0 && number < 2147483648.0))
            return 0;
        // The cast drops the fraction, so -2147483648.5 still becomes -2147483648; hence the lower
        // bound one below the smallest int. NaN fails the test above and gives 0.
        return static_cast<int>(number);
    }
    case QJsonValue::Bool:
        return value.toBool() ? 1 : 0;
    default:
        return 0;
    }
}
