#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
    /** The standalone, started in this process's HOME (the plug-in's own settings under
        `pluginConfig`) with its output in a log file; SIGINT asks it to quit as the framework quits
        on one. */
    struct Standalone
    {
        Standalone (const juce::File& log, const juce::File& pluginConfig)
        {
            // Leaks at exit are not this test's business: only the run and the exit are.
            // A JACK server name of its own, which no server answers to, whatever runs beside.
            std::vector<std::string> environment { "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1",
                                                   "XDG_CONFIG_HOME=" + pluginConfig.getFullPathName().toStdString(),
                                                   "JACK_DEFAULT_SERVER=velmo-test-no-server" };

            for (auto** e = environ; *e != nullptr; ++e)
                if (std::strncmp (*e, "ASAN_OPTIONS=", 13) != 0 && std::strncmp (*e, "XDG_CONFIG_HOME=", 16) != 0
                    && std::strncmp (*e, "JACK_DEFAULT_SERVER=", 20) != 0)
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

    juce::String nestedSettings()
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>" + juce::String::repeatedString ("<a>", 1000000)
               + juce::String::repeatedString ("</a>", 1000000) + "</PROPERTIES>\n";
    }

    /** Starts the standalone, waits for its editor (which stores that its intro was shown in the
        plug-in's own settings) and asks it to quit; what it printed. */
    juce::String startAndQuit (const juce::File& pluginConfig)
    {
        const auto log = TestSupport::freshFolder ("standalone").getChildFile ("standalone.log");
        Standalone app (log, pluginConfig);
        EXPECT_TRUE (app.started);

        const auto pluginSettings = pluginConfig.getChildFile ("Tollvane").getChildFile ("Velmo.settings");
        EXPECT_TRUE (waitFor (
            app, [&] { return pluginSettings.existsAsFile(); }, std::chrono::seconds (120)))
            << log.loadFileAsString();

        EXPECT_EQ (app.quit (std::chrono::seconds (60)), 0) << log.loadFileAsString();
        return log.loadFileAsString();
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
    const auto nested = nestedSettings();
    ASSERT_TRUE (settings.replaceWithText (nested, false, false, nullptr));

    startAndQuit (config);
    EXPECT_EQ (config.getChildFile ("Velmo.settings.unreadable").loadFileAsString(), nested);
    EXPECT_TRUE (! settings.exists() || juce::parseXML (settings) != nullptr) << "a file written afresh, if any";
}

// The same file in a read-only folder, where this process may mount one: it is left as it is, and
// the standalone runs on settings in memory.
TEST (VelmoStandaloneApp, StartsPastADeeplyNestedSettingsFileItCannotMove)
{
    if (std::string (VELMO_STANDALONE).empty())
        GTEST_SKIP() << "built without the standalone";

    const auto config = TestSupport::home().getChildFile (".config");
    ASSERT_TRUE (config.createDirectory());
    const auto mountPoint = config.getFullPathName();

    if (::mount ("velmo-test", mountPoint.toRawUTF8(), "tmpfs", 0, "size=16m") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here";

    const auto settings = config.getChildFile ("Velmo.settings");
    const auto nested = nestedSettings();
    EXPECT_TRUE (settings.replaceWithText (nested, false, false, nullptr));
    EXPECT_EQ (::mount ("velmo-test", mountPoint.toRawUTF8(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0);

    startAndQuit (TestSupport::freshFolder ("plug-in config"));
    EXPECT_EQ (settings.loadFileAsString(), nested);
    EXPECT_EQ (::umount (mountPoint.toRawUTF8()), 0);
}

// With no JACK server running, the JACK client library printed some ten lines at every start while
// the framework looked for one ("jack server is not running or cannot be started", ...), which a
// newcomer read as a failure: the start prints none of them.
TEST (VelmoStandaloneApp, StartsWithoutTheJackLibrarysMessagesWhenNoServerRuns)
{
    if (std::string (VELMO_STANDALONE).empty())
        GTEST_SKIP() << "built without the standalone";

    const auto printed = startAndQuit (TestSupport::freshFolder ("plug-in config"));

    for (const auto* message : { "jack server is not running", "Cannot connect to server", "JackShmReadWritePtr" })
        EXPECT_FALSE (printed.containsIgnoreCase (message)) << printed;
}
