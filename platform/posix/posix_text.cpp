#include "platform/posix/posix_text.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace velkaro {

std::optional<std::string> gbkToUtf8(std::string_view gbk) {
  const iconv_t convert = ::iconv_open("UTF-8", "GBK");
  // (iconv_t)-1 is iconv_open's documented failure value.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  if (convert == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // A GBK character of one or two bytes is at most three bytes of UTF-8.
  std::vector<char> out(gbk.size() * 3 / 2 + 4);
  std::vector<char> in(gbk.begin(), gbk.end());
  char* from = in.data();
  std::size_t left = in.size();
  char* to = out.data();
  std::size_t room = out.size();
  const std::size_t done = ::iconv(convert, &from, &left, &to, &room);
  ::iconv_close(convert);
  if (done == static_cast<std::size_t>(-1) || left != 0) return std::nullopt;
  return std::string(out.data(), static_cast<std::size_t>(to - out.data()));
}

}  // namespace velkaro
