/*
 * Wraps one OpenSSL digest context, made ready on construction. Pieces are fed in order and
 * finishing closes the digest, after which only a reset makes the object usable again. The static
 * helpers work on an object of their own.
 */
#include "download/Sha256.h"

#include <openssl/evp.h>

// Keeps OpenSSL's types out of the header and frees the context with its owner.
struct Sha256::Context
{
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free (md); }
};

Sha256::Sha256()
    : context (std::make_unique<Context>())
{
    reset();
}

Sha256::~Sha256() = default;

void Sha256::reset()
{
    EVP_DigestInit_ex (context->md, EVP_sha256(), nullptr);
}

void Sha256::update (const void* data, size_t numBytes)
{
    // An empty piece changes nothing, so its pointer is not passed on.
    if (numBytes > 0)
        EVP_DigestUpdate (context->md, data, numBytes);
}

juce::String Sha256::finish()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex (context->md, digest, &length);
    // Group size 0 leaves out the spaces between bytes: 32 bytes give 64 digits.
    return juce::String::toHexString (digest, (int) length, 0);
}

juce::String Sha256::of (const void* data, size_t numBytes)
{
    Sha256 hash;
    hash.update (data, numBytes);
    return hash.finish();
}

juce::String Sha256::ofFile (const juce::File& file)
{
    juce::FileInputStream in (file);

    if (! in.openedOk())
        return {};

    constexpr int chunkBytes = 1 << 20;
    juce::HeapBlock<char> chunk (chunkBytes);
    Sha256 hash;
    // The length is fixed at the start: bytes appended later are not hashed, and a file that
    // shrinks meanwhile gives an empty result. An empty file gives the digest of no bytes.
    juce::int64 remaining = in.getTotalLength();

    while (remaining > 0)
    {
        const auto got = in.read (chunk.get(), (int) juce::jmin ((juce::int64) chunkBytes, remaining));

        if (got <= 0)
            return {};

        hash.update (chunk.get(), (size_t) got);
        remaining -= got;
    }

    return hash.finish();
}

bool Sha256::matches (const juce::String& digest, const juce::String& expected)
{
    // An empty digest, which ofFile() returns on failure, matches nothing, not even an empty
    // expected text.
    return digest.isNotEmpty() && digest.equalsIgnoreCase (expected);
}
