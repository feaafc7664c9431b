// zel-update-sign: makes the deployment's update key and signs installers
// with it, with the same Ed25519ph check the client runs.
//   keygen SECRET_FILE                 new secret key (mode 0600); prints the public key
//   sign SECRET_FILE FILE              prints the base64 signature of FILE
//   verify PUBLIC_KEY FILE SIGNATURE   exit 0 when it holds, 1 when not
// Bad usage and unreadable files exit with 2.
#include "updatesignature.h"

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace zel::update;

constexpr int exitHolds = 0;
constexpr int exitFails = 1;
constexpr int exitUsage = 2;

int usage()
{
    std::cerr << "usage: zel-update-sign keygen SECRET_FILE\n"
                 "       zel-update-sign sign SECRET_FILE FILE\n"
                 "       zel-update-sign verify PUBLIC_KEY FILE SIGNATURE\n";
    return exitUsage;
}

int fail(const std::string &message)
{
    std::cerr << "zel-update-sign: " << message << '\n';
    return exitUsage;
}

// The secret key file holds one line: base64 of libsodium's 64-byte secret key.
int keygen(const std::string &secretFile)
{
    unsigned char publicKey[publicKeyBytes];
    unsigned char secretKey[secretKeyBytes];
    crypto_sign_keypair(publicKey, secretKey);
    std::string line = toBase64(secretKey, sizeof secretKey) + '\n';
    sodium_memzero(secretKey, sizeof secretKey);

    // O_EXCL: an existing key (or anything else under that name) is never
    // replaced; the mode is set at creation, so the key is never readable by
    // others, not even for a moment.
    const int fd = ::open(secretFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        sodium_memzero(&line[0], line.size());
        if (error == EEXIST)
            return fail(secretFile + " exists; refusing to overwrite it");
        return fail("cannot create " + secretFile + ": " + std::strerror(error));
    }
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(fd, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    const bool complete = written == line.size() && ::fsync(fd) == 0;
    const int error = errno;
    sodium_memzero(&line[0], line.size());
    if (::close(fd) != 0 || !complete) {
        ::unlink(secretFile.c_str());
        return fail("cannot write " + secretFile + ": " + std::strerror(error));
    }
    std::cout << toBase64(publicKey, sizeof publicKey) << '\n';
    return exitHolds;
}

bool readSecretKey(const std::string &secretFile, unsigned char *secretKey, std::string *error)
{
    std::ifstream in(secretFile, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line)) {
        *error = "cannot read the secret key " + secretFile;
        return false;
    }
    const bool ok = fromBase64(line, secretKey, secretKeyBytes);
    sodium_memzero(&line[0], line.size());
    if (!ok)
        *error = secretFile + " is not a secret key of zel-update-sign keygen";
    return ok;
}

int sign(const std::string &secretFile, const std::string &file)
{
    unsigned char secretKey[secretKeyBytes];
    std::string error;
    if (!readSecretKey(secretFile, secretKey, &error))
        return fail(error);

    unsigned char signature[signatureBytes];
    const bool signedFile = signFile(secretKey, file, signature);
    sodium_memzero(secretKey, sizeof secretKey);
    if (!signedFile)
        return fail("cannot read " + file);
    std::cout << toBase64(signature, sizeof signature) << '\n';
    return exitHolds;
}

int verify(const std::string &publicKey, const std::string &file, const std::string &signature)
{
    const SignatureCheck result = verifyFileSignature(publicKey, signature, file);
    switch (result) {
    case SignatureCheck::Ok:
        std::cout << describe(result) << '\n';
        return exitHolds;
    case SignatureCheck::BadSignature:
    case SignatureCheck::Mismatch:
        std::cout << describe(result) << '\n';
        return exitFails;
    case SignatureCheck::BadKey:
        return fail(describe(result));
    case SignatureCheck::Unreadable:
        return fail("cannot read " + file);
    }
    return exitUsage;
}

} // namespace

int main(int argc, char **argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return usage();
    if (!cryptoReady())
        return fail("libsodium cannot be initialised");
    const std::string &command = args[0];
    if (command == "keygen" && args.size() == 2)
        return keygen(args[1]);
    if (command == "sign" && args.size() == 3)
        return sign(args[1], args[2]);
    if (command == "verify" && args.size() == 4)
        return verify(args[1], args[2], args[3]);
    return usage();
}
