#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/** Incremental SHA-256 through OpenSSL's libcrypto. Feed the bytes in any number of pieces, then
    take the digest as 64 lower-case hexadecimal digits. */
class Sha256
{
public:
    Sha256();
    ~Sha256();

    /** Starts a new digest. */
    void reset();

    void update (const void* data, size_t numBytes);

    /** The digest of everything fed since the last reset; the object must be reset before reuse. */
    juce::String finish();

    /** The digest of one block of memory. */
    static juce::String of (const void* data, size_t numBytes);

    /** The digest of a file read in pieces; empty when it cannot be read whole. */
    static juce::String ofFile (const juce::File& file);

    /** Whether a digest matches an expected text, without regard to case. */
    static bool matches (const juce::String& digest, const juce::String& expected);

private:
    struct Context;
    std::unique_ptr<Context> context;

    JUCE_DECLARE_NON_COPYABLE (Sha256)
};
