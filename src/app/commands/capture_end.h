#pragma once
// How a capture ends without its file. A capture that stops at any step —
// a fault in one of its frames, a screenshot that never comes, a view that
// could not be drawn, an encoder's refusal, the write's failure — leaves
// nothing under way: the view gets its settings back, the status line says
// that the capture stopped and no file was written, the error window says
// why, and the next frame is asked for at once so that the window shows it
// without waiting for input. Its texts are made when the capture starts, so
// that ending it needs no memory.

#include <exception>
#include <optional>
#include <string>

#include "app/commands/capture.h"
#include "framework/context.h"

namespace corvane {

struct CorvaneApp;

// "Rapport : capture des vues 3D interrompue — aucun fichier écrit." for a
// report, "Animation : capture interrompue — aucun fichier écrit." for an
// animation (and in English), in the interface language of this moment.
std::string capture_stopped_status(CaptureKind kind);

// The error window of a capture that stopped because memory was too short
// to draw the view of one of its pictures: "Capture interrompue : mémoire
// insuffisante pour dessiner la vue 3D." (and in English), in the interface
// language of this moment.
std::string capture_view_out_of_memory_text();

// The error window of a capture that stopped because memory was too short
// to take one of its pictures (the window's frame painted for it, or the
// picture read back from it): "Capture interrompue : mémoire insuffisante
// pour prendre l'image de la vue 3D." (and in English), in the interface
// language of this moment.
std::string capture_picture_out_of_memory_text();

// Whether `text` says that a capture stopped because memory was too short
// for its view or its picture (one of the two texts above, in the interface
// language of this moment): that shortage is told, and the 3D view, short
// of the same memory once it has its settings back, leaves the error window
// with the capture's words rather than put its own note in their place.
// Allocates nothing.
bool tells_capture_stopped_for_memory(const std::optional<std::string>& text) noexcept;

// Ends the running capture after a fault (nothing without one), writing
// nothing: abandon_capture, the status line as capture_stopped_status says
// (and kept should the rest of the frame fail), a repaint asked for. With
// `fault`, the fault of a whole frame, the error window says that the export
// did not complete rather than what the frame's failure said: a frame in
// which a capture runs is the capture's. Without it the error window stays
// as the failed action left it. Returns whether a capture was running. Never
// throws: memory still short leaves the texts made when the capture started.
bool end_capture_after_fault(CorvaneApp& app, ui::Context& ctx, const std::exception_ptr& fault = nullptr) noexcept;

}  // namespace corvane
