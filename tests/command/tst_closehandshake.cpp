// The closing handshake's bytes against the framing examples of RFC 6455
// (section 5.7) and the peers a server meets: the Close behind other frames
// is found, an incomplete frame before it is waited for, a frame past the
// size bound ends the search.
#include <QtTest>

#include "closehandshake.h"

class tst_CloseHandshake : public QObject
{
    Q_OBJECT

private slots:
    void serverCloseFrame();
    void holdsClose_data();
    void holdsClose();
};

namespace {

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int value : values)
        out.append(char(value));
    return out;
}

// The RFC's examples.
const QByteArray helloUnmasked = bytes({0x81, 0x05, 0x48, 0x65, 0x6c, 0x6c, 0x6f});
const QByteArray helloMasked = bytes({0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58});
const QByteArray helFragment = bytes({0x01, 0x03, 0x48, 0x65, 0x6c});
const QByteArray loFragment = bytes({0x80, 0x02, 0x6c, 0x6f});
const QByteArray pingHello = bytes({0x89, 0x05, 0x48, 0x65, 0x6c, 0x6c, 0x6f});
const QByteArray pongHelloMasked = bytes({0x8a, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58});
const QByteArray binary256 = bytes({0x82, 0x7e, 0x01, 0x00}) + QByteArray(256, 'x');
const QByteArray binary64k = bytes({0x82, 0x7f, 0, 0, 0, 0, 0, 0x01, 0, 0}) + QByteArray(65536, 'x');
// A client's Close of a normal end, masked as clients must.
const QByteArray clientClose = bytes({0x88, 0x82, 0x01, 0x02, 0x03, 0x04, 0x03 ^ 0x01, 0xe8 ^ 0x02});

} // namespace

void tst_CloseHandshake::serverCloseFrame()
{
    QCOMPARE(CloseHandshake::serverCloseFrame(), bytes({0x88, 0x02, 0x03, 0xe8}));
    // 1001, going away: the code in network order.
    QCOMPARE(CloseHandshake::serverCloseFrame(1001), bytes({0x88, 0x02, 0x03, 0xe9}));
}

void tst_CloseHandshake::holdsClose_data()
{
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<bool>("close");

    QTest::newRow("nothing") << QByteArray() << false;
    QTest::newRow("a Close alone") << clientClose << true;
    QTest::newRow("the Close's first byte only") << clientClose.left(1) << false;
    QTest::newRow("text, unmasked and masked, no Close") << helloUnmasked + helloMasked << false;
    QTest::newRow("after text") << helloUnmasked + helloMasked + clientClose << true;
    QTest::newRow("after a fragmented message") << helFragment + loFragment + clientClose << true;
    QTest::newRow("after a ping and a pong") << pingHello + pongHelloMasked + clientClose << true;
    QTest::newRow("after 256 bytes of binary (16-bit length)") << binary256 + clientClose << true;
    QTest::newRow("behind 256 bytes not all in yet") << binary256.left(200) << false;
    QTest::newRow("a 16-bit length cut in half") << binary256.left(3) << false;
    // No frame that long is ever read: the Close behind it is not looked for.
    QTest::newRow("behind a 64-bit length") << binary64k + clientClose << false;
    // A payload that looks like a Close is not one.
    QTest::newRow("Close bytes inside a text's payload")
        << bytes({0x81, 0x04, 0x88, 0x02, 0x03, 0xe8}) << false;
}

void tst_CloseHandshake::holdsClose()
{
    QFETCH(QByteArray, buffer);
    QFETCH(bool, close);
    QCOMPARE(CloseHandshake::holdsClose(buffer), close);
}

QTEST_GUILESS_MAIN(tst_CloseHandshake)
#include "tst_closehandshake.moc"
