#pragma once

#include <QByteArray>
#include <QtGlobal>

class QNetworkReply;

// What a download answer says about the bytes it carries: its HTTP status
// and its "Content-Range" header. The length probe and the transfer's guard
// both judge an answer by them.

// The answer's HTTP status; 0 before its headers have come.
int httpStatus(const QNetworkReply *reply);

// "Content-Range: bytes FIRST-LAST/TOTAL". The total is -1 when the server
// names none ("*").
struct ContentRange
{
    bool valid = false;
    qint64 first = -1;
    qint64 total = -1;

    static ContentRange parse(const QByteArray &header);
};
