#include "sampler/BuildPool.h"

#include "sampler/SamplerEngine.h"

#include <memory>
#include <vector>

//==============================================================================
/** A pool worker: takes the next entry index until the bank is built or the load thread is asked
    to exit. The workers are plain threads rather than a juce::ThreadPool, whose destructor kills a
    worker that has not ended within half a second: each is waited for until it ends. */
class BuildPool::BuildWorker : public juce::Thread
{
public:
    BuildWorker (BankBuildContext& c, std::atomic<int>& next)
        : juce::Thread ("Pool"), context (c), nextIndex (next)
    {
        // Readers are never shared between threads: every worker opens files with its own formats.
        formats.registerBasicFormats();
    }

    ~BuildWorker() override
    {
        waitForThreadToExit (-1);
    }

    void run() override
    {
        for (;;)
        {
            const int index = nextIndex.fetch_add (1);

            if (index >= context.total || (context.thread != nullptr && context.thread->threadShouldExit()))
                break;

            context.engine->buildSound (context, index, formats);
        }
    }

private:
    BankBuildContext& context;
    std::atomic<int>& nextIndex;
    juce::AudioFormatManager formats;
};

int BuildPool::poolWorkers (int numEntries, int logicalProcessors) noexcept
{
    if (numEntries < poolThreshold)
        return 0;

    return juce::jlimit (2, maxPoolWorkers, logicalProcessors - 1);
}

void BuildPool::build (BankBuildContext& context)
{
    const int workers = poolWorkers (context.total, juce::SystemStats::getNumCpus());
    std::atomic<int> nextIndex { 0 };

    std::vector<std::unique_ptr<BuildWorker>> pool;

    for (int i = 0; i < workers; ++i)
    {
        pool.push_back (std::make_unique<BuildWorker> (context, nextIndex));
        pool.back()->startThread();
    }

    // A worker's end, seen here, orders its result slots before the reads that follow.
    for (auto& worker : pool)
        worker->waitForThreadToExit (-1);
}
