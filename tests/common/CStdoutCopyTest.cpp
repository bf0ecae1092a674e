/*
 * Checks that a CStdoutCopy on a log file copies standard output into that file while it lives.
 * Engine log lines, plain printf text and FFmpeg messages routed by RouteFfmpegToLog all reach the
 * file. A second copy made meanwhile stays idle.
 */
#include "CStdoutCopy.h"
#include "Log.h"
#include "LogFile.h"
#include "TempDir.h"

extern "C" {
#include <libavutil/log.h>
}

#include <gtest/gtest.h>

#include <regex>

// The window's log: the engine's lines, its raw texts and FFmpeg's messages reach the file
// as they reach standard output, which keeps them all.
TEST(CStdoutCopy, TheFileGetsWhatStandardOutputGets) {
    TempDir dir;
    const std::string log = dir.File("state/w.log");
    RouteFfmpegToLog();
    testing::internal::CaptureStdout();
    {
        CStdoutCopy copy(LogFile::OpenForAppend(log));
        EXPECT_TRUE(copy.IsCopying());
        CStdoutCopy second(LogFile::OpenForAppend(log));
        EXPECT_FALSE(second.IsCopying());
        LogError("into %s", "both");
        printf("a raw text, ");
        av_log(nullptr, AV_LOG_ERROR, "then FFmpeg's %d\n", 7);
        av_log(nullptr, AV_LOG_DEBUG, "below FFmpeg's level\n");
    }
    LogInfo("standard output alone");
    // Restores FFmpeg's default callback so later tests no longer log through this route.
    av_log_set_callback(av_log_default_callback);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string copied = ReadWholeFile(log);
    EXPECT_TRUE(std::regex_match(
        copied,
        std::regex(R"(\[ERROR\]\[[-0-9: ]{19}\] -> into both\na raw text, then FFmpeg's 7\n)")))
        << copied;
    // Only the line logged after the copy ended follows in standard output; the debug message
    // reached neither.
    EXPECT_TRUE(
        std::regex_match(out.substr(copied.size()),
                         std::regex(R"(\[INFO\]\[[-0-9: ]{19}\] -> standard output alone\n)")))
        << out;
    EXPECT_EQ(out.substr(0, copied.size()), copied);
}
