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

    A publisher may also ask for no set at all (publishNone): the pending set is dropped and the
    audio thread lets go of its current set at its next block (adoptRelease), again parking it in
    a retired slot, or waiting while none is free.

    Threads: publish, publishNone, offer and releaseRetired on one loader thread (or the message
    thread); adopt, adoptRelease and get on the audio thread; the destructor once neither runs. */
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

    /** Loader thread: frees the sets the audio thread has retired, then offers the new one, which
        cancels an earlier request for no set. A null set only frees the retired sets and leaves
        what is pending or current alone. */
    void publish (std::unique_ptr<Set> set)
    {
        releaseRetired();

        if (set != nullptr)
        {
            releaseRequest.store (false);
            offer (std::move (set));
        }
    }

    /** Loader thread: frees the retired sets and a pending one, and asks the audio thread to drop
        its current set. */
    void publishNone()
    {
        releaseRetired();
        delete pending.exchange (nullptr);
        releaseRequest.store (true);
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

        auto* freeSlot = findFreeRetiredSlot();

        if (current != nullptr && freeSlot == nullptr)
            return false; // the loader has not freed the retired sets yet: try again next block

        auto* adopted = pending.exchange (nullptr);

        if (adopted == nullptr)
            return false;

        auto* old = current;
        current = adopted;
        resetHolder();

        // The loader only ever empties retired slots, so the one found above is still free.
        if (old != nullptr)
            freeSlot->store (old);

        return true;
    }

    /** Audio thread: when no set was asked for, drops the current set into a free retired slot.
        `resetHolder` runs before the old set is retired, as for adopt. Returns true when the request
        was carried out (also with no current set); with every retired slot taken the request stays
        raised and the current set stays, to be dropped at a later block. */
    template <typename ResetHolder>
    bool adoptRelease (ResetHolder&& resetHolder) noexcept
    {
        if (! releaseRequest.exchange (false))
            return false;

        if (current == nullptr)
        {
            resetHolder();
            return true;
        }

        auto* freeSlot = findFreeRetiredSlot();

        if (freeSlot == nullptr)
        {
            releaseRequest.store (true);
            return false;
        }

        auto* old = current;
        current = nullptr;
        resetHolder();
        freeSlot->store (old);
        return true;
    }

    /** Audio thread: the set in use, or null. */
    Set* get() const noexcept { return current; }

    bool hasPending() const noexcept { return pending.load() != nullptr; }

    /** True while a request for no set waits for the audio thread. */
    bool isReleaseRequested() const noexcept { return releaseRequest.load(); }

    /** True when a set is pending or none was asked for: the audio thread has a change to make. */
    bool hasChange() const noexcept { return hasPending() || isReleaseRequested(); }

    /** True when a retired slot is free, so that a change can be carried out now. */
    bool canRetire() const noexcept
    {
        for (auto& slot : retired)
            if (slot.load() == nullptr)
                return true;

        return false;
    }

    int numRetired() const noexcept
    {
        int count = 0;

        for (auto& slot : retired)
            count += slot.load() != nullptr ? 1 : 0;

        return count;
    }

private:
    std::atomic<Set*>* findFreeRetiredSlot() noexcept
    {
        for (auto& slot : retired)
            if (slot.load() == nullptr)
                return &slot;

        return nullptr;
    }

    Set* current = nullptr;                // touched only by the audio thread (and the destructor)
    std::atomic<Set*> pending { nullptr }; // published, not yet adopted
    std::array<std::atomic<Set*>, numRetiredSlots> retired {};
    std::atomic<bool> releaseRequest { false }; // no set was asked for
};
