#pragma once

#include <array>
#include <atomic>
#include <memory>

/** Hands heap-allocated sets (sample sets, loops, texture sets) from a loader thread to the
    audio thread without the audio thread ever freeing memory.

    The loader publishes a complete set into `pending`. At the start of a block the audio thread
    adopts it: the old current set goes into one of four retired slots, and only the loader frees
    retired sets, at its next publish. When all four retired slots are still occupied, adoption
    waits with the set pending and the current set keeps playing.

    Threads: publish, offer and releaseRetired on one loader thread; adopt and get on the audio
    thread; the destructor once neither runs. */
template <typename Set>
class PublishedSet
{
public:
    static constexpr int numRetiredSlots = 4;

    PublishedSet() = default;
    PublishedSet (const PublishedSet&) = delete;
    PublishedSet& operator= (const PublishedSet&) = delete;

    ~PublishedSet()
    {
        releaseRetired();
        delete pending.exchange (nullptr);
        delete current;
    }

    /** Loader thread: frees the sets the audio thread has retired, then offers the new one.
        A null set only frees the retired sets and leaves what is pending or current alone. */
    void publish (std::unique_ptr<Set> set)
    {
        releaseRetired();

        if (set != nullptr)
            offer (std::move (set));
    }

    /** Loader thread: frees every retired set. */
    void releaseRetired()
    {
        for (auto& slot : retired)
            delete slot.exchange (nullptr);
    }

    /** Loader thread: makes the set pending without freeing retired ones; a set that was still
        pending was never adopted, so nobody can be reading it and it is freed here. */
    void offer (std::unique_ptr<Set> set)
    {
        delete pending.exchange (set.release());
    }

    /** Audio thread: adopts the pending set when a retired slot is free. `resetHolder` runs after
        the switch and before the old set is retired, and must drop every pointer into the old set.
        Returns true when a new set became current. Never allocates, frees or waits. */
    template <typename ResetHolder>
    bool adopt (ResetHolder&& resetHolder) noexcept
    {
        if (pending.load() == nullptr)
            return false;

        std::atomic<Set*>* freeSlot = nullptr;

        for (auto& slot : retired)
        {
            if (slot.load() == nullptr)
            {
                freeSlot = &slot;
                break;
            }
        }

        if (freeSlot == nullptr)
            return false; // the loader has not freed the retired sets yet: try again next block

        auto* adopted = pending.exchange (nullptr);

        if (adopted == nullptr)
            return false;

        auto* old = current;
        current = adopted;
        resetHolder();

        // The loader only ever empties retired slots, so the one found above is still free.
        freeSlot->store (old);
        return true;
    }

    /** Audio thread: the set in use, or null. */
    Set* get() const noexcept { return current; }

    bool hasPending() const noexcept { return pending.load() != nullptr; }

    int numRetired() const noexcept
    {
        int count = 0;

        for (auto& slot : retired)
            count += slot.load() != nullptr ? 1 : 0;

        return count;
    }

private:
    Set* current = nullptr;                 // touched only by the audio thread (and the destructor)
    std::atomic<Set*> pending { nullptr };  // published, not yet adopted
    std::array<std::atomic<Set*>, numRetiredSlots> retired {};
};
