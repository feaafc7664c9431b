// Checks a downloaded installer against the deployment's update key.
// Plain C++17 without Qt, so that the signing tool and the Windows build use
// the very same check.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace zel {
namespace update {

enum class SignatureCheck {
    Ok,
    BadKey,       // the public key is not base64 of 32 bytes
    BadSignature, // the signature is not base64 of 64 bytes
    Unreadable,   // the file cannot be opened or read to its end
    Mismatch,     // the signature does not hold for these bytes and this key
};

// Verifies a detached Ed25519ph signature (libsodium's multi-part
// crypto_sign_init/update/final) of the file's bytes. The file is read in
// pieces, never held in memory as a whole. Both texts are standard base64
// with padding, nothing around them.
SignatureCheck verifyFileSignature(const std::string &publicKeyBase64,
                                   const std::string &signatureBase64,
                                   const std::filesystem::path &file);

// The same check over bytes that arrive piece by piece, for a file that is
// read once for several checks.
class SignatureVerifier
{
public:
    SignatureVerifier();
    ~SignatureVerifier();
    SignatureVerifier(const SignatureVerifier &) = delete;
    SignatureVerifier &operator=(const SignatureVerifier &) = delete;

    // BadKey or BadSignature for a malformed text, Mismatch when the library
    // cannot be used; Ok when the bytes may follow.
    SignatureCheck begin(const std::string &publicKeyBase64, const std::string &signatureBase64);
    void update(const unsigned char *bytes, std::size_t size);
    // Ok when the signature holds for all bytes given since begin(); Mismatch
    // otherwise, and when begin() did not succeed.
    SignatureCheck finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The detached Ed25519ph signature (signatureBytes) of the file's bytes with
// a secret key of secretKeyBytes, read in pieces as the check reads them.
// False when the file cannot be opened or read to its end.
bool signFile(const unsigned char *secretKey, const std::filesystem::path &file,
              unsigned char *signature);

// A short English text for logs and the tool's messages.
const char *describe(SignatureCheck result);

// Standard base64 with padding, as the signatures and keys are written.
std::string toBase64(const unsigned char *bytes, std::size_t size);
// Strict decoding: the whole text, nothing ignored, exactly `size` bytes.
bool fromBase64(const std::string &text, unsigned char *bytes, std::size_t size);

// libsodium's own start-up; false when the library cannot be used.
bool cryptoReady();

constexpr std::size_t publicKeyBytes = 32;
constexpr std::size_t secretKeyBytes = 64;
constexpr std::size_t signatureBytes = 64;
constexpr std::size_t readPieceBytes = 64 * 1024;

} // namespace update
} // namespace zel
