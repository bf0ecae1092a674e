// The look over a recording the window's list shows: channels, size, recording time and length,
// as the converter sees them, from whole, cut and foreign files.

#include "CRecordingSurvey.h"
#include "RecordingOrigin.h"
#include "Subprocess.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

namespace {

const uint64_t kWallBase = 1700000000000000; // 2023-11-14T22:13:20Z

CRecordingSurvey::SResult Survey(const std::string& path) {
    CRecordingSurvey survey(path);
    survey.Open();
    const std::atomic<bool> go{false};
    EXPECT_TRUE(survey.Walk(go));
    return survey.Result();
}

// What vyrk2mp4 reports of the recording: its start (UTC) and the latest end of a channel's file
// on the recording's time line, in seconds.
std::string Converted(const TempDir& dir, const std::string& recording) {
    const SubprocessResult r =
        RunProgram({"/bin/sh", "-c",
                    BinPath("vyrk2mp4") + " -q --json --log " + dir.File("log") + " -o " +
                        dir.File("out") + " " + recording +
                        " | jq -r '.start, ([.channels[] | .start_offset + .duration] | max)'"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}

} // namespace

TEST(CRecordingSurvey, FindsWhatTheConverterMakesOfTheRecordingAndStopsAtDamage) {
    TempDir dir;
    const std::string rec = dir.File("rig.Vyrk");
    // The rig's clock set an hour forward two seconds in: the length leaves the hour out.
    MakeSample(rec, {"--channels", "3", "--seconds", "4", "--fps", "25", "--clock-base",
                     std::to_string(kWallBase), "--clock-step", "2.0:3600", "--quiet"});

    CRecordingSurvey survey(rec);
    ASSERT_TRUE(survey.Open());
    EXPECT_EQ(survey.Result().channels, 3);
    EXPECT_EQ(survey.Result().fileSize, FileSize(rec));
    const std::atomic<bool> stop{true};
    EXPECT_FALSE(survey.Walk(stop)) << "a stop before the first record";
    const std::atomic<bool> go{false};
    ASSERT_TRUE(survey.Walk(go)); // and on from there
    const CRecordingSurvey::SResult whole = survey.Result();
    EXPECT_EQ(whole.kind, CRecordingSurvey::Kind::Recording);
    EXPECT_TRUE(whole.complete);
    EXPECT_TRUE(whole.timed);
    EXPECT_TRUE(whole.wallClock);
    EXPECT_EQ(whole.startUs, kWallBase);
    EXPECT_EQ(whole.clockSteps, 1);
    EXPECT_NEAR(whole.lengthUs, 4000000, 50000);
    const std::string converted = Converted(dir, rec);
    const double convertedEnd = atof(converted.substr(converted.find('\n') + 1).c_str());
    EXPECT_EQ(converted.substr(0, converted.find('\n')), IsoUtc(whole.startUs));
    EXPECT_NEAR(whole.lengthUs / 1e6, convertedEnd, 0.05) << converted;

    // Cut in the middle, as by a power loss: what comes before the cut, and no more.
    ASSERT_EQ(truncate(rec.c_str(), FileSize(rec) / 2), 0);
    const CRecordingSurvey::SResult cut = Survey(rec);
    EXPECT_EQ(cut.kind, CRecordingSurvey::Kind::Recording);
    EXPECT_FALSE(cut.complete);
    EXPECT_GT(cut.damageOffset, 0);
    EXPECT_LT(cut.damageOffset, FileSize(rec));
    EXPECT_EQ(cut.startUs, kWallBase);
    EXPECT_GT(cut.lengthUs, 1000000);
    EXPECT_LT(cut.lengthUs, 3000000);
    EXPECT_LT(cut.records, whole.records);
}

TEST(CRecordingSurvey, SaysWhatAPathIsWhenItHoldsNoRecording) {
    TempDir dir;
    const std::string other = dir.File("other.Vyrk");
    MakeSample(other, {"--channels", "1", "--seconds", "1", "--magic", "other", "--quiet"});
    const std::string header = dir.File("header.Vyrk");
    MakeSample(header, {"--channels", "2", "--seconds", "1", "--quiet"});
    ASSERT_EQ(truncate(header.c_str(), 16 + 1068), 0);

    const CRecordingSurvey::SResult foreign = Survey(other);
    EXPECT_EQ(foreign.kind, CRecordingSurvey::Kind::NotARecording);
    EXPECT_EQ(foreign.fileSize, FileSize(other));
    EXPECT_FALSE(foreign.timed);
    const CRecordingSurvey::SResult missing = Survey(dir.File("missing.Vyrk"));
    EXPECT_EQ(missing.kind, CRecordingSurvey::Kind::CannotOpen);
    EXPECT_EQ(missing.error, ENOENT);
    const CRecordingSurvey::SResult folder = Survey(dir.Path());
    EXPECT_EQ(folder.kind, CRecordingSurvey::Kind::NotAFile);
    EXPECT_EQ(folder.fileKind, CFileLoader::FileKind::Directory);
    // A header and no record: channels, but no time.
    const CRecordingSurvey::SResult empty = Survey(header);
    EXPECT_EQ(empty.kind, CRecordingSurvey::Kind::Recording);
    EXPECT_EQ(empty.channels, 2);
    EXPECT_TRUE(empty.complete);
    EXPECT_FALSE(empty.timed);
    EXPECT_EQ(empty.records, 0);
}
