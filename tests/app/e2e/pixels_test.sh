#!/usr/bin/env bash
# The pixel library on a 4 x 3 image made here: each check once passing and
# once failing, and a header other than P6.
set -euo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/pixels.sh"

# Rows: white white white white / white 10,20,30 12,18,33 white / white white white white.
{
  printf 'P6\n4 3\n255\n'
  printf '\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff'
  printf '\xff\xff\xff\x0a\x14\x1e\x0c\x12\x21\xff\xff\xff'
  printf '\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff'
} > "$tmp/a.ppm"
printf 'P3\n1 1\n255\n0 0 0\n' > "$tmp/ascii.ppm"

fail() { echo "FAIL $*"; exit 1; }
# check EXPECTED-FAILURES COMMAND...: runs one check, compares the count.
check() {
  local want=$1
  shift
  PIXEL_FAILURES=0
  "$@" > "$tmp/out" 2>&1
  [ "$PIXEL_FAILURES" -eq "$want" ] || { cat "$tmp/out"; fail "$* gave $PIXEL_FAILURES failures, expected $want"; }
}

[ "$(ppm_pixel "$tmp/a.ppm" 1 1)" = "0a141e" ] || fail "ppm_pixel"
[ "$(ppm_pixel "$tmp/a.ppm" 3 2)" = "ffffff" ] || fail "last pixel"
check 0 expect_pixel "$tmp/a.ppm" centre 2 1 0c1221
check 1 expect_pixel "$tmp/a.ppm" centre 2 1 0a141e
# Within 3 of 0b1420: (10,20,30) is 1, 0, 2 away; (12,18,33) is 1, 2, 1 away.
check 0 expect_colour_in_region "$tmp/a.ppm" dark 0 0 4 3 0b1420 3
check 1 expect_colour_in_region "$tmp/a.ppm" dark 0 0 4 3 0b1420 0
# The dark pixels lie in columns 1 and 2 of row 1 only.
check 1 expect_colour_in_region "$tmp/a.ppm" "right column" 3 0 4 3 0a141e 5
check 0 expect_no_colour_in_region "$tmp/a.ppm" "right column" 3 0 4 3 0a141e 5
check 1 expect_no_colour_in_region "$tmp/a.ppm" dark 0 0 4 3 0b1420 3
grep -q "pixel (1,1) within 3" "$tmp/out" || fail "first close pixel not named: $(cat "$tmp/out")"
check 0 expect_region_only "$tmp/a.ppm" "top row" 0 0 4 1 ffffff
check 0 expect_region_only "$tmp/a.ppm" "left column" 0 0 1 3 ffffff
check 1 expect_region_only "$tmp/a.ppm" "all" 0 0 4 3 ffffff
grep -q "pixel (1,1) is 0a141e" "$tmp/out" || fail "first differing pixel not named: $(cat "$tmp/out")"
check 1 expect_region_only "$tmp/a.ppm" "outside" 0 0 5 3 ffffff
check 1 expect_pixel "$tmp/ascii.ppm" ascii 0 0 000000
# Two pixels near 0b1420, one of them within 1.
check 0 expect_colour_count_in_region "$tmp/a.ppm" dark 0 0 4 3 0b1420 3 2
check 1 expect_colour_count_in_region "$tmp/a.ppm" dark 0 0 4 3 0b1420 3 3
check 0 expect_colour_count_in_region "$tmp/a.ppm" dark 0 0 4 3 0a141e 1 1
check 1 expect_colour_count_in_region "$tmp/a.ppm" dark 0 0 4 3 0a141e 1 2
# Shades of (20, 40, 60): (10, 20, 30) is its half exactly, (12, 18, 33) none
# within 1 (0.6, 0.45, 0.55), within 3 yes (0.5 to 0.525 fits all).
check 0 expect_shaded_count_in_region "$tmp/a.ppm" shade 0 0 4 3 14283c 0.45 1 1 1
check 1 expect_shaded_count_in_region "$tmp/a.ppm" shade 0 0 4 3 14283c 0.45 1 1 2
check 0 expect_shaded_count_in_region "$tmp/a.ppm" shade 0 0 4 3 14283c 0.45 1 3 2
# Factors out of range: white is no shade of it, the half is not within 0.6 … 1.
check 1 expect_shaded_count_in_region "$tmp/a.ppm" shade 0 0 4 3 14283c 0.6 1 1 1
# A box on a grey background, 7 x 5: outline (columns 1 to 4, rows 1 to 3) in
# 10,20,30, filled white, its middle at x = 3, y = 2.5.
{
  printf 'P6\n7 5\n255\n'
  for y in 0 1 2 3 4; do
    for x in 0 1 2 3 4 5 6; do
      if [ "$x" -lt 1 ] || [ "$x" -gt 4 ] || [ "$y" -lt 1 ] || [ "$y" -gt 3 ]; then printf '\x80\x80\x80'
      elif [ "$x" -eq 1 ] || [ "$x" -eq 4 ] || [ "$y" -eq 1 ] || [ "$y" -eq 3 ]; then printf '\x0a\x14\x1e'
      else printf '\xff\xff\xff'; fi
    done
  done
} > "$tmp/box.ppm"
[ "$(ppm_span "$tmp/box.ppm" row 2 0 7 808080)" = "1 4" ] || fail "ppm_span along a row"
[ "$(ppm_span "$tmp/box.ppm" column 2 0 5 808080)" = "1 3" ] || fail "ppm_span along a column"
[ -z "$(ppm_span "$tmp/box.ppm" row 0 0 7 808080)" ] || fail "ppm_span of the background alone"
check 0 expect_box_centred "$tmp/box.ppm" box row 2 0 7 808080 0a141e ffffff 3
[ "$BOX_FIRST $BOX_LAST" = "1 4" ] || fail "box span $BOX_FIRST $BOX_LAST"
check 0 expect_box_centred "$tmp/box.ppm" box row 2 0 7 808080 0a141e ffffff 2
check 1 expect_box_centred "$tmp/box.ppm" box row 2 0 7 808080 0a141e ffffff 1
check 0 expect_box_centred "$tmp/box.ppm" box column 2 0 5 808080 0a141e ffffff 3
check 1 expect_box_centred "$tmp/box.ppm" box column 2 0 5 808080 0a141e ffffff 4
# A wrong outline or fill colour, no box on the line, the box cut by the line's end.
check 2 expect_box_span "$tmp/box.ppm" box row 2 0 7 808080 000000 ffffff
[ -z "$BOX_FIRST" ] || fail "box span set after a failure"
check 2 expect_box_span "$tmp/box.ppm" box row 2 0 7 808080 0a141e 000000
check 1 expect_box_span "$tmp/box.ppm" box row 0 0 7 808080 0a141e ffffff
check 2 expect_box_span "$tmp/box.ppm" box row 2 0 3 808080 0a141e ffffff
# Two pictures: the box against the first image's grey and white pixels.
{
  printf 'P6\n7 5\n255\n'
  for i in $(seq 35); do printf '\x82\x7e\x80'; done
} > "$tmp/grey.ppm"
check 0 expect_pixels_agree "$tmp/box.ppm" "$tmp/grey.ppm" corner 0 0 2
check 1 expect_pixels_agree "$tmp/box.ppm" "$tmp/grey.ppm" corner 0 0 1
check 1 expect_pixels_agree "$tmp/box.ppm" "$tmp/grey.ppm" inside 2 2 2
# The comparison of whole pictures: the box's 12 pixels are far from the grey
# (its two white ones by 255 - 126), the rest within 2; pictures of other
# sizes refused.
diff=$(/usr/bin/python3 "$(dirname "$0")/ppm_diff.py" "$tmp/box.ppm" "$tmp/grey.ppm" 16)
[ "$diff" = "12 35 129" ] || fail "ppm_diff gave '$diff'"
[ "$(/usr/bin/python3 "$(dirname "$0")/ppm_diff.py" "$tmp/box.ppm" "$tmp/grey.ppm" 128)" = "2 35 129" ] ||
  fail "ppm_diff at 128"
[ "$(/usr/bin/python3 "$(dirname "$0")/ppm_diff.py" "$tmp/box.ppm" "$tmp/box.ppm" 0)" = "0 35 0" ] || fail "ppm_diff of one picture"
status=0
/usr/bin/python3 "$(dirname "$0")/ppm_diff.py" "$tmp/box.ppm" "$tmp/a.ppm" 16 > /dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "ppm_diff of two sizes: exit code $status"
PIXEL_FAILURES=0
pixel_checks_passed || fail "pixel_checks_passed after no failure"
PIXEL_FAILURES=2
if pixel_checks_passed; then fail "pixel_checks_passed after failures"; fi
echo "pixel library: checks pass and fail as they should"
