// zel-pe-description <uninstaller> <description> <new description>
//
// Gives an NSIS uninstaller its own FileDescription, in place, as makensis
// hands it over through !uninstfinalize: the uninstaller carries its
// installer's version resource, and every string table's FileDescription
// that reads <description> reads <new description> afterwards. Both must be
// of the same length, so that nothing in the file moves. The uninstaller
// checks its own integrity at start: a CRC-32 of everything after its first
// 512 bytes, in its last 4 bytes. It is checked before the change (a file
// laid out otherwise is refused, not broken) and written anew after it.
// Exit 0 when the description was changed, 1 otherwise (with the reason).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

std::uint32_t read(const Bytes &file, std::size_t at, int size)
{
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | (at + std::size_t(i) < file.size() ? file[at + std::size_t(i)] : 0);
    return value;
}

std::uint32_t crc32(const Bytes &file, std::size_t begin, std::size_t end)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = begin; i < end; ++i) {
        crc ^= file[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The file offset of a relative virtual address, through the section table.
bool fileOffset(const Bytes &file, std::size_t sections, int count, std::uint32_t address, std::size_t &offset)
{
    for (int i = 0; i < count; ++i) {
        const std::size_t section = sections + 40 * std::size_t(i);
        const std::uint32_t start = read(file, section + 12, 4);
        const std::uint32_t size = std::max(read(file, section + 8, 4), read(file, section + 16, 4));
        if (address >= start && address < start + size) {
            offset = read(file, section + 20, 4) + (address - start);
            return true;
        }
    }
    return false;
}

// Where the version resources' data lie: (offset, size) pairs.
bool versionResources(const Bytes &file, std::vector<std::pair<std::size_t, std::size_t>> &found, std::string &error)
{
    const std::size_t pe = read(file, 0x3C, 4);
    if (file.size() < 0x40 || file[0] != 'M' || file[1] != 'Z' || read(file, pe, 4) != 0x4550) {
        error = "not a PE file";
        return false;
    }
    const int sectionCount = int(read(file, pe + 6, 2));
    const std::size_t optional = pe + 24;
    const std::size_t sections = optional + read(file, pe + 20, 2);
    // The resource table is data directory 2; where the directories start
    // depends on PE32 or PE32+.
    const std::size_t directories = optional + (read(file, optional, 2) == 0x20B ? 112 : 96);
    std::size_t root = 0;
    const std::uint32_t resources = read(file, directories + 2 * 8, 4);
    if (resources == 0 || !fileOffset(file, sections, sectionCount, resources, root)) {
        error = "no resource section";
        return false;
    }
    // Types, then names, then languages; only the type RT_VERSION (16).
    const auto entries = [&](std::size_t directory) {
        return int(read(file, directory + 12, 2) + read(file, directory + 14, 2));
    };
    const auto subdirectory = [&](std::size_t entry, std::size_t &directory) {
        const std::uint32_t target = read(file, entry + 4, 4);
        directory = root + (target & 0x7FFFFFFF);
        return (target & 0x80000000u) != 0;
    };
    for (int t = 0; t < entries(root); ++t) {
        const std::size_t type = root + 16 + 8 * std::size_t(t);
        std::size_t names = 0;
        if (read(file, type, 4) != 16 || !subdirectory(type, names))
            continue;
        for (int n = 0; n < entries(names); ++n) {
            std::size_t languages = 0;
            if (!subdirectory(names + 16 + 8 * std::size_t(n), languages))
                continue;
            for (int l = 0; l < entries(languages); ++l) {
                const std::size_t leaf = root + read(file, languages + 16 + 8 * std::size_t(l) + 4, 4);
                std::size_t data = 0;
                const std::size_t size = read(file, leaf + 4, 4);
                if (!fileOffset(file, sections, sectionCount, read(file, leaf, 4), data) || data + size > file.size()) {
                    error = "version resource outside the file";
                    return false;
                }
                found.emplace_back(data, size);
            }
        }
    }
    if (found.empty())
        error = "no version resource";
    return !found.empty();
}

// An ASCII text as the version resource holds it: UTF-16LE with its zero.
bool utf16(const std::string &text, Bytes &out)
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
        out.push_back(static_cast<unsigned char>(c));
        out.push_back(0);
    }
    out.push_back(0);
    out.push_back(0);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: zel-pe-description <uninstaller> <description> <new description>\n");
        return 2;
    }
    Bytes key;
    Bytes from;
    Bytes to;
    if (!utf16("FileDescription", key) || !utf16(argv[2], from) || !utf16(argv[3], to) || from.size() != to.size()) {
        std::fprintf(stderr, "zel-pe-description: \"%s\" and \"%s\" must be ASCII texts of the same length\n",
                     argv[2], argv[3]);
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const std::size_t checked = 512;
    if (file.size() < checked + 4 || crc32(file, checked, file.size() - 4) != read(file, file.size() - 4, 4)) {
        std::fprintf(stderr, "zel-pe-description: %s: no integrity check where an uninstaller has it\n", argv[1]);
        return 1;
    }
    std::vector<std::pair<std::size_t, std::size_t>> resources;
    std::string error;
    if (!versionResources(file, resources, error)) {
        std::fprintf(stderr, "zel-pe-description: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    // A String entry: its key, padding to 32 bits, then its value.
    int changed = 0;
    for (const auto &resource : resources) {
        const std::size_t end = resource.first + resource.second;
        for (std::size_t at = resource.first; at + key.size() <= end; at += 2) {
            if (!std::equal(key.begin(), key.end(), file.begin() + long(at)))
                continue;
            std::size_t value = at + key.size();
            value += (value - resource.first) % 4;
            if (value + from.size() <= end && std::equal(from.begin(), from.end(), file.begin() + long(value))) {
                std::copy(to.begin(), to.end(), file.begin() + long(value));
                ++changed;
            }
        }
    }
    if (changed == 0) {
        std::fprintf(stderr, "zel-pe-description: %s: no FileDescription \"%s\"\n", argv[1], argv[2]);
        return 1;
    }
    const std::uint32_t crc = crc32(file, checked, file.size() - 4);
    for (int i = 0; i < 4; ++i)
        file[file.size() - 4 + std::size_t(i)] = static_cast<unsigned char>(crc >> (8 * i));
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(file.data()), std::streamsize(file.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "zel-pe-description: %s cannot be written\n", argv[1]);
        return 1;
    }
    return 0;
}
