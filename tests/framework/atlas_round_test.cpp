#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <numbers>

#include "framework/fonts.h"
#include "framework/imgui_bridge.h"
#include "framework/theme.h"

namespace corvane::ui {
namespace {

// An ImGui context whose atlas holds the fonts and, once asked for, the marks.
class AtlasRounds : public ::testing::Test {
 protected:
  void SetUp() override {
    create_imgui_context();
    ctx_.set_fonts(build_font_set());
    apply_appearance(ctx_, Settings{});
    ASSERT_TRUE(rebuild_fonts_if_needed(ctx_));
  }
  void TearDown() override { ImGui::DestroyContext(); }

  // The mark, baked by the rebuild its first request asks for.
  const AtlasRound& baked(float radius, float stroke) {
    EXPECT_EQ(atlas_round(ctx_, radius, stroke), nullptr);
    EXPECT_TRUE(rebuild_fonts_if_needed(ctx_));
    const AtlasRound* round = atlas_round(ctx_, radius, stroke);
    EXPECT_NE(round, nullptr);
    static const AtlasRound none;
    return round ? *round : none;
  }

  // Coverage (alpha / 255) of the picture of one offset: its sum and its
  // centroid relative to the picture's corner.
  struct Moments {
    double area = 0, x = 0, y = 0;
  };
  static Moments moments(const AtlasRound& round, int phase) {
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    const ImVec4 uv = round.uv[static_cast<std::size_t>(phase)];
    const int x0 = static_cast<int>(std::lround(uv.x * width)), y0 = static_cast<int>(std::lround(uv.y * height));
    Moments m;
    for (int j = 0; j < 2 * round.half; ++j) {
      for (int i = 0; i < 2 * round.half; ++i) {
        const unsigned char* p = pixels + 4 * (static_cast<std::size_t>(y0 + j) * width + x0 + i);
        EXPECT_EQ(p[0] & p[1] & p[2], 255);  // white: the vertex colour tints it
        const double a = p[3] / 255.0;
        m.area += a;
        m.x += a * (i + 0.5);
        m.y += a * (j + 0.5);
      }
    }
    m.x /= m.area;
    m.y /= m.area;
    return m;
  }

  Context ctx_;
};

// Every offset's picture covers the shape's area (π r² for a disc; the
// annulus of width t around r − 0.5 for a ring, as ImGui strokes a circle)
// and is centred on the picture's centre plus its quarter-pixel offset.
TEST_F(AtlasRounds, PicturesCoverTheShapeAtTheirOffsets) {
  struct Case {
    float radius, stroke;
    double area;
  };
  const double pi = std::numbers::pi;
  const Case cases[] = {
      {3.5f, 0.0f, pi * 3.5 * 3.5},                        // the wireframe's joint dot
      {3.5f, 1.2f, pi * (3.6 * 3.6 - 2.4 * 2.4)},          // its outline
      {7.0f, 2.4f, pi * (7.7 * 7.7 - 5.3 * 5.3)},          // both at two pixels a point
      {7.0f, 0.0f, pi * 7.0 * 7.0},
  };
  for (const Case& c : cases) {
    const AtlasRound& round = baked(c.radius, c.stroke);
    ASSERT_GT(round.half, 0);
    for (int phase = 0; phase < 16; ++phase) {
      const Moments m = moments(round, phase);
      SCOPED_TRACE(::testing::Message() << "r " << c.radius << " stroke " << c.stroke << " offset " << phase);
      EXPECT_NEAR(m.area, c.area, 0.01 * c.area + 0.05);
      EXPECT_NEAR(m.x, round.half + 0.25 * (phase % 4), 0.02);
      EXPECT_NEAR(m.y, round.half + 0.25 * (phase / 4), 0.02);
    }
  }
}

// A mark is one quad on whole pixels, the picture of the nearest quarter
// offset: its centre within 1/8 pixel of the point asked for.
TEST_F(AtlasRounds, AQuadOnWholePixelsAtTheNearestQuarter) {
  const AtlasRound& round = baked(3.5f, 0.0f);
  ASSERT_GT(round.half, 0);
  struct Case {
    ImVec2 centre;
    float corner_x, corner_y;  // the quad's top left corner plus half
    int phase;
  };
  const Case cases[] = {
      {{10.0f, 20.0f}, 10, 20, 0},
      {{10.3f, 20.6f}, 10, 20, 1 + 4 * 2},
      {{10.9f, 20.1f}, 11, 20, 0},
      {{10.74f, 20.87f}, 10, 20, 3 + 4 * 3},  // .74 and .87: three quarters
      {{10.2f, 20.9f}, 10, 21, 1},            // .9 rounds up to the next whole pixel
      {{-3.4f, 0.5f}, -4, 0, 2 + 4 * 2},
  };
  ImGui::GetIO().DisplaySize = ImVec2(200, 200);
  ImGui::NewFrame();
  ImDrawList* list = ImGui::GetForegroundDrawList();
  for (const Case& c : cases) {
    list->_ResetForNewFrame();
    list->PushClipRectFullScreen();
    list->PushTextureID(ImGui::GetIO().Fonts->TexID);
    ASSERT_TRUE(add_atlas_round(*list, round, c.centre, IM_COL32(10, 20, 30, 255)));
    ASSERT_EQ(list->VtxBuffer.Size, 4);
    ASSERT_EQ(list->IdxBuffer.Size, 6);
    const ImDrawVert& a = list->VtxBuffer[0];
    const ImDrawVert& b = list->VtxBuffer[2];
    const float h = static_cast<float>(round.half);
    EXPECT_FLOAT_EQ(a.pos.x, c.corner_x - h);
    EXPECT_FLOAT_EQ(a.pos.y, c.corner_y - h);
    EXPECT_FLOAT_EQ(b.pos.x, c.corner_x + h);
    EXPECT_FLOAT_EQ(b.pos.y, c.corner_y + h);
    const ImVec4 uv = round.uv[static_cast<std::size_t>(c.phase)];
    EXPECT_FLOAT_EQ(a.uv.x, uv.x);
    EXPECT_FLOAT_EQ(a.uv.y, uv.y);
    EXPECT_FLOAT_EQ(b.uv.x, uv.z);
    EXPECT_FLOAT_EQ(b.uv.y, uv.w);
    EXPECT_EQ(a.col, IM_COL32(10, 20, 30, 255));
    const float mx = c.corner_x + 0.25f * static_cast<float>(c.phase % 4);
    const float my = c.corner_y + 0.25f * static_cast<float>(c.phase / 4);
    EXPECT_LE(std::abs(mx - c.centre.x), 0.125f + 1e-4f);
    EXPECT_LE(std::abs(my - c.centre.y), 0.125f + 1e-4f);
  }
  // A list drawing from another texture gets nothing: the caller draws shapes.
  list->_ResetForNewFrame();
  list->PushClipRectFullScreen();
  list->PushTextureID(reinterpret_cast<ImTextureID>(std::uintptr_t{12345}));
  EXPECT_FALSE(add_atlas_round(*list, round, ImVec2(5, 5), IM_COL32(10, 20, 30, 255)));
  EXPECT_EQ(list->VtxBuffer.Size, 0);
  ImGui::EndFrame();
}

}  // namespace
}  // namespace corvane::ui
