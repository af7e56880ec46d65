#pragma once
// The top of the Library tab: the switch between the sections and the
// materials pages, and the row that copies an entry of a built-in library
// into the project.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/model.h"
#include "framework/context.h"

namespace corvane {

struct CorvaneApp;

// The two page buttons in a horizontal row, bound to `library_shows_materials`.
void library_page_switch(bool& shows_materials, ui::Context& ctx);

// The entry a picker shows: the stored index, or the last entry when the
// index lies beyond the library (never empty). The stored index stays.
std::size_t shown_library_index(std::size_t stored, std::size_t library_size);

// The combo box of built-in entries and the "Ajouter" button in a horizontal
// row; a pick is stored in the application state, a click adds the entry.
void section_library_picker(const std::vector<Section>& library, CorvaneApp& app, ui::Context& ctx);
void material_library_picker(const std::vector<Material>& library, CorvaneApp& app, ui::Context& ctx);

// The entries of an open combo box; the position clicked, if any.
std::optional<std::size_t> section_library_items(const std::vector<Section>& library, std::size_t stored,
                                                 ui::Context& ctx);
std::optional<std::size_t> material_library_items(const std::vector<Material>& library, std::size_t stored,
                                                  ui::Context& ctx);

// One undo step adding a copy of the picked built-in entry: a section with
// its name, shape and colour, linked to the default material as it stands;
// a material as it is (the default material is not changed). Nothing else
// changes; the status line is written only when the project has no
// identifier left (then nothing is added).
void add_library_section(CorvaneApp& app, const std::vector<Section>& library);
void add_library_material(CorvaneApp& app, const std::vector<Material>& library);

}  // namespace corvane
