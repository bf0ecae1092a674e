#pragma once

#include "CFileLoader.h"
#include "CReadWindow.h"
#include "CRecordScanner.h"
#include "CRecordingTimeLine.h"

#include <atomic>
#include <cstdint>
#include <string>

// A look over a recording without converting it: its channels and size from the header, then
// the time it covers from the record headers. Payloads are never examined: the records are read
// through a window one read step at a time, and a record larger than that is stepped over. The
// times are the converter's: the records go through the same time line, so the start is the
// recording's zero (the recording time its files carry) and the clock's steps are taken out of
// the length. The walk stops at the first damaged record or read error, with what it found up to
// there, and can be stopped between any two records and taken up again. One thread at a time.
class CRecordingSurvey {
public:
    enum class Kind { Recording, CannotOpen, NotAFile, NotARecording, ReadError };

    struct SResult {
        Kind kind = Kind::CannotOpen;
        // errno: why it cannot be opened or its header read; for a recording, the read error
        // that ended the walk.
        int error = 0;
        CFileLoader::FileKind fileKind = CFileLoader::FileKind::Regular; // what a NotAFile is
        int channels = 0; // the channels the converter writes: the header's count, at most 8
        int64_t fileSize = 0;
        // Known once walked: the end, damage or a read error was reached.
        bool walked = false;
        bool timed = false;        // some record of a channel has a time
        uint64_t startUs = 0;      // the recording's zero, on the record clock
        bool wallClock = false;    // startUs counts microseconds since 1970
        int64_t lengthUs = 0;      // from the zero to the end of the last record, steps left out
        int clockSteps = 0;        // steps of the rig's clock taken out
        int64_t records = 0;       // records walked
        int64_t damageOffset = -1; // where damage ended the walk
        // The walk reached the end of the file undamaged: the length is all of the recording.
        bool complete = false;
    };

    explicit CRecordingSurvey(std::string path);
    ~CRecordingSurvey();
    CRecordingSurvey(const CRecordingSurvey&) = delete;
    CRecordingSurvey& operator=(const CRecordingSurvey&) = delete;

    // Reads the magic and the header; false when there is nothing to walk (the result says why).
    bool Open();
    // Walks on from where it stood until the end, damage, a read error, or until stop is set
    // (checked before every record); true once the walk is over, false when stopped first.
    bool Walk(const std::atomic<bool>& stop);
    const SResult& Result() const { return m_result; }

private:
    bool OpenForWalking();
    void Note(const RecordHeader& header);
    void EndWalk(int64_t damageOffset, int error);

    std::string m_strPath;
    SResult m_result;
    int m_fd = -1;
    int64_t m_nOffset = 0; // where the next record begins
    int64_t m_nFrameUs = 33333;
    CReadWindow m_window;
    const std::atomic<bool> m_bNoStop{false}; // the scanner's; only its searches stop
    CRecordScanner m_scanner;
    CRecordingTimeLine m_timeLine;
    uint64_t m_nEndUs = 0; // the latest end of a record on the time line
};
