#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
    /** The standalone, started in this process's HOME with its output in a log file; SIGINT asks it
        to quit as the framework quits on one. */
    struct Standalone
    {
        explicit Standalone (const juce::File& log)
        {
            // Leaks at exit are not this test's business: only the run and the exit are.
            std::vector<std::string> environment { "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1" };

            for (auto** e = environ; *e != nullptr; ++e)
                if (std::strncmp (*e, "ASAN_OPTIONS=", 13) != 0)
                    environment.emplace_back (*e);

            std::vector<char*> envp;
            for (auto& e : environment)
                envp.push_back (e.data());
            envp.push_back (nullptr);

            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            posix_spawn_file_actions_addopen (&actions, 1, log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            posix_spawn_file_actions_adddup2 (&actions, 1, 2);

            std::string program (VELMO_STANDALONE);
            char* argv[] = { program.data(), nullptr };
            started = posix_spawn (&pid, program.c_str(), &actions, nullptr, argv, envp.data()) == 0;
            posix_spawn_file_actions_destroy (&actions);
        }

        ~Standalone()
        {
            if (started && ! ended)
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, nullptr, 0);
            }
        }

        bool isRunning()
        {
            if (ended)
                return false;

            if (::waitpid (pid, &status, WNOHANG) == pid)
                ended = true;

            return ! ended;
        }

        /** Asks it to quit and waits; its exit code, or -1 when it did not exit normally in time. */
        int quit (std::chrono::seconds limit)
        {
            ::kill (pid, SIGINT);
            const auto until = std::chrono::steady_clock::now() + limit;

            while (isRunning() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for (std::chrono::milliseconds (50));

            return ended && WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        }

        pid_t pid = 0;
        int status = 0;
        bool started = false, ended = false;
    };

    bool waitFor (Standalone& app, const std::function<bool()>& condition, std::chrono::seconds limit)
    {
        const auto until = std::chrono::steady_clock::now() + limit;

        while (! condition())
        {
            if (! app.isRunning() || std::chrono::steady_clock::now() > until)
                return false;

            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }

        return true;
    }
}

// A settings file of a million nested elements ended every start of the standalone before its
// window showed: it is kept beside, and the standalone starts, shows its editor and quits cleanly.
TEST (VelmoStandaloneApp, StartsPastADeeplyNestedSettingsFile)
{
    if (std::string (VELMO_STANDALONE).empty())
        GTEST_SKIP() << "built without the standalone";

    const auto config = TestSupport::home().getChildFile (".config");
    const auto settings = config.getChildFile ("Velmo.settings");
    ASSERT_TRUE (config.createDirectory());
    const auto nested = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>" + juce::String::repeatedString ("<a>", 1000000)
                        + juce::String::repeatedString ("</a>", 1000000) + "</PROPERTIES>\n";
    ASSERT_TRUE (settings.replaceWithText (nested, false, false, nullptr));

    const auto log = TestSupport::freshFolder ("standalone").getChildFile ("standalone.log");
    Standalone app (log);
    ASSERT_TRUE (app.started);

    // The editor stores that its intro was shown in the plug-in's own settings: the window is up.
    const auto pluginSettings = config.getChildFile ("Tollvane").getChildFile ("Velmo.settings");
    EXPECT_TRUE (waitFor (
        app, [&] { return pluginSettings.existsAsFile(); }, std::chrono::seconds (120)))
        << log.loadFileAsString();

    EXPECT_EQ (app.quit (std::chrono::seconds (60)), 0) << log.loadFileAsString();
    EXPECT_EQ (config.getChildFile ("Velmo.settings.unreadable").loadFileAsString(), nested);
    EXPECT_TRUE (! settings.exists() || juce::parseXML (settings) != nullptr) << "a file written afresh, if any";
}
