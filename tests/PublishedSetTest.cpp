#include <gtest/gtest.h>

#include "sampler/PublishedSet.h"

#include <atomic>
#include <memory>
#include <thread>

namespace
{
    /** Counts live instances, so frees can be checked. */
    struct Tracked
    {
        static inline std::atomic<int> alive { 0 };
        int id = 0;
        explicit Tracked (int i) : id (i) { ++alive; }
        ~Tracked()
        {
            --alive;
            id = -1;
        }
    };
}

//==============================================================================
// Publication: pending pointer and four retired slots

TEST (PublishedSet, AdoptsOnlyWhileARetiredSlotIsFreeAndNeverFreesOnTheAudioSide)
{
    {
        PublishedSet<Tracked> sets;
        int resets = 0;
        auto reset = [&] { ++resets; };

        // Fill every retired slot by offering without the publisher's cleanup.
        for (int id = 1; id <= 5; ++id)
        {
            sets.offer (std::make_unique<Tracked> (id));
            EXPECT_TRUE (sets.adopt (reset));
            EXPECT_EQ (sets.get()->id, id);
        }

        EXPECT_EQ (sets.numRetired(), 4);
        EXPECT_EQ (Tracked::alive.load(), 5); // nothing was freed by adoption

        sets.offer (std::make_unique<Tracked> (6));
        EXPECT_FALSE (sets.adopt (reset)); // all retired slots taken: the set waits
        EXPECT_EQ (sets.get()->id, 5);
        EXPECT_TRUE (sets.hasPending());
        EXPECT_EQ (resets, 5);

        sets.releaseRetired(); // the publisher's next step
        EXPECT_EQ (Tracked::alive.load(), 2);
        EXPECT_TRUE (sets.adopt (reset));
        EXPECT_EQ (sets.get()->id, 6);
        EXPECT_EQ (sets.numRetired(), 1);
    }

    EXPECT_EQ (Tracked::alive.load(), 0); // the owner frees current, pending and retired sets
}

TEST (PublishedSet, PublishFreesRetiredSetsAndReplacesANeverTakenPendingSet)
{
    {
        PublishedSet<Tracked> sets;
        auto noReset = [] {};

        sets.publish (std::make_unique<Tracked> (1));
        sets.publish (std::make_unique<Tracked> (2)); // 1 was never adopted
        EXPECT_EQ (Tracked::alive.load(), 1);
        EXPECT_TRUE (sets.adopt (noReset));
        EXPECT_EQ (sets.get()->id, 2);

        sets.publish (std::make_unique<Tracked> (3));
        EXPECT_TRUE (sets.adopt (noReset));
        EXPECT_EQ (sets.numRetired(), 1); // 2 waits for the publisher

        sets.publish (nullptr); // nothing new: retired sets go, the current one stays
        EXPECT_EQ (sets.numRetired(), 0);
        EXPECT_EQ (sets.get()->id, 3);
        EXPECT_FALSE (sets.adopt (noReset));
        EXPECT_EQ (Tracked::alive.load(), 1);

        sets.publish (std::make_unique<Tracked> (4)); // left pending at destruction
    }

    EXPECT_EQ (Tracked::alive.load(), 0);
}

TEST (PublishedSet, LoaderAndAudioThreadsHandOverWithoutLossOrEarlyFree)
{
    {
        PublishedSet<Tracked> sets;
        std::atomic<bool> done { false };
        std::atomic<int> bad { 0 };

        std::thread audio ([&] {
            int lastSeen = 0;

            while (! done.load())
            {
                sets.adopt ([] {});

                if (auto* current = sets.get())
                {
                    // The set in use is never freed underneath us and only moves forward.
                    if (current->id < lastSeen || current->id <= 0)
                        ++bad;

                    lastSeen = current->id;
                }
            }
        });

        for (int id = 1; id <= 3000; ++id)
            sets.publish (std::make_unique<Tracked> (id));

        done = true;
        audio.join();
        EXPECT_EQ (bad.load(), 0);
    }

    EXPECT_EQ (Tracked::alive.load(), 0);
}
