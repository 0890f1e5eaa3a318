#include "platform/win32/win32_file_system.h"

#include <windows.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "platform/sweep_throttle.h"
#include "platform/wildcard_match.h"
#include "platform/win32/win32_text.h"

namespace velkaro {
namespace {

// Large enough that a song takes few calls, small enough that a cut never holds the song in
// memory.
constexpr DWORD kChunkBytes = 1 << 20;
constexpr int kTempNameAttempts = 100;

// ERROR_DISK_QUOTA_EXCEEDED, which MinGW's headers leave out.
constexpr DWORD kDiskQuotaExceeded = 1295;

// What the user can do about a failed write: free space, get the right to write (a file another
// program holds open counts here: closing that program lets the save through), or neither.
FileError fileErrorOf(DWORD error) {
  switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case kDiskQuotaExceeded:
      return FileError::NoSpace;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return FileError::NoPermission;
    case ERROR_FILE_TOO_LARGE:
      return FileError::TooLarge;
    default:
      return FileError::Other;
  }
}

DWORD attributesOf(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }

bool isFolderAttributes(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

class FileHandle {
 public:
  explicit FileHandle(HANDLE handle = INVALID_HANDLE_VALUE) : m_handle(handle) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { close(); }
  HANDLE get() const { return m_handle; }
  explicit operator bool() const { return m_handle != INVALID_HANDLE_VALUE; }
  void reset(HANDLE handle) {
    close();
    m_handle = handle;
  }
  void close() {
    if (m_handle != INVALID_HANDLE_VALUE)
      CloseHandle(std::exchange(m_handle, INVALID_HANDLE_VALUE));
  }
  // Hands the handle over to a new owner.
  HANDLE release() { return std::exchange(m_handle, INVALID_HANDLE_VALUE); }

 private:
  HANDLE m_handle;
};

// Whether the process of that number has ended: there is none, or only its handle lingers.
bool processGone(DWORD pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
  const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

// Removes the temporary files that saves of processes of this machine which are gone left in
// `folder` (a save killed part-way). A file another process still writes cannot be deleted
// anyway: it is open without sharing.
void removeDeadLeftovers(const std::wstring& folder) {
  const std::wstring prefix = temporaryNamePrefix();
  WIN32_FIND_DATAW entry{};
  HANDLE search = FindFirstFileExW((folder + prefix + L"*.tmp").c_str(), FindExInfoBasic, &entry,
                                   FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring_view name = entry.cFileName;
    if (!name.starts_with(prefix) || !name.ends_with(L".tmp")) continue;
    const std::wstring_view rest = name.substr(prefix.size());
    const std::size_t dash = rest.find(L'-');
    if (dash == 0 || dash == std::wstring_view::npos || dash > 10) continue;
    std::uint64_t pid = 0;
    bool digits = true;
    for (const wchar_t c : rest.substr(0, dash)) {
      digits = digits && c >= L'0' && c <= L'9';
      pid = pid * 10 + static_cast<std::uint64_t>(c - L'0');
    }
    if (digits && pid > 0 && pid <= 0xFFFFFFFFu && processGone(static_cast<DWORD>(pid))) {
      DeleteFileW((folder + std::wstring(name)).c_str());
    }
  } while (FindNextFileW(search, &entry));
  FindClose(search);
}

// The temporary file a save is written to, in the target's folder so that the final rename
// stays on one volume. It is removed on every way out except success.
class TempFile {
 public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    m_handle.close();
    if (!m_path.empty() && !m_kept) DeleteFileW(m_path.c_str());
  }

  // The reason it could not be made, or None.
  FileError create(const std::wstring& folder) {
    std::random_device random;
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
      const std::wstring path = folder + temporaryNamePrefix() +
                                std::to_wstring(GetCurrentProcessId()) + L"-" +
                                std::to_wstring(random()) + L".tmp";
      // Nobody else may open it while it is incomplete.
      HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
      if (handle != INVALID_HANDLE_VALUE) {
        m_handle.reset(handle);
        m_path = path;
        return FileError::None;
      }
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return fileErrorOf(error);
    }
    return FileError::Other;
  }

  HANDLE handle() const { return m_handle.get(); }
  const std::wstring& path() const { return m_path; }
  void closeHandle() { m_handle.close(); }
  void keep() { m_kept = true; }

 private:
  FileHandle m_handle;
  std::wstring m_path;
  bool m_kept = false;
};

bool piecesFit(std::span<const OutputPiece> pieces, std::int64_t size) {
  return std::all_of(pieces.begin(), pieces.end(), [size](const OutputPiece& piece) {
    const ByteRange& range = piece.source;
    return !piece.bytes.empty() || (range.offset >= 0 && range.count >= 0 && range.offset <= size &&
                                    range.count <= size - range.offset);
  });
}

std::wstring folderPart(const std::wstring& path) {
  const std::size_t cut = path.find_last_of(L"\\/");
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
}

// The Win32 error of a failed write, or 0.
DWORD writeAll(HANDLE file, const std::uint8_t* bytes, DWORD count) {
  while (count > 0) {
    DWORD written = 0;
    if (!WriteFile(file, bytes, count, &written, nullptr)) return GetLastError();
    if (written == 0) return ERROR_WRITE_FAULT;
    bytes += written;
    count -= written;
  }
  return 0;
}

FileError copyRange(ReadableFile& source, const ByteRange& range, HANDLE target,
                    std::vector<std::uint8_t>& buffer) {
  for (std::int64_t done = 0; done < range.count;) {
    const auto wanted =
        static_cast<std::size_t>(std::min<std::int64_t>(range.count - done, buffer.size()));
    // Nothing more to read where the measure saw bytes: the song has shrunk, or its medium
    // has gone.
    const std::size_t read = source.readAt(range.offset + done, buffer.data(), wanted);
    if (read == 0) return FileError::SourceChanged;
    if (const DWORD error = writeAll(target, buffer.data(), static_cast<DWORD>(read))) {
      return fileErrorOf(error);
    }
    done += static_cast<std::int64_t>(read);
  }
  return FileError::None;
}

// The volume and the index that name a file whatever path leads to it, and its size and times.
struct FileStamp {
  BY_HANDLE_FILE_INFORMATION info{};
  LARGE_INTEGER changed{};  // when the file's entry last changed, its attributes included

  bool sameFile(const FileStamp& other) const {
    return info.dwVolumeSerialNumber == other.info.dwVolumeSerialNumber &&
           info.nFileIndexHigh == other.info.nFileIndexHigh &&
           info.nFileIndexLow == other.info.nFileIndexLow;
  }
  bool sameContents(const FileStamp& other) const {
    return info.nFileSizeHigh == other.info.nFileSizeHigh &&
           info.nFileSizeLow == other.info.nFileSizeLow &&
           CompareFileTime(&info.ftLastWriteTime, &other.info.ftLastWriteTime) == 0 &&
           changed.QuadPart == other.changed.QuadPart;
  }
};

std::optional<FileStamp> stampOf(HANDLE file) {
  FileStamp stamp;
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandle(file, &stamp.info) ||
      !GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
    return std::nullopt;
  }
  stamp.changed = basic.ChangeTime;
  return stamp;
}

// The file a path names now, following links as opening it would (its stamp's change time is
// left out); nothing where it names none.
std::optional<FileStamp> identityOf(const std::wstring& path) {
  if (path.empty()) return std::nullopt;
  const FileHandle file(CreateFileW(path.c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  FileStamp stamp;
  if (!file || !GetFileInformationByHandle(file.get(), &stamp.info)) return std::nullopt;
  return stamp;
}

// FILETIME counts 100 ns steps from 1601-01-01 UTC; the program counts nanoseconds from 1970.
constexpr std::int64_t kStepsBefore1970 = 116444736000000000;
constexpr std::int64_t kNanosecondsPerStep = 100;

// Nothing for a time the program's count cannot hold (after the year 2262).
std::optional<std::int64_t> nanosecondsOf(const FILETIME& time) {
  const auto steps =
      static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
  const std::int64_t since1970 = steps - kStepsBefore1970;
  if (steps < 0 || since1970 > std::numeric_limits<std::int64_t>::max() / kNanosecondsPerStep ||
      since1970 < std::numeric_limits<std::int64_t>::min() / kNanosecondsPerStep) {
    return std::nullopt;
  }
  return since1970 * kNanosecondsPerStep;
}

// The step at or before the time; every time the program can name (from 1677 on) is one.
FILETIME fileTimeOf(std::int64_t nanoseconds) {
  std::int64_t since1970 = nanoseconds / kNanosecondsPerStep;
  // The step before the earliest time the program can name is one it could not read back.
  if (nanoseconds % kNanosecondsPerStep < 0 &&
      since1970 > std::numeric_limits<std::int64_t>::min() / kNanosecondsPerStep) {
    --since1970;
  }
  const auto steps = static_cast<std::uint64_t>(since1970 + kStepsBefore1970);
  return FILETIME{static_cast<DWORD>(steps), static_cast<DWORD>(steps >> 32)};
}

bool isDirectory(const WIN32_FIND_DATAW& entry) {
  return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool sameLetter(wchar_t a, wchar_t b) {
  return a == b || CompareStringOrdinal(&a, 1, &b, 1, TRUE) == CSTR_EQUAL;
}

// One character of a name: a surrogate pair counts as one.
std::size_t characterUnits(std::wstring_view text, std::size_t at) {
  const bool pair =
      at + 1 < text.size() && IS_HIGH_SURROGATE(text[at]) && IS_LOW_SURROGATE(text[at + 1]);
  return pair ? 2 : 1;
}

class Win32FolderSearch final : public FolderSearch {
 public:
  Win32FolderSearch(HANDLE handle, const WIN32_FIND_DATAW& first, std::wstring wildcard)
      : m_handle(handle), m_entry(first), m_wildcard(std::move(wildcard)) {}
  Win32FolderSearch() = default;
  Win32FolderSearch(const Win32FolderSearch&) = delete;
  Win32FolderSearch& operator=(const Win32FolderSearch&) = delete;
  ~Win32FolderSearch() override { close(); }

  std::string findNext() override {
    while (m_handle != INVALID_HANDLE_VALUE) {
      if (!m_haveEntry && !FindNextFileW(m_handle, &m_entry)) {
        close();
        break;
      }
      m_haveEntry = false;
      // Windows also matches the pattern against a file's short 8.3 name, which lets
      // "song.mp3x" (short name SONG~1.MP3) through "*.mp3"; only the real name counts here.
      if (!isDirectory(m_entry) && wildcardMatch(m_wildcard, m_entry.cFileName)) {
        return toUtf8(m_entry.cFileName);
      }
    }
    return {};
  }

 private:
  void close() {
    if (m_handle != INVALID_HANDLE_VALUE) FindClose(std::exchange(m_handle, INVALID_HANDLE_VALUE));
  }

  HANDLE m_handle = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW m_entry{};
  bool m_haveEntry = true;
  std::wstring m_wildcard;
};

// The song as the meter reads it. Reads give their own offset, so no file pointer is shared
// between them. Others may read the song meanwhile but not write, truncate, delete or replace
// it; what it was at the open is kept all the same, for a change the share mode does not stop
// (its times set by a program that opened it before).
class Win32ReadableFile final : public ReadableFile {
 public:
  Win32ReadableFile(HANDLE handle, std::wstring path, const FileStamp& opened)
      : m_handle(handle), m_path(std::move(path)), m_opened(opened) {}
  std::int64_t size() const override {
    return static_cast<std::int64_t>((std::uint64_t{m_opened.info.nFileSizeHigh} << 32) |
                                     m_opened.info.nFileSizeLow);
  }

  std::size_t readAt(std::int64_t offset, std::uint8_t* out, std::size_t length) override {
    std::size_t done = 0;
    while (done < length && offset >= 0 && m_handle) {
      const auto at = static_cast<std::uint64_t>(offset) + done;
      OVERLAPPED position{};
      position.Offset = static_cast<DWORD>(at);
      position.OffsetHigh = static_cast<DWORD>(at >> 32);
      const auto wanted = static_cast<DWORD>(std::min<std::size_t>(length - done, kLargestRead));
      DWORD read = 0;
      if (!ReadFile(m_handle.get(), out + done, wanted, &read, &position)) {
        // Reading at or past the end is how a positioned read reports the end of the file.
        if (GetLastError() != ERROR_HANDLE_EOF) m_failed = true;
        break;
      }
      if (read == 0) break;
      done += read;
    }
    return done;
  }

  bool failed() const override { return m_failed; }

  bool unchanged() override {
    if (!m_handle) return false;
    const std::optional<FileStamp> now = stampOf(m_handle.get());
    const std::optional<FileStamp> named = identityOf(m_path);
    return now && named && now->sameContents(m_opened) && named->sameFile(m_opened);
  }

  // A file that is open cannot be replaced: a save over the song lets it go first.
  void closeIfAt(const std::wstring& path) {
    const std::optional<FileStamp> named = identityOf(path);
    if (named && named->sameFile(m_opened)) m_handle.close();
  }

 private:
  // One read's count is a DWORD; a gigabyte at a time keeps clear of its limit.
  static constexpr std::size_t kLargestRead = std::size_t{1} << 30;

  FileHandle m_handle;
  std::wstring m_path;
  FileStamp m_opened;
  bool m_failed = false;
};

}  // namespace

const std::wstring& temporaryNamePrefix() {
  static const std::wstring prefix = [] {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &size)) size = 0;
    std::wstring machine;
    for (DWORD i = 0; i < size; ++i) {
      const wchar_t c = name[i];
      const bool plain =
          (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9');
      machine += plain ? c : L'_';
    }
    return L"~velkaro-" + (machine.empty() ? std::wstring(L"pc") : machine) + L"-";
  }();
  return prefix;
}

bool wildcardMatch(std::wstring_view pattern, std::wstring_view name) {
  return wildcardMatch(pattern, name, sameLetter, characterUnits);
}

FileError Win32FileSystem::writePieces(ReadableFile& source, std::span<const OutputPiece> pieces,
                                       const std::string& target) {
  if (!piecesFit(pieces, source.size()) || !source.unchanged()) return FileError::SourceChanged;
  const std::wstring targetPath = toWide(target);
  if (targetPath.empty()) return FileError::Other;

  // A read-only file is not replaced, even though a rename over it could be made to work.
  const DWORD existing = attributesOf(targetPath);
  if (isFolderAttributes(existing)) return FileError::IsFolder;
  if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_READONLY) != 0) {
    return FileError::NoPermission;
  }

  const std::wstring folder = folderPart(targetPath);
  if (sweepDue(toUtf8(folder))) removeDeadLeftovers(folder);
  TempFile temp;
  if (const FileError made = temp.create(folder); made != FileError::None) {
    return made;
  }
  std::vector<std::uint8_t> buffer(kChunkBytes);
  for (const OutputPiece& piece : pieces) {
    if (!piece.bytes.empty()) {
      // A few kilobytes at most, so one write's DWORD count always holds them.
      if (const DWORD error =
              writeAll(temp.handle(), piece.bytes.data(), static_cast<DWORD>(piece.bytes.size()))) {
        return fileErrorOf(error);
      }
      continue;
    }
    if (const FileError copied = copyRange(source, piece.source, temp.handle(), buffer);
        copied != FileError::None) {
      return copied;
    }
  }
  // The song as it was measured, to the last byte copied: nothing changed it meanwhile.
  if (source.failed() || !source.unchanged()) return FileError::SourceChanged;
  // Saving over the song itself replaces the file just read, so it must be closed first.
  if (auto* const own = dynamic_cast<Win32ReadableFile*>(&source)) own->closeIfAt(targetPath);
  temp.closeHandle();
  if (!MoveFileExW(temp.path().c_str(), targetPath.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    // A folder made in the target's place while the copy ran.
    return isFolderAttributes(attributesOf(targetPath)) ? FileError::IsFolder : fileErrorOf(error);
  }
  temp.keep();
  return FileError::None;
}

std::unique_ptr<ReadableFile> Win32FileSystem::openForReading(const std::string& path) {
  const std::wstring wide = toWide(path);
  if (wide.empty()) return nullptr;
  // Others may read the song meanwhile, as they may during a cut, but nobody may write it while
  // it is measured. Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open at all.
  FileHandle file(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return nullptr;
  // A device ("NUL", "COM1", a pipe) opens like a file but has no size to measure.
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return nullptr;
  const std::optional<FileStamp> stamp = stampOf(file.get());
  if (!stamp || (stamp->info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return nullptr;
  HANDLE handle = file.get();
  auto opened = std::make_unique<Win32ReadableFile>(handle, wide, *stamp);
  file.release();
  return opened;
}

SearchStart Win32FileSystem::findFirst(const std::string& pattern) {
  const std::wstring wide = toWide(pattern);
  const std::size_t cut = wide.find_last_of(L"\\/");
  std::wstring wildcard = cut == std::wstring::npos ? wide : wide.substr(cut + 1);

  WIN32_FIND_DATAW first{};
  HANDLE handle = wide.empty()
                      ? INVALID_HANDLE_VALUE
                      : FindFirstFileExW(wide.c_str(), FindExInfoBasic, &first,
                                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (handle == INVALID_HANDLE_VALUE) return {{}, std::make_unique<Win32FolderSearch>()};
  auto search = std::make_unique<Win32FolderSearch>(handle, first, std::move(wildcard));
  std::string name = search->findNext();
  return {std::move(name), std::move(search)};
}

FolderListing Win32FileSystem::subfolders(const std::string& folder) {
  FolderListing listing;
  const std::wstring pattern = toWide(folder.empty() ? std::string(".\\") : folder) + L"*";
  WIN32_FIND_DATAW entry{};
  const HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry,
                                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    // Nothing found is an empty drive's root (the only folder without "."); anything else is a
    // folder that could not be read.
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) listing.error = fileErrorOf(error);
    return listing;
  }
  do {
    const std::wstring_view name = entry.cFileName;
    // A symbolic link or junction to a folder is a reparse point: not followed.
    const bool folderItself =
        isDirectory(entry) && (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    if (folderItself && name != L"." && name != L"..") listing.names.push_back(toUtf8(name));
  } while (FindNextFileW(search, &entry));
  if (GetLastError() != ERROR_NO_MORE_FILES) {
    listing.error = fileErrorOf(GetLastError());
    listing.names.clear();
  }
  FindClose(search);
  return listing;
}

unsigned Win32FileSystem::processorsUsable() const {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 0;
  unsigned count = 0;
  for (; process != 0; process &= process - 1) ++count;
  return count;
}

bool Win32FileSystem::sameFile(const std::string& a, const std::string& b) {
  const std::optional<FileStamp> first = identityOf(toWide(a));
  const std::optional<FileStamp> second = identityOf(toWide(b));
  return first && second && first->sameFile(*second);
}

PathKind Win32FileSystem::kind(const std::string& path) {
  const std::wstring wide = toWide(path);
  if (wide.empty()) return PathKind::Missing;
  // Opening follows links to their end, as opening the song or the folder later would.
  const FileHandle opened(CreateFileW(wide.c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (opened && GetFileInformationByHandle(opened.get(), &info)) {
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Folder : PathKind::File;
  }
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_NOT_READY:
      return PathKind::Missing;
    default:
      break;
  }
  // There, but not to be opened even for its attributes (a file the system holds, say): its
  // own entry tells.
  const DWORD attributes = attributesOf(wide);
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
  return isFolderAttributes(attributes) ? PathKind::Folder : PathKind::File;
}

FileError Win32FileSystem::createDirectory(const std::string& path) {
  const std::wstring wide = toWide(path);
  if (wide.empty()) return FileError::Other;
  if (CreateDirectoryW(wide.c_str(), nullptr)) return FileError::None;
  const DWORD error = GetLastError();
  // Made before, by an earlier run or anyone else; a link to a folder serves as well. A file
  // of that name is in the way.
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
    return kind(path) == PathKind::Folder ? FileError::None : FileError::Other;
  }
  return fileErrorOf(error);
}

std::optional<std::int64_t> Win32FileSystem::modifiedTime(const std::string& path) {
  const std::wstring wide = toWide(path);
  if (wide.empty()) return std::nullopt;
  // Opened for its attributes alone, which no other program's share mode keeps out; without
  // FILE_FLAG_BACKUP_SEMANTICS a folder does not open.
  const FileHandle file(CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (file && GetFileInformationByHandle(file.get(), &info)) {
    if (isFolderAttributes(info.dwFileAttributes)) return std::nullopt;
    return nanosecondsOf(info.ftLastWriteTime);
  }
  // There, but not to be opened even for its attributes (a file the system holds, say): its
  // own entry tells.
  WIN32_FILE_ATTRIBUTE_DATA entry{};
  if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &entry) ||
      isFolderAttributes(entry.dwFileAttributes)) {
    return std::nullopt;
  }
  return nanosecondsOf(entry.ftLastWriteTime);
}

bool Win32FileSystem::setModifiedTime(const std::string& path, std::int64_t nanoseconds) {
  const std::wstring wide = toWide(path);
  if (wide.empty()) return false;
  const FileHandle file(CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file || !GetFileInformationByHandle(file.get(), &info) ||
      isFolderAttributes(info.dwFileAttributes) || GetFileType(file.get()) != FILE_TYPE_DISK) {
    return false;
  }
  // The creation and access times stay as they are.
  const FILETIME time = fileTimeOf(nanoseconds);
  return SetFileTime(file.get(), nullptr, nullptr, &time) != FALSE;
}

}  // namespace velkaro
