#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace velkaro {

// Whether a save into `folder` should look for what saves of dead processes left there: the
// first time in this process, then at most once a second, since a folder batch saves many files
// into one folder. Safe from several threads.
inline bool sweepDue(const std::string& folder) {
  static std::mutex mutex;
  static std::map<std::string, std::chrono::steady_clock::time_point> swept;
  const auto now = std::chrono::steady_clock::now();
  const std::lock_guard lock(mutex);
  auto [at, fresh] = swept.try_emplace(folder, now);
  if (!fresh && now - at->second < std::chrono::seconds(1)) return false;
  at->second = now;
  return true;
}

}  // namespace velkaro
