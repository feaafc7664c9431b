/*
 * Answers a folder request on the installer's string stack. The top entry is unlinked, read as a
 * number and released; the lookup turns the number into a path, and a newly allocated entry
 * carries the path back to the top. All entry memory goes through the caller's StackMemory.
 */
#include "folderrequest.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace shellpath {

namespace {

// The path limit of the folder query.
constexpr std::size_t folderPathSize = 260;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::size_t stackEntryBytes(int stringSize)
{
    // The text is counted from its offset, so its one declared char is not added again: with
    // 8-byte pointers, a string size of 1024 takes 8 + 1024 = 1032 bytes.
    return offsetof(StackEntry, text) + static_cast<std::size_t>(stringSize > 0 ? stringSize : 0);
}

bool parseFolderNumber(const char *text, int &number)
{
    if (!text)
        return false;
    while (isBlank(*text))
        ++text;

    bool negative = false;
    if (*text == '-' || *text == '+') {
        negative = *text == '-';
        ++text;
    }

    // Unsigned arithmetic wraps like the system's parser; the sign counts for
    // decimal numbers only.
    std::uint32_t value = 0;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text += 2;
        if (hexDigit(*text) < 0)
            return false;
        for (; hexDigit(*text) >= 0; ++text)
            value = value * 16u + static_cast<std::uint32_t>(hexDigit(*text));
        // Drops a sign read earlier: "-0x1A" gives 26, while "-26" gives -26.
        negative = false;
    } else {
        if (*text < '0' || *text > '9')
            return false;
        for (; *text >= '0' && *text <= '9'; ++text)
            value = value * 10u + static_cast<std::uint32_t>(*text - '0');
    }
    if (negative)
        value = 0u - value;
    // Copies the bits, so 4294967270 (0 - 26 wrapped) becomes -26 without an out-of-range
    // conversion.
    std::memcpy(&number, &value, sizeof number);
    return true;
}

bool popFolderNumber(StackEntry **top, const StackMemory &memory, int &number)
{
    if (!top || !*top)
        return false;
    StackEntry *entry = *top;
    // Parsed before the release, because the text lies inside the entry.
    const bool parsed = parseFolderNumber(entry->text, number);
    *top = entry->next;
    memory.release(entry);
    return parsed;
}

void pushEntry(StackEntry **top, StackEntry *entry)
{
    entry->next = *top;
    *top = entry;
}

void answerFolderRequest(StackEntry **top, int stringSize, const StackMemory &memory,
                         FolderLookup lookup, void *context)
{
    if (!top)
        return;

    int number = -1;
    const bool parsed = popFolderNumber(top, memory, number);

    // Checked after the pop, so the request is consumed even when no answer can follow.
    if (stringSize <= 0)
        return;
    auto *result = static_cast<StackEntry *>(memory.allocate(stackEntryBytes(stringSize)));
    if (!result)
        return;

    char path[folderPathSize] = {};
    if (parsed && lookup && lookup(context, number, path, sizeof path)) {
        const std::size_t length = std::strlen(path);
        // Strictly less, to leave room for the terminator: with string size 10, 9 characters fit
        // and 10 do not. Otherwise the zero-filled block already reads as empty text.
        if (length < static_cast<std::size_t>(stringSize))
            std::memcpy(result->text, path, length + 1);
    }
    pushEntry(top, result);
}

} // namespace shellpath
