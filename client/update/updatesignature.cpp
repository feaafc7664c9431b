#include "updatesignature.h"

#include <sodium.h>

#include <fstream>
#include <vector>

namespace zel {
namespace update {

static_assert(publicKeyBytes == crypto_sign_PUBLICKEYBYTES, "libsodium's key size");
static_assert(secretKeyBytes == crypto_sign_SECRETKEYBYTES, "libsodium's secret key size");
static_assert(signatureBytes == crypto_sign_BYTES, "libsodium's signature size");

namespace {

// Starts an Ed25519ph state over the file's bytes, read in pieces. False when
// the file cannot be opened or read to its end.
bool feedFile(const std::filesystem::path &file, crypto_sign_state &state)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    crypto_sign_init(&state);
    std::vector<char> piece(readPieceBytes);
    while (in) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        const std::streamsize got = in.gcount();
        if (got > 0)
            crypto_sign_update(&state, reinterpret_cast<const unsigned char *>(piece.data()),
                               static_cast<unsigned long long>(got));
    }
    // Only the end of the file may stop the loop; a read error leaves badbit.
    return !in.bad() && in.eof();
}

} // namespace

bool cryptoReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::string toBase64(const unsigned char *bytes, std::size_t size)
{
    const int variant = sodium_base64_VARIANT_ORIGINAL;
    std::string text(sodium_base64_ENCODED_LEN(size, variant), '\0');
    sodium_bin2base64(&text[0], text.size(), bytes, size, variant);
    text.resize(text.size() - 1); // the terminating zero
    return text;
}

bool fromBase64(const std::string &text, unsigned char *bytes, std::size_t size)
{
    // Exactly the length that `size` bytes encode to: a longer text would
    // otherwise be cut silently, a shorter one decode to fewer bytes.
    const int variant = sodium_base64_VARIANT_ORIGINAL;
    if (text.size() != sodium_base64_ENCODED_LEN(size, variant) - 1)
        return false;
    std::size_t decoded = 0;
    const char *end = nullptr;
    if (sodium_base642bin(bytes, size, text.data(), text.size(), nullptr, &decoded, &end, variant) != 0)
        return false;
    return decoded == size && end == text.data() + text.size();
}

SignatureCheck verifyFileSignature(const std::string &publicKeyBase64,
                                   const std::string &signatureBase64,
                                   const std::filesystem::path &file)
{
    unsigned char key[publicKeyBytes];
    if (!fromBase64(publicKeyBase64, key, sizeof key))
        return SignatureCheck::BadKey;
    unsigned char signature[signatureBytes];
    if (!fromBase64(signatureBase64, signature, sizeof signature))
        return SignatureCheck::BadSignature;
    if (!cryptoReady())
        return SignatureCheck::Mismatch;

    crypto_sign_state state;
    if (!feedFile(file, state))
        return SignatureCheck::Unreadable;
    if (crypto_sign_final_verify(&state, signature, key) != 0)
        return SignatureCheck::Mismatch;
    return SignatureCheck::Ok;
}

bool signFile(const unsigned char *secretKey, const std::filesystem::path &file,
              unsigned char *signature)
{
    crypto_sign_state state;
    if (!feedFile(file, state))
        return false;
    crypto_sign_final_create(&state, signature, nullptr, secretKey);
    return true;
}

const char *describe(SignatureCheck result)
{
    switch (result) {
    case SignatureCheck::Ok:
        return "signature holds";
    case SignatureCheck::BadKey:
        return "public key is not base64 of 32 bytes";
    case SignatureCheck::BadSignature:
        return "signature is not base64 of 64 bytes";
    case SignatureCheck::Unreadable:
        return "file cannot be read";
    case SignatureCheck::Mismatch:
        return "signature does not hold";
    }
    return "unknown";
}

} // namespace update
} // namespace zel
