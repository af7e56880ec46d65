# Tests that do not run in the Windows build under Wine, each with its reason:
# the one place that lists them. Every other test of core_tests, io_tests,
# report_tests, framework_tests and app_tests runs as a Windows program.
#
# Unit tests (GoogleTest filter patterns) that compare the program's output
# with a Linux program's reading of it:
set(CORVANE_CROSS_EXCLUDED_TESTS
  # rsvg-convert (librsvg) renders the reference pictures of the icons
  SvgRaster.IconsMatchTheReferenceRenderer
  # xmllint checks that the VTK files are well-formed XML
  VtkExport.AnyCaseNameGivesWellFormedXml
  # ffprobe (FFmpeg) reads the AVI file back
  AviWriter.RealMovieIsReadByFfprobe
  # Python's Pillow reads the GIF and PNG files back
  GifWriter.*
  PngEncoder.PixelsReadBackEqual
)
#
# End-to-end tests (tests/*/e2e.cmake) stay on Linux: they are shell scripts
# around the program on Xvfb with zenity and xdg-open stubs, Python and
# Chromium (the report pages). The Windows build has its own end-to-end run
# (tests/app/e2e_windows.cmake): the program under Wine on a private Xvfb.
