#pragma once
// Captured views of the 3D view: what a capture asks for frame by frame, the
// pictures it keeps, the capture job that sets the view up frame after frame
// and collects the window screenshots, the cut of the viewport out of a
// window screenshot (the image files themselves are written by
// io/images/image_writers.h).
//
// A capture runs as a small state machine stepped once per frame: the view
// takes the settings of frame k and a screenshot is asked for; the toolkit
// paints the next frame with those settings and hands its picture over as an
// input event in a later frame; the picture is cut to the viewport and kept,
// and frame k + 1 follows. After the last picture the view gets its settings
// back and the file (GIF, AVI or the HTML report) is written and opened.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/jobs/channel.h"
#include "app/jobs/jobs.h"
#include "app/platform/dialogs.h"
#include "app/viewport/view_state.h"
#include "framework/context.h"
#include "io/images/image_writers.h"

namespace corvane {

struct CorvaneApp;

// What a finished capture writes.
enum class CaptureKind : std::uint8_t { Report = 0, Gif = 1, Avi = 2 };

// One view to capture.
struct CaptureFrame {
  std::optional<double> phase;  // animation phase imposed on the deformed shape; none: the live phase
  std::string label;            // caption (report) or frame name (animations)
  bool deformed = false;        // results view on or off while captured
  ColorMode color_mode = ColorMode::Uniform;
  bool operator==(const CaptureFrame&) const = default;
};

// The running capture, held by the application in `capture_job`.
struct CaptureJob {
  // The view's settings when the capture started, given back at its end.
  bool saved_results_mode = false;
  bool saved_animate = false;
  ColorMode saved_color_mode = ColorMode::Uniform;
  std::optional<double> saved_phase;
  std::vector<CaptureFrame> frames;  // never empty
  std::vector<CapturedImage> images;
  CaptureKind kind = CaptureKind::Report;
  std::uint16_t gif_delay = 8;  // hundredths of a second (Gif)
  std::uint32_t avi_fps = 12;   // frames per second (Avi)
  std::filesystem::path output_path;
  std::size_t next_frame = 0;
  bool waiting_for_screenshot = false;
  // Steps run since the screenshot being waited for was asked for: the
  // frame of the first is the one painted for the picture, which comes with
  // the next frame.
  std::uint32_t steps_waited = 0;
  // Start (the frame clock, seconds) of the first frame begun after the one
  // painted for the picture without bringing it: from then on no frame is
  // being drawn for the picture, and it is waited for kCaptureTimeout at
  // most.
  std::optional<double> picture_overdue_since;
  // The status line when the capture started (its stamp), its
  // announcement included: while it still reads so, the status line is the
  // capture's, and an animation's encoding takes it over.
  std::optional<std::uint64_t> status_at_start;
};

// What the encoding of an animation hands back: the file's bytes, or the
// writer's refusal; neither when memory ran out.
struct EncodedAnimation {
  std::optional<std::string> bytes;
  std::optional<ImageWriteError> refused;
};

// An animation whose pictures are all taken, encoded on a job of its own
// (a GIF of large pictures takes a minute) while the frames go on: the band
// shows its progress, and the frame that takes its bytes in writes the file.
// Held by the application in `animation_export`; its texts are made when it
// starts, so that its end needs no memory.
struct AnimationExport {
  OneShotReceiver<EncodedAnimation> rx;
  ProgressHandle progress;
  CaptureKind kind = CaptureKind::Gif;
  std::filesystem::path output_path;
  std::string message_template;  // of the Written record
  std::string stopped_status;    // the status line of an export that wrote nothing
  std::string out_of_memory;     // the error window's text when memory ran out
  // The status line the encoding last wrote (its stamp), while the status
  // line follows its progress: until another command writes it, or the band
  // shows another job's progress. None: the status line is not the
  // encoding's.
  std::optional<std::uint64_t> status_shown;
};

// Frames of an animation export and of the automated capture.
inline constexpr std::size_t kAnimationExportFrames = 24;
inline constexpr std::size_t kAutomationAnimationFrames = 12;
// Frame delay of the GIF in hundredths of a second (12.5 frames per second).
inline constexpr std::uint16_t kGifFrameDelay = 8;
// Frame rate of the AVI.
inline constexpr std::uint32_t kAviFrameRate = 12;

// `count` frames k = 0 … count − 1 at phase k / count, named "t{k}", on the
// deformed shape in the given colour mode.
std::vector<CaptureFrame> animation_frames(std::size_t count, ColorMode color_mode);

// The report's three views, labelled in the interface language of this
// moment: von Mises stresses and displacements on the deformed shape, then
// the safety factor on the undeformed one.
std::vector<CaptureFrame> report_frames();

// A capture gives up on a screenshot that has not come this long after the
// frame painted for it (a frame being drawn, however long, is waited for).
inline constexpr std::chrono::seconds kCaptureTimeout{10};

// Creates the job when `frames` is not empty and no capture runs, nor an
// animation's encoding: the view's results mode, animation flag, colour
// mode and animation phase are saved and the live animation stops.
// Otherwise nothing at all happens.
void start_capture(CorvaneApp& app, std::vector<CaptureFrame> frames, CaptureKind kind,
                   std::filesystem::path output_path);
// The 24 frames of an animation export as a GIF (`gif`) or an AVI; the status
// line announces them, also when a running capture refuses the new one.
void start_animation_capture(CorvaneApp& app, const std::filesystem::path& output_path, bool gif);
// The report's three views.
void start_report_capture(CorvaneApp& app, const std::filesystem::path& output_path);

// One step of the running capture (nothing without one): takes this frame's
// first screenshot when one is awaited, applies the next frame's settings and
// asks for its screenshot, or finishes: the job is removed and the view
// restored; a report is written with run_export_job and opened (`open`
// replaces the system's default program, for tests), an animation goes to
// its encoding (`animation_export`), whose progress the band shows from
// then on (and the status line, when it still reads as the capture left
// it). The time is the frame clock (ctx.time(): when the frame began), so
// that the drawing of a frame, however long, is never counted as waiting:
// a screenshot that has not come 10 s after the frame painted for it stops
// the capture with a message in the error window. So does a view that
// could not be drawn for a picture (for lack of memory: "Capture
// interrompue : mémoire insuffisante pour dessiner la vue 3D."), and a
// picture the window could not take (ui::Context::screenshot_refused:
// "Capture interrompue : mémoire insuffisante pour prendre l'image de la vue
// 3D.").
void step_capture(CorvaneApp& app, ui::Context& ctx, const platform::FileOpener& open = nullptr);

// The animation's encoding, once a frame (nothing without one): while it
// runs, the next look is asked for in 50 ms, and the status line, while it
// is the encoding's, shows its progress as the band does; once its bytes are in, the
// file is written with run_export_job and opened (`open` as above), and its
// Written record says so; a refusal of the writer, memory running out or a
// write that fails end it with the status line of an export that wrote
// nothing and the error window saying why. The encoding is over either way,
// its progress gone from the band.
void take_animation_file(CorvaneApp& app, ui::Context& ctx, const platform::FileOpener& open = nullptr);

// Drops the running capture (nothing without one) with the view's settings
// restored, writing nothing: after a fault, which the caller reports.
void abandon_capture(CorvaneApp& app);

// The text of an animation writer's refusal, in the interface language of
// this moment; an encoder's failure is its own text.
std::string image_write_error_text(const ImageWriteError& error);

// Cuts the rectangle `rect` (points) out of a window screenshot (RGBA,
// physical pixels) at `pixels_per_point`: the corners are scaled and rounded
// half away from zero in single precision, clamped to the picture, the size
// is brought down to even numbers and the alpha bytes are dropped. The label
// is left empty.
CapturedImage crop_screenshot(const ui::ScreenshotEvent& image, const ui::Rect& rect, float pixels_per_point);

}  // namespace corvane
