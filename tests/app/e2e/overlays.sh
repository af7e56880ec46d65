#!/usr/bin/env bash
# Runs the real program under Xvfb on the portal frame and checks what is
# drawn over the 3D view (default panels: the view spans x 312…1180 and
# y 60…924, so a pointer at the fractions 0.5, 0.5 stands at (746, 492)):
# - the display bar, pivot at the bottom centre (746, 906): its card fill
#   #FDFCFA inside its bottom margin;
# - when CORVANE_AUTOSOLVE is known to the program, after a solve at start
#   with CORVANE_FAKE_POINTER=0.5,0.5: the read-out box at pointer + (18, 18)
#   = (764, 510), #FDFCFA inside (3 right of its left edge, 20 below its
#   top) with its #DDE1EB outline on the view's #F6F7FA; the colour legend's
#   bottom quad (13, 57, 214) and top quad (242, 45, 13) within 2; the case
#   chip, right-top at (1162, 172), #FDFCFA inside its top-right margins.
set -euo pipefail
exe=$1
data=$2
. "$(dirname "$0")/automation_run.sh" "$exe"
. "$(dirname "$0")/pixels.sh"
tmp=$E2E_TMP

view_frame() {  # FILE: the view's edges against the panels around it
  expect_pixel "$1" "band above the view" 1000 59 f7f5f0
  expect_pixel "$1" "view's top edge" 1000 60 f6f7fa
  expect_pixel "$1" "left pane beside the view" 311 300 fdfcfa
  expect_pixel "$1" "view's left edge" 312 300 f6f7fa
  expect_pixel "$1" "view's right edge" 1179 300 f6f7fa
  expect_pixel "$1" "inspector beside the view" 1180 300 fdfcfa
  expect_pixel "$1" "view's bottom edge" 1000 923 f6f7fa
  expect_pixel "$1" "status bar under the view" 1000 924 f7f5f0
  expect_pixel "$1" "display bar inside" 746 902 fdfcfa
}

shoot_corvane plain 0.2 CORVANE_FAKE_POINTER=0.5,0.5 -- "$data/frame.corvane"
view_frame "$tmp/plain/shot.ppm"
# No result: no read-out box under the pointer.
expect_pixel "$tmp/plain/shot.ppm" "no read-out without a result" 767 530 f6f7fa

if ! grep -q CORVANE_AUTOSOLVE "$exe"; then
  pixel_checks_passed || exit 1
  echo "overlays: view frame and display bar (read-out, legend and case chip skipped: no CORVANE_AUTOSOLVE in $exe)"
  exit 0
fi
# The screenshot waits for the solve started at start to be taken in.
shoot_corvane solved 3 CORVANE_AUTOSOLVE=1 CORVANE_FAKE_POINTER=0.5,0.5 -- "$data/frame.corvane"
shot=$tmp/solved/shot.ppm
view_frame "$shot"
expect_pixel "$shot" "read-out box inside" 767 530 fdfcfa
expect_pixel "$shot" "read-out box outline" 764 530 dde1eb
expect_pixel "$shot" "view left of the box" 762 530 f6f7fa
expect_colour_in_region "$shot" "legend's bottom quad" 335 907 336 908 0d39d6 2
expect_colour_in_region "$shot" "legend's top quad" 335 722 336 723 f22d0d 2
expect_pixel "$shot" "case chip inside" 1155 176 fdfcfa
pixel_checks_passed || exit 1
echo "overlays: view frame, display bar, read-out box, legend and case chip"
