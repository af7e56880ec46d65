# Pixel checks on the binary PPM (P6, 8 bits) screenshots of the program.
# Sourced by the end-to-end scripts:
#
#   . "$(dirname "$0")/pixels.sh"
#   expect_pixel shot.ppm "band fill" 1484 45 f7f5f0
#   expect_colour_in_region shot.ppm "warning text" 0 60 312 924 dc8c1e 40
#   expect_no_colour_in_region shot.ppm "no warning" 0 60 312 924 dc8c1e 40
#   expect_region_only shot.ppm "empty pane" 0 60 312 924 fdfcfa
#   expect_colour_count_in_region shot.ppm "support" 312 60 1180 924 127a4f 2 20
#   expect_shaded_count_in_region shot.ppm "lit beam" 312 60 1180 924 7d8294 0.45 1 2 20
#   expect_box_centred shot.ppm "error window" row 492 312 1180 f6f7fa dde1eb fdfcfa 746
#   expect_pixels_agree gl.ppm vulkan.ppm "legend" 335 907 2
#   pixel_checks_passed || exit 1
#
# Coordinates are pixels from the top left; a region is X0 Y0 X1 Y1 with X1
# and Y1 excluded. Colours are written rrggbb. A failed check prints one FAIL
# line and counts in PIXEL_FAILURES; pixel_checks_passed says whether none did.

PIXEL_FAILURES=0

# ppm_geometry FILE: sets PPM_WIDTH, PPM_HEIGHT and PPM_DATA (offset of the
# first pixel byte).
ppm_geometry() {
  local magic dims maxval
  { IFS= read -r magic && IFS= read -r dims && IFS= read -r maxval; } < "$1" || true
  if [ "$magic" != "P6" ] || [ "$maxval" != "255" ] || [[ ! "$dims" =~ ^[0-9]+\ [0-9]+$ ]]; then
    echo "FAIL $1 is not a binary PPM" >&2
    return 1
  fi
  PPM_WIDTH=${dims% *}
  PPM_HEIGHT=${dims#* }
  PPM_DATA=$((${#magic} + ${#dims} + ${#maxval} + 3))
}

# ppm_pixel FILE X Y: prints the pixel as rrggbb.
ppm_pixel() {
  ppm_geometry "$1" || return 1
  local offset=$((PPM_DATA + ($3 * PPM_WIDTH + $2) * 3))
  od -An -tx1 -j "$offset" -N3 "$1" | tr -d ' \n'
}

pixel_fail() {
  echo "FAIL $*"
  PIXEL_FAILURES=$((PIXEL_FAILURES + 1))
}

# expect_pixel FILE LABEL X Y RRGGBB: the pixel is exactly that colour.
expect_pixel() {
  local got
  got=$(ppm_pixel "$1" "$3" "$4") || { pixel_fail "$2: unreadable $1"; return 0; }
  [ "$got" = "$5" ] || pixel_fail "$2 at ($3, $4): $got, expected $5"
}

# Prints every pixel of the region X0 Y0 X1 Y1 as "x y r g b" (decimal) to
# the awk program given as the last argument.
ppm_region_awk() {
  local file=$1 x0=$2 y0=$3 x1=$4 y1=$5 program=$6
  shift 6
  ppm_geometry "$file" || return 1
  if [ "$x0" -lt 0 ] || [ "$y0" -lt 0 ] || [ "$x1" -gt "$PPM_WIDTH" ] || [ "$y1" -gt "$PPM_HEIGHT" ] ||
    [ "$x0" -ge "$x1" ] || [ "$y0" -ge "$y1" ]; then
    echo "region ($x0, $y0)-($x1, $y1) outside the ${PPM_WIDTH} x ${PPM_HEIGHT} image" >&2
    return 1
  fi
  local start=$((PPM_DATA + y0 * PPM_WIDTH * 3))
  local count=$(((y1 - y0) * PPM_WIDTH * 3))
  # awk may stop early: od's broken pipe is no failure.
  { od -An -v -tu1 -w3 -j "$start" -N "$count" "$file" 2> /dev/null || true; } |
    awk -v w="$PPM_WIDTH" -v x0="$x0" -v x1="$x1" -v y0="$y0" "$@" '
      { i = NR - 1; x = i % w; if (x < x0 || x >= x1) next; y = y0 + int(i / w) }
      '"$program"
}

# Decimal channels of rrggbb: "r g b".
hex_channels() { printf '%d %d %d' "0x${1:0:2}" "0x${1:2:2}" "0x${1:4:2}"; }

# expect_colour_in_region FILE LABEL X0 Y0 X1 Y1 RRGGBB TOLERANCE: at least
# one pixel of the region lies within TOLERANCE of the colour on every channel.
expect_colour_in_region() {
  local r g b found
  read -r r g b <<< "$(hex_channels "$7")"
  found=$(ppm_region_awk "$1" "$3" "$4" "$5" "$6" '
      function d(a, b) { return a > b ? a - b : b - a }
      d($1, r) <= t && d($2, g) <= t && d($3, b) <= t { print x, y; exit }' \
    -v r="$r" -v g="$g" -v b="$b" -v t="$8") || { pixel_fail "$2: unreadable region"; return 0; }
  [ -n "$found" ] || pixel_fail "$2: no pixel within $8 of $7 in ($3, $4)-($5, $6)"
}

# expect_no_colour_in_region FILE LABEL X0 Y0 X1 Y1 RRGGBB TOLERANCE: no pixel
# of the region lies within TOLERANCE of the colour on every channel.
expect_no_colour_in_region() {
  local r g b found
  read -r r g b <<< "$(hex_channels "$7")"
  found=$(ppm_region_awk "$1" "$3" "$4" "$5" "$6" '
      function d(a, b) { return a > b ? a - b : b - a }
      d($1, r) <= t && d($2, g) <= t && d($3, b) <= t { printf "%d,%d\n", x, y; exit }' \
    -v r="$r" -v g="$g" -v b="$b" -v t="$8") || { pixel_fail "$2: unreadable region"; return 0; }
  [ -z "$found" ] || pixel_fail "$2: pixel ($found) within $8 of $7 in ($3, $4)-($5, $6)"
}

# expect_region_only FILE LABEL X0 Y0 X1 Y1 RRGGBB: every pixel of the region
# is exactly that colour.
expect_region_only() {
  local r g b first
  read -r r g b <<< "$(hex_channels "$7")"
  first=$(ppm_region_awk "$1" "$3" "$4" "$5" "$6" '
      $1 != r || $2 != g || $3 != b { printf "%d %d %02x%02x%02x\n", x, y, $1, $2, $3; exit }' \
    -v r="$r" -v g="$g" -v b="$b") || { pixel_fail "$2: unreadable region"; return 0; }
  [ -z "$first" ] || pixel_fail "$2: pixel ($(echo "$first" | cut -d' ' -f1,2 | tr ' ' ',')) is $(echo "$first" | cut -d' ' -f3), expected only $7 in ($3, $4)-($5, $6)"
}

# expect_colour_count_in_region FILE LABEL X0 Y0 X1 Y1 RRGGBB TOLERANCE MIN:
# at least MIN pixels of the region lie within TOLERANCE of the colour on
# every channel.
expect_colour_count_in_region() {
  local r g b count
  read -r r g b <<< "$(hex_channels "$7")"
  count=$(ppm_region_awk "$1" "$3" "$4" "$5" "$6" '
      function d(a, b) { return a > b ? a - b : b - a }
      d($1, r) <= t && d($2, g) <= t && d($3, b) <= t { n++ }
      END { print n + 0 }' \
    -v r="$r" -v g="$g" -v b="$b" -v t="$8") || { pixel_fail "$2: unreadable region"; return 0; }
  [ "$count" -ge "$9" ] || pixel_fail "$2: $count pixels within $8 of $7 in ($3, $4)-($5, $6), expected at least $9"
}

# expect_shaded_count_in_region FILE LABEL X0 Y0 X1 Y1 RRGGBB KMIN KMAX
# TOLERANCE MIN: at least MIN pixels of the region are the colour times one
# factor k in [KMIN, KMAX], within TOLERANCE on every channel (a shaded
# surface of that colour).
expect_shaded_count_in_region() {
  local r g b count
  read -r r g b <<< "$(hex_channels "$7")"
  count=$(ppm_region_awk "$1" "$3" "$4" "$5" "$6" '
      function fits(p, c) {
        if (c == 0) return p <= t
        if ((p - t) / c > lo) lo = (p - t) / c
        if ((p + t) / c < hi) hi = (p + t) / c
        return 1
      }
      { lo = kmin; hi = kmax; ok = fits($1, r) && fits($2, g) && fits($3, b); if (ok && lo <= hi) n++ }
      END { print n + 0 }' \
    -v r="$r" -v g="$g" -v b="$b" -v kmin="$8" -v kmax="$9" -v t="${10}") ||
    { pixel_fail "$2: unreadable region"; return 0; }
  [ "$count" -ge "${11}" ] ||
    pixel_fail "$2: $count pixels of $7 shaded by $8 … $9 (± ${10}) in ($3, $4)-($5, $6), expected at least ${11}"
}

# ppm_span FILE row Y X0 X1 RRGGBB, or FILE column X Y0 Y1 RRGGBB: prints
# "FIRST LAST", the first and the last coordinate along the line (X0 … X1 or
# Y0 … Y1, the end excluded) whose pixel is not RRGGBB; nothing when every
# pixel is.
ppm_span() {
  local file=$1 axis=$2 at=$3 from=$4 to=$5 r g b region
  read -r r g b <<< "$(hex_channels "$6")"
  case $axis in
    row) region=("$from" "$at" "$to" $((at + 1))) ;;
    column) region=("$at" "$from" $((at + 1)) "$to") ;;
    *) echo "ppm_span: no axis $axis" >&2; return 1 ;;
  esac
  ppm_region_awk "$file" "${region[@]}" '
      $1 != r || $2 != g || $3 != b { c = axis == "row" ? x : y; if (first == "") first = c; last = c }
      END { if (first != "") print first, last }' -v r="$r" -v g="$g" -v b="$b" -v axis="$axis"
}

# line_pixel FILE LABEL row|column AT COORDINATE RRGGBB: expect_pixel at
# (COORDINATE, AT) for a row, (AT, COORDINATE) for a column.
line_pixel() {
  if [ "$3" = row ]; then expect_pixel "$1" "$2" "$5" "$4" "$6"; else expect_pixel "$1" "$2" "$4" "$5" "$6"; fi
}

# expect_box_span FILE LABEL row|column AT FROM TO BACKGROUND BORDER FILL:
# along the line, between the runs of BACKGROUND that start at both ends,
# lies a box outlined in BORDER with FILL right inside the outline at both
# ends. Sets BOX_FIRST and BOX_LAST to the outline's coordinates (both empty
# when the check fails).
expect_box_span() {
  local file=$1 label=$2 axis=$3 at=$4 span first last
  BOX_FIRST="" BOX_LAST=""
  span=$(ppm_span "$file" "$axis" "$at" "$5" "$6" "$7") || { pixel_fail "$label: unreadable line"; return 0; }
  if [ -z "$span" ]; then
    pixel_fail "$label: only $7 along the $axis at $at from $5 to $6"
    return 0
  fi
  read -r first last <<< "$span"
  local failures=$PIXEL_FAILURES
  line_pixel "$file" "$label: outline" "$axis" "$at" "$first" "$8"
  line_pixel "$file" "$label: outline" "$axis" "$at" "$last" "$8"
  line_pixel "$file" "$label: fill" "$axis" "$at" $((first + 1)) "$9"
  line_pixel "$file" "$label: fill" "$axis" "$at" $((last - 1)) "$9"
  [ "$PIXEL_FAILURES" -eq "$failures" ] || return 0
  BOX_FIRST=$first BOX_LAST=$last
}

# expect_box_centred FILE LABEL row|column AT FROM TO BACKGROUND BORDER FILL
# CENTRE: the box of expect_box_span, with its middle (the outline's pixels
# included) within one pixel of CENTRE.
expect_box_centred() {
  expect_box_span "$@"
  [ -n "$BOX_FIRST" ] || return 0
  local twice=$((BOX_FIRST + BOX_LAST + 1)) centre=${10}
  local off=$((twice - 2 * centre))
  echo "$2: $BOX_FIRST to $BOX_LAST along the $3 at $4 (middle $((twice / 2))$([ $((twice % 2)) -eq 1 ] && echo .5))"
  [ "${off#-}" -le 2 ] || pixel_fail "$2: pixels $BOX_FIRST to $BOX_LAST along the $3 at $4 are not centred on $centre"
}

# expect_pixels_agree FILE_A FILE_B LABEL X Y TOLERANCE: the pixel at (X, Y)
# of the two pictures differs by at most TOLERANCE on every channel.
expect_pixels_agree() {
  local a b ra ga ba rb gb bb
  a=$(ppm_pixel "$1" "$4" "$5") && b=$(ppm_pixel "$2" "$4" "$5") || { pixel_fail "$3: unreadable pictures"; return 0; }
  read -r ra ga ba <<< "$(hex_channels "$a")"
  read -r rb gb bb <<< "$(hex_channels "$b")"
  local d
  for d in $((ra - rb)) $((ga - gb)) $((ba - bb)); do
    if [ "${d#-}" -gt "$6" ]; then
      pixel_fail "$3 at ($4, $5): $a and $b differ by more than $6"
      return 0
    fi
  done
}

pixel_checks_passed() { [ "$PIXEL_FAILURES" -eq 0 ]; }
