// The plug-in's work on the installer's string stack, kept free of the
// Windows API so that it builds and is tested on any system.
#pragma once

#include <cstddef>

namespace shellpath {

// One entry of the installer's string stack: the next entry, then the text
// in a buffer of the installer's string size.
struct StackEntry {
    StackEntry *next;
    char text[1];
};

// Bytes one entry takes for the given string size.
std::size_t stackEntryBytes(int stringSize);

// The installer's allocator: zero-filled blocks, and their release.
struct StackMemory {
    void *(*allocate)(std::size_t bytes);
    void (*release)(void *block);
};

// Writes the folder with the given number into buffer (bufferSize bytes);
// false when there is none.
using FolderLookup = bool (*)(void *context, int csidl, char *buffer, std::size_t bufferSize);

// A folder number as the installer writes it: decimal with an optional sign,
// or hexadecimal after "0x"; leading blanks skipped, digits read up to the
// first other character, wrapping at 32 bits. False when no digit starts it.
bool parseFolderNumber(const char *text, int &number);

// Unlinks the top entry, parses its text and frees it. False on an empty
// stack (nothing removed) or when the text is no number (still consumed).
bool popFolderNumber(StackEntry **top, const StackMemory &memory, int &number);

// Links entry on top of the stack.
void pushEntry(StackEntry **top, StackEntry *entry);

// One call of the exported function: pops the folder number and pushes the
// folder's path, or the empty text when there is no number or no folder.
// Nothing happens without a stack; nothing is pushed when no entry can be
// allocated. A path that does not fit the string size is not cut short but
// answered as empty.
void answerFolderRequest(StackEntry **top, int stringSize, const StackMemory &memory,
                         FolderLookup lookup, void *context);

} // namespace shellpath
