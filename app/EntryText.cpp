/*
 * Builds the window's user-facing texts: durations, sizes, per-entry progress and outcomes, an
 * entry's details line, and reasons for failures. Every text goes through the window's translation
 * context. Smaller builders feed larger ones. Duration and Size are used inside Running, Damage,
 * Details and the overall texts. SystemError turns an errno into words and is reused by
 * FolderProblem, RecordingFailure and ChannelFailure. In those callers an empty result means there
 * is no reason to add in brackets.
 */
#include "EntryText.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QStringList>

extern "C" {
#include <libavutil/error.h>
}

#include <cerrno>
#include <cmath>
#include <cstring>

namespace {

QString Tr(const char* text) {
    return QCoreApplication::translate("MainWindow", text);
}

} // namespace

namespace EntryText {

// Rounds to whole seconds and drops the seconds once hours appear. 125 gives 2分05秒, 3725.4 gives
// 1小时02分, and 59.6 rounds to 60 and gives 1分00秒.
QString Duration(double seconds) {
    if (seconds < 0)
        return QString();
    const long total = std::lround(seconds);
    const long hours = total / 3600, minutes = total / 60 % 60, secs = total % 60;
    if (hours > 0)
        return Tr("%1小时%2分").arg(hours).arg(minutes, 2, 10, QChar('0'));
    if (minutes > 0)
        return Tr("%1分%2秒").arg(minutes).arg(secs, 2, 10, QChar('0'));
    return Tr("%1秒").arg(secs);
}

QString Running(int percent, double secondsLeft) {
    const QString text = Tr("正在导出 %1%").arg(percent);
    // A negative estimate means unknown, so the remaining-time part is left off.
    return secondsLeft < 0 ? text : text + Tr("，剩余 %1").arg(Duration(secondsLeft));
}

QString Done(int files, const QString& folderName) {
    return Tr("已完成：%1 个通道文件 → %2").arg(files).arg(folderName);
}

QString Damaged(int files, const QString& folderName) {
    return Tr("已完成（录像有损坏）：%1 个通道文件 → %2").arg(files).arg(folderName);
}

// Gives one part for skipped bytes and one for undecodable pictures, each only when its count is
// positive. With neither, only the closing sentence is returned.
QString Damage(const CVyrkConverter::SDamage& damage) {
    QStringList parts;
    if (damage.places > 0) {
        QString skipped = Tr("录像有 %1 处损坏，跳过了 %2 的数据（从文件位置 %3 起）")
                              .arg(damage.places)
                              .arg(Size(damage.bytes))
                              .arg(damage.firstOffset);
        // Spans under a second are rounded to milliseconds: 1499 µs gives 1 ms, and 999999 µs
        // gives 1000 ms, because the Duration form starts only at 1000000 µs.
        const QString span = damage.spanUs >= 1000000
                                 ? Duration(static_cast<double>(damage.spanUs) / 1e6)
                                 : Tr("%1 毫秒").arg((damage.spanUs + 500) / 1000);
        if (damage.spanUs > 0)
            skipped += Tr("，约 %1 的录像").arg(span);
        parts << skipped;
    }
    if (damage.pictures > 0)
        parts << Tr("%1 帧画面因数据损坏无法解码，已略去").arg(damage.pictures);
    return parts.join(Tr("；")) + Tr("。其余部分已转换。");
}

// Binary units with one decimal: 1536 gives 1.5 KB. Each branch handles sizes below the next power
// of 1024.
QString Size(int64_t bytes) {
    if (bytes < 1024)
        return Tr("%1 字节").arg(bytes);
    if (bytes < 1024 * 1024)
        return Tr("%1 KB").arg(static_cast<double>(bytes) / 1024, 0, 'f', 1);
    if (bytes < 1024 * 1024 * 1024)
        return Tr("%1 MB").arg(static_cast<double>(bytes) / (1024 * 1024), 0, 'f', 1);
    return Tr("%1 GB").arg(static_cast<double>(bytes) / (1024 * 1024 * 1024), 0, 'f', 1);
}

QString Details(const CRecordingSurvey::SResult& survey) {
    using Kind = CRecordingSurvey::Kind;
    using Failure = CVyrkConverter::Failure;
    const QString separator = Tr(" · ");
    // Paths that hold no recording get only the failure text. NotAFile passes the file kind where
    // the other cases pass an errno, and RecordingFailure forwards it to FileKind.
    switch (survey.kind) {
    case Kind::CannotOpen:
        return RecordingFailure(Failure::CannotOpen, survey.error);
    case Kind::NotAFile:
        return RecordingFailure(Failure::NotAFile, static_cast<int>(survey.fileKind));
    case Kind::NotARecording:
        return RecordingFailure(Failure::NotARecording, 0) + separator + Size(survey.fileSize);
    case Kind::ReadError:
        return RecordingFailure(Failure::ReadError, survey.error);
    case Kind::Recording:
        break;
    }
    QStringList parts{Tr("%1 个通道").arg(survey.channels), Size(survey.fileSize)};
    // The duration is still being read until the survey has walked the file. If it walked but
    // found no timed data, that is said instead of a length.
    if (!survey.walked) {
        parts << Tr("正在读取时长…");
    } else if (!survey.timed) {
        parts << Tr("没有可读的录像数据");
    } else {
        // The start time is converted from µs to ms and shown in local time, only when the record
        // clock is wall time.
        if (survey.wallClock)
            parts << QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(survey.startUs / 1000))
                         .toString("yyyy-MM-dd HH:mm:ss");
        const QString length = Duration(static_cast<double>(survey.lengthUs) / 1e6);
        parts << (survey.complete ? length : Tr("至少 %1").arg(length));
    }
    // A read error is reported only after the walk, next to the possibly incomplete length.
    if (survey.walked && survey.error != 0)
        parts << Tr("读取出错（%1）").arg(SystemError(survey.error));
    return parts.join(separator);
}

QString Stopped(int files, int kept) {
    const QString text = Tr("已停止：已写完 %1 个通道文件").arg(files);
    return kept == 0 ? text : text + Tr("，保留之前的 %1 个").arg(kept);
}

QString Failed(const QString& reason) {
    return Tr("失败：%1").arg(reason);
}

// Zero gives an empty string, which callers take as no reason. Unlisted codes show the number and
// the system's own message.
QString SystemError(int error) {
    switch (error) {
    case 0:
        return QString();
    case ENOENT:
        return Tr("文件或文件夹不存在");
    case EACCES:
    case EPERM:
        return Tr("权限不足");
    case ENOSPC:
        return Tr("磁盘空间不足");
    case ENOMEM:
        return Tr("内存不足");
    case EDQUOT:
        return Tr("超出磁盘配额");
    case EROFS:
        return Tr("磁盘只读");
    case EIO:
        return Tr("磁盘读写错误");
    case ENOTDIR:
        return Tr("路径中有一项不是文件夹");
    case EISDIR:
        return Tr("这是一个文件夹");
    case ENAMETOOLONG:
        return Tr("文件名太长");
    default:
        return Tr("系统错误 %1（%2）").arg(error).arg(QString::fromLocal8Bit(strerror(error)));
    }
}

// Replaces four errno codes with folder-specific wording and falls back to SystemError for the
// rest.
QString FolderProblem(int error) {
    switch (error) {
    case ENOENT:
        return Tr("文件夹不存在，也无法创建");
    case ENOTDIR:
        return Tr("不是文件夹");
    case EROFS:
        return Tr("只读（所在磁盘以只读方式挂载）");
    case EACCES:
    case EPERM:
        return Tr("权限不足，无法在其中写入");
    default:
        return SystemError(error);
    }
}

QString FileKind(int kind) {
    // Regular, Other and any unlisted value all end in the generic special-file text.
    switch (static_cast<CFileLoader::FileKind>(kind)) {
    case CFileLoader::FileKind::Fifo:
        return Tr("命名管道");
    case CFileLoader::FileKind::Directory:
        return Tr("文件夹");
    case CFileLoader::FileKind::Device:
        return Tr("设备");
    case CFileLoader::FileKind::Socket:
        return Tr("套接字");
    case CFileLoader::FileKind::Regular:
    case CFileLoader::FileKind::Other:
        break;
    }
    return Tr("特殊文件");
}

QString RecordingFailure(CVyrkConverter::Failure failure, int error) {
    // For NotAFile the error holds a file kind rather than an errno, so no system reason is made
    // from it.
    const QString why =
        failure == CVyrkConverter::Failure::NotAFile ? QString() : SystemError(error);
    const QString because = why.isEmpty() ? QString() : Tr("（%1）").arg(why);
    // CannotOpen, ReadError and Aborted add the bracketed reason when there is one. The other
    // failures ignore the error. ChannelFailed and any unlisted value fall to the generic
    // channel-file text.
    switch (failure) {
    case CVyrkConverter::Failure::None:
        return QString();
    case CVyrkConverter::Failure::CannotOpen:
        return Tr("无法打开录像文件") + because;
    case CVyrkConverter::Failure::NotARecording:
        return Tr("不是可识别的录像文件（格式未知、已损坏或为空）");
    case CVyrkConverter::Failure::ReadError:
        return Tr("读取录像文件时出错，录像未读完") + because;
    case CVyrkConverter::Failure::NoVideo:
        return Tr("录像中没有任何通道含有视频");
    case CVyrkConverter::Failure::NotAFile:
        return Tr("这不是录像文件，而是%1").arg(FileKind(error));
    case CVyrkConverter::Failure::NoChannels:
        return Tr("录像文件头中没有声明任何通道");
    case CVyrkConverter::Failure::DamagedHeader:
        return Tr("录像文件头已损坏（画面尺寸为 0）");
    case CVyrkConverter::Failure::Aborted:
        return Tr("转换中途失败，已开始的文件已放弃") + because;
    case CVyrkConverter::Failure::ChannelFailed:
        break;
    }
    return Tr("有通道文件无法写入");
}

QString ChannelFailure(int channel, OutputFailure failure, int ffmpegError) {
    QString why;
    // FFmpeg reports a system error as its negated errno, so codes between -4096 and 0 are turned
    // back into an errno: -ENOSPC gives the disk-full text. Other nonzero codes are FFmpeg's own
    // and are worded by av_strerror.
    if (ffmpegError < 0 && ffmpegError > -4096) {
        why = SystemError(-ffmpegError);
    } else if (ffmpegError != 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(ffmpegError, text, sizeof(text));
        why = QString::fromLocal8Bit(text);
    }
    // The channel's output file name: channel 3 gives 3.mp4.
    const QString file = QString::number(channel) + ".mp4";
    QString what;
    switch (failure) {
    case OutputFailure::None:
        return QString();
    case OutputFailure::Create:
        what = Tr("无法创建通道 %1 的文件 %2").arg(channel).arg(file);
        break;
    case OutputFailure::Write:
        what = Tr("写入通道 %1 的文件 %2 失败").arg(channel).arg(file);
        break;
    case OutputFailure::Finish:
        what = Tr("无法完成通道 %1 的文件 %2").arg(channel).arg(file);
        break;
    case OutputFailure::Encode:
        what = Tr("通道 %1 的音频编码失败").arg(channel);
        break;
    // These cases return at once, without the FFmpeg reason, since their text already says why.
    case OutputFailure::NoDecodableVideo:
        return Tr("通道 %1 的视频参数集全部损坏，无法生成文件").arg(channel);
    case OutputFailure::NoParameterSets:
        return Tr("通道 %1 的视频没有完整的参数集，无法生成文件").arg(channel);
    case OutputFailure::Disappeared:
        return Tr("通道 %1 的文件 %2 在写入时被删除或移走").arg(channel).arg(file);
    }
    return why.isEmpty() ? what : what + Tr("（%1）").arg(why);
}

QString Overall(int finished, int total, double secondsLeft) {
    const QString text = Tr("已处理 %1/%2 个录像").arg(finished).arg(total);
    return secondsLeft < 0 ? text : text + Tr("，总共剩余 %1").arg(Duration(secondsLeft));
}

// Example: percent 40, 2 of 5 done, 90 s left gives the progress text, then the remaining time,
// then " - " and the base title.
QString Title(const QString& title, int percent, int finished, int total, double secondsLeft) {
    const QString progress = Tr("%1% 导出中 (%2/%3)").arg(percent).arg(finished).arg(total);
    const QString left = secondsLeft < 0 ? QString() : Tr("，剩余 %1").arg(Duration(secondsLeft));
    return progress + left + " - " + title;
}

QString Counts(int done, int failed, int stopped, int notBegun, int damaged) {
    QString counts = Tr("完成 %1 个").arg(done);
    // Damaged recordings are a subset of the done ones, so their count sits in brackets after the
    // done count.
    if (damaged > 0)
        counts += Tr("（其中 %1 个录像有损坏）").arg(damaged);
    counts += Tr("，失败 %1 个，已停止 %2 个").arg(failed).arg(stopped);
    // The not-begun part appears only when some job never started.
    return notBegun > 0 ? counts + Tr("，未开始 %1 个").arg(notBegun) : counts;
}

} // namespace EntryText
