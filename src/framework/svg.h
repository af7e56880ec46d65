#pragma once
// A small SVG reader and rasteriser for the icon set's outline drawings: a
// root <svg> with a viewBox and its direct children path, circle, ellipse,
// line, rect (with rx/ry), polyline and polygon, filled and/or stroked with
// round caps and round joins. Anything else (groups, transforms, other caps
// or joins, styles, text) is refused by name rather than drawn wrong.
// Output is antialiased RGBA with straight alpha; transparent pixels are
// white, so that a linearly filtered texture keeps white edges under a tint.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "framework/context.h"
#include "framework/image.h"

namespace corvane::ui {

struct SvgPoint {
  double x = 0, y = 0;
  bool operator==(const SvgPoint&) const = default;
};

// One piece of a subpath, from the end of the previous one: a straight line
// to p3, or a cubic Bézier curve with control points p1, p2 ending at p3
// (arcs and quadratic curves are turned into cubics when read).
struct SvgSegment {
  bool cubic = false;
  SvgPoint p1, p2, p3;
};

struct SvgSubpath {
  SvgPoint start;
  std::vector<SvgSegment> segments;
  bool closed = false;
};

struct SvgShape {
  std::vector<SvgSubpath> subpaths;
  std::optional<Color32> fill;    // none: not filled
  std::optional<Color32> stroke;  // none: not stroked
  double stroke_width = 1;
};

struct SvgDrawing {
  double view_x = 0, view_y = 0, view_width = 0, view_height = 0;
  std::vector<SvgShape> shapes;  // in painting order
};

// Reads an SVG text; the error names what is malformed or not supported.
Result<SvgDrawing, std::string> parse_svg(std::string_view text);

// Path data ("M2 12h20a2 2 0 0 1-2 2Z") as subpaths, in user units.
Result<std::vector<SvgSubpath>, std::string> parse_svg_path(std::string_view data);

// Rasterises the drawing into width × height pixels; the view box is fitted
// inside and centred, keeping its proportions.
RgbaImage rasterize_svg(const SvgDrawing& drawing, std::uint32_t width, std::uint32_t height);

inline constexpr std::uint32_t MAX_SVG_IMAGE_SIZE = 1024;

// The texture store's vector image loader: the SVG bytes rasterised to
// size × size pixels; none for a text the reader refuses or a size of 0 or
// above MAX_SVG_IMAGE_SIZE.
std::optional<RgbaImage> load_svg_image(std::span<const std::uint8_t> bytes, std::uint32_t size);

}  // namespace corvane::ui
