// The widgets in a headless ImGui context: a font atlas, frames around the
// widget and the mouse set frame by frame. A small software renderer turns a
// frame's draw lists into pixels for the tests that look at the result.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <png.h>

#include "framework/fonts.h"
#include "framework/icon_paint.h"
#include "framework/imgui_bridge.h"
#include "framework/inline_icons.h"
#include "framework/kit.h"
#include "framework/svg.h"
#include "framework/theme.h"
#include "framework/widgets.h"

namespace corvane::ui {
namespace {

constexpr std::uint64_t FONT_TEXTURE = 1;

class Headless : public ::testing::Test {
 protected:
  void SetUp() override {
    set_current_palette(0);
    create_imgui_context();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(640, 360);
    io.DeltaTime = 1.0f / 60.0f;
    ctx.set_fonts(build_font_set());
    apply_appearance(ctx, Settings{});
    ctx.add_vector_image_loader(load_svg_image);
    ctx.set_texture_uploader([this](const RgbaImage& image) -> std::optional<TextureHandle> {
      const std::uint64_t id = 100 + textures.size();
      textures[id] = image;
      return TextureHandle{id, image.width, image.height};
    });
    // Bake every font the widgets use before the first frame.
    for (const FontId& f : {button_font(), tile_label_font(), callout_font(), kpi_value_font(), caption_font(),
                            title_font(), subtitle_font()}) {
      imgui_font(ctx, f);
    }
    rebuild_fonts_if_needed(ctx);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(FONT_TEXTURE));
    font_atlas = RgbaImage{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                           std::vector<std::uint8_t>(pixels, pixels + static_cast<std::size_t>(w) * h * 4)};
  }
  void TearDown() override {
    ImGui::DestroyContext();
    set_current_palette(0);
  }

  // One frame with the mouse at `mouse` (button 0 down or up) running `body`
  // in a window over the whole display.
  void frame(ImVec2 mouse, bool down, const std::function<void()>& body) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = mouse;
    io.MouseDown[0] = down;
    ctx.begin_frame(time += 1.0 / 60.0, Rect{{0, 0}, {640, 360}}, 1, {});
    ImGui::GetStyle() = imgui_style(ctx);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imgui_vec4(color(role::panel_fill)));
    ImGui::Begin("widgets", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    body();
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::Render();
  }

  // The frame just rendered, as RGBA pixels.
  RgbaImage pixels() const;

  Context ctx;
  double time = 0;
  std::map<std::uint64_t, RgbaImage> textures;
  RgbaImage font_atlas;
};

// ------------------------------------------------------------------ renderer

struct Px {
  float r = 0, g = 0, b = 0, a = 0;
};

RgbaImage Headless::pixels() const {
  const ImDrawData* data = ImGui::GetDrawData();
  const int w = static_cast<int>(ImGui::GetIO().DisplaySize.x), h = static_cast<int>(ImGui::GetIO().DisplaySize.y);
  std::vector<Px> fb(static_cast<std::size_t>(w) * h, Px{0, 0, 0, 1});
  auto sample = [&](std::uint64_t id, float u, float v) -> Px {
    const RgbaImage* t = nullptr;
    if (id == FONT_TEXTURE) t = &font_atlas;
    else if (auto it = textures.find(id); it != textures.end()) t = &it->second;
    if (!t || t->width == 0) return {1, 1, 1, 1};
    // Bilinear, clamped to the edge, as the renderer's textures are.
    const float x = u * t->width - 0.5f, y = v * t->height - 0.5f;
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const float fx = x - x0, fy = y - y0;
    Px out;
    for (int j = 0; j < 2; ++j) {
      for (int i = 0; i < 2; ++i) {
        const int xi = std::clamp(x0 + i, 0, static_cast<int>(t->width) - 1);
        const int yi = std::clamp(y0 + j, 0, static_cast<int>(t->height) - 1);
        const float k = (i ? fx : 1 - fx) * (j ? fy : 1 - fy);
        const std::uint8_t* p = &t->rgba[(static_cast<std::size_t>(yi) * t->width + xi) * 4];
        out.r += k * p[0] / 255.0f;
        out.g += k * p[1] / 255.0f;
        out.b += k * p[2] / 255.0f;
        out.a += k * p[3] / 255.0f;
      }
    }
    return out;
  };
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback) continue;
      const auto tex = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(cmd.TextureId));
      const int cx0 = std::max(0, static_cast<int>(cmd.ClipRect.x)), cy0 = std::max(0, static_cast<int>(cmd.ClipRect.y));
      const int cx1 = std::min(w, static_cast<int>(cmd.ClipRect.z)), cy1 = std::min(h, static_cast<int>(cmd.ClipRect.w));
      for (unsigned e = 0; e + 2 < cmd.ElemCount; e += 3) {
        const ImDrawVert* v[3];
        for (int k = 0; k < 3; ++k) v[k] = &list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset + e + k]];
        const float area = (v[1]->pos.x - v[0]->pos.x) * (v[2]->pos.y - v[0]->pos.y) -
                           (v[2]->pos.x - v[0]->pos.x) * (v[1]->pos.y - v[0]->pos.y);
        if (area == 0) continue;
        const int x0 = std::max(cx0, static_cast<int>(std::floor(std::min({v[0]->pos.x, v[1]->pos.x, v[2]->pos.x}))));
        const int x1 = std::min(cx1, static_cast<int>(std::ceil(std::max({v[0]->pos.x, v[1]->pos.x, v[2]->pos.x}))));
        const int y0 = std::max(cy0, static_cast<int>(std::floor(std::min({v[0]->pos.y, v[1]->pos.y, v[2]->pos.y}))));
        const int y1 = std::min(cy1, static_cast<int>(std::ceil(std::max({v[0]->pos.y, v[1]->pos.y, v[2]->pos.y}))));
        for (int y = y0; y < y1; ++y) {
          for (int x = x0; x < x1; ++x) {
            const float px = x + 0.5f, py = y + 0.5f;
            float b[3];
            for (int k = 0; k < 3; ++k) {
              const ImVec2& a = v[(k + 1) % 3]->pos;
              const ImVec2& c = v[(k + 2) % 3]->pos;
              b[k] = ((c.x - a.x) * (py - a.y) - (px - a.x) * (c.y - a.y)) / area;
            }
            if (b[0] < 0 || b[1] < 0 || b[2] < 0) continue;
            float u = 0, vv = 0, col[4] = {0, 0, 0, 0};
            for (int k = 0; k < 3; ++k) {
              u += b[k] * v[k]->uv.x;
              vv += b[k] * v[k]->uv.y;
              const ImU32 c = v[k]->col;
              for (int ch = 0; ch < 4; ++ch) col[ch] += b[k] * ((c >> (8 * ch)) & 0xFF) / 255.0f;
            }
            const Px t = sample(tex, u, vv);
            const float sa = col[3] * t.a;
            Px& d = fb[static_cast<std::size_t>(y) * w + x];
            d.r = col[0] * t.r * sa + d.r * (1 - sa);
            d.g = col[1] * t.g * sa + d.g * (1 - sa);
            d.b = col[2] * t.b * sa + d.b * (1 - sa);
          }
        }
      }
    }
  }
  RgbaImage out{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), {}};
  out.rgba.resize(fb.size() * 4);
  for (std::size_t i = 0; i < fb.size(); ++i) {
    out.rgba[i * 4 + 0] = static_cast<std::uint8_t>(std::lround(std::clamp(fb[i].r, 0.0f, 1.0f) * 255));
    out.rgba[i * 4 + 1] = static_cast<std::uint8_t>(std::lround(std::clamp(fb[i].g, 0.0f, 1.0f) * 255));
    out.rgba[i * 4 + 2] = static_cast<std::uint8_t>(std::lround(std::clamp(fb[i].b, 0.0f, 1.0f) * 255));
    out.rgba[i * 4 + 3] = 255;
  }
  return out;
}

Color32 pixel(const RgbaImage& image, float x, float y) {
  const std::size_t i = (static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * 4;
  return {image.rgba[i], image.rgba[i + 1], image.rgba[i + 2], image.rgba[i + 3]};
}

bool near(Color32 a, Color32 b, int tolerance = 2) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::string hex(Color32 c) {
  char s[16];
  std::snprintf(s, sizeof s, "#%02X%02X%02X", c.r, c.g, c.b);
  return s;
}

// ------------------------------------------------------------------ buttons

TEST_F(Headless, EmptyButtonReservesItsPaddingAroundOneLine) {
  Response r;
  float line = 0;
  frame({-1, -1}, false, [&] {
    line = measure_inline_text(ctx, "", button_font()).y;
    r = kind_button(ctx, "", ButtonKind::Outline);
  });
  // One line of "Geist-Medium" 12 is 12 high.
  EXPECT_FLOAT_EQ(line, 12);
  EXPECT_FLOAT_EQ(r.rect.width(), 24);
  EXPECT_FLOAT_EQ(r.rect.height(), line + 12);
}

TEST_F(Headless, ButtonReservesItsTextPlusPadding) {
  Response r;
  Vec2 text;
  frame({-1, -1}, false, [&] {
    text = measure_inline_text(ctx, "Ajuster", button_font());
    r = kind_button(ctx, "Ajuster", ButtonKind::Primary);
  });
  EXPECT_GT(text.x, 20);
  EXPECT_FLOAT_EQ(r.rect.width(), text.x + 24);
  EXPECT_FLOAT_EQ(r.rect.height(), text.y + 12);
}

// Hover, press, release: a Primary button clicks on the release; a Disabled
// one reports the hover only, never a click, and leaves the cursor alone.
TEST_F(Headless, DisabledButtonNeverClicks) {
  for (ButtonKind kind : {ButtonKind::Primary, ButtonKind::Disabled}) {
    Response r;
    frame({-1, -1}, false, [&] { r = kind_button(ctx, "Résoudre", kind); });
    const ImVec2 over((r.rect.min.x + r.rect.max.x) / 2, (r.rect.min.y + r.rect.max.y) / 2);
    bool clicked = false, hovered = false;
    ImGuiMouseCursor cursor = ImGuiMouseCursor_Arrow;
    for (bool down : {false, true, true, false, false}) {
      frame(over, down, [&] {
        const Response now = kind_button(ctx, "Résoudre", kind);
        clicked = clicked || now.clicked;
        hovered = hovered || now.hovered;
        if (now.hovered) cursor = ImGui::GetMouseCursor();
      });
    }
    EXPECT_TRUE(hovered) << static_cast<int>(kind);
    if (kind == ButtonKind::Disabled) {
      EXPECT_FALSE(clicked);
      EXPECT_EQ(cursor, ImGuiMouseCursor_Arrow);
    } else {
      EXPECT_TRUE(clicked);
      EXPECT_EQ(cursor, ImGuiMouseCursor_Hand);
    }
  }
}

// ------------------------------------------------------------------ images

TEST_F(Headless, PngTextureIsDecodedOncePerName) {
  // A 1 × 1 PNG made here with libpng.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 1;
  image.height = 1;
  image.format = PNG_FORMAT_RGBA;
  const std::uint8_t rgba[4] = {10, 20, 30, 255};
  png_alloc_size_t size = 0;
  ASSERT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, rgba, 0, nullptr));
  std::vector<std::uint8_t> png(size);
  ASSERT_TRUE(png_image_write_to_memory(&image, png.data(), &size, 0, rgba, 0, nullptr));

  const auto a = cached_png_texture(ctx, "logo", png);
  const auto b = cached_png_texture(ctx, "logo", png);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->id, b->id);
  EXPECT_EQ(textures.size(), 1u);
  EXPECT_EQ(textures.at(a->id).rgba, (std::vector<std::uint8_t>{10, 20, 30, 255}));

  const std::vector<std::uint8_t> not_png{'G', 'I', 'F', '8', '9', 'a'};
  EXPECT_FALSE(cached_png_texture(ctx, "broken", not_png));
  EXPECT_FALSE(cached_png_texture(ctx, "broken", not_png));
  EXPECT_EQ(textures.size(), 1u);
  // A failure keeps nothing: the same name with good bytes works afterwards.
  EXPECT_TRUE(cached_png_texture(ctx, "broken", png));
  EXPECT_EQ(textures.size(), 2u);
}

// ------------------------------------------------------------------ inline icons

TEST_F(Headless, FontsLackTheSymbolsTheTableMaps) {
  frame({-1, -1}, false, [] {});
  ImFont* body = imgui_font(ctx, FontId{13, FontFamily::proportional()});
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->FindGlyphNoFallback(0x2795), nullptr);
  EXPECT_NE(body->FindGlyphNoFallback(0x2713), nullptr);
}

// "👁 Tout réafficher (3)": the eye icon, one font size square in the text
// colour, then the rest of the text beside it.
TEST_F(Headless, LabelWithASymbolDrawsItsIconInline) {
  const Color32 ink = color(role::text);
  Rect label;
  frame({-1, -1}, false, [&] {
    ImGui::SetCursorScreenPos(ImVec2(20, 20));
    label = inline_text(ctx, "👁 Tout réafficher (3)", FontId{13, FontFamily::proportional()}, ink);
  });
  // The eye was rasterised at 13 pixels and drawn as a 13 × 13 image in the
  // text colour at the start of the line.
  std::optional<std::uint64_t> eye;
  for (const auto& [id, t] : textures) {
    if (t.width == 13) eye = id;
  }
  ASSERT_TRUE(eye);
  bool drawn = false;
  const ImDrawList* list = ImGui::GetDrawData()->CmdLists[0];
  for (const ImDrawCmd& cmd : list->CmdBuffer) {
    if (reinterpret_cast<std::uintptr_t>(cmd.TextureId) != *eye) continue;
    ASSERT_EQ(cmd.ElemCount, 6u);
    const ImDrawVert& v0 = list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset]];
    const ImDrawVert& v2 = list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset + 2]];
    EXPECT_EQ(v0.pos.x, 20);
    EXPECT_EQ(v0.pos.y, 20);
    EXPECT_EQ(v2.pos.x - v0.pos.x, 13);
    EXPECT_EQ(v0.col, to_imgui(ink));
    drawn = true;
  }
  EXPECT_TRUE(drawn);
  EXPECT_FLOAT_EQ(label.min.x, 20);
  EXPECT_GT(label.width(), 13 + 60);
  EXPECT_FLOAT_EQ(label.height(), 13);
  // Drawing the label again rasterises nothing more.
  const std::size_t count = textures.size();
  frame({-1, -1}, false, [&] { inline_text(ctx, "👁 Tout réafficher (3)", FontId{13, {}}, ink); });
  EXPECT_EQ(textures.size(), count);
}

// ------------------------------------------------------------------ picture

// The picture as a PNG file, at the path the environment gives (as the C
// library reads it).
void write_png(const RgbaImage& image, const char* path) {
  png_image out{};
  out.version = PNG_IMAGE_VERSION;
  out.width = image.width;
  out.height = image.height;
  out.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&out, nullptr, &size, 0, image.rgba.data(), 0, nullptr)) return;
  std::vector<char> bytes(size);
  if (!png_image_write_to_memory(&out, bytes.data(), &size, 0, image.rgba.data(), 0, nullptr)) return;
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
}

// ------------------------------------------------------------------ selectables

// ImGui lays a selectable beside a framed widget on the line's text line: the
// kit sets its text there too, so the text lies in its highlight as it does
// on a line of its own. A selectable spanning its text only is as wide as the
// text and 4 points on each side, and what follows it goes after it.
TEST_F(Headless, SelectableTextLiesInItsHighlightBesideAFramedWidget) {
  struct Box {
    ImVec2 min, max;
  };
  Box alone, beside, word;
  float after_word = 0, text_width = 0, spacing = 0;
  bool on = true;
  auto body = [&] {
    spacing = ImGui::GetStyle().ItemSpacing.x;
    selectable(ctx, "alone", "Charge", true);
    alone = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    checkbox(ctx, "box", "", on);
    same_line(ctx);
    selectable(ctx, "beside", "Charge", true);
    beside = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    checkbox(ctx, "box2", "", on);
    same_line(ctx);
    text_width = text_size(ctx, "Auto").x;
    selectable(ctx, "word", "Auto", true, {}, SelectableSpan::Text);
    word = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    same_line(ctx);
    after_word = ImGui::GetCursorScreenPos().x;
    ImGui::Dummy(ImVec2(10, 10));
  };
  frame({-1, -1}, false, body);
  frame({-1, -1}, false, body);
  const RgbaImage image = pixels();
  // Rows from the highlight's top to the first pixel of text in it.
  auto ink_offset = [&](const Box& b) {
    const Color32 fill = pixel(image, b.min.x + 1, b.min.y + 1);
    for (float y = b.min.y; y < b.max.y; ++y) {
      for (float x = b.min.x; x < b.min.x + 40; ++x) {
        if (!near(pixel(image, x, y), fill, 60)) return y - b.min.y;
      }
    }
    return -1.0f;
  };
  EXPECT_GT(ink_offset(alone), 0);
  EXPECT_EQ(ink_offset(beside), ink_offset(alone));
  EXPECT_EQ(ink_offset(word), ink_offset(alone));
  // The word's highlight: its text and 4 points on each side, widened by the
  // item spacing as every selectable is; beyond it, the panel.
  EXPECT_NEAR(word.max.x - word.min.x, text_width + 8 + spacing, 1);
  EXPECT_TRUE(near(pixel(image, word.max.x + 2, (word.min.y + word.max.y) / 2), color(role::panel_fill)));
  EXPECT_GE(after_word, word.max.x);
}

// A few widgets drawn and turned into pixels: the colours of the palette
// reach the places the widgets' geometry gives. With CORVANE_WIDGETS_PNG set
// to a path, the picture is written there for a look.
TEST_F(Headless, WidgetsReachThePixels) {
  Response primary, outline, tile, selected_tile, callout;
  ImVec2 gauge_at, pill_at, strip_at;
  auto body = [&] {
    primary = kind_button(ctx, "Résoudre", ButtonKind::Primary);
    ImGui::SameLine();
    outline = kind_button(ctx, "Ajuster", ButtonKind::Outline);
    ImGui::SameLine();
    kind_button(ctx, "Annuler", ButtonKind::Quiet);
    ImGui::SameLine();
    kind_button(ctx, "➕ Ajouter", ButtonKind::Disabled);
    tile = icon_tile(ctx, 80, "ruler", "Sections", false);
    ImGui::SameLine();
    selected_tile = icon_tile(ctx, 80, "settings", "Réglages", true);
    ImGui::SameLine();
    icon_tile(ctx, 80, "no-such-icon", "Inconnu", false);
    callout = tinted_callout(ctx, CalloutKind::Warning, "🗑 Deux segments n'ont pas de section.");
    section_caption(ctx, "Résultats du cas");
    kpi_tile(ctx, "1.612 mm", "Déplacement max");
    rule_line(ctx);
    gauge_at = ImGui::GetCursorScreenPos();
    gauge_bar(ctx, 150, 200, 100, color(role::accent));
    pill_at = ImGui::GetCursorScreenPos();
    pill_progress(ctx, 0.5f, 120, 7, color(role::accent));
    breadcrumb_chevron(ctx);
    ImGui::SameLine();
    strip_at = ImGui::GetCursorScreenPos();
    color_strip(ctx, Color32{200, 50, 40, 255});
    title_block(ctx, std::nullopt, "Corvane", "Poutres et tubes");
  };
  frame({-1, -1}, false, body);  // icons and sizes settle on the first frame
  frame({-1, -1}, false, body);
  const RgbaImage image = pixels();
  if (const char* path = std::getenv("CORVANE_WIDGETS_PNG")) write_png(image, path);

  const Color32 panel = color(role::panel_fill), accent = color(role::accent);
  // Primary: accent fill inside its rounded outline, panel outside.
  EXPECT_TRUE(near(pixel(image, primary.rect.min.x + 3, primary.rect.min.y + 3), accent))
      << hex(pixel(image, primary.rect.min.x + 3, primary.rect.min.y + 3));
  EXPECT_TRUE(near(pixel(image, primary.rect.min.x - 2, primary.rect.min.y + 5), panel));
  // Outline: accent tint inside, accent on its 1-point edge.
  EXPECT_TRUE(near(pixel(image, outline.rect.min.x + 4, outline.rect.min.y + 3), color(role::accent_tint)));
  EXPECT_TRUE(near(pixel(image, outline.rect.min.x + 10, outline.rect.min.y), accent, 12));
  // The selected tile's icon is tinted accent: some pixel of its square is.
  const IconTileLayout l = icon_tile_layout(selected_tile.rect, 1);
  bool tinted = false;
  for (float y = l.icon.min.y; y < l.icon.max.y; ++y) {
    for (float x = l.icon.min.x; x < l.icon.max.x; ++x) tinted = tinted || near(pixel(image, x, y), accent, 6);
  }
  EXPECT_TRUE(tinted);
  EXPECT_TRUE(near(pixel(image, tile.rect.min.x + 4, tile.rect.max.y - 4), color(role::card_fill)));
  // The warning callout: its fill inside the margin.
  EXPECT_TRUE(near(pixel(image, callout.rect.min.x + 6, callout.rect.min.y + 5), color(role::warning_fill)));
  // Gauge: 150 of 200 filled with accent, the rest hairline, the marker at
  // 100 in border_strong reaching 3 above the track; the pill half full.
  EXPECT_TRUE(near(pixel(image, gauge_at.x + 60, gauge_at.y + 2), accent));
  EXPECT_TRUE(near(pixel(image, gauge_at.x + 100, gauge_at.y - 2), color(role::border_strong), 40));
  EXPECT_TRUE(near(pixel(image, gauge_at.x + 175, gauge_at.y + 2), color(role::hairline)));
  EXPECT_TRUE(near(pixel(image, pill_at.x + 30, pill_at.y + 3), accent));
  EXPECT_TRUE(near(pixel(image, pill_at.x + 90, pill_at.y + 3), color(role::hairline)));
  EXPECT_TRUE(near(pixel(image, strip_at.x + 1, strip_at.y + 8), (Color32{200, 50, 40, 255})));
}

}  // namespace
}  // namespace corvane::ui
