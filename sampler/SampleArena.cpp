#include "sampler/SampleArena.h"

#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
    #include <sanitizer/asan_interface.h>
    #define VELMO_ARENA_REDZONES 1
#endif

namespace
{
    constexpr size_t roundUp (size_t value, size_t step) noexcept
    {
        return (value + step - 1) / step * step;
    }

#if VELMO_ARENA_REDZONES
    // Under AddressSanitizer every buffer is followed by poisoned bytes, so that a read past its end
    // is reported as it would be for a buffer of its own.
    constexpr size_t redzoneBytes = SampleArena::channelAlignment;
#else
    constexpr size_t redzoneBytes = 0;
#endif
}

SampleArena::~SampleArena()
{
    for (const auto& block : blocks)
    {
#if VELMO_ARENA_REDZONES
        ASAN_UNPOISON_MEMORY_REGION (block.start, block.size);
#endif
        munmap (block.start, block.size);
    }
}

SampleArena::Block SampleArena::mapBlock (size_t bytes)
{
    // One huge page more than asked, so that an aligned stretch lies inside; the rest is unmapped.
    const size_t size = roundUp (bytes, hugePageBytes);
    const size_t span = size + hugePageBytes;
    void* mapped = mmap (nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

    if (mapped == MAP_FAILED)
        return {};

    auto* raw = static_cast<char*> (mapped);
    auto* start = raw + (roundUp ((size_t) raw, hugePageBytes) - (size_t) raw);

    if (start > raw)
        munmap (raw, (size_t) (start - raw));

    if (auto* end = start + size; end < raw + span)
        munmap (end, (size_t) (raw + span - end));

    return { start, size, 0, false };
}

void SampleArena::adviseHugePages (Block& block)
{
    block.advised = true;
#ifdef MADV_HUGEPAGE
    madvise (block.start, block.size, MADV_HUGEPAGE); // a kernel without them keeps small pages: nothing else changes
#endif
}

bool SampleArena::makeRoom (size_t bytes)
{
    if (! blocks.empty() && blocks.back().size - blocks.back().used >= bytes)
        return true;

    const size_t grown = blocks.empty() ? firstBlockBytes : juce::jmin (largestBlockBytes, blocks.back().size * 2);
    auto block = mapBlock (juce::jmax (grown, bytes));

    if (block.start == nullptr)
        block = mapBlock (bytes); // at least what was asked for

    if (block.start == nullptr)
        return false;

    blocks.push_back (block);

    if (handedOut > hugePageBytes)
        adviseHugePages (blocks.back());

    return true;
}

void SampleArena::reserve (size_t bytes)
{
    const std::lock_guard<std::mutex> held (lock);
    makeRoom (bytes);
}

char* SampleArena::take (size_t bytes)
{
    if (! makeRoom (bytes))
        return nullptr;

    auto& block = blocks.back();
    char* start = block.start + block.used;
    block.used += bytes;
    handedOut += bytes;

    // A small set stays on small pages: a huge page would cost it 2 MiB whatever it holds. Once the
    // arena holds more, the pages not yet touched become huge ones.
    if (! block.advised && handedOut > hugePageBytes)
        adviseHugePages (block);

    return start;
}

void SampleArena::place (juce::AudioBuffer<float>& buffer, int channels, int frames)
{
    jassert (channels > 0 && frames >= 0);

    if (channels > maxChannels || frames <= 0)
    {
        buffer.setSize (channels, frames);
        return;
    }

    const size_t stride = roundUp ((size_t) frames * sizeof (float), channelAlignment);
    const size_t bytes = stride * (size_t) channels + roundUp (redzoneBytes, channelAlignment);
    char* start = nullptr;

    {
        const std::lock_guard<std::mutex> held (lock);
        start = take (bytes);
    }

    if (start == nullptr)
    {
        buffer.setSize (channels, frames);
        return;
    }

    float* pointers[maxChannels] = {};

    for (int c = 0; c < channels; ++c)
        pointers[c] = reinterpret_cast<float*> (start + stride * (size_t) c);

#if VELMO_ARENA_REDZONES
    ASAN_POISON_MEMORY_REGION (start + (size_t) frames * sizeof (float), bytes - (size_t) frames * sizeof (float));

    for (int c = 0; c < channels; ++c)
        ASAN_UNPOISON_MEMORY_REGION (pointers[c], (size_t) frames * sizeof (float));
#endif

    buffer.setDataToReferTo (pointers, channels, frames);
}

size_t SampleArena::bytesUsed() const
{
    const std::lock_guard<std::mutex> held (lock);
    return handedOut;
}

int SampleArena::numBlocks() const
{
    const std::lock_guard<std::mutex> held (lock);
    return (int) blocks.size();
}
