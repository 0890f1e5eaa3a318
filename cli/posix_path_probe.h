#pragma once

#include "cli/command_line.h"

namespace velkaro {

// Answers from stat(2), following symbolic links as opening the path would.
class PosixPathProbe : public PathProbe {
 public:
  PathKind kind(const std::string& path) override;
  bool same(const std::string& a, const std::string& b) override;
};

}  // namespace velkaro
