// The wide text that reaches the posix platform layer (UTF-32 here, from
// QString::toStdWString) as the UTF-8 that file names, the environment and
// process arguments take. Whatever the input, the output is valid UTF-8.
#include <QString>
#include <QtTest>

#include <string>

#include "utf8.h"

Q_DECLARE_METATYPE(std::wstring)

namespace {

std::wstring units(std::initializer_list<unsigned> values)
{
    std::wstring text;
    for (unsigned value : values)
        text += static_cast<wchar_t>(value);
    return text;
}

std::wstring fromUtf16(std::initializer_list<ushort> values)
{
    const std::vector<ushort> data(values);
    return QString::fromUtf16(data.data(), int(data.size())).toStdWString();
}

const QByteArray replacement("\xEF\xBF\xBD");

} // namespace

class TestUtf8 : public QObject
{
    Q_OBJECT

private slots:
    void toUtf8_data();
    void toUtf8();
    void longText();
};

void TestUtf8::toUtf8_data()
{
    QTest::addColumn<std::wstring>("text");
    QTest::addColumn<QByteArray>("utf8");

    QTest::newRow("empty") << std::wstring() << QByteArray();
    QTest::newRow("ascii") << std::wstring(L"ComSpec") << QByteArray("ComSpec");
    QTest::newRow("two bytes") << units({0xE9}) << QByteArray("\xC3\xA9");
    QTest::newRow("BMP") << QStringLiteral("Vop直播").toStdWString()
                         << QByteArray("Vop\xE7\x9B\xB4\xE6\x92\xAD");
    QTest::newRow("last BMP") << units({0xFFFF}) << QByteArray("\xEF\xBF\xBF");
    QTest::newRow("byte order mark kept") << units({0xFEFF, 0x41}) << QByteArray("\xEF\xBB\xBF" "A");
    QTest::newRow("embedded NUL") << units({0x41, 0, 0x42}) << QByteArray("A\0B", 3);
    QTest::newRow("largest code point") << units({0x10FFFF}) << QByteArray("\xF4\x8F\xBF\xBF");

    // UTF-16 as callers hand it over, through QString::toStdWString.
    QTest::newRow("valid pair") << fromUtf16({0xD83D, 0xDE00}) << QByteArray("\xF0\x9F\x98\x80");
    QTest::newRow("lone high") << fromUtf16({0x41, 0xD83D, 0x42})
                               << QByteArray("A" + replacement + "B");
    QTest::newRow("lone low") << fromUtf16({0xDE00, 0x41}) << QByteArray(replacement + "A");
    QTest::newRow("reversed pair") << fromUtf16({0xDE00, 0xD83D}) << replacement + replacement;
    QTest::newRow("high at the end") << fromUtf16({0x41, 0xDBFF}) << QByteArray("A" + replacement);

    // Units that are no Unicode scalar value in UTF-32, each replaced alone.
    QTest::newRow("pair as two units") << units({0xD83D, 0xDE00}) << replacement + replacement;
    QTest::newRow("above U+10FFFF") << units({0x110000, 0x41}) << QByteArray(replacement + "A");
    QTest::newRow("largest positive") << units({0x7FFFFFFF}) << replacement;
    QTest::newRow("negative") << units({0xFFFFFFFFu}) << replacement;
}

void TestUtf8::toUtf8()
{
    QFETCH(std::wstring, text);
    QFETCH(QByteArray, utf8);
    const std::string out = zel::platform::toUtf8(text);
    const QByteArray actual(out.data(), int(out.size()));
    QCOMPARE(actual.toHex(' '), utf8.toHex(' '));
}

void TestUtf8::longText()
{
    // Far past any small buffer, invalid units among valid ones throughout.
    std::wstring text;
    QByteArray expected;
    for (int i = 0; i < 20000; ++i) {
        text += (i % 3 == 0) ? static_cast<wchar_t>(0xDC00) : static_cast<wchar_t>(0x1F600);
        expected += (i % 3 == 0) ? replacement : QByteArray("\xF0\x9F\x98\x80");
    }
    const std::string out = zel::platform::toUtf8(text);
    QCOMPARE(QByteArray(out.data(), int(out.size())), expected);
}

QTEST_APPLESS_MAIN(TestUtf8)
#include "tst_utf8.moc"
