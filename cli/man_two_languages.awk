# Sets help2man's page of `velkaro-trim --help` so that it reads well in both languages. Run it
# with LC_ALL=C, so that each byte of a UTF-8 character counts as a character of its own.
#
# help2man joins the lines of an option's text into one paragraph, so an option's Chinese text
# and the English under it in --help would run together on one line. In the options and the exit
# statuses, a text line in English (plain ASCII, starting with a letter) right after one with
# Chinese in it starts a new line.
#
# Chinese text holds no spaces: groff could break a long line nowhere, and would put a space where
# --help wraps a Chinese sentence. After each Chinese comma, colon, semicolon, enumeration comma
# and full stop a line may break (\:), and a Chinese line that goes on in Chinese on the next
# line goes on without a space (\c).
#
# "Exit status:" is no section help2man knows, so it would become part of the examples; it is
# the page's EXIT STATUS section instead.

# Each line is held back until the next one is read: how the next begins decides how it ends.
function release(line, isText) {
  if (holding) print held
  held = line
  heldText = isText
  holding = 1
}

/^\.SS "Exit status:"$/ { $0 = ".SH \"EXIT STATUS\"" }
/^\.S[HS] / { twoLanguages = ($0 ~ /^\.SH (OPTIONS|"EXIT STATUS")$/) }
{
  # The line after .TP is the tag of an option, which the text below it must not join.
  text = $0 ~ /^[^.']/ && held !~ /^\.TP/
  if (text) gsub(/(，|：|；|、|。)/, "&\\:")
  chineseBefore = heldText && held ~ /[\200-\377]/
  if (text && chineseBefore && held ~ /[\200-\377](\\:)?$/ && $0 ~ /^[\200-\377]/) held = held "\\c"
  if (twoLanguages && chineseBefore && $0 ~ /^[A-Za-z][\001-\177]*$/) release(".br", 0)
  release($0, text)
}
END { if (holding) print held }
