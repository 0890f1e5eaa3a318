#pragma once

// Every text the user reads, in the window and from velkaro-trim, in one place. The window's
// captions are here too; the control table takes them from here.

#include <optional>
#include <string>
#include <string_view>

#include "core/cue_sheet.h"
#include "platform/ports/file_system.h"

namespace velkaro {

enum class CutProblem;

namespace text {

// ---- The window ----------------------------------------------------------------------------
inline constexpr std::string_view kWindowTitle = "Velkaro";
inline constexpr std::string_view kChooseSong = "选择歌曲";
inline constexpr std::string_view kSecondsGroup = "请选择待剪切时间";
inline constexpr std::string_view kHead = "开头减去";
inline constexpr std::string_view kTail = "结尾减去";
inline constexpr std::string_view kSecondsUnit = "秒";
inline constexpr std::string_view kInitialField = "0.000";
inline constexpr std::string_view kInitialLength = "歌曲总时间:0秒";
inline constexpr std::string_view kPlay = "播放";
inline constexpr std::string_view kPause = "暂停";
inline constexpr std::string_view kStop = "停止";
inline constexpr std::string_view kHeadTailPreview = "无(试听头尾)";
inline constexpr std::string_view kCutSong = "剪辑此文件";
inline constexpr std::string_view kCutFolder = "！！！剪辑此文件夹下的所有文件！！！";
// After the first run the batch button says "folders" (文件夹) where it said "files" (文件)
// before. That is the button's own wording and is kept on purpose.
inline constexpr std::string_view kCutFolderDone = "！！！剪辑此文件夹下的所有文件夹！！！";

// Prefixes of the two time labels; the clock text follows without a space.
inline constexpr std::string_view kPositionPrefix = "当前:";
inline constexpr std::string_view kLengthPrefix = "歌曲总时间:";

// What a screen reader calls the controls that show no text of their own.
inline constexpr std::string_view kSongGroupName = "歌曲";
inline constexpr std::string_view kPathFieldName = "歌曲路径";
inline constexpr std::string_view kHeadFieldName = "开头减去(秒)";
inline constexpr std::string_view kTailFieldName = "结尾减去(秒)";
inline constexpr std::string_view kHeadTailPreviewDescription = "此按钮不可用，点击没有作用";

// The open and save dialog.
inline constexpr std::string_view kSongFilter = "mp3音乐文件";
// Asked before a chosen file is replaced, after the file's name, in the words of Qt's dialog.
inline constexpr std::string_view kReplaceQuestion = " 已存在。\n您想要替换它吗？";

// ---- The window's menu ----------------------------------------------------------------------
inline constexpr std::string_view kMenuSampleAccurate = "精确到采样";
inline constexpr std::string_view kMenuHeadSilence = "剪掉开头的静音";
inline constexpr std::string_view kMenuTailSilence = "剪掉结尾的静音";
inline constexpr std::string_view kMenuKeepSilence = "保留的静音";
inline constexpr std::string_view kMenuKeep0 = "0 秒";
inline constexpr std::string_view kMenuKeep01 = "0.1 秒";
inline constexpr std::string_view kMenuKeep025 = "0.25 秒";
inline constexpr std::string_view kMenuKeep05 = "0.5 秒";
inline constexpr std::string_view kMenuKeep1 = "1 秒";
// The fades: each choice names its end, so that it reads whole wherever a screen reader meets it.
inline constexpr std::string_view kMenuFades = "淡入淡出";
inline constexpr std::string_view kMenuFadeIn[] = {"不淡入",    "淡入 1 秒", "淡入 2 秒",
                                                   "淡入 3 秒", "淡入 4 秒", "淡入 5 秒"};
inline constexpr std::string_view kMenuFadeOut[] = {"不淡出",    "淡出 1 秒", "淡出 2 秒",
                                                    "淡出 3 秒", "淡出 4 秒", "淡出 5 秒"};
inline constexpr std::string_view kMenuNormalize = "音量统一到 -18 LUFS";
inline constexpr std::string_view kMenuKeepTime = "保留原文件的修改时间";
inline constexpr std::string_view kMenuPreviewCut = "试听剪辑";

// ---- Message boxes -------------------------------------------------------------------------
// The caption of a box for which none is named.
inline constexpr std::string_view kDefaultCaption = "信息：";
inline constexpr std::string_view kHintCaption = "提示";

inline constexpr std::string_view kCannotOpenSong = "系统错误!无法进行转换!";
inline constexpr std::string_view kChooseSongFirst = "请选择文件！";
inline constexpr std::string_view kSecondsDoNotFit = "请正确填写待剪切时间！";
inline constexpr std::string_view kNothingKept = "请选择要剪切部分数据!";
inline constexpr std::string_view kSaved = "保存成功!";
inline constexpr std::string_view kSaveFailed = "保存失败!";
// The line under "保存成功!" of a cut at the silence: "剪去的静音：开头 2.250 秒，结尾 1.500 秒",
// naming the ends cut so.
std::string silenceCutLine(std::optional<double> headSeconds, std::optional<double> tailSeconds);

// ---- Songs and folders ---------------------------------------------------------------------
// The subfolder a folder's songs are trimmed into.
inline constexpr std::string_view kOutputFolderName = "剪辑后的文件";
// The save dialog's answer to a name in a folder that does not exist, after the folder's path.
inline constexpr std::string_view kFolderMissing = "\n路径不存在。\n请检查路径是否正确。";

// "歌曲总时间:" and the clock text of the playing time.
std::string lengthLabel(std::int32_t lengthMs);
// "当前:" and the clock text of the position.
std::string positionLabel(std::int32_t positionMs);

// What is said of a song, a folder or a file, after its name: "歌.mp3：不是MP3文件".
std::string nameAndReason(std::string_view name, std::string_view reason);

// Why a song was not cut, as the user reads it ("无法写入（磁盘已满）").
std::string problem(CutProblem problem, FileError writeError = FileError::None);

// The seconds do not fit the song named: the message and the song's playing time.
std::string secondsDoNotFitSong(const std::string& path, std::int32_t lengthMs);

// The end-of-run list of a folder batch: "N首歌曲没有剪辑：" and one line per song.
std::string notCutHeading(std::size_t songs);
std::string cannotMakeOutputFolder(const std::string& folder, FileError error);
// A folder of a tree that could not be listed: its songs, and the folders in it, are not cut.
std::string cannotReadFolder(const std::string& folder, FileError error);

// ---- velkaro's own --help -------------------------------------------------------------------
// Answered before the window's toolkit starts, so it works without a display too; the man page
// velkaro.1 says the same.
extern const std::string_view kWindowHelp;

// ---- velkaro-trim ---------------------------------------------------------------------------
// Its --help, written by hand rather than generated so that it reads well in both languages;
// the man page is made from it.
extern const std::string_view kTrimHelp;

// "velkaro-trim：用法错误：…" and where to read how it is used.
std::string usageError(std::string_view what);
std::string optionValueMissing(const std::string& parserDetail);
std::string unknownOptions(const std::string& names);
inline constexpr std::string_view kNoSongGiven = "请给出歌曲或文件夹";
inline constexpr std::string_view kLengthAlone =
    "--length 不能和 --head、--tail、-o、--output-dir、--dry-run、--sample-accurate、"
    "--keep-silence、--silence-below、--keep-time、--gain、--normalize、--allow-clipping、"
    "--album、--fade-in、--fade-out、--split-at、--cue 一起使用";
inline constexpr std::string_view kRecursiveAlone =
    "-r（--recursive）不能和 -o、--split-at、--cue 一起使用";
inline constexpr std::string_view kOutputAndOutputDir = "-o 和 --output-dir 不能一起使用";
inline constexpr std::string_view kOutputNeedsOneSong = "-o 只能和一首歌曲一起使用";
std::string outputGivenAFolder(const std::string& path);
inline constexpr std::string_view kOutputDirEmpty = "--output-dir 不能为空";
std::string outputDirForOneFolder(std::size_t folders);
inline constexpr std::string_view kOutputDirIsSongFolder = "--output-dir 不能是歌曲所在的文件夹";
inline constexpr std::string_view kNotFound = "找不到这首歌曲或文件夹";
std::string notSeconds(std::string_view option, const std::string& value);
inline constexpr std::string_view kSilenceOptionsAlone =
    "--keep-silence 和 --silence-below 只能和 --head silence 或 --tail silence 一起使用";
std::string notThreshold(const std::string& value);
std::string notGain(const std::string& value);
std::string notLoudness(const std::string& value);
inline constexpr std::string_view kSplitAlone =
    "--split-at 和 --cue 不能和 "
    "--head、--tail、-o、--sample-accurate、--normalize、--album、--fade-in、"
    "--fade-out 一起使用";
inline constexpr std::string_view kSplitNeedsOneSong = "--split-at 和 --cue 只能和一首歌曲一起使用";
inline constexpr std::string_view kSplitAtAndCue = "--split-at 和 --cue 不能一起使用";
inline constexpr std::string_view kCueEmpty = "--cue 不能为空";
inline constexpr std::string_view kCueCannotRead = "无法读取这个 CUE 表";
inline constexpr std::string_view kCueTooLarge = "这个文件太大（超过 1 MB），不是 CUE 表";
std::string cueProblem(CueProblem problem);
std::string cueNamesAnotherFile(const std::string& sheetFile, const std::string& song);
inline constexpr std::string_view kSplitTagKept =
    "歌曲的 ID3v2 标签无法安全地改写，各段保留原来的标签";
std::string splitGivenAFolder(const std::string& path);
std::string notSplitPoints(const std::string& value);
std::string splitPointPastEnd(std::int32_t lengthMs);
inline constexpr std::string_view kSplitPartEmpty = "两个分割点取整到同一个采样，中间的部分是空的";
inline constexpr std::string_view kSplitNearAnEnd =
    "有分割点离歌曲开头或结尾不到 10 毫秒，那一部分几乎听不到（仍照样分割）";
inline constexpr std::string_view kSplitPointsWithinAFrame =
    "有两个分割点相距不到一帧，中间的部分非常短（仍照样分割）";
inline constexpr std::string_view kGainAndNormalize = "--gain 和 --normalize 不能一起使用";
inline constexpr std::string_view kLoudnessOptionsAlone =
    "--allow-clipping 和 --album 只能和 --normalize 一起使用";
inline constexpr std::string_view kAlbumAndOutput = "--album 用于文件夹，不能和 -o 一起使用";

// The listing of --dry-run and the end-of-run report on standard error.
std::string keptBytes(std::int64_t start, std::int64_t count);
// "保留 00:05.026–00:19.017": where the kept frames lie in the song's playing time.
std::string keptTime(std::int32_t startMs, std::int32_t endMs);
// A sample's time in seconds, to the microsecond ("7.770000").
std::string sampleSeconds(std::int64_t sample, int sampleRate);
// "采样 342657–1300949（7.770000–29.499977 秒）  延迟 1234  填充 567": the first and last sample a
// cut to the sample plays, their times, and the delay and padding its header frame names.
std::string keptSamples(std::int64_t first, std::int64_t last, int sampleRate, int delay,
                        int padding);
// "-80.0": a threshold in dB below full scale, to a tenth.
std::string decibels(double db);
// "开头剪去静音 2250 ms（阈值 -80.0 dBFS）", or "结尾没有可剪的静音（阈值 -62.3 dBFS）"; where
// the end has a floor of noise or hum, "（底噪 -60.1 dBFS，阈值 -50.2 dBFS）", or where the levels
// are of what lies above a frequency, "（250 Hz 以上：底噪 -81.3 dBFS，阈值 -71.0 dBFS）".
std::string silenceDropped(bool head, std::int32_t ms, bool nothing, double thresholdDb,
                           std::optional<double> floorDb = std::nullopt, int aboveHz = 0);
// "音量 +2 步（+3.0 dB）", and how many granule values stopped at the field's limit.
std::string gainApplied(int steps, double db, std::size_t clamped);
// "响度 -23.4 LUFS" of a song, or of an album; with the steps asked for where clipping lowered
// them.
std::string loudnessFound(bool album, const std::optional<double>& lufs,
                          const std::optional<int>& unclippedSteps);
std::string fadesApplied(double inSeconds, double outSeconds);
// Said of a cut to the sample whose samples all lie in one frame of the song.
inline constexpr std::string_view kWithinOneFrame =
    "注意：保留的采样都在歌曲的同一帧里，只有 mpg123 正好播放它们，"
    "ffmpeg 和 GStreamer 可能多播放一些";
std::string notCut(bool dryRun);
std::string songsNotCut(bool dryRun);
std::string progressVerb(bool dryRun);
std::string runSummary(bool dryRun, std::size_t written, std::size_t total,
                       const std::string& seconds);

}  // namespace text
}  // namespace velkaro
