/*
 * Builds the server's Close frame and steps through received bytes, frame by frame, to find the
 * peer's Close.
 */
#include "closehandshake.h"

namespace CloseHandshake {

namespace {

const quint8 finBit = 0x80;
const quint8 opcodeMask = 0x0f;
const quint8 closeOpcode = 0x8;
const quint8 maskBit = 0x80;
const quint8 lengthMask = 0x7f;
const quint8 length16 = 126;
const quint8 length64 = 127;
const int maskBytes = 4;

quint8 byteAt(const QByteArray &buffer, qint64 at)
{
    return quint8(buffer.at(int(at)));
}

} // namespace

// Status 1000 gives 88 02 03 E8: high byte first, and no mask bit, as a server's frames must be
// unmasked.
QByteArray serverCloseFrame(quint16 status)
{
    QByteArray frame;
    frame.append(char(finBit | closeOpcode));
    frame.append(char(2));
    frame.append(char(status >> 8));
    frame.append(char(status & 0xff));
    return frame;
}

bool holdsClose(const QByteArray &buffer)
{
    // The buffer must start on a frame boundary, or payload bytes would be read as headers.
    qint64 at = 0;
    while (buffer.size() - at >= 2) {
        const quint8 first = byteAt(buffer, at);
        const quint8 second = byteAt(buffer, at + 1);
        if ((first & opcodeMask) == closeOpcode)
            return true;
        qint64 length = second & lengthMask;
        qint64 header = 2;
        if (length == length16) {
            if (buffer.size() - at < 4)
                return false;
            length = (qint64(byteAt(buffer, at + 2)) << 8) | byteAt(buffer, at + 3);
            header = 4;
        } else if (length == length64) {
            return false;
        }
        if (second & maskBit)
            header += maskBytes;
        // A masked frame with 5 payload bytes advances 6 + 5 = 11. If its payload is incomplete,
        // this passes the end and the loop stops.
        at += header + length;
    }
    return false;
}

} // namespace CloseHandshake
