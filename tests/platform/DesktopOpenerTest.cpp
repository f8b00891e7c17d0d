/*
 * Tests openWithDesktop twice over: with an in-process double that records what it is handed, and
 * with the real opener starting a fake xdg-open found through PATH. The fake leaves one record
 * file per process, which the second fixture reads back to see the exact arguments. Process state
 * comes from /proc, where the tests tell running, finished and reaped children apart. Starts are
 * asynchronous, so tests wait for records or finished children before they check them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/DesktopOpener.h"

namespace
{
class DesktopOpenerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The lambda holds this, so TearDown has to remove it before the fixture is destroyed. It
        // reads answer at call time, which lets a test change the outcome between calls.
        obx::platform::setDesktopOpenerForTests([this](const juce::String& argument) {
            opened.add(argument);
            return answer;
        });
    }

    void TearDown() override { obx::platform::setDesktopOpenerForTests(nullptr); }

    juce::StringArray opened;
    bool answer = true;
};
}

TEST_F(DesktopOpenerTest, HandsUrlsAndPathsOnUnchangedAndReportsTheOutcome)
{
    EXPECT_TRUE(obx::platform::openWithDesktop("https://example.com/a b?x=1&y='2'"));
    EXPECT_TRUE(obx::platform::openWithDesktop("/home/user/My Presets; rm -rf ~"));
    answer = false;
    EXPECT_FALSE(obx::platform::openWithDesktop("/tmp"));

    EXPECT_EQ(
        opened, juce::StringArray({ "https://example.com/a b?x=1&y='2'", "/home/user/My Presets; rm -rf ~", "/tmp" }));
}

TEST_F(DesktopOpenerTest, RefusesArgumentsThatCouldReadAsOptionsOrHoldControlCharacters)
{
    for (const char* bad : { "", "--help", "-x", "/tmp/a\nb", "/tmp/\tx", "/tmp/\x7f" })
        EXPECT_FALSE(obx::platform::openWithDesktop(bad)) << bad;

    // Nothing was recorded, so the refusal happens before the opener is called.
    EXPECT_TRUE(opened.isEmpty());
}

namespace
{
// State and parent of a process from /proc/<pid>/stat ("pid (command) state ppid ...", where the
// command may hold spaces and parentheses); empty when there is no such process.
juce::StringArray processStatus(const juce::File& processFolder)
{
    const auto stat = processFolder.getChildFile("stat").loadFileAsString();
    // Without this check, fromLastOccurrenceOf would return its whole input when there is no
    // parenthesis. A file that cannot be read gives an empty string and ends here too.
    if (! stat.containsChar(')'))
        return {};
    // Cutting at the last parenthesis copes with one inside the command: "412 (a) b) S 97 1"
    // leaves "S 97 1", of which state "S" and parent "97" are kept.
    auto fields = juce::StringArray::fromTokens(stat.fromLastOccurrenceOf(")", false, false).trim(), false);
    fields.removeRange(2, fields.size());
    return fields;
}

// Processes whose parent is this one, finished ones not yet reaped included.
std::vector<pid_t> childProcesses()
{
    std::vector<pid_t> children;
    const juce::String self(::getpid());
    for (const auto& entry : juce::File("/proc").findChildFiles(juce::File::findDirectories, false))
    {
        const auto status = processStatus(entry);
        // Folders in /proc that are not processes, and processes that vanish during the scan, give
        // an empty status and are dropped by the size check.
        if (status.size() == 2 && status[1] == self)
            children.push_back(entry.getFileName().getIntValue());
    }
    return children;
}

bool hasFinished(pid_t child)
{
    const auto status = processStatus(juce::File("/proc/" + juce::String(child)));
    // An empty status means the process is gone or already reaped; "Z" means it has exited but its
    // parent has not collected it.
    return status.isEmpty() || status[0] == "Z";
}

bool allChildrenFinished()
{
    const auto children = childProcesses();
    // Also true when there are no children at all.
    return std::all_of(children.begin(), children.end(), hasFinished);
}

// Waits on a condition without asserting anything about the time it takes.
template <typename Condition>
bool eventually(Condition condition)
{
    // Up to 6000 sleeps of 10 ms, so about 60 seconds before giving up; the condition gets one
    // last check after the final sleep.
    for (int i = 0; i < 6000; ++i)
    {
        if (condition())
            return true;
        juce::Thread::sleep(10);
    }
    return condition();
}

// The real opener, with a recording stand-in for xdg-open first on PATH.
class RealDesktopOpenerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* path = std::getenv("PATH");
        // A std::string must not be built from null, so an unset PATH is kept as an empty string.
        oldPath = path != nullptr ? path : "";
        folder = juce::File::createTempFile("opener");
        ASSERT_TRUE(folder.createDirectory());
        bin = folder.getChildFile("bin");
        records = folder.getChildFile("records");
        ASSERT_TRUE(bin.createDirectory());
        ASSERT_TRUE(records.createDirectory());
        // The link has to be named xdg-open, because the PATH search goes by file name.
        ASSERT_TRUE(juce::File(OBX_FAKE_XDG_OPEN).createSymbolicLink(bin.getChildFile("xdg-open"), false));
        ::setenv("PATH", (bin.getFullPathName().toStdString() + ":" + oldPath).c_str(), 1);
        ::setenv("OBX_FAKE_XDG_OPEN_RECORDS", records.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        // Finished helpers must not be left for another test's child count.
        eventually(allChildrenFinished);
        ::setenv("PATH", oldPath.c_str(), 1);
        ::unsetenv("OBX_FAKE_XDG_OPEN_RECORDS");
        // TearDown runs even when SetUp stopped early, so the folder may not exist.
        if (folder.isDirectory())
            folder.deleteRecursively();
    }

    struct Record
    {
        pid_t process;
        std::vector<std::string> arguments;
    };

    std::vector<Record> recorded() const
    {
        std::vector<Record> result;
        // The pattern passes over ".partial" files, so a record still being written is not read.
        for (const auto& file : records.findChildFiles(juce::File::findFiles, false, "*.args"))
        {
            juce::MemoryBlock bytes;
            file.loadFileAsData(bytes);
            Record record { file.getFileNameWithoutExtension().getIntValue(), {} };
            const auto* data = static_cast<const char*>(bytes.getData());
            // Each entry ends in a NUL, which is stepped over: "xdg-open" at 0 and "/tmp" at 9
            // bring start to 14, the size of the file. Empty arguments are kept as empty strings.
            for (size_t start = 0; start < bytes.getSize();)
            {
                const std::string argument(data + start);
                record.arguments.push_back(argument);
                start += argument.size() + 1;
            }
            result.push_back(record);
        }
        return result;
    }

    bool waitForRecords(size_t count) const
    {
        return eventually([&] { return recorded().size() >= count; });
    }

    juce::File folder;
    juce::File bin;
    juce::File records;
    std::string oldPath;
};
}

TEST_F(RealDesktopOpenerTest, EachArgumentArrivesWhole)
{
    // Several arguments would create this file if a shell ever interpreted them, so its absence at
    // the end shows that none did.
    const auto marker = folder.getChildFile("shell-ran").getFullPathName();
    const std::vector<std::string> arguments = {
        "https://example.com/a b?x=1&y='2'#top",
        "/home/user/My Presets; touch " + marker.toStdString(),
        "$(touch " + marker.toStdString() + ")",
        "`touch " + marker.toStdString() + "`",
        "file:///tmp/a|b>c<d \"quoted\" \\back",
        "/home/user/Pr\xc3\xa9sets/\xe2\x82\xac",
    };
    for (const auto& argument : arguments)
        EXPECT_TRUE(obx::platform::openWithDesktop(juce::String::fromUTF8(argument.c_str())));

    ASSERT_TRUE(waitForRecords(arguments.size()));
    std::vector<std::string> received;
    for (const auto& record : recorded())
    {
        // The program name and one argument: splitting at spaces would give more entries.
        ASSERT_EQ(record.arguments.size(), 2u);
        EXPECT_EQ(record.arguments[0], "xdg-open");
        received.push_back(record.arguments[1]);
    }
    // The handlers run side by side and their records are named by process id, so the order of the
    // calls is lost; both lists are sorted before comparing.
    auto expected = arguments;
    std::sort(expected.begin(), expected.end());
    std::sort(received.begin(), received.end());
    EXPECT_EQ(received, expected);
    EXPECT_FALSE(juce::File(marker).exists());
}

TEST_F(RealDesktopOpenerTest, RefusedArgumentsStartNothing)
{
    for (const char* bad : { "", "--help", "-x", "/tmp/a\nb", "/tmp/\tx" })
        EXPECT_FALSE(obx::platform::openWithDesktop(bad)) << bad;
    // The accepted call comes last, so a process started by a refused argument would already be a
    // child when the wait below begins.
    ASSERT_TRUE(obx::platform::openWithDesktop("/tmp"));

    // Once every child has finished, each has left its record: only the accepted one ran.
    ASSERT_TRUE(waitForRecords(1));
    ASSERT_TRUE(eventually(allChildrenFinished));
    const auto records = recorded();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].arguments, (std::vector<std::string> { "xdg-open", "/tmp" }));
}

TEST_F(RealDesktopOpenerTest, FinishedHandlersAreReapedAndAMissingHandlerIsReported)
{
    ASSERT_TRUE(obx::platform::openWithDesktop("https://example.com/first"));
    ASSERT_TRUE(waitForRecords(1));
    const pid_t first = recorded()[0].process;
    ASSERT_TRUE(eventually([first] { return hasFinished(first); }));
    // A finished child stays listed until it is reaped. Finding it here proves that its later
    // absence comes from the second start.
    const auto before = childProcesses();
    EXPECT_NE(std::find(before.begin(), before.end(), first), before.end()) << "finished, but not yet reaped";

    // The next start collects every handler that has finished, without waiting for any.
    ASSERT_TRUE(obx::platform::openWithDesktop("https://example.com/second"));
    // Looked up at once, without eventually, so the reaping has to happen inside the call above.
    const auto children = childProcesses();
    EXPECT_EQ(std::find(children.begin(), children.end(), first), children.end());

    ::setenv("PATH", folder.getChildFile("empty").getFullPathName().toRawUTF8(), 1);
    // PATH now names only a folder that was never created, so neither the fake nor an installed
    // xdg-open can be found. TearDown puts the old value back.
    EXPECT_FALSE(obx::platform::openWithDesktop("https://example.com/third"));
}
