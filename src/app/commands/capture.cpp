#include "app/commands/capture.h"
#include "app/commands/capture_end.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "app/commands/action_guard.h"
#include "app/commands/exports.h"
#include "app/jobs/model_stamp.h"
#include "app/platform/paths.h"
#include "app/shell/file_names.h"
#include "app/shell/language.h"
#include "app/state.h"
#include "app/viewport/viewport.h"
#include "io/images/image_limits.h"
#include "io/images/image_writers.h"
#include "report/lib.h"

namespace corvane {

std::vector<CaptureFrame> animation_frames(std::size_t count, ColorMode color_mode) {
  std::vector<CaptureFrame> frames;
  frames.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    frames.push_back({static_cast<double>(k) / static_cast<double>(count), fmt::format("t{}", k), true, color_mode});
  }
  return frames;
}

std::vector<CaptureFrame> report_frames() {
  return {
      {std::nullopt,
       std::string(tr("Contraintes de von Mises sur la déformée", "von Mises stresses on the deformed shape")), true,
       ColorMode::VonMises},
      {std::nullopt, std::string(tr("Déplacements |u| sur la déformée", "Displacements |u| on the deformed shape")),
       true, ColorMode::Displacement},
      {std::nullopt, std::string(tr("Coefficient de sécurité", "Safety factor")), false, ColorMode::SafetyFactor},
  };
}

namespace {

// A corner in pixels: the product and the rounding in single precision, half
// away from zero; kept far inside the integer range (a NaN counts as 0).
std::int64_t pixel_edge(float points, float pixels_per_point) {
  const float scaled = std::round(points * pixels_per_point);
  if (std::isnan(scaled)) return 0;
  return static_cast<std::int64_t>(std::clamp(scaled, -1.0e9f, 1.0e9f));
}

// Start and length of the cut along one axis of `size` pixels.
std::pair<std::uint32_t, std::uint32_t> cut_span(std::int64_t e0, std::int64_t e1, std::uint32_t size) {
  const std::int64_t start = std::clamp<std::int64_t>(e0, 0, size);
  const std::int64_t length = e1 < start ? 0 : std::min<std::int64_t>(e1, size) - start;
  return {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(length) & ~1u};
}

}  // namespace

CapturedImage crop_screenshot(const ui::ScreenshotEvent& image, const ui::Rect& rect, float pixels_per_point) {
  if (image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    throw std::logic_error("crop_screenshot: pixel buffer does not match the size");
  }
  const auto [x0, width] =
      cut_span(pixel_edge(rect.min.x, pixels_per_point), pixel_edge(rect.max.x, pixels_per_point), image.width);
  const auto [y0, height] =
      cut_span(pixel_edge(rect.min.y, pixels_per_point), pixel_edge(rect.max.y, pixels_per_point), image.height);

  CapturedImage out;
  out.width = width;
  out.height = height;
  out.rgb.reserve(static_cast<std::size_t>(width) * height * 3);
  for (std::uint32_t y = y0; y < y0 + height; ++y) {
    const std::uint8_t* row = image.rgba.data() + (static_cast<std::size_t>(y) * image.width + x0) * 4;
    for (std::uint32_t x = 0; x < width; ++x) {
      out.rgb.insert(out.rgb.end(), row + 4 * x, row + 4 * x + 3);
    }
  }
  return out;
}

// ---------------------------------------------------------------- the capture job

std::string capture_stopped_status(CaptureKind kind) {
  return std::string(kind == CaptureKind::Report
                         ? tr("Rapport : capture des vues 3D interrompue — aucun fichier écrit.",
                              "Report: capturing the 3D views stopped — no file written.")
                         : tr("Animation : capture interrompue — aucun fichier écrit.",
                              "Animation: capture stopped — no file written."));
}

namespace {

// The texts of the running capture's end (one capture runs at a time), made
// when it starts: the status line of a capture that wrote nothing, the error
// window's text for memory running out in the frame, for memory too short
// to draw the view of a picture, and to take its picture.
struct EndTexts {
  std::string stopped_status;
  std::string out_of_memory;
  std::string view_out_of_memory;
  std::string picture_out_of_memory;
};
EndTexts g_end_texts;

}  // namespace

namespace {

std::string_view view_out_of_memory_words() {
  return tr("Capture interrompue : mémoire insuffisante pour dessiner la vue 3D.",
            "Capture stopped: not enough memory to draw the 3D view.");
}

std::string_view picture_out_of_memory_words() {
  return tr("Capture interrompue : mémoire insuffisante pour prendre l'image de la vue 3D.",
            "Capture stopped: not enough memory to take the picture of the 3D view.");
}

}  // namespace

std::string capture_view_out_of_memory_text() { return std::string(view_out_of_memory_words()); }

std::string capture_picture_out_of_memory_text() { return std::string(picture_out_of_memory_words()); }

bool tells_capture_stopped_for_memory(const std::optional<std::string>& text) noexcept {
  return text && (*text == view_out_of_memory_words() || *text == picture_out_of_memory_words());
}

void start_capture(CorvaneApp& app, std::vector<CaptureFrame> frames, CaptureKind kind,
                   std::filesystem::path output_path) {
  if (frames.empty() || app.capture_job || app.animation_export) return;
  CaptureJob job;
  job.saved_results_mode = app.view.results_mode;
  job.saved_animate = app.view.animate;
  job.saved_color_mode = app.view.color_mode;
  job.saved_phase = app.view.animation_phase;
  job.frames = std::move(frames);
  job.kind = kind;
  job.gif_delay = kGifFrameDelay;
  job.avi_fps = kAviFrameRate;
  job.output_path = std::move(output_path);
  job.status_at_start = app.status.stamp();
  const std::bad_alloc memory;
  EndTexts texts{capture_stopped_status(kind), action_fault_text(UserAction::Export, &memory),
                 capture_view_out_of_memory_text(), capture_picture_out_of_memory_text()};
  // Nothing below can fail: moves only.
  app.capture_job = std::move(job);
  g_end_texts = std::move(texts);
  app.view.animate = false;
  // A view that could not be drawn is tried again for the pictures, rather
  // than left empty until what it shows changes.
  if (app.scene_cache && app.scene_cache->failed) app.scene_cache.reset();
}

void start_animation_capture(CorvaneApp& app, const std::filesystem::path& output_path, bool gif) {
  // The announcement is made first: a capture is never left running unannounced.
  std::string status = fmt::format("{} {} {}", tr("Animation :", "Animation:"), kAnimationExportFrames,
                                   tr("images en cours de capture…", "frames being captured…"));
  const bool running = app.capture_job.has_value();
  start_capture(app, animation_frames(kAnimationExportFrames, app.view.color_mode),
                gif ? CaptureKind::Gif : CaptureKind::Avi, output_path);
  app.status = std::move(status);
  // The announcement is the capture's own status line.
  if (!running && app.capture_job) app.capture_job->status_at_start = app.status.stamp();
}

void start_report_capture(CorvaneApp& app, const std::filesystem::path& output_path) {
  start_capture(app, report_frames(), CaptureKind::Report, output_path);
}

std::string image_write_error_text(const ImageWriteError& error) {
  switch (error.kind) {
    case ImageWriteError::Kind::Oversized:
      return fmt::format(fmt::runtime(tr("Image trop grande pour une animation : {} × {} pixels ({} au plus par côté).",
                                         "Picture too large for an animation: {} × {} pixels ({} at most per side).")),
                         error.width, error.height, kMaxAnimationSide);
    case ImageWriteError::Kind::Empty:
      return fmt::format(fmt::runtime(tr("Image vide ({} × {} pixels) : rien à écrire en GIF.",
                                         "Empty picture ({} × {} pixels): nothing to write as GIF.")),
                         error.width, error.height);
    case ImageWriteError::Kind::AviTooLarge:
      return std::string(tr("Animation trop volumineuse pour un fichier AVI (4 Gio au plus).",
                            "Animation too large for an AVI file (4 GiB at most)."));
    case ImageWriteError::Kind::Encoder:
      return error.detail;
  }
  throw std::logic_error("image_write_error_text: unknown kind");
}

namespace {

void restore_view(ViewState& view, const CaptureJob& job) {
  view.color_mode = job.saved_color_mode;
  view.results_mode = job.saved_results_mode;
  view.animate = job.saved_animate;
  view.animation_phase = job.saved_phase;
}

// The report with the captured views as PNG data URIs; the error is the text
// for the error window.
Result<std::string> capture_report(const CorvaneApp& app, const CaptureJob& job) {
  if (!app.static_results) return fail(std::string(tr("Aucun résultat.", "No results.")));
  // The model may have changed while the views were captured: a report must
  // describe the model it is written for.
  const StaticResults* results = current_static_results(app);
  if (!results) {
    return fail(std::string(tr("Les résultats ne correspondent plus au modèle — recalculer.",
                               "Results no longer match the model — re-solve.")));
  }
  std::vector<ViewImage> views;
  views.reserve(job.images.size());
  for (const CapturedImage& image : job.images) {
    auto png = encode_png(image.width, image.height, image.rgb);
    if (!png) return fail(png.error());
    views.push_back({image.label, "data:image/png;base64," + base64_encode(*png)});
  }
  const std::string stem = report_file_stem(file_name(platform::path_utf8(job.output_path)).value_or(""));
  auto report = build_report(app.model, *results, stem, ui_language() == 1, std::move(views));
  if (!report) return fail(report_error_text(report.error()));
  return std::move(report).value();
}

// Asks for the next frame at once: what the capture's end changed (the
// error window, the status line) is shown without waiting for input. The
// request stands even when noting its cause runs out of memory.
void repaint_now(ui::Context& ctx) noexcept {
  try {
    ctx.request_repaint("capture");
  } catch (...) {
  }
}

// Ends the running capture without its file: the view back, the status line
// says so (in the language of this moment when the text can be made, else as
// made at the start), the next frame asked for. Never throws.
void end_without_file(CorvaneApp& app, ui::Context& ctx) noexcept {
  const CaptureKind kind = app.capture_job->kind;
  abandon_capture(app);
  std::string status = std::move(g_end_texts.stopped_status);
  try {
    status = capture_stopped_status(kind);
  } catch (...) {
    // The text made when the capture started.
  }
  app.status = std::move(status);
  repaint_now(ctx);
}

// The Written record's message of a capture's file of `images` pictures.
std::string finished_message(std::size_t images) {
  return fmt::format("{} ({} {}) : {{path}}", tr("Export terminé", "Export finished"), images, tr("images", "frames"));
}

// ---- the animation's encoding, on a job of its own

struct AnimationEncodingJob {
  OneShotSender<EncodedAnimation> sender;
  ProgressHandle progress;
  std::vector<CapturedImage> images;
  CaptureKind kind = CaptureKind::Gif;
  std::uint16_t gif_delay = kGifFrameDelay;
  std::uint32_t avi_fps = kAviFrameRate;
  std::string step_template;  // the progress message: "{}" the picture being encoded, "{}" how many
};

std::string encoding_step(std::string_view step_template, std::size_t done, std::size_t total) {
  return fmt::format(fmt::runtime(step_template), std::min(done + 1, total), total);
}

void run_animation_encoding(AnimationEncodingJob job) noexcept {
  EncodedAnimation out;
  try {
    const std::size_t total = job.images.size();
    const FrameProgress progress = [&](std::size_t done, std::size_t) {
      try {
        report_progress(*job.progress, static_cast<float>(done) / static_cast<float>(total),
                        encoding_step(job.step_template, done, total));
      } catch (...) {
        // The bar stays as it was: the encoding goes on.
      }
    };
    auto bytes = job.kind == CaptureKind::Gif ? write_animated_gif(job.images, job.gif_delay, progress)
                                              : write_avi_mjpeg(job.images, job.avi_fps, encode_jpeg, progress);
    // The pictures go before the file's text is made.
    std::vector<CapturedImage>().swap(job.images);
    if (bytes) {
      out.bytes.emplace(bytes->begin(), bytes->end());
    } else {
      out.refused = std::move(bytes.error());
    }
  } catch (const std::bad_alloc&) {
    out = EncodedAnimation{};  // memory ran out: neither
  } catch (const std::exception& e) {
    log_job_fault("encodage de l'animation", e.what());
    return;  // the channel closes: told as an export that did not complete
  } catch (...) {
    log_job_fault("encodage de l'animation", "exception inconnue");
    return;
  }
  (void)job.sender.send(std::move(out));
}

// The finished capture of an animation hands its pictures to the encoding
// job; the view comes back at once and the frames go on.
void start_animation_encoding(CorvaneApp& app, ui::Context& ctx) {
  CaptureJob& capture = *app.capture_job;
  // All that allocates first.
  auto [sender, receiver] = one_shot_channel<EncodedAnimation>();
  AnimationExport record;
  record.rx = std::move(receiver);
  record.progress = std::make_shared<JobProgress>();
  record.kind = capture.kind;
  record.output_path = capture.output_path;
  record.message_template = finished_message(capture.images.size());
  record.stopped_status = capture_stopped_status(capture.kind);
  const std::bad_alloc memory;
  record.out_of_memory = action_fault_text(UserAction::Export, &memory);
  AnimationEncodingJob job;
  job.progress = record.progress;
  job.kind = capture.kind;
  job.gif_delay = capture.gif_delay;
  job.avi_fps = capture.avi_fps;
  job.step_template =
      std::string(tr("Encodage de l'animation : image {} sur {}", "Encoding the animation: frame {} of {}"));
  std::string first_step = encoding_step(job.step_template, 0, capture.images.size());
  report_progress(*record.progress, 0.0f, first_step);
  // The status line, while it reads as the capture left it (its
  // announcement), follows the encoding as the band does.
  const bool status_is_capture = capture.status_at_start && app.status.stamp() == *capture.status_at_start;
  job.sender = std::move(sender);
  job.images = std::move(capture.images);
  spawn_job_thread(&run_animation_encoding, std::move(job));
  // Nothing below can fail.
  restore_view(app.view, capture);
  app.capture_job.reset();
  if (status_is_capture) {
    app.status = std::move(first_step);
    record.status_shown = app.status.stamp();
  }
  app.progress = record.progress;
  app.animation_export = std::move(record);
  repaint_now(ctx);
}

// While the encoding runs and the band shows its progress (the band shows
// the progress of a job started since, when there is one), a status line
// that is still the encoding's says the same step. Another command's status
// line stops that for good. Never throws: memory short leaves the status
// line as it was.
void follow_encoding_in_status(CorvaneApp& app) noexcept {
  AnimationExport& e = *app.animation_export;
  if (!e.status_shown) return;
  if (app.status.stamp() != *e.status_shown) {
    e.status_shown.reset();
    return;
  }
  if (app.progress && app.progress != e.progress) return;
  try {
    std::string step;
    {
      std::lock_guard lock(e.progress->mutex);
      if (e.progress->message.empty() || e.progress->message == app.status) return;
      step = e.progress->message;
    }
    app.status = std::move(step);
    e.status_shown = app.status.stamp();
  } catch (...) {
    // The status line stays at the step it shows.
  }
}

void finish_capture(CorvaneApp& app, ui::Context& ctx, const platform::FileOpener& open) {
  CaptureJob& job = *app.capture_job;
  if (job.images.empty()) {
    app.error_text = std::string(tr("Capture vide — rien à écrire.", "Empty capture — nothing to write."));
    end_without_file(app, ctx);
    return;
  }
  if (job.kind != CaptureKind::Report) {
    start_animation_encoding(app, ctx);
    return;
  }
  auto report = capture_report(app, job);
  if (!report) {
    app.error_text = std::move(report.error());
    end_without_file(app, ctx);
    return;
  }
  ExportJob out;
  out.contents = std::move(report).value();
  out.action = FileAction::ExportReport;
  out.target = job.output_path;
  out.open_when_written = true;
  out.message_template = finished_message(job.images.size());
  out.status_when_written = app.status.stamp();
  // The view comes back before the file is opened in another program.
  restore_view(app.view, job);
  if (run_export_job(out, open) != ExportOutcome::Written) {
    // Told by the error event of the write.
    end_without_file(app, ctx);
    return;
  }
  // Written: its record, already queued, says so in the next frame.
  app.capture_job.reset();
  repaint_now(ctx);
}

// How often a frame looks whether the encoding is done.
constexpr auto kEncodingPoll = std::chrono::milliseconds(50);

}  // namespace

void abandon_capture(CorvaneApp& app) {
  if (!app.capture_job) return;
  restore_view(app.view, *app.capture_job);
  app.capture_job.reset();
}

bool end_capture_after_fault(CorvaneApp& app, ui::Context& ctx, const std::exception_ptr& fault) noexcept {
  if (!app.capture_job) return false;
  if (fault) {
    // The frame's fault, told as the export's.
    std::optional<std::string> text;
    bool memory = false;
    try {
      std::rethrow_exception(fault);
    } catch (const std::exception& e) {
      memory = dynamic_cast<const std::bad_alloc*>(&e) != nullptr;
      try {
        text = action_fault_text(UserAction::Export, &e);
      } catch (...) {
      }
    } catch (...) {
      try {
        text = action_fault_text(UserAction::Export, nullptr);
      } catch (...) {
      }
    }
    if (text) {
      app.error_text = std::move(*text);
    } else if (memory) {
      app.error_text = std::move(g_end_texts.out_of_memory);
    }
  }
  end_without_file(app, ctx);
  // The capture's end stands should the rest of the frame fail.
  checkpoint_status(app);
  return true;
}

void take_animation_file(CorvaneApp& app, ui::Context& ctx, const platform::FileOpener& open) {
  if (!app.animation_export) return;
  ChannelPoll<EncodedAnimation> poll = app.animation_export->rx.try_receive();
  if (poll.state == ChannelState::Empty) {
    follow_encoding_in_status(app);
    ctx.request_repaint_after(kEncodingPoll, "animation encoding");
    return;
  }
  // Over, whatever follows: moves only.
  AnimationExport done = std::move(*app.animation_export);
  app.animation_export.reset();
  if (app.progress == done.progress) app.progress.reset();
  repaint_now(ctx);
  const auto stopped = [&] {
    app.status = std::move(done.stopped_status);
    checkpoint_status(app);  // stands should the rest of the frame fail
  };
  if (poll.state == ChannelState::Closed || !poll.value->bytes) {
    std::string why = std::move(done.out_of_memory);  // a job that ended without a word: told as memory
    if (poll.state == ChannelState::Value && poll.value->refused) {
      try {
        why = image_write_error_text(*poll.value->refused);
      } catch (...) {
        // The text made at the start.
      }
    } else if (poll.state == ChannelState::Closed) {
      try {
        why = action_fault_text(UserAction::Export, nullptr);
      } catch (...) {
      }
    }
    app.error_text = std::move(why);
    stopped();
    return;
  }
  ExportJob out;
  out.contents = std::move(*poll.value->bytes);
  out.action = done.kind == CaptureKind::Gif ? FileAction::ExportGif : FileAction::ExportAvi;
  out.target = std::move(done.output_path);
  out.open_when_written = true;
  out.message_template = std::move(done.message_template);
  out.status_when_written = app.status.stamp();
  ExportOutcome outcome = ExportOutcome::Failed;
  try {
    outcome = run_export_job(out, open);
  } catch (...) {
    // Told as the export's failure by the action around it.
    stopped();
    throw;
  }
  // A write that failed is told by its error record.
  if (outcome != ExportOutcome::Written) stopped();
}

namespace {

// What memory was too short for: the view of the capture's picture, or the
// picture itself (the frame painted for it, or its read-back).
enum class ShortFor : std::uint8_t { View, Picture };

// The capture stops for lack of memory: the error window says so in the
// capture's words (made now when memory allows, else as made at the start),
// in place of the view's own note, whose promise to try again is not the
// capture's.
void stop_for_memory(CorvaneApp& app, ui::Context& ctx, ShortFor what = ShortFor::View) noexcept {
  std::string text =
      std::move(what == ShortFor::View ? g_end_texts.view_out_of_memory : g_end_texts.picture_out_of_memory);
  try {
    text = what == ShortFor::View ? capture_view_out_of_memory_text() : capture_picture_out_of_memory_text();
  } catch (...) {
    // The text made when the capture started.
  }
  app.error_text = std::move(text);
  end_without_file(app, ctx);
}

}  // namespace

void step_capture(CorvaneApp& app, ui::Context& ctx, const platform::FileOpener& open) {
  if (!app.capture_job) return;
  CaptureJob& job = *app.capture_job;

  // 1. Receive: the first screenshot of this frame, when one is awaited.
  for (const ui::InputEvent& e : ctx.events()) {
    const auto* shot = std::get_if<ui::ScreenshotEvent>(&e);
    if (!shot) continue;
    if (job.waiting_for_screenshot) {
      // The renderer had no memory for the scene's buffers in the frame
      // photographed: its view is empty, and no picture of it is kept.
      if (app.render_report->memory_short.load(std::memory_order_acquire)) {
        stop_for_memory(app, ctx);
        return;
      }
      const ViewportRect& r = app.viewport_rect;
      CapturedImage image = crop_screenshot(*shot, ui::Rect{{r.min_x, r.min_y}, {r.max_x, r.max_y}},
                                            shot->pixels_per_point);
      image.label = job.frames[job.next_frame].label;
      job.images.push_back(std::move(image));
      ++job.next_frame;
      job.waiting_for_screenshot = false;
    }
    break;
  }

  // The picture awaited will not come: memory was too short for the frame
  // painted for it or for its read-back.
  if (job.waiting_for_screenshot && ctx.screenshot_refused()) {
    stop_for_memory(app, ctx, ShortFor::Picture);
    return;
  }

  if (job.waiting_for_screenshot) {
    // The picture awaited is of a frame whose 3D view could not be drawn: it
    // would show an empty view. Memory that ran short is told as the
    // capture's; another failure is told already by the drawing, unless it
    // was told before the capture.
    if (app.scene_cache && app.scene_cache->failed) {
      if (app.scene_cache->memory_short) {
        stop_for_memory(app, ctx);
        return;
      }
      if (!app.error_text) {
        app.error_text = std::string(tr("Capture interrompue : la vue 3D n'a pas pu être dessinée.",
                                        "Capture stopped: the 3D view could not be drawn."));
      }
      end_without_file(app, ctx);
      return;
    }
    // A screenshot that never comes would hold the view in capture settings
    // for good: give up after a while. The frame of the first step after the
    // request is painted for the picture, which the next frame brings; from
    // the frame after that one no frame is being drawn for it, and the wait
    // counts on the frame clock (when a frame began), so that a frame being
    // drawn, however long, is never counted.
    ++job.steps_waited;
    if (job.steps_waited >= 2) {
      if (!job.picture_overdue_since) {
        job.picture_overdue_since = ctx.time();
      } else if (ctx.time() - *job.picture_overdue_since >=
                 std::chrono::duration<double>(kCaptureTimeout).count()) {
        app.error_text = std::string(tr("Capture interrompue : aucune image reçue en 10 s.",
                                        "Capture stopped: no picture received within 10 s."));
        end_without_file(app, ctx);
        return;
      }
    }
  }

  // 2. Advance: the view takes the frame's settings until its picture is in.
  if (job.next_frame < job.frames.size()) {
    const CaptureFrame& frame = job.frames[job.next_frame];
    app.view.color_mode = frame.color_mode;
    app.view.results_mode = frame.deformed;
    app.view.animation_phase = frame.phase;
    if (!job.waiting_for_screenshot) {
      ctx.request_screenshot();
      job.waiting_for_screenshot = true;
      job.steps_waited = 0;
      job.picture_overdue_since.reset();
    }
    ctx.request_repaint("capture");
    return;
  }

  // 3. Finish.
  finish_capture(app, ctx, open);
}

}  // namespace corvane
