#include "utf8.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace zel {
namespace platform {

namespace {

static_assert(sizeof(wchar_t) == 4, "wide text is UTF-32 on this system");

// glibc's UTF-32 decoder refuses surrogates and values above U+10FFFF; its
// WCHAR_T decoder would let them through as invalid UTF-8.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr const char *kWideEncoding = "UTF-32LE";
#else
constexpr const char *kWideEncoding = "UTF-32BE";
#endif

constexpr char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD
constexpr std::size_t kReplacementSize = sizeof kReplacement - 1;
// The most UTF-8 that one UTF-32 unit (or its replacement) can take.
constexpr std::size_t kMaxBytesPerUnit = 4;

} // namespace

std::string toUtf8(const std::wstring &text)
{
    if (text.empty())
        return std::string();
    iconv_t converter = ::iconv_open("UTF-8", kWideEncoding);
    if (converter == reinterpret_cast<iconv_t>(-1))
        return std::string();

    std::string out(text.size() * kMaxBytesPerUnit, '\0');
    char *in = const_cast<char *>(reinterpret_cast<const char *>(text.data()));
    std::size_t inLeft = text.size() * sizeof(wchar_t);
    char *next = &out[0];
    std::size_t outLeft = out.size();
    while (inLeft > 0) {
        if (::iconv(converter, &in, &inLeft, &next, &outLeft) != static_cast<std::size_t>(-1))
            break;
        if (errno != EILSEQ)
            break; // no room can be missing: the output is sized for the worst case
        // A unit that is no Unicode scalar value (a surrogate, anything past
        // U+10FFFF) becomes U+FFFD on its own, and the text goes on.
        std::memcpy(next, kReplacement, kReplacementSize);
        next += kReplacementSize;
        outLeft -= kReplacementSize;
        in += sizeof(wchar_t);
        inLeft -= sizeof(wchar_t);
    }
    ::iconv_close(converter);
    out.resize(out.size() - outLeft);
    return out;
}

std::wstring fromUtf8(const std::string &text)
{
    std::wstring out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
        std::uint32_t c = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
        bool valid = extra >= 0 && i + static_cast<std::size_t>(extra) < text.size();
        for (int k = 1; valid && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (valid && extra > 0 && (c < least[extra] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF))
            valid = false;
        if (!valid) {
            out += static_cast<wchar_t>(0xFFFD);
            ++i;
            continue;
        }
        out += static_cast<wchar_t>(c);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

} // namespace platform
} // namespace zel
