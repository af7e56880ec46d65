/*
 * Draws the About window's body from top to bottom: a centred header with name, version and
 * description, the warning about experimental use, a scrolling list of component rows with their
 * licences, and the sibling card. Each row's licence keeps its natural width up to a cap, and the
 * component wraps in the space left. show_about wraps that body in a window centred on the screen
 * every frame and copies the window's close button back into app.about_open. The only state
 * involved is the caller's logo handle, which is passed on to sibling_card.
 */
#include "app/dialogs/about.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "app/dialogs/splash.h"
#include "app/shell/language.h"
#include "app/state.h"
#include "framework/kit.h"

namespace corvane {

namespace {

// Amber ink for the experimental warning; only its red, green and blue parts reach ui::ink::rgb,
// so the alpha here has no effect.
constexpr ui::Color32 kWarning{201, 138, 0, 255};
// The licence column of a component row wraps beyond this width (points).
constexpr float kLicenceWidth = 170;

// Both looks are copied and given a wrap width before use, because each row's wrap depends on how
// wide its licence is.
const ui::TextLook kSmall{.style = ui::TextStyle{ui::TextStyle::Kind::Small, {}}};
const ui::TextLook kSmallWeak{.style = ui::TextStyle{ui::TextStyle::Kind::Small, {}}, .ink = ui::ink::weak()};

// The text is measured in the same look it is drawn in, so the offset given to centre_next matches
// the drawn width; measuring with another style would put it off centre.
void centred(ui::Context& ctx, std::string_view text, const ui::TextLook& look) {
  ui::centre_next(ctx, ui::text_size(ctx, text, look).x);
  ui::label(ctx, text, look);
}

void about_header(ui::Context& ctx) {
  centred(ctx, "Corvane", {.style = ui::TextStyle{ui::TextStyle::Kind::Heading, {}}});
  centred(ctx, fmt::format("v{}", VERSION_TEXT), {});
  ui::space(ctx, 4);
  centred(ctx, tr("Calcul par éléments finis de structures à barres et à tubes",
                  "Finite-element analysis of beam and tube frames"),
          {});
}

void section_label(ui::Context& ctx, std::string_view text) {
  ui::label(ctx, text, {.style = ui::TextStyle{ui::TextStyle::Kind::Small, {}}, .ink = ui::ink::strong()});
}

// The component at the left, wrapped to what the licence leaves; the licence
// from the right end of the row, centred on the component's lines.
void component_row(ui::Context& ctx, std::size_t index, const ComponentRow& row) {
  // Each row gets its own id scope by index, so the "licence_row" and "licence" ids repeat across
  // rows without clashing; component_lists numbers the online rows after the shipped ones for the
  // same reason.
  ui::IdScope scope(ui::WidgetId("component", index));
  const float spacing = ctx.style().spacing.item_spacing.x;
  // The licence takes its measured width up to kLicenceWidth, and the component gets the rest less
  // one item spacing, never under 60. For example, with 400 available, a licence measuring 250 and
  // a spacing of 8, the licence gets 170 and the component 400 − 170 − 8 = 222.
  const float licence = std::min(ui::text_size(ctx, row.licence, kSmallWeak).x, kLicenceWidth);
  const float component = std::max(60.0f, ui::available_width(ctx) - licence - spacing);
  ui::TextLook look = kSmall;
  look.wrap = component;
  ui::label(ctx, row.component, look);
  ui::same_line(ctx);
  // After same_line, the right-to-left layout places the licence against the row's right end, so
  // its left edge moves with its own width and not with the component's.
  ui::RightToLeft right(ctx, "licence_row");
  right.item("licence", [&] {
    ui::TextLook weak = kSmallWeak;
    weak.wrap = licence;
    ui::label(ctx, row.licence, weak);
  });
}

void component_lists(ui::Context& ctx) {
  section_label(ctx, tr("Livré avec l'application", "Shipped with the application"));
  // Kept in a local so the online rows can number on from shipped.size(). Since online_services
  // returns an empty span, the second heading and its rows are skipped.
  const std::vector<ComponentRow> shipped = shipped_components();
  for (std::size_t i = 0; i < shipped.size(); ++i) component_row(ctx, i, shipped[i]);
  const std::span<const ComponentRow> online = online_services();
  if (!online.empty()) {
    ui::space(ctx, 6);
    section_label(ctx, tr("Services et données consultés en ligne", "Services and data used online"));
    for (std::size_t i = 0; i < online.size(); ++i) component_row(ctx, shipped.size() + i, online[i]);
  }
  ui::space(ctx, 6);
  ui::TextLook note = kSmallWeak;
  note.wrap = 0;
  ui::label(ctx,
            tr("Le texte intégral de chaque licence accompagne le composant concerné, dans le dossier "
               "d'installation.",
               "The full text of each licence travels with the component it covers, in the installation folder."),
            note);
}

}  // namespace

std::vector<ComponentRow> shipped_components() {
  // Static, so it is built once. ComponentRow holds string_views, so the program's name must
  // outlive the returned vector; a local string would leave that view dangling.
  static const std::string program = fmt::format("Corvane {}", VERSION_TEXT);
  return {
      {program, tr("© l'éditeur, tous droits réservés", "© the publisher, all rights reserved")},
      {tr("Dear ImGui 1.86 (interface utilisateur)", "Dear ImGui 1.86 (user interface)"), "MIT"},
      {tr("Autres bibliothèques : Eigen, SuiteSparse (CHOLMOD, AMD, COLAMD…), METIS, OpenBLAS, GLFW, FreeType, "
          "libpng, zlib, fmt, spdlog, JSON for Modern C++, stb, bibliothèques d'exécution GNU C et C++ ; polices "
          "Geist et DejaVu ; icônes Lucide",
          "Other libraries: Eigen, SuiteSparse (CHOLMOD, AMD, COLAMD…), METIS, OpenBLAS, GLFW, FreeType, libpng, "
          "zlib, fmt, spdlog, JSON for Modern C++, stb, the GNU C and C++ runtime libraries; Geist and DejaVu "
          "fonts; Lucide icons"),
       "MPL-2.0, LGPL-2.1+, GPL-2+, GPL-3+ (runtime exception), Apache-2.0, BSD, MIT, zlib, FTL, OFL-1.1, ISC"},
  };
}

std::span<const ComponentRow> online_services() { return {}; }

void show_about_window(ui::Context& ctx, std::optional<ui::TextureHandle>& logo) {
  about_header(ctx);
  ui::space(ctx, 20);
  ui::separator();
  ui::space(ctx, 8);
  ui::label(ctx, tr("⚠  Logiciel expérimental, en cours de développement", "⚠  Experimental software, under development"),
            {.ink = ui::ink::rgb(kWarning.r, kWarning.g, kWarning.b)});
  ui::space(ctx, 3);
  ui::label(ctx,
            tr("Il n'est destiné ni à un environnement de production, ni à un usage critique. Son utilisation se fait "
               "aux risques de l'utilisateur : aucune garantie n'est donnée, ni sur son fonctionnement, ni sur "
               "l'exactitude de ce qu'il affiche ou exporte. Vérifiez toute valeur avant d'en tirer une décision "
               "technique.",
               "It is intended neither for production nor for safety-critical use. You use it at your own risk: no "
               "warranty is given, either that it works or that what it shows or exports is correct. Check any "
               "value before making an engineering decision from it."),
            {.wrap = 0});
  ui::space(ctx, 10);
  ui::separator();
  ui::space(ctx, 8);
  ui::label(ctx, "Licences", {.ink = ui::ink::strong()});
  ui::space(ctx, 4);
  // The component list scrolls inside at most 150 points of height, so the window keeps its size
  // however many rows there are.
  ui::bounded_scroll(ctx, "components", {.max_height = 150}, [&] { component_lists(ctx); });
  ui::space(ctx, 10);
  ui::separator();
  ui::space(ctx, 8);
  sibling_card(ctx, logo);
}

void show_about(CorvaneApp& app, ui::Context& ctx) {
  // The flag starts true on every call and only the window's close button clears it; copying it
  // back afterwards makes a close end the window from the next frame.
  bool open = true;
  ui::window(ctx,
             {.title = tr("À propos de Corvane", "About Corvane"), .id = "about", .open = &open,
              .anchor = ui::WindowAnchor{ctx.screen_rect(), {0.5f, 0.5f}, {0, 0}}, .default_width = 540},
             [&] { show_about_window(ctx, app.logo_texture); });
  app.about_open = open;
}

}  // namespace corvane
