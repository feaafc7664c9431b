/*
 * Checks and creates Ed25519ph signatures over a file's bytes with libsodium's multi-part calls.
 * verifyFileSignature() has begin() decode the key and signature, streams the file through
 * feedFile() into update(), and lets finish() decide; signFile() feeds the same kind of stream
 * into a signing state. A verifier expects begin(), then any number of update() calls, then
 * finish(). The ready flag in its State guards that order: without a successful begin(), update()
 * does nothing and finish() reports Mismatch.
 */
#include "updatesignature.h"

#include <sodium.h>

#include <fstream>
#include <vector>

namespace zel {
namespace update {

// The header states these sizes without including sodium.h, so a difference must stop the build
// here; the buffers in State are sized by them.
static_assert(publicKeyBytes == crypto_sign_PUBLICKEYBYTES, "libsodium's key size");
static_assert(secretKeyBytes == crypto_sign_SECRETKEYBYTES, "libsodium's secret key size");
static_assert(signatureBytes == crypto_sign_BYTES, "libsodium's signature size");

namespace {

// Hands the file's bytes to `take` in pieces. False when the file cannot be
// opened or read to its end.
template <typename Take>
bool feedFile(const std::filesystem::path &file, Take take)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    std::vector<char> piece(readPieceBytes);
    while (in) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        // The last read usually comes up short and sets failbit, yet still delivers bytes: a file
        // of 100000 bytes arrives as 65536 and then 34464. Without gcount() that tail would be
        // lost.
        const std::streamsize got = in.gcount();
        if (got > 0)
            take(reinterpret_cast<const unsigned char *>(piece.data()), static_cast<std::size_t>(got));
    }
    // Only the end of the file may stop the loop; a read error leaves badbit.
    return !in.bad() && in.eof();
}

} // namespace

bool cryptoReady()
{
    // sodium_init() returns 1 when the library is already initialised, so only a negative value is
    // a failure. The static keeps the first result for the whole process.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::string toBase64(const unsigned char *bytes, std::size_t size)
{
    const int variant = sodium_base64_VARIANT_ORIGINAL;
    // The macro counts the terminating zero: 32 bytes need 45 characters, of which 44 remain in
    // the text.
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
    // For example, a 64-byte signature must be exactly 88 characters long, padding included.
    if (text.size() != sodium_base64_ENCODED_LEN(size, variant) - 1)
        return false;
    std::size_t decoded = 0;
    const char *end = nullptr;
    if (sodium_base642bin(bytes, size, text.data(), text.size(), nullptr, &decoded, &end, variant) != 0)
        return false;
    return decoded == size && end == text.data() + text.size();
}

struct SignatureVerifier::State
{
    crypto_sign_state sign;
    unsigned char key[publicKeyBytes];
    unsigned char signature[signatureBytes];
    bool ready = false;
};

SignatureVerifier::SignatureVerifier()
    : m_state(std::make_unique<State>())
{
}

SignatureVerifier::~SignatureVerifier() = default;

SignatureCheck SignatureVerifier::begin(const std::string &publicKeyBase64,
                                        const std::string &signatureBase64)
{
    // Cleared first, so that a failed begin() on a reused verifier does not leave the earlier
    // run's state open to finish().
    m_state->ready = false;
    if (!fromBase64(publicKeyBase64, m_state->key, sizeof m_state->key))
        return SignatureCheck::BadKey;
    if (!fromBase64(signatureBase64, m_state->signature, sizeof m_state->signature))
        return SignatureCheck::BadSignature;
    if (!cryptoReady())
        return SignatureCheck::Mismatch;
    crypto_sign_init(&m_state->sign);
    m_state->ready = true;
    return SignatureCheck::Ok;
}

void SignatureVerifier::update(const unsigned char *bytes, std::size_t size)
{
    if (m_state->ready && size > 0)
        crypto_sign_update(&m_state->sign, bytes, static_cast<unsigned long long>(size));
}

SignatureCheck SignatureVerifier::finish()
{
    if (!m_state->ready)
        return SignatureCheck::Mismatch;
    // The final call uses up the signing state; another finish() reports Mismatch until begin()
    // has run again.
    m_state->ready = false;
    if (crypto_sign_final_verify(&m_state->sign, m_state->signature, m_state->key) != 0)
        return SignatureCheck::Mismatch;
    return SignatureCheck::Ok;
}

SignatureCheck verifyFileSignature(const std::string &publicKeyBase64,
                                   const std::string &signatureBase64,
                                   const std::filesystem::path &file)
{
    SignatureVerifier verifier;
    const SignatureCheck ready = verifier.begin(publicKeyBase64, signatureBase64);
    if (ready != SignatureCheck::Ok)
        return ready;
    const bool read = feedFile(file, [&verifier](const unsigned char *bytes, std::size_t size) {
        verifier.update(bytes, size);
    });
    // After a failed read the state covers only part of the file, so the signature is not tested
    // and the caller learns of the read error instead.
    return read ? verifier.finish() : SignatureCheck::Unreadable;
}

bool signFile(const unsigned char *secretKey, const std::filesystem::path &file,
              unsigned char *signature)
{
    crypto_sign_state state;
    crypto_sign_init(&state);
    const bool read = feedFile(file, [&state](const unsigned char *bytes, std::size_t size) {
        crypto_sign_update(&state, bytes, static_cast<unsigned long long>(size));
    });
    if (!read)
        return false;
    crypto_sign_final_create(&state, signature, nullptr, secretKey);
    return true;
}

const char *describe(SignatureCheck result)
{
    // There is no default case, so compilers can warn when a new enumerator has no text here.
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
