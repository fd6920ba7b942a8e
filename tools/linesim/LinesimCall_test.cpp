// The caller side of the simulator program: what it takes as speech to play into a line.

#include "TestRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {
// Runs "linesim call 1 --play <file>" with no simulator serving (bounded by a time-out) and
// answers its exit code; 124 means it hung.
int PlayExit(const std::string& file) {
    const std::string cmd = "timeout 20 '" + dict::test::BinaryDir() +
                            "/tools/linesim/linesim' call 1 --play '" + file + "' > /dev/null 2>&1";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

// Only a regular WAV file is read: a device without end, a pipe without writer and a folder
// are refused at once ("cannot read"), not read until memory runs out or waited on.
TEST(LinesimCall, PlayReadsOnlyRegularFiles) {
    dict::test::TestRoot root;
    const std::string fifo = root.File("pipe.wav");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string notWav = root.File("text.wav");
    std::ofstream(notWav) << "not a sound";
    for (const std::string& f : {std::string("/dev/zero"), fifo, root.Path(), notWav})
        EXPECT_EQ(PlayExit(f), 1) << f;
}
