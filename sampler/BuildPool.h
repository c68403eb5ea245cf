#pragma once

#include "sampler/BankBuilder.h"

/** The worker pool ("Pool") that builds the sounds of a large bank in parallel: each worker takes
    the next entry until the bank is built or the load thread is asked to exit. */
class BuildPool
{
public:
    static constexpr int poolThreshold = 64; // a bank of this many files or more is built in parallel
    static constexpr int maxPoolWorkers = 8;

    /** Pool size for a bank of `numEntries` on a machine with `logicalProcessors`; 0 when it is
        built on the calling thread. */
    static int poolWorkers (int numEntries, int logicalProcessors) noexcept;

    /** Builds every entry of the context with the pool and returns when all workers have ended. */
    static void build (BankBuildContext& context);

private:
    class BuildWorker;
};
