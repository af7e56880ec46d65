/*
 * Draws the start-up notice, the card for another program from the same publisher, and the
 * third-party licences window. show_splash_modal hosts the notice, whose accept button sets
 * `close` for the caller, and whose licences button sets licenses_open. show_licenses_window shows
 * the embedded licence text line by line in a modal, laying out only the rows in sight, and clears
 * that flag when it is asked to close. The logo texture is uploaded once into app.logo_texture,
 * and the licence document is built once and kept for the rest of the run.
 */
#include "app/dialogs/splash.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "app/shell/language.h"
#include "app/shell/licenses_text.h"
#include "app/state.h"
#include "framework/kit.h"
#include "framework/theme.h"

namespace corvane::embedded {
std::span<const std::uint8_t> tavrin_logo_png();
}  // namespace corvane::embedded

namespace corvane {

namespace {

// The content width of the modal, also the column in which the header lines are centred.
constexpr float kNoticeWidth = 560;

// A label in the middle of a column `column` points wide.
void centred_label(ui::Context& ctx, std::string_view text, const ui::TextLook& look, float column) {
  ui::centre_next(ctx, ui::text_size(ctx, text, look).x, column);
  ui::label(ctx, text, look);
}

std::string_view disclaimer_title() {
  return tr("⚠ Logiciel en cours de développement", "⚠ Software under development");
}

std::string_view disclaimer_text() {
  return tr("Corvane est un logiciel en développement, fourni « en l'état », sans garantie d'aucune sorte, "
            "expresse ou implicite, notamment sans garantie de qualité marchande, d'adéquation à un usage "
            "particulier ni d'exactitude des résultats.\n\nLes résultats produits doivent être vérifiés par "
            "un ingénieur compétent avant toute utilisation. Le logiciel n'est ni certifié ni qualifié pour "
            "une justification réglementaire de structures, et ne remplace ni le jugement d'ingénierie, ni "
            "les vérifications normatives applicables.\n\nL'auteur décline toute responsabilité pour tout "
            "dommage direct ou indirect résultant de l'utilisation du logiciel ou de ses résultats. "
            "L'utilisation se fait aux risques exclusifs de l'utilisateur.",
            "Corvane is software under development, provided “as is”, without warranty of any kind, express "
            "or implied, including without limitation warranties of merchantability, fitness for a "
            "particular purpose, or accuracy of results.\n\nEvery result must be checked by a competent "
            "engineer before use. The software is neither certified nor qualified for the regulatory "
            "justification of structures, and replaces neither engineering judgement nor the applicable "
            "code checks.\n\nThe author disclaims all liability for any direct or indirect damage arising "
            "from the use of the software or of its results. Use is at the user's sole risk.");
}

void splash_header(ui::Context& ctx) {
  ui::space(ctx, 4);
  centred_label(ctx, "Corvane", {.size = 34, .ink = ui::ink::role(ui::role::accent)}, kNoticeWidth);
  centred_label(ctx, fmt::format("version {}", VERSION_TEXT), {.ink = ui::ink::weak()}, kNoticeWidth);
  ui::space(ctx, 2);
  centred_label(ctx, tr("Calcul de structures à barres par éléments finis", "Finite-element analysis of beam structures"),
                {}, kNoticeWidth);
}

void disclaimer_box(ui::Context& ctx) {
  // The colours follow the style's dark-mode flag: a dark fill with light text on dark visuals, a
  // pale fill with dark text otherwise.
  const DisclaimerColors c = disclaimer_colors(ctx.style().visuals.dark_mode);
  const ui::FrameLook look{c.fill, ui::Stroke{1, DISCLAIMER_STROKE}, ui::Margin{10, 10, 10, 10}, 4};
  ui::framed(ctx, look, [&](float inner) {
    ui::label(ctx, disclaimer_title(), {.ink = ui::ink::rgb(c.title.r, c.title.g, c.title.b), .wrap = inner});
    ui::space(ctx, 4);
    ui::label(ctx, disclaimer_text(), {.ink = ui::ink::rgb(c.text.r, c.text.g, c.text.b), .wrap = inner});
  });
}

void licenses_link_row(CorvaneApp& app, ui::Context& ctx) {
  if (ui::button(ctx, "licenses", tr("📄 Licences des composants tiers", "📄 Third-party component licences"))) {
    app.licenses_open = true;
  }
  ui::hover_text(ctx, tr("Corvane incorpore des composants libres sous licences permissives (MIT, Apache-2.0, BSD, "
                         "ISC, OFL…). Les bibliothèques sous licence à réciprocité (LGPL/GPL) sont celles de Debian, "
                         "liées dynamiquement ; leurs textes figurent dans ce document.",
                         "Corvane embeds free components under permissive licences (MIT, Apache-2.0, BSD, ISC, OFL…). "
                         "Copyleft (LGPL/GPL) libraries are Debian's, linked dynamically; their texts are in this "
                         "document."));
  ui::same_line(ctx);
  ui::label(ctx, tr("(également dans le menu « ? »)", "(also in the “?” menu)"), {.ink = ui::ink::weak()});
}

void splash_accept_row(CorvaneApp& app, ui::Context& ctx, bool& close) {
  ui::checkbox(ctx, "dont_show", tr("Ne plus afficher pour cette version", "Do not show again for this version"),
               app.splash_dont_show);
  ui::same_line(ctx);
  ui::RightToLeft row(ctx, "accept_row");
  row.item("accept", [&] {
    if (ui::button(ctx, "accept", tr("  J'ai compris — continuer  ", "  Understood — continue  "))) close = true;
  });
}

// The widest line of a document in the licence rows' text style, measured
// once per document and text size.
float widest_line(ui::Context& ctx, const LicenseDocument& doc, const ui::TextLook& look) {
  // The cache key is the document's address, its text's address and size, its line count, the line
  // height for this look and the pixel scale. Any difference re-measures every line. There is one
  // static cache, so drawing two documents in turn re-measures each of them every time.
  struct Kept {
    const LicenseDocument* doc = nullptr;
    std::string_view text;
    std::size_t lines = 0;
    float line_height = 0;
    float pixels_per_point = 0;
    float width = 0;
  };
  static Kept kept;
  // The height of a single space stands for the look's line height in the key.
  const float line_height = ui::text_size(ctx, " ", look).y;
  if (kept.doc != &doc || kept.text.data() != doc.text.data() || kept.text.size() != doc.text.size() ||
      kept.lines != doc.lines.size() || kept.line_height != line_height ||
      kept.pixels_per_point != ctx.pixels_per_point()) {
    float widest = 0;
    for (std::string_view line : doc.lines) widest = std::max(widest, ui::text_size(ctx, line, look).x);
    kept = {&doc, doc.text, doc.lines.size(), line_height, ctx.pixels_per_point(), widest};
  }
  return kept.width;
}

}  // namespace

// ---------------------------------------------------------------- the notice

DisclaimerColors disclaimer_colors(bool dark_visuals) {
  if (dark_visuals) return {{48, 38, 20, 255}, {230, 160, 40, 255}, {235, 225, 205, 255}};
  return {{255, 246, 224, 255}, {150, 95, 10, 255}, {60, 45, 20, 255}};
}

void show_splash_window(CorvaneApp& app, ui::Context& ctx, bool& close) {
  splash_header(ctx);
  ui::space(ctx, 10);
  disclaimer_box(ctx);
  ui::space(ctx, 10);
  licenses_link_row(app, ctx);
  ui::space(ctx, 10);
  ui::separator();
  ui::space(ctx, 6);
  sibling_card(ctx, app.logo_texture);
  ui::space(ctx, 10);
  ui::separator();
  splash_accept_row(app, ctx, close);
}

void show_splash_modal(CorvaneApp& app, ui::Context& ctx, bool& close) {
  // The notice's own close requests (backdrop, Escape) are ignored.
  (void)ui::modal(ctx, "corvane_splash", {.content_width = kNoticeWidth},
                  [&] { show_splash_window(app, ctx, close); });
}

// ---------------------------------------------------------------- the card

ui::RgbaImage sibling_logo_image(std::span<const std::uint8_t> png) {
  // A PNG that fails to decode becomes one transparent pixel, so a texture is still uploaded and
  // the card keeps its fixed logo size.
  if (auto image = ui::decode_png_as_rgba8(png)) return std::move(*image);
  return ui::RgbaImage{1, 1, {0, 0, 0, 0}};
}

void sibling_card(ui::Context& ctx, std::optional<ui::TextureHandle>& logo) {
  // Uploaded on the first draw only; the handle stays in the caller's optional and is reused on
  // every later frame.
  if (!logo) logo = ctx.upload_texture(sibling_logo_image(embedded::tavrin_logo_png()));
  const ui::FrameLook look{SIBLING_CARD_FILL, {}, ui::Margin{12, 12, 10, 10}, 8};
  ui::framed(ctx, look, [&](float inner) {
    ui::centre_next(ctx, SIBLING_LOGO_SIZE.x, inner);
    ui::image(ctx, logo, SIBLING_LOGO_SIZE);
  });
  ui::space(ctx, 6);
  const std::string_view about = tr("Tavrin est un autre logiciel du même éditeur.",
                                    "Tavrin is another program from the same publisher.");
  centred_label(ctx, about, {}, 0);
  ui::space(ctx, 4);
  ui::centre_next(ctx, ui::text_size(ctx, SIBLING_LINK_TEXT).x);
  ui::link(ctx, "sibling_link", SIBLING_LINK_TEXT, SIBLING_LINK_URL);
}

// ---------------------------------------------------------------- licences

std::vector<std::string_view> split_license_lines(std::string_view text) {
  // Splits at each line feed and drops a carriage return just before it, so CRLF and LF texts give
  // the same lines. Example: "a\r\n\nb" gives "a", "", "b"; a final line feed adds no empty line,
  // and an empty text gives none. The views point into `text`.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(text.substr(start));  // a last line without a line feed
      break;
    }
    std::size_t end = lf;
    if (end > start && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(start, end - start));
    start = lf + 1;
  }
  return lines;
}

LicenseDocument make_license_document(std::string_view text) { return {text, split_license_lines(text)}; }

const LicenseDocument& third_party_licenses() {
  // Built on the first call from the embedded bytes, read as characters, and then returned
  // unchanged for the rest of the run.
  static const LicenseDocument doc = [] {
    const std::span<const std::uint8_t> bytes = embedded::third_party_licenses_text();
    return make_license_document(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }();
  return doc;
}

ui::Vec2 licenses_box_size(ui::Rect screen) {
  // Example: a 1600 × 1000 screen gives a 900 × 800 box, and a screen 1000 wide gives a box 800
  // wide.
  return {std::min(0.8f * screen.width(), 900.0f), 0.8f * screen.height()};
}

std::string license_count_text(std::size_t lines) {
  return fmt::format("{} {} {}", lines, tr("lignes —", "lines —"),
                     tr("fichier third_party_licenses.txt livré avec l'application",
                        "third_party_licenses.txt file shipped with the application"));
}

void show_licenses_body(ui::Context& ctx, bool& open, const LicenseDocument& doc) {
  // Title row.
  ui::label(ctx, tr("Licences des composants tiers", "Third-party component licences"),
            {.style = ui::TextStyle{ui::TextStyle::Kind::Heading, {}}});
  ui::same_line(ctx);
  {
    ui::RightToLeft row(ctx, "title_row");
    row.item("close", [&] {
      if (ui::button(ctx, "close", tr("Fermer", "Close"))) open = false;
    });
  }
  ui::separator();
  ui::label(ctx,
            tr("Texte intégral des licences des composants incorporés dans Corvane. Ce document est également livré "
               "à côté de l'application.",
               "Full licence texts of the components embedded in Corvane. This document also ships next to the "
               "application."),
            {.wrap = 0});
  // Copy row.
  if (ui::button(ctx, "copy", tr("📋 Copier le texte", "📋 Copy the text"))) ui::copy_to_clipboard(doc.text);
  ui::same_line(ctx);
  ui::label(ctx, license_count_text(doc.lines.size()), {.ink = ui::ink::weak()});
  ui::separator();
  // The lines: rows of one height, only those in sight laid out.
  const ui::TextLook mono{.style = ui::TextStyle{ui::TextStyle::Kind::Monospace, {}}};
  // Every row has the same height, one monospace line plus vertical item spacing, which lets
  // row_scroll place and lay out only the visible rows.
  const float row_height = ui::text_size(ctx, " ", mono).y + ctx.style().spacing.item_spacing.y;
  // The content width comes from widest_line, which measures the lines once rather than on every
  // frame.
  const float width = widest_line(ctx, doc, mono) + 2;
  ui::row_scroll(ctx, "lines", {doc.lines.size(), row_height, width},
                 [&](std::size_t i) { ui::selectable_text(ctx, "line", doc.lines[i], mono); });
}

void show_licenses_window(CorvaneApp& app, ui::Context& ctx) {
  const ui::Rect screen = ctx.screen_rect();
  const ui::ModalOutcome outcome = ui::modal(ctx, "corvane_licenses", {.size = licenses_box_size(screen)},
                                             [&] { show_licenses_body(ctx, app.licenses_open, third_party_licenses()); });
  // Here a close request from the modal clears the flag, unlike the notice, which ignores its own;
  // the Close button in the body clears the same flag.
  if (outcome.close_requested) app.licenses_open = false;
}

}  // namespace corvane
