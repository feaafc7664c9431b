/*
 * Checks how a folder number, written as text on an installer's string stack, is parsed and
 * replaced by the folder's path. The answer cases build a linked stack, let answerFolderRequest
 * work on it with a recording lookup, then compare the numbers asked for and the texts left. Test
 * and tested code allocate through the same counted functions, so the set of live blocks must be
 * empty again after each case.
 */
#include <QtTest>

#include <cstdlib>
#include <cstring>
#include <set>

#include "folderrequest.h"

using shellpath::StackEntry;

namespace {

// The installer's side: entries allocated and released through counters, so
// that a leak or a double release shows.
std::set<void *> liveBlocks;
// Allocations still granted before allocateBlock returns null: 0 refuses at once, 2 grants two and
// then refuses, -1 sets no limit.
int allocationsLeft = -1;

void *allocateBlock(std::size_t bytes)
{
    if (allocationsLeft == 0)
        return nullptr;
    if (allocationsLeft > 0)
        --allocationsLeft;
    // The zeroed bytes end the text that makeStack copies in with strncpy, which adds no
    // terminator when it reaches its limit.
    void *block = std::calloc(1, bytes);
    liveBlocks.insert(block);
    return block;
}

void releaseBlock(void *block)
{
    // Erasing gives 0 for a block never handed out or already released; QVERIFY then fails the
    // test and returns before free is reached.
    QVERIFY(liveBlocks.erase(block) == 1);
    std::free(block);
}

const shellpath::StackMemory memory {allocateBlock, releaseBlock};

struct Lookup {
    QList<int> asked;
    bool found = true;
    QByteArray path = "C:\\Users\\student\\AppData\\Local";
};

bool lookupFolder(void *context, int csidl, char *buffer, std::size_t size)
{
    auto *lookup = static_cast<Lookup *>(context);
    // Noted before the lookup can refuse, so that refused numbers show as well.
    lookup->asked << csidl;
    // The path has 30 characters and needs 31 bytes with its terminator: a buffer of 16 is refused
    // whole, 1024 is enough.
    if (!lookup->found || static_cast<std::size_t>(lookup->path.size()) >= size)
        return false;
    std::memcpy(buffer, lookup->path.constData(), static_cast<std::size_t>(lookup->path.size()) + 1);
    return true;
}

// Builds a stack from texts given top first.
StackEntry *makeStack(const QStringList &topFirst, int stringSize)
{
    StackEntry *top = nullptr;
    // Pushing puts an entry on top, so the last text goes in first: for 28 and marker, marker is
    // pushed and then 28 lands above it.
    for (int i = topFirst.size() - 1; i >= 0; --i) {
        auto *entry = static_cast<StackEntry *>(allocateBlock(shellpath::stackEntryBytes(stringSize)));
        const QByteArray text = topFirst.at(i).toLatin1();
        std::strncpy(entry->text, text.constData(), static_cast<std::size_t>(stringSize) - 1);
        shellpath::pushEntry(&top, entry);
    }
    return top;
}

QStringList drain(StackEntry **top)
{
    QStringList texts;
    while (*top) {
        StackEntry *entry = *top;
        texts << QString::fromLatin1(entry->text);
        *top = entry->next;
        releaseBlock(entry);
    }
    return texts;
}

} // namespace

class tst_FolderRequest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void parse_data();
    void parse();
    void answer_data();
    void answer();
    void noStackIsLeftAlone();
    void failedAllocationPushesNothing();
};

void tst_FolderRequest::init()
{
    // failedAllocationPushesNothing leaves the limit at 0, which would give null entries to a test
    // run after it.
    allocationsLeft = -1;
}

void tst_FolderRequest::cleanup()
{
    QVERIFY2(liveBlocks.empty(), "entries leaked");
}

void tst_FolderRequest::parse_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<int>("number");

    QTest::newRow("decimal") << QByteArray("28") << true << 28;
    QTest::newRow("hex") << QByteArray("0x1C") << true << 28;
    QTest::newRow("hex upper prefix and lower digits") << QByteArray("0X1c") << true << 28;
    QTest::newRow("flag bits kept") << QByteArray("0x801C") << true << 0x801C;
    QTest::newRow("leading blanks") << QByteArray(" \t28") << true << 28;
    QTest::newRow("negative decimal") << QByteArray("-28") << true << -28;
    QTest::newRow("sign ignored for hex") << QByteArray("-0x1C") << true << 28;
    QTest::newRow("digits up to the first other") << QByteArray("28abc") << true << 28;
    // 4294967297 is 2^32 + 1, so 1 remains in 32 bits.
    QTest::newRow("wraps at 32 bits") << QByteArray("4294967297") << true << 1;
    QTest::newRow("high hex bit") << QByteArray("0xffffffff") << true << -1;
    QTest::newRow("letters") << QByteArray("abc") << false << 0;
    QTest::newRow("empty") << QByteArray("") << false << 0;
    QTest::newRow("prefix without digits") << QByteArray("0x") << false << 0;
    QTest::newRow("sign alone") << QByteArray("-") << false << 0;
    QTest::newRow("carriage return is no blank") << QByteArray("\r28") << false << 0;
}

void tst_FolderRequest::parse()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, parsed);
    QFETCH(int, number);

    // A value no row expects: a failed parse must leave it untouched, not set it to 0.
    int result = 12345;
    QCOMPARE(shellpath::parseFolderNumber(text.constData(), result), parsed);
    QCOMPARE(result, parsed ? number : 12345);
}

void tst_FolderRequest::answer_data()
{
    QTest::addColumn<QStringList>("stack");
    QTest::addColumn<int>("stringSize");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QStringList>("after");
    // The numbers that reach the lookup; an empty list means the request ended before it.
    QTest::addColumn<QList<int>>("asked");

    const QString path = QStringLiteral("C:\\Users\\student\\AppData\\Local");
    const QString marker = QStringLiteral("marker");
    QTest::newRow("decimal")
        << QStringList{QStringLiteral("28"), marker} << 1024 << true << QStringList{path, marker} << QList<int>{28};
    QTest::newRow("hex")
        << QStringList{QStringLiteral("0x1C"), marker} << 1024 << true << QStringList{path, marker} << QList<int>{28};
    QTest::newRow("letters consumed, empty pushed")
        << QStringList{QStringLiteral("abc"), marker} << 1024 << true << QStringList{QString(), marker} << QList<int>{};
    QTest::newRow("empty stack grows by one")
        << QStringList{} << 1024 << true << QStringList{QString()} << QList<int>{};
    // 255 parses, so the lookup is asked, but it finds nothing and an empty string takes the
    // request's place.
    QTest::newRow("no folder")
        << QStringList{QStringLiteral("255"), marker} << 1024 << false << QStringList{QString(), marker} << QList<int>{255};
    // A path longer than the installer's strings is not cut to a wrong folder.
    QTest::newRow("path longer than the string size")
        << QStringList{QStringLiteral("28"), marker} << 16 << true << QStringList{QString(), marker} << QList<int>{28};
}

void tst_FolderRequest::answer()
{
    QFETCH(QStringList, stack);
    QFETCH(int, stringSize);
    QFETCH(bool, found);
    QFETCH(QStringList, after);
    QFETCH(QList<int>, asked);

    Lookup lookup;
    lookup.found = found;
    StackEntry *top = makeStack(stack, stringSize);
    shellpath::answerFolderRequest(&top, stringSize, memory, lookupFolder, &lookup);

    QCOMPARE(lookup.asked, asked);
    // Draining also releases the entries, the pushed answer included, so that cleanup finds no
    // live block.
    QCOMPARE(drain(&top), after);
}

void tst_FolderRequest::noStackIsLeftAlone()
{
    Lookup lookup;
    // A null stack pointer is not the empty stack of answer_data: here not even an empty string
    // may be pushed.
    shellpath::answerFolderRequest(nullptr, 1024, memory, lookupFolder, &lookup);
    QVERIFY(lookup.asked.isEmpty());
    QVERIFY(liveBlocks.empty());
}

void tst_FolderRequest::failedAllocationPushesNothing()
{
    Lookup lookup;
    StackEntry *top = makeStack({QStringLiteral("28"), QStringLiteral("marker")}, 1024);
    // Set only after makeStack, which draws on the same counter.
    allocationsLeft = 0;
    shellpath::answerFolderRequest(&top, 1024, memory, lookupFolder, &lookup);
    // The request must be popped and released although no answer could be pushed; cleanup would
    // report it otherwise.
    QCOMPARE(drain(&top), QStringList{QStringLiteral("marker")});
}

QTEST_GUILESS_MAIN(tst_FolderRequest)
#include "tst_folderrequest.moc"
