/*
 * Builds the strings that the window and velkaro-trim show the user: Chinese messages, plus help
 * texts in Chinese and English. It covers length and position labels, the reason a song was not
 * cut, usage errors for each bad option value, and the lines for gain, loudness, fades, silence,
 * kept bytes, samples, progress and the run's summary. Each function only formats what its caller
 * passes, through formatClock, std::to_string or snprintf, and keeps no state. A cut that cannot
 * be written and an output folder that cannot be made share writeErrorText, so both give the same
 * reasons.
 */
#include "core/texts.h"

#include <cstdio>

#include "core/song_cut.h"
#include "trim/clock_text.h"

namespace velkaro::text {

namespace {
// Only four errors get a reason of their own; None, SourceChanged and Other give an empty view,
// which callers test so they can leave the bracketed reason out. The views point at string
// literals, so they stay valid after return.
std::string_view writeErrorText(FileError error) {
  switch (error) {
    case FileError::NoSpace:
      return "磁盘已满";
    case FileError::NoPermission:
      return "没有写入权限";
    case FileError::IsFolder:
      return "同名的文件夹已存在";
    case FileError::TooLarge:
      return "超过文件大小限制";
    case FileError::None:
    case FileError::SourceChanged:
    case FileError::Other:
      break;
  }
  // Also reached for a value outside the listed enumerators, which then has no reason either.
  return {};
}
}  // namespace

std::string lengthLabel(std::int32_t lengthMs) {
  return std::string(kLengthPrefix) + formatClock(lengthMs);
}

std::string positionLabel(std::int32_t positionMs) {
  return std::string(kPositionPrefix) + formatClock(positionMs);
}

// The full-width colon separates the name from the reason, e.g. a path followed by its length
// label.
std::string nameAndReason(std::string_view name, std::string_view reason) {
  return std::string(name) + "：" + std::string(reason);
}

// writeError is read only for CannotWrite: with NoSpace the message carries the disk-full reason
// in full-width brackets, with Other it is the bare cannot-write text.
std::string problem(CutProblem problem, FileError writeError) {
  switch (problem) {
    case CutProblem::None:
      return "已剪辑";
    case CutProblem::CannotRead:
      return "无法读取";
    case CutProblem::NotMp3:
      return "不是MP3文件";
    case CutProblem::TooShort:
      return "歌曲不比要减去的秒数长";
    case CutProblem::CannotWrite: {
      const std::string_view why = writeErrorText(writeError);
      return why.empty() ? std::string("无法写入") : "无法写入（" + std::string(why) + "）";
    }
    case CutProblem::TooLarge:
      return "文件太大（2 GiB 或以上）";
    case CutProblem::SongChanged:
      return "剪辑时歌曲被改动了";
    case CutProblem::NotToTheSample:
      return "不能逐采样剪辑（只有 MPEG Layer III 的歌曲可以，Layer I/II "
             "和不同格式拼接的歌曲不行）";
    case CutProblem::CannotDecode:
      return "歌曲已损坏，无法解码，找不到静音";
    case CutProblem::AllSilence:
      return "整首歌曲都是静音";
    case CutProblem::NoLevelChange:
      return "不能无损改变音量（只有 MPEG Layer III 的歌曲可以，Layer I/II 和自由格式的不行）";
  }
  // A value outside the enumerators gives an empty string.
  return {};
}

// Two lines: the heading constant, then the path and the song's length label joined by
// nameAndReason.
std::string secondsDoNotFitSong(const std::string& path, std::int32_t lengthMs) {
  return std::string(kSecondsDoNotFit) + "\n" + nameAndReason(path, lengthLabel(lengthMs));
}

// The count comes first, so 3 songs give "3首歌曲没有剪辑：".
std::string notCutHeading(std::size_t songs) { return std::to_string(songs) + "首歌曲没有剪辑："; }

// The bracketed reason appears only when writeErrorText has one; the sentence always ends by
// saying no song was cut.
std::string cannotMakeOutputFolder(const std::string& folder, FileError error) {
  const std::string_view why = writeErrorText(error);
  return "无法创建文件夹\"" + folder + "\"" + (why.empty() ? "" : "（" + std::string(why) + "）") +
         "，没有剪辑任何歌曲。";
}

// Only NoPermission gets a reason, and its own read-permission wording, since writeErrorText
// speaks of writing.
std::string cannotReadFolder(const std::string& folder, FileError error) {
  const std::string why = error == FileError::NoPermission ? "（没有读取权限）" : "";
  return "无法读取文件夹\"" + folder + "\"" + why + "，其中的歌曲和文件夹没有剪辑。";
}

// Printed for --help and -h; each paragraph appears in Chinese, then in English.
const std::string_view kWindowHelp =
    "Usage: velkaro [歌曲.mp3]\n"
    "  or:  velkaro --help | --version\n"
    "\n"
    "打开 Velkaro 窗口，剪掉 MP3 歌曲开头和结尾的若干秒：选择歌曲、试听，填入开头和\n"
    "结尾要减去的秒数，再另存剪好的歌曲，或剪辑歌曲所在文件夹中的所有 MP3 文件。\n"
    "给出歌曲时，窗口打开后即载入这首歌曲，同在“选择歌曲”中选择了它；不是已有文件的\n"
    "路径被忽略，窗口照常打开。\n"
    "\n"
    "Opens the Velkaro window, which trims seconds off the head and tail of MP3\n"
    "songs: choose a song, preview it, type the seconds to drop, then save the\n"
    "trimmed song, or trim every MP3 of its folder. A song given is loaded at start,\n"
    "as if chosen with \"选择歌曲\"; a path that names no existing file is ignored and\n"
    "the window opens as usual.\n"
    "\n"
    "在窗口上单击右键（或按菜单键、Shift+F10）打开菜单：精确到采样、剪掉开头或结尾的静音、\n"
    "保留的静音、保留原文件的修改时间、试听剪辑。选项在下次运行时仍然有效。\n"
    "\n"
    "A right click on the window (or the Menu key, Shift+F10) opens a menu: cut to\n"
    "the sample, trim the silence at either end and how much of it to keep, keep\n"
    "the song's modification time, hear the cut before saving it. Its options last\n"
    "between runs.\n"
    "\n"
    "Options:\n"
    "  -h, --help     显示本帮助，不打开窗口\n"
    "                 show this help without opening the window\n"
    "  --version      显示版本，不打开窗口\n"
    "                 show the version without opening the window\n"
    "\n"
    "不打开窗口剪辑（脚本、没有显示器的服务器），请用 velkaro-trim，\n"
    "见 velkaro-trim --help。\n"
    "\n"
    "To trim without the window (scripts, servers without a display), use\n"
    "velkaro-trim; see velkaro-trim --help.\n";

// The velkaro-trim help: its three usage forms, every option with its range and default, worked
// examples and the exit statuses 0, 1 and 2.
const std::string_view kTrimHelp =
    "Usage: velkaro-trim [--head 秒] [--tail 秒] 歌曲 -o 输出文件\n"
    "  or:  velkaro-trim [--head 秒] [--tail 秒] [选项] 歌曲或文件夹...\n"
    "  or:  velkaro-trim --length [--json] 歌曲或文件夹...\n"
    "\n"
    "剪掉 MP3 歌曲开头和结尾的若干秒，结果与 Velkaro 窗口剪辑的逐字节相同。\n\n"
    "Trims seconds off the head and tail of MP3 songs, byte for byte as the Velkaro window does.\n"
    "\n"
    "给出 -o 时，剪辑一首歌曲并保存为输出文件，同窗口的“剪辑此文件”。否则把每个文件夹里的所有\n"
    ".mp3（不分大小写；子文件夹只在给出 -r 时）剪辑到它的子文件夹“剪辑后的文件”，同窗口的\n"
    "“！！！剪辑此文件夹下的所有文件！！！”；给出歌曲时，剪辑它所在的文件夹，并先用这首\n"
    "歌曲的总时间检查秒数。\n\n"
    "With -o, one song is saved as the output file. Otherwise every .mp3 of each folder, or of\n"
    "each named song's folder, is trimmed into its subfolder \"剪辑后的文件\".\n"
    "\n"
    "Options:\n"
    "  --head 秒            开头减去的秒数，默认 0；按窗口的数字框读取（1.5、全角数字也可）\n"
    "                       seconds to drop at the head, read as the window reads them\n"
    "  --tail 秒            结尾减去的秒数，默认 0\n"
    "                       seconds to drop at the tail\n"
    "  -o, --output 文件    把一首歌曲剪辑后保存为此文件\n"
    "                       save the one song's cut as this file\n"
    "  --output-dir 文件夹  写到此文件夹（必要时创建）而不是“剪辑后的文件”；只能用于一个文件夹；\n"
    "                       和 -r 一起用时，在其中按原样重建子文件夹\n"
    "                       write into this folder instead; one input folder only; with -r\n"
    "                       the tree of folders is mirrored in it\n"
    "  -r, --recursive      也剪辑每个文件夹下各层子文件夹里的歌曲，每个文件夹写到自己的\n"
    "                       “剪辑后的文件”；不进入“剪辑后的文件”和 --output-dir，不跟随指向\n"
    "                       文件夹的符号链接；无法读取的文件夹最后列出\n"
    "                       also every folder below each folder, each into its own output\n"
    "                       folder; output folders are never entered, symbolic links to\n"
    "                       folders never followed; unreadable folders are listed\n"
    "  -n, --dry-run        只列出将写入的内容：歌曲总时间、字节起点和字节数、保留的时间段；\n"
    "                       不写任何文件\n"
    "                       list playing times, byte ranges and the time kept, write nothing\n"
    "  --json               每首歌曲在标准输出上输出一行 JSON 对象\n"
    "                       one JSON object per song on standard output\n"
    "  --length             只显示歌曲总时间（mm:ss 和毫秒）\n"
    "                       print each song's playing time\n"
    "  --sample-accurate    精确到采样：输出正好播放两个时间之间的采样（取最近的采样），\n"
    "                       仍不重新编码；不适用于第一、二层编码的歌曲\n"
    "                       keep exactly the samples between the two times, still without\n"
    "                       re-encoding (Layer III only); not the window's bytes\n"
    "  --head silence       剪掉开头的静音：剪在声音开始的地方，精确到采样，不重新编码；\n"
    "                       结尾同样用 --tail=silence；另一端仍可给秒数\n"
    "                       cut the head where the sound starts, to the sample and without\n"
    "                       re-encoding; --tail silence cuts the tail where it ends\n"
    "  --keep-silence 秒    在剪掉静音的一端、声音之前或之后留下这么多静音，默认 0.25\n"
    "                       silence left next to the sound at such an end, default 0.25\n"
    "  --silence-below 分贝\n"
    "                       低于此电平（dBFS，-120 到 0）就是静音；默认每首歌曲的两端各自\n"
    "                       按开头的本底噪声确定：噪声（白噪声、粉红、棕色噪声、交流声）的\n"
    "                       电平取其 10 ms 窗口的中位数，声音要高出它 10 dB、高出它偶尔的\n"
    "                       响度峰值 6 dB，并持续约 20 ms（咔嗒声不算）；以低频为主的噪声\n"
    "                       只看 200 Hz 以上\n"
    "                       the level in dBFS below which a song is silent; by default each\n"
    "                       end's own: the floor of noise or hum it starts with is measured\n"
    "                       (the median of its 10 ms windows), and sound is what rises 10 dB\n"
    "                       over it and 6 dB over its loud moments and lasts about 20 ms (a\n"
    "                       click does not); a rumbling floor is judged above 200 Hz\n"
    "  --keep-time          输出文件保留原歌曲的修改时间，同窗口的“保留原文件的修改时间”\n"
    "                       give each output its song's modification time\n"
    "  --gain 分贝          无损改变音量（-96 到 96）：每个颗粒的 global_gain 移动最接近的\n"
    "                       步数，一步 1.5 dB，不重新编码；不适用于第一、二层编码的歌曲\n"
    "                       change the level without re-encoding, by the nearest number of\n"
    "                       1.5 dB steps of every granule's global_gain; Layer III only\n"
    "  --normalize[=LUFS]   把响度统一到这么多 LUFS（默认 -18）：解码一次歌曲测量响度，\n"
    "                       再按最接近的步数无损改变音量；会削波时降到不削波的最大步数\n"
    "                       bring each song to this loudness (BS.1770), default -18, by whole\n"
    "                       steps of the global_gain; lowered where the peak would clip\n"
    "  --allow-clipping     用 --normalize 时不为削波降低音量\n"
    "                       do not lower the gain where the peak would clip\n"
    "  --album              用 --normalize 时把每个文件夹的歌曲当作一张专辑测量，\n"
    "                       全部改变同样的步数，保持歌曲之间的音量关系\n"
    "                       measure each folder's songs as one album: one gain for all\n"
    "  --fade-in 秒         从第一个播放的采样起淡入这么多秒，按颗粒无损改变音量\n"
    "                       fade in over the output's first seconds, granule by granule\n"
    "  --fade-out 秒        到最后一个播放的采样为止淡出这么多秒\n"
    "                       fade out over the output's last seconds\n"
    "  --split-at 时间,...  把一首歌曲在这些时间（秒、分:秒 或 时:分:秒）分成几段，写成\n"
    "                       “歌名 01.mp3”、“歌名 02.mp3”……；每段精确到采样，不重新编码，\n"
    "                       依次无缝播放正好是整首歌曲\n"
    "                       split one song at these times into parts, each cut to the sample;\n"
    "                       played in order without gaps they are the whole song\n"
    "  --cue 文件.cue       按 CUE 表（UTF-8 或 GBK）把一首歌曲分成各音轨，写成“01 标题.mp3”……，\n"
    "                       标签里写上标题、表演者、专辑和音轨号\n"
    "                       split one song into the tracks of a cue sheet, named and tagged\n"
    "  -h, --help           显示本帮助\n"
    "                       show this help\n"
    "  --version            显示版本\n"
    "                       show the version\n"
    "\n"
    "剪静音时，每首歌曲剪去的静音（毫秒）、找到的本底噪声和所用的阈值显示在标准输出上，\n"
    "整首都是静音（包括只有本底噪声）的歌曲不会写出文件。\n"
    "无法读取、不是 MP3 或不比要减去的秒数长的歌曲不会写出文件，最后列在标准错误上。\n"
    "名称以“-”开头时，请放在“--”之后。在终端上显示进度。\n\n"
    "When cutting silence, the silence cut from each song (ms), the noise floor found and the\n"
    "threshold used are listed on standard output; a song that is silent throughout (or\n"
    "holds nothing but its noise floor) gets no file.\n"
    "Songs that cannot be read, are not MP3 or are too short get no file and are listed on\n"
    "standard error at the end. Put names that start with \"-\" after \"--\".\n"
    "\n"
    "Examples:\n"
    "  velkaro-trim --head 1.5 --tail 3 歌.mp3 -o 歌-剪辑.mp3\n"
    "      剪辑一首歌曲 / one song\n"
    "  velkaro-trim --head 10 --tail 5 ~/录音\n"
    "      写到 ~/录音/剪辑后的文件/ / into ~/录音/剪辑后的文件/\n"
    "  velkaro-trim --head 10 ~/录音 --output-dir /tmp/剪辑 --dry-run\n"
    "      只列出，不写 / list only\n"
    "  velkaro-trim --head silence --tail silence ~/录音\n"
    "      剪掉每首歌曲两端的静音，各留 0.25 秒 / each song's silence, keeping 0.25 s\n"
    "  velkaro-trim --sample-accurate --head 7.77 --tail 0.5 歌.mp3 -o 歌-剪辑.mp3\n"
    "      正好播放 7.770–29.500 秒；按字节剪辑保留的是整帧，例如 7.732–29.544 秒 /\n"
    "      plays 7.770 to 29.500 s; the byte cut keeps whole frames, e.g. 7.732 to 29.544 s\n"
    "  velkaro-trim --normalize --album ~/专辑\n"
    "      整张专辑统一到 -18 LUFS，歌曲之间的音量关系不变 / the album to -18 LUFS as one\n"
    "  velkaro-trim --head 60 --tail 30 --fade-in 2 --fade-out 3 歌.mp3 -o 片段.mp3\n"
    "      淡入 2 秒、淡出 3 秒的片段，不重新编码 / a fading excerpt, not re-encoded\n"
    "  velkaro-trim --split-at 7:30,15:02.5,1:02:00 现场.mp3\n"
    "      分成四段，写到“剪辑后的文件” / four parts into 剪辑后的文件\n"
    "  velkaro-trim --cue 专辑.cue 专辑.mp3 --output-dir ~/音乐/专辑\n"
    "      按 CUE 表分成音轨 / the tracks of a cue sheet\n"
    "  velkaro-trim -r --head silence --tail silence ~/音乐\n"
    "      整个音乐库，每个文件夹写到自己的“剪辑后的文件” / a whole library, folder by folder\n"
    "  find ~/播客 -name '*.mp3' -not -path '*/剪辑后的文件/*' -print0 |\n"
    "        xargs -0 velkaro-trim --tail 30 --json --\n"
    "      找到的歌曲所在的文件夹 / the folders of the songs found\n"
    "\n"
    "Exit status:\n"
    "  0  每首歌曲都已写入\n"
    "     every song was written\n"
    "  1  有歌曲没有写入，原因列在标准错误上\n"
    "     some song was not written\n"
    "  2  用法错误\n"
    "     usage error\n";

// Each usage error carries the program's name, a hint to run --help and a closing newline, so the
// caller prints it as it stands.
std::string usageError(std::string_view what) {
  return "velkaro-trim：用法错误：" + std::string(what) + "\n运行 velkaro-trim --help 查看用法。\n";
}

// The parser's own detail is passed through unchanged inside full-width brackets.
std::string optionValueMissing(const std::string& parserDetail) {
  return "选项缺少值或给了多次（" + parserDetail + "）";
}

// Reminds the user that names starting with "-" belong after "--", the usual cause of an unknown
// option.
std::string unknownOptions(const std::string& names) {
  return "不认识的选项：" + names + "（名称以“-”开头的歌曲或文件夹，请放在“--”之后）";
}

std::string outputGivenAFolder(const std::string& path) {
  return "-o 需要一首歌曲，\"" + path + "\" 是文件夹";
}

// The number of input folders is stated so the user sees why more than one is refused.
std::string outputDirForOneFolder(std::size_t folders) {
  return "--output-dir 只能用于一个文件夹，这里有 " + std::to_string(folders) + " 个";
}

std::string notSeconds(std::string_view option, const std::string& value) {
  // The option is named in the text, so one function serves every option that takes seconds.
  return std::string(option) + " 的值\"" + value + "\"不是秒数（应为不小于 0 的数，如 1.5）";
}

// The valid range -120 to 0 and an example value are part of the message.
std::string notThreshold(const std::string& value) {
  return "--silence-below 的值\"" + value + "\"不是 -120 到 0 之间的分贝数（如 -60）";
}

std::string notGain(const std::string& value) {
  return "--gain 的值\"" + value + "\"不是 -96 到 96 之间的分贝数（如 -6 或 3.5）";
}

// %+ forces a sign on both numbers: 4 steps and 6.0 dB give "音量 +4 步（+6.00 dB）". The count of
// places that hit the gain's limit is added only when above 0; snprintf truncates to the 96-byte
// buffer.
std::string gainApplied(int steps, double db, std::size_t clamped) {
  char text[96];
  std::snprintf(text, sizeof text, "音量 %+d 步（%+.2f dB）", steps, db);
  std::string line = text;
  if (clamped > 0) line += "，" + std::to_string(clamped) + " 处已到增益的极限";
  return line;
}

std::string notLoudness(const std::string& value) {
  return "--normalize 的值\"" + value + "\"不是 -70 到 0 之间的响度（LUFS，如 -18 或 -23）";
}

// A value outside the enumerators falls back to the plain not-a-readable-sheet text.
std::string cueProblem(CueProblem problem) {
  switch (problem) {
    case CueProblem::Malformed:
      return "不是可以读取的 CUE 表（格式有错，或者没有音轨）";
    case CueProblem::NoStart:
      return "CUE 表里有音轨没有 INDEX 01，不知道它从哪里开始";
    case CueProblem::NotInOrder:
      return "CUE 表里的音轨没有按时间先后排列";
    case CueProblem::UnknownText:
      return "CUE 表既不是 UTF-8 也不是 GBK 编码";
  }
  return "不是可以读取的 CUE 表";
}

// Names both the file the sheet points at and the song that was given, and says that nothing was
// written.
std::string cueNamesAnotherFile(const std::string& sheetFile, const std::string& song) {
  return "CUE 表说的是另一个文件\"" + sheetFile + "\"，不是\"" + song + "\"，没有写出文件";
}

std::string splitGivenAFolder(const std::string& path) {
  return "--split-at 和 --cue 需要一首歌曲，\"" + path + "\" 是文件夹";
}

// Lists the three accepted time forms with an example, as in the help text.
std::string notSplitPoints(const std::string& value) {
  return "--split-at 的值\"" + value +
         "\"不是逗号分隔、逐个增大的时间（秒、分:秒 或 时:分:秒，如 7.5,1:13.333,21）";
}

// The length appears twice, once through formatClock and once in raw milliseconds, so the point
// can be compared with either.
std::string splitPointPastEnd(std::int32_t lengthMs) {
  return "分割点超出了歌曲的长度（" + formatClock(lengthMs) + "，" + std::to_string(lengthMs) +
         " 毫秒），没有写出文件";
}

// Without a loudness the line says it is below -70 LUFS and the gain is unchanged; with one,
// -20.34 gives "响度 -20.3 LUFS". unclippedSteps, where present, is named as the step count the gain
// was lowered from to avoid clipping.
std::string loudnessFound(bool album, const std::optional<double>& lufs,
                          const std::optional<int>& unclippedSteps) {
  std::string line = album ? "专辑响度 " : "响度 ";
  if (!lufs) return line + "无（低于 -70 LUFS），音量不变";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f LUFS", *lufs);
  line += text;
  if (unclippedSteps) {
    std::snprintf(text, sizeof text, "%+d", *unclippedSteps);
    line += std::string("（为免削波，从 ") + text + " 步降低）";
  }
  return line;
}

// %g drops trailing zeros, so 2.0 prints "2" and 0.25 prints "0.25". An end of 0 or less is left
// out, a full-width comma joins two ends, and neither end gives an empty string.
std::string fadesApplied(double inSeconds, double outSeconds) {
  char text[32];
  std::string line;
  if (inSeconds > 0) {
    std::snprintf(text, sizeof text, "%g", inSeconds);
    line += std::string("淡入 ") + text + " 秒";
  }
  if (outSeconds > 0) {
    std::snprintf(text, sizeof text, "%g", outSeconds);
    line += std::string(line.empty() ? "" : "，") + "淡出 " + text + " 秒";
  }
  return line;
}

// One decimal: -60.04 gives "-60.0".
std::string decibels(double db) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", db);
  return text;
}

// Three decimals, so milliseconds show; an absent end is left out, and with neither end only the
// heading remains.
std::string silenceCutLine(std::optional<double> headSeconds, std::optional<double> tailSeconds) {
  std::string line = "剪去的静音：";
  const auto seconds = [](double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return std::string(text);
  };
  if (headSeconds) line += "开头 " + seconds(*headSeconds) + " 秒";
  if (headSeconds && tailSeconds) line += "，";
  if (tailSeconds) line += "结尾 " + seconds(*tailSeconds) + " 秒";
  return line;
}

// The bracket is built from the inside out: the threshold with the closing bracket, then the floor
// before it, then the frequency limit, then the opening bracket. A floor of -72.3, a threshold of
// -62.3 and aboveHz 200 give "（200 Hz 以上：底噪 -72.3 dBFS，阈值 -62.3 dBFS）".
std::string silenceDropped(bool head, std::int32_t ms, bool nothing, double thresholdDb,
                           std::optional<double> floorDb, int aboveHz) {
  std::string threshold = "阈值 " + decibels(thresholdDb) + " dBFS）";
  if (floorDb) threshold = "底噪 " + decibels(*floorDb) + " dBFS，" + threshold;
  if (aboveHz > 0) threshold = std::to_string(aboveHz) + " Hz 以上：" + threshold;
  threshold = "（" + threshold;
  const std::string end = head ? "开头" : "结尾";
  // With nothing set no millisecond count is shown, only that there was no silence to cut.
  if (nothing) return end + "没有可剪的静音" + threshold;
  return end + "剪去静音 " + std::to_string(ms) + " ms" + threshold;
}

std::string keptBytes(std::int64_t start, std::int64_t count) {
  return "起点 " + std::to_string(start) + "  字节数 " + std::to_string(count);
}

std::string keptTime(std::int32_t startMs, std::int32_t endMs) {
  // Minutes are not capped at 60: 3723456 ms gives 62 minutes, 3723 % 60 = 3 seconds and 456 ms,
  // "62:03.456".
  const auto clock = [](std::int32_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d.%03d", ms / 60000, ms / 1000 % 60, ms % 1000);
    return std::string(text);
  };
  return "保留 " + clock(startMs) + "–" + clock(endMs);
}

// Six decimals: sample 66150 at 44100 Hz gives "1.500000".
std::string sampleSeconds(std::int64_t sample, int sampleRate) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", static_cast<double>(sample) / sampleRate);
  return text;
}

// Prints both sample numbers as given, each also in seconds, followed by the delay and padding
// counts.
std::string keptSamples(std::int64_t first, std::int64_t last, int sampleRate, int delay,
                        int padding) {
  return "采样 " + std::to_string(first) + "–" + std::to_string(last) + "（" +
         sampleSeconds(first, sampleRate) + "–" + sampleSeconds(last, sampleRate) + " 秒）  延迟 " +
         std::to_string(delay) + "  填充 " + std::to_string(padding);
}

// A dry run uses the "will not be cut" wording, so its output never claims something was or was
// not done.
std::string notCut(bool dryRun) { return dryRun ? "不会剪辑：" : "没有剪辑："; }

std::string songsNotCut(bool dryRun) { return dryRun ? "首歌曲不会剪辑：" : "首歌曲没有剪辑："; }

std::string progressVerb(bool dryRun) { return dryRun ? "检查 " : "剪辑 "; }

// The elapsed seconds arrive already formatted; 12 of 15 songs give "已剪辑 12/15 首歌曲" followed by
// the time.
std::string runSummary(bool dryRun, std::size_t written, std::size_t total,
                       const std::string& seconds) {
  return std::string(dryRun ? "将剪辑 " : "已剪辑 ") + std::to_string(written) + "/" +
         std::to_string(total) + " 首歌曲，用时 " + seconds + " 秒";
}

}  // namespace velkaro::text
