// The installer plug-in's number parsing and string-stack handling, built
// natively: any stack the installer may hand over (any texts, any string
// size) is consumed one entry at a time, answered with one entry that fits,
// and no entry is leaked or freed twice.
//
// Input: byte 0-1 the string size (1..2048), byte 2 the stack depth (0..7),
// byte 3 the length of the path the folder query answers, then the entries'
// texts separated by NUL bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "folderrequest.h"

namespace {

std::set<void *> liveBlocks;

void *allocateBlock(std::size_t bytes)
{
    void *block = std::calloc(1, bytes);
    if (block)
        liveBlocks.insert(block);
    return block;
}

void releaseBlock(void *block)
{
    if (liveBlocks.erase(block) != 1)
        std::abort(); // not ours, or freed twice
    std::free(block);
}

struct Query {
    std::size_t pathLength = 0;
    int calls = 0;
    int lastNumber = 0;
};

bool lookupFolder(void *context, int csidl, char *buffer, std::size_t bufferSize)
{
    auto *query = static_cast<Query *>(context);
    ++query->calls;
    query->lastNumber = csidl;
    if (query->pathLength == 0)
        return false;
    const std::size_t length = query->pathLength < bufferSize ? query->pathLength : bufferSize - 1;
    std::memset(buffer, 'p', length);
    buffer[length] = '\0';
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    if (size < 4)
        return 0;
    const int stringSize = 1 + ((data[0] | (data[1] << 8)) % 2048);
    const int depth = data[2] % 8;
    Query query;
    query.pathLength = data[3];

    std::vector<std::string> texts;
    std::string current;
    for (size_t i = 4; i < size; ++i) {
        if (data[i] == 0) {
            texts.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    texts.push_back(current);

    const shellpath::StackMemory memory{allocateBlock, releaseBlock};
    shellpath::StackEntry *top = nullptr;
    for (int i = depth - 1; i >= 0; --i) {
        auto *entry = static_cast<shellpath::StackEntry *>(allocateBlock(shellpath::stackEntryBytes(stringSize)));
        // The installer cuts every text to its string size, terminator included.
        const std::string &text = texts[static_cast<std::size_t>(i) % texts.size()];
        const std::size_t length = text.size() < std::size_t(stringSize) ? text.size() : std::size_t(stringSize) - 1;
        std::memcpy(entry->text, text.data(), length);
        entry->text[length] = '\0';
        shellpath::pushEntry(&top, entry);
    }
    shellpath::StackEntry *below = top ? top->next : nullptr;
    std::string topText = top ? std::string(top->text) : std::string();

    shellpath::answerFolderRequest(&top, stringSize, memory, lookupFolder, &query);

    // One entry consumed (if any), one pushed on what lay below it.
    if (!top || top->next != below)
        std::abort();
    const std::size_t answer = strnlen(top->text, std::size_t(stringSize));
    if (answer >= std::size_t(stringSize))
        std::abort(); // the answer must stay terminated inside the entry
    if (answer != 0 && (query.calls != 1 || answer != query.pathLength))
        std::abort();

    // A number parses the same whether it came through the stack or directly.
    int direct = 0;
    const bool parsed = shellpath::parseFolderNumber(topText.c_str(), direct);
    if (depth > 0 && parsed != (query.calls == 1))
        std::abort();
    if (parsed && query.calls == 1 && query.lastNumber != direct)
        std::abort();

    while (top) {
        shellpath::StackEntry *next = top->next;
        releaseBlock(top);
        top = next;
    }
    if (!liveBlocks.empty())
        std::abort();
    return 0;
}
