#include "CRecordingSurvey.h"

#include "ClockMath.h"
#include "RecordingHeader.h"
#include "RecordingOrigin.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

const int kMaxChannels = 8;
const int kAudioRate = 44100;
// What the time line is given in place of a payload, which is never read: it tells records
// with a payload from empty ones by it, and holds a byte of it where the converter's holds the
// payload (so its bound on held bytes, 64 MiB, never decides here; its bound on held records
// still does).
const uint8_t kPayloadStandIn = 0;

} // namespace

CRecordingSurvey::CRecordingSurvey(std::string path)
    : m_strPath(std::move(path)), m_scanner(m_window, m_bNoStop),
      m_timeLine(
          [this](const CRecordingTimeLine::SRecord& record, uint64_t timeUs) {
              if (record.size <= 0)
                  return;
              const uint64_t end = timeUs + static_cast<uint64_t>(record.durationUs);
              if (!m_result.timed || ClockDiff(end, m_nEndUs) > 0)
                  m_nEndUs = end;
              m_result.timed = true;
          },
          [](uint64_t) {}) {}

CRecordingSurvey::~CRecordingSurvey() {
    if (m_fd >= 0)
        close(m_fd);
}

bool CRecordingSurvey::Open() {
    // The loader's own judgement of the path and its header, as an export would see them.
    CFileLoader loader;
    if (!loader.Init(m_strPath)) {
        m_result.fileKind = loader.GetFileKind();
        m_result.kind =
            m_result.fileKind == CFileLoader::FileKind::Regular ? Kind::CannotOpen : Kind::NotAFile;
        m_result.error = loader.GetOpenError();
    } else if (loader.GetReadError() != 0) {
        m_result.kind = Kind::ReadError;
        m_result.error = loader.GetReadError();
    } else if (!loader.IsRecognised()) {
        m_result.kind = Kind::NotARecording;
    } else {
        m_result.kind = Kind::Recording;
        m_result.channels = std::max(0, std::min(loader.GetChannelCount(), kMaxChannels));
        const RecordingHeader& header = loader.m_header;
        if (header.frameRateNum() > 0 && header.frameRateDen() > 0)
            m_nFrameUs = std::max<int64_t>(1, int64_t(1000000) * header.frameRateDen() /
                                                  header.frameRateNum());
    }
    m_result.fileSize = loader.GetFileSize();
    m_result.walked = m_result.kind != Kind::Recording || !OpenForWalking();
    return !m_result.walked;
}

bool CRecordingSurvey::OpenForWalking() {
    // Without O_NONBLOCK, a FIFO put in the file's place meanwhile would wait for a writer.
    m_fd = open(m_strPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (m_fd < 0 || fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        m_result.kind = Kind::CannotOpen;
        m_result.error = m_fd < 0 ? errno : EINVAL;
        return false;
    }
    fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
    posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    m_window.Reset(m_fd, m_result.fileSize,
                   static_cast<int32_t>(std::min<int64_t>(
                       CReadWindow::kReadStep, std::max<int64_t>(1, m_result.fileSize))));
    uint8_t magic[RecordingMagic::kSize];
    if (!m_window.ReadAt(0, magic, sizeof(magic))) {
        m_result.kind = Kind::ReadError;
        m_result.error = m_window.ReadError() != 0 ? m_window.ReadError() : EIO;
        return false;
    }
    m_nOffset = RecordingMagic::kSize;
    if (RecordingMagic::Classify(magic) == RecordingMagic::Version::V81)
        m_nOffset += RecordingHeader::kSize;
    return true;
}

bool CRecordingSurvey::Walk(const std::atomic<bool>& stop) {
    while (!m_result.walked) {
        if (stop.load(std::memory_order_relaxed))
            return false;
        if (m_nOffset >= m_result.fileSize) {
            EndWalk(-1, 0);
            break;
        }
        const uint8_t* bytes = m_result.fileSize - m_nOffset >= RecordHeader::kSize
                                   ? m_window.View(m_nOffset, RecordHeader::kSize)
                                   : nullptr;
        if (!bytes) { // a header cut short, the file shrank, or reading failed
            EndWalk(m_nOffset, m_window.OutOfMemory() ? ENOMEM : m_window.ReadError());
            break;
        }
        const RecordHeader header = RecordHeader::Decode(bytes);
        if (m_scanner.IsDamaged(m_nOffset, header)) {
            EndWalk(m_nOffset, m_window.ReadError());
            break;
        }
        Note(header);
        m_nOffset += RecordHeader::kSize + header.payloadSize;
    }
    return true;
}

// As the converter passes records to its time line: video pictures and audio of the channels
// it writes, each taking its stream a picture's or its samples' time further.
void CRecordingSurvey::Note(const RecordHeader& header) {
    ++m_result.records;
    const bool video = header.type == RecordHeader::kVideo && header.subType == 0;
    if (header.channel >= m_result.channels || !(video || header.type == RecordHeader::kAudio))
        return;
    const int32_t size = header.payloadSize;
    const int64_t durationUs =
        video ? m_nFrameUs : int64_t(std::max<int32_t>(size, 0) / 2) * 1000000 / kAudioRate;
    m_timeLine.Add({header.channel * 2 + (video ? 0 : 1), header.timestamp, durationUs,
                    &kPayloadStandIn, size > 0 ? 1 : 0, header.extra});
}

// Damage at damageOffset (-1 for none) or a read error (errno, 0 for none) ends the walk.
void CRecordingSurvey::EndWalk(int64_t damageOffset, int error) {
    m_timeLine.Finish();
    m_result.walked = true;
    m_result.error = error;
    if (error == 0)
        m_result.damageOffset = damageOffset;
    m_result.complete = error == 0 && damageOffset < 0;
    if (m_result.timed && m_timeLine.HasZero()) {
        m_result.startUs = m_timeLine.ZeroUs();
        m_result.wallClock = IsWallClock(m_result.startUs);
        m_result.lengthUs = std::max<int64_t>(0, ClockDiff(m_nEndUs, m_result.startUs));
    } else {
        m_result.timed = false;
    }
    m_result.clockSteps = m_timeLine.ClockSteps();
    m_window.Free();
    close(m_fd);
    m_fd = -1;
}
