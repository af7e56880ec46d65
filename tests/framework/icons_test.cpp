/*
 * Checks the embedded icon set: ICON_NAMES against a fixed list, the lookups icon_uri, icon_svg
 * and icon_or_fallback, and the SVG text each name gives. text_of turns an IconSource into text,
 * and root_tag cuts out the root element's opening tag, so attribute checks look at the root alone
 * and not at its children. Further tests pin the licence line and class of drawings that carry
 * one, the exact children of those that do not, the Context byte store's first-write rule, and
 * that parse_svg reads every drawing as a 24 by 24 view.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/context.h"
#include "framework/icons.h"
#include "framework/svg.h"

namespace corvane::ui {
namespace {

// The set's names in their table order, as published for the program.
const std::vector<std::string> EXPECTED_NAMES = {
    "app-window", "archive", "archive-restore", "arrow-down", "arrow-left", "arrow-right", "arrow-right-left",
    "arrow-up", "audio-waveform", "axis-3d", "book-a", "book-open", "car", "chart-bar", "chart-column", "chart-line",
    "chart-scatter", "check", "chevron-down", "chevron-left", "chevron-right", "chevron-up", "circle-check",
    "circle-dot", "circle-gauge", "circle-help", "clipboard-list", "clock", "copy", "corner-down-right",
    "corner-left-up", "crosshair", "download", "ellipsis", "eye", "eye-off", "file-archive", "file-code", "file-cog",
    "file-down", "file-lock", "file-pen-line", "file-plus", "file-text", "film", "filter", "fingerprint", "flag",
    "folder", "folder-git-2", "folder-open", "folder-plus", "gauge", "git-compare-arrows", "globe", "grid-2x2",
    "hard-drive", "hash", "history", "house", "image", "info", "key-round", "keyboard", "languages", "layout-grid",
    "link", "list", "list-ordered", "loader-circle", "lock", "log-out", "map", "map-pin", "merge", "moon", "mountain",
    "move-horizontal", "move-up-right", "music", "palette", "panel-left", "panel-left-open", "panel-right", "pause",
    "pencil", "pencil-ruler", "pin", "play", "plug", "plus", "replace", "rotate-3d", "rotate-cw", "route", "ruler",
    "satellite-dish", "save", "scissors", "search", "settings", "shield-alert", "shield-check", "shield-x", "sigma",
    "sparkles", "square-function", "star", "sun", "sun-moon", "sunrise", "table", "terminal", "timer", "trash-2",
    "trending-up", "triangle-alert", "type", "undo-2", "unlock", "unplug", "video", "waves", "x", "zoom-in",
    "zoom-out"};

// Builds a string of exactly bytes.size() characters from the source's raw bytes.
std::string text_of(const IconSource& s) { return {reinterpret_cast<const char*>(s.bytes.data()), s.bytes.size()}; }

// The opening tag of the root element.
std::string root_tag(const std::string& svg) {
  const auto begin = svg.find("<svg");
  const auto end = svg.find('>', begin);
  // Without "<svg", or without a '>' after it, this returns an empty string, so every attribute
  // check on it fails; find from npos also gives npos.
  return begin == std::string::npos || end == std::string::npos ? std::string() : svg.substr(begin, end - begin + 1);
}

TEST(IconSet, HoldsTheNamesInTableOrder) {
  // The count pins the table: adding or removing an icon means editing both the list and this
  // number.
  ASSERT_EQ(EXPECTED_NAMES.size(), 126u);
  ASSERT_EQ(ICON_NAMES.size(), EXPECTED_NAMES.size());
  // Compared index by index, so a reordering fails at its first moved position.
  for (std::size_t i = 0; i < ICON_NAMES.size(); ++i) EXPECT_EQ(ICON_NAMES[i], EXPECTED_NAMES[i]) << i;
}

// Every name gives its URI and a text whose root carries the eight drawing
// attributes with a white stroke; no "currentColor" is left anywhere.
TEST(IconSet, EveryNameGivesAWhiteDrawing) {
  // Each string must appear as written, quotes included, inside the root tag.
  const char* attributes[] = {"width=\"24\"",         "height=\"24\"",        "viewBox=\"0 0 24 24\"",
                              "fill=\"none\"",        "stroke=\"#FFFFFF\"",   "stroke-width=\"2\"",
                              "stroke-linecap=\"round\"", "stroke-linejoin=\"round\"",
                              "xmlns=\"http://www.w3.org/2000/svg\""};
  for (const std::string& name : EXPECTED_NAMES) {
    const auto source = icon_uri(name);
    ASSERT_TRUE(source) << name;
    // The URI is built from the name alone under a fixed prefix.
    EXPECT_EQ(source->uri, "bytes://lucide/" + name + ".svg");
    const std::string svg = text_of(*source);
    // icon_svg gives the same text as the URI's bytes.
    EXPECT_EQ(icon_svg(name), svg) << name;
    const std::string root = root_tag(svg);
    for (const char* a : attributes) EXPECT_NE(root.find(a), std::string::npos) << name << ": " << a;
    EXPECT_EQ(svg.find("currentColor"), std::string::npos) << name;
    EXPECT_GE(svg.size(), 256u) << name;
    // Bounds are inclusive: from 256 to 899 bytes per drawing.
    EXPECT_LE(svg.size(), 899u) << name;
  }
}

TEST(IconSet, NamesAreExactAndCaseSensitive) {
  // Lookup matches the whole name byte for byte: a case change, a trailing space, a ".svg" suffix,
  // a prefix of a real name or the empty string all miss, and icon_svg gives empty text for each.
  for (const char* name : {"Trash-2", "trash", "", "trash-2 ", "TRASH-2", "x.svg"}) {
    EXPECT_FALSE(icon_uri(name)) << name;
    EXPECT_TRUE(icon_svg(name).empty()) << name;
  }
  // An unknown name falls back to circle-help's source, while a known name gives its own.
  EXPECT_EQ(icon_or_fallback("trash").uri, "bytes://lucide/circle-help.svg");
  EXPECT_EQ(icon_or_fallback("trash-2").uri, "bytes://lucide/trash-2.svg");
  // FALLBACK_ICON must itself resolve through icon_uri.
  EXPECT_TRUE(icon_uri(FALLBACK_ICON));
}

TEST(IconSet, SourcesOfTheDrawings) {
  struct Row {
    const char* name;
    const char* comment;  // first line, or "" for our own drawings
    // Expected value of the root's class attribute; for "unlock" it names lock-open rather than
    // the table name.
    const char* css_class;
  };
  const Row rows[] = {
      {"trash-2", "<!-- @license lucide-static v0.451.0 - ISC -->", "lucide lucide-trash-2"},
      {"circle-help", "<!-- @license lucide-static v0.451.0 - ISC -->", "lucide lucide-circle-help"},
      {"history", "<!-- @license lucide-static v1.41.0 - ISC -->", "lucide lucide-history"},
      {"shield-x", "<!-- @license lucide-static v1.41.0 - ISC -->", "lucide lucide-shield-x"},
      {"undo-2", "<!-- @license lucide-static v1.41.0 - ISC -->", "lucide lucide-undo-2"},
      {"unlock", "<!-- @license lucide-static v0.451.0 - ISC -->", "lucide lucide-lock-open"},
      {"circle-dot", "", ""},
      {"crosshair", "", ""},
      {"move-horizontal", "", ""},
      {"move-up-right", "", ""},
      {"ruler", "", ""},
  };
  for (const Row& r : rows) {
    const std::string svg(icon_svg(r.name));
    ASSERT_FALSE(svg.empty()) << r.name;
    if (*r.comment) {
      // The text up to the first newline must be exactly the licence comment.
      EXPECT_EQ(svg.substr(0, svg.find('\n')), r.comment) << r.name;
      EXPECT_NE(root_tag(svg).find(std::string("class=\"") + r.css_class + "\""), std::string::npos) << r.name;
    } else {
      // Drawings without a licence line start directly with the root and hold no class attribute
      // anywhere.
      EXPECT_TRUE(svg.starts_with("<svg")) << r.name;
      EXPECT_EQ(svg.find("class="), std::string::npos) << r.name;
    }
  }
  // The URI follows the table name "unlock", not the class.
  EXPECT_EQ(icon_uri("unlock")->uri, "bytes://lucide/unlock.svg");
}

// Our own drawings hold exactly the published children, in order.
TEST(IconSet, OwnDrawingsHoldTheirChildren) {
  struct Row {
    const char* name;
    std::vector<std::string> children;
  };
  const Row rows[] = {
      {"circle-dot", {R"(<circle cx="12" cy="12" r="1" />)", R"(<circle cx="12" cy="12" r="10" />)"}},
      {"crosshair",
       {R"(<circle cx="12" cy="12" r="10" />)", R"(<line x1="22" x2="18" y1="12" y2="12" />)",
        R"(<line x1="6" x2="2" y1="12" y2="12" />)", R"(<line x1="12" x2="12" y1="6" y2="2" />)",
        R"(<line x1="12" x2="12" y1="22" y2="18" />)"}},
      {"move-horizontal",
       {R"(<path d="m18 8 4 4-4 4" />)", R"(<path d="M2 12h20" />)", R"(<path d="m6 8-4 4 4 4" />)"}},
      {"move-up-right", {R"(<path d="M13 5H19V11" />)", R"(<path d="M19 5L5 19" />)"}},
      {"ruler",
       {R"(<path d="M21.3 15.3a2.4 2.4 0 0 1 0 3.4l-2.6 2.6a2.4 2.4 0 0 1-3.4 0L2.7 8.7a2.41 2.41 0 0 1 0-3.4l2.6-2.6a2.41 2.41 0 0 1 3.4 0Z" />)",
        R"(<path d="m14.5 12.5 2-2" />)", R"(<path d="m11.5 9.5 2-2" />)", R"(<path d="m8.5 6.5 2-2" />)",
        R"(<path d="m17.5 15.5 2-2" />)"}},
  };
  for (const Row& r : rows) {
    const std::string svg(icon_svg(r.name));
    // Each child is searched after the root tag and after the previous match, so the children must
    // appear in the listed order.
    std::size_t at = root_tag(svg).size();
    for (const std::string& child : r.children) {
      const auto found = svg.find(child, at);
      ASSERT_NE(found, std::string::npos) << r.name << ": " << child;
      at = found + child.size();
    }
    // One '<' per child plus the root's opening tag and the closing </svg>, so no other element or
    // comment is present; circle-dot gives 2 + 2 = 4.
    EXPECT_EQ(std::count(svg.begin(), svg.end(), '<'), static_cast<long>(r.children.size()) + 2) << r.name;
  }
}

// Filled dots are painted white as well, or they would stay black under a tint.
TEST(IconSet, FilledDotsAreWhite) {
  for (const char* name : {"palette", "key-round", "chart-scatter"}) {
    const std::string svg(icon_svg(name));
    // Each dot is a circle of radius .5 with an explicit white fill.
    EXPECT_NE(svg.find(R"(r=".5" fill="#FFFFFF")"), std::string::npos) << name;
  }
}

TEST(IconSet, ByteStoreKeepsTheFirstBytes) {
  Context ctx;
  const std::string uri = "bytes://lucide/eye.svg";
  ctx.include_bytes(uri, {1, 2, 3});
  // The second include for the same URI is ignored, so {1, 2, 3} stays.
  ctx.include_bytes(uri, {4, 5});
  ASSERT_NE(ctx.bytes(uri), nullptr);
  EXPECT_EQ(*ctx.bytes(uri), (std::vector<std::uint8_t>{1, 2, 3}));
  // A URI never included in this Context gives nullptr, even though "x" is in the set.
  EXPECT_EQ(ctx.bytes("bytes://lucide/x.svg"), nullptr);
}

TEST(IconSet, ReaderTakesEveryDrawing) {
  for (std::string_view name : ICON_NAMES) {
    // parse_svg gives a drawing or an error, printed on failure; each must yield shapes and a 24
    // by 24 view.
    const auto drawing = parse_svg(icon_svg(name));
    ASSERT_TRUE(drawing) << name << ": " << drawing.error();
    EXPECT_FALSE(drawing->shapes.empty()) << name;
    EXPECT_EQ(drawing->view_width, 24);
    EXPECT_EQ(drawing->view_height, 24);
  }
}

}  // namespace
}  // namespace corvane::ui
