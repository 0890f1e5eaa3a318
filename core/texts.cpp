#include "core/texts.h"

#include "core/song_cut.h"
#include "trim/clock_text.h"

namespace velkaro::text {

namespace {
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
  return {};
}
}  // namespace

std::string lengthLabel(std::int32_t lengthMs) {
  return std::string(kLengthPrefix) + formatClock(lengthMs);
}

std::string positionLabel(std::int32_t positionMs) {
  return std::string(kPositionPrefix) + formatClock(positionMs);
}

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
  }
  return {};
}

std::string secondsDoNotFitSong(const std::string& path, std::int32_t lengthMs) {
  return std::string(kSecondsDoNotFit) + "\n" + path + "：" + lengthLabel(lengthMs);
}

std::string notCutHeading(std::size_t songs) { return std::to_string(songs) + "首歌曲没有剪辑："; }

std::string cannotMakeOutputFolder(const std::string& folder, FileError error) {
  const std::string_view why = writeErrorText(error);
  return "无法创建文件夹\"" + folder + "\"" + (why.empty() ? "" : "（" + std::string(why) + "）") +
         "，没有剪辑任何歌曲。";
}

}  // namespace velkaro::text
