// Opening a project file: the version probe, the migration of versions 0 and
// 1 and the choice of the reading.

#include "core/project/project.h"

#include <fmt/format.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "core/project/project_detail.h"

namespace corvane {

namespace {

using json = nlohmann::json;

// The unsigned test comes first, so the signed read only runs on values that hold a signed
// integer.
bool is_non_negative_integer(const json& v) {
  return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
}

// The position of joint `id`, when the tree holds one that can be taken.
std::optional<Vec3> joint_position(const json& doc, u64 id) {
  // Any missing or wrongly shaped part gives nullopt. The joint is looked up by the decimal text
  // of its id.
  const auto nodes = doc.find("nodes");
  if (nodes == doc.end() || !nodes->is_object()) return std::nullopt;
  const auto node = nodes->find(std::to_string(id));
  if (node == nodes->end() || !node->is_object()) return std::nullopt;
  const auto pos = node->find("pos");
  // Only the first three components are read; any extra ones are ignored.
  if (pos == node->end() || !pos->is_array() || pos->size() < 3) return std::nullopt;
  Vec3 p{};
  for (std::size_t i = 0; i < 3; ++i) {
    const json& c = (*pos)[i];
    if (!c.is_number()) return std::nullopt;
    p[i] = c.get<double>();
  }
  return p;
}

// Versions 0 and 1 held a distributed load per unit length under `w`;
// version 2 holds the total force under `f`.
void migrate_to_current(json& doc) {
  if (!doc.is_object()) return;  // refused by the reading that follows

  // 1. Lengths of the segments that can be measured, by key text.
  std::map<std::string, double, std::less<>> lengths;
  const auto segments = doc.find("segments");
  if (segments != doc.end() && segments->is_object()) {
    for (const auto& [key, seg] : segments->get_ref<const json::object_t&>()) {
      if (!seg.is_object()) continue;
      const auto a = seg.find("a");
      const auto b = seg.find("b");
      // Segments whose ends are not non-negative integers, or whose joints have no usable
      // position, get no length.
      if (a == seg.end() || b == seg.end() || !is_non_negative_integer(*a) || !is_non_negative_integer(*b)) continue;
      const auto pa = joint_position(doc, a->get<u64>());
      const auto pb = joint_position(doc, b->get<u64>());
      if (!pa || !pb) continue;
      const double dx = (*pb)[0] - (*pa)[0];
      const double dy = (*pb)[1] - (*pa)[1];
      const double dz = (*pb)[2] - (*pa)[2];
      // Worked example: joints at (0,0,0) and (3,4,0) give a length of 5.
      lengths[key] = std::sqrt(dx * dx + dy * dy + dz * dz);
    }
  }

  // 2. Distributed loads: f = w × length.
  const auto cases = doc.find("cases");
  if (cases != doc.end() && cases->is_object()) {
    for (auto& [case_key, lc] : cases->get_ref<json::object_t&>()) {
      if (!lc.is_object()) continue;
      const auto loads = lc.find("loads");
      if (loads == lc.end() || !loads->is_array()) continue;
      for (json& load : *loads) {
        if (!load.is_object()) continue;
        const auto dist = load.find("Distributed");
        if (dist == load.end() || !dist->is_object()) continue;
        const auto segment = dist->find("segment");
        const auto w = dist->find("w");
        if (segment == dist->end() || !is_non_negative_integer(*segment) || w == dist->end() || !w->is_array())
          continue;
        const auto length = lengths.find(std::to_string(segment->get<u64>()));
        // A segment with no known length gets length 0, so all its forces become 0.
        const double len = length == lengths.end() ? 0.0 : length->second;
        json f = json::array();
        for (const json& component : *w) {
          // Components that are not numbers count as 0.
          const double value = component.is_number() ? component.get<double>() : 0.0;
          const double total = value * len;
          // A product that is not finite is written as null: w [2, "x", 1e308] with length 5 gives
          // [10, 0, null].
          if (std::isfinite(total)) {
            f.push_back(total);
          } else {
            f.push_back(nullptr);
          }
        }
        (*dist)["f"] = std::move(f);
        // w is removed so that only the total force remains.
        dist->erase("w");
      }
    }
  }

  // 3. The version.
  doc["format_version"] = CURRENT_FORMAT_VERSION;
}

ProjectError json_error(JsonError e) { return ProjectError{ProjectError::Json{std::move(e)}}; }

}  // namespace

std::string ProjectError::text() const {
  // Each alternative of kind gets its own French message; the last branch covers the unsupported
  // version.
  return std::visit(
      [](const auto& k) -> std::string {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, Io>) {
          return fmt::format("Erreur d'accès au fichier : {}", k.message);
        } else if constexpr (std::is_same_v<K, Json>) {
          return fmt::format("Fichier projet invalide : {}", k.error.text());
        } else {
          return fmt::format("Version de fichier {} non prise en charge (max {})", k.found, k.max);
        }
      },
      kind);
}

Result<Model, ProjectError> load_project(std::string_view text) {
  // Only the version is read first; a failure there is reported as a JSON error.
  const auto version = project_detail::read_format_version(text);
  if (!version) return fail(json_error(version.error()));
  if (*version > CURRENT_FORMAT_VERSION) {
    return fail(ProjectError{ProjectError::UnsupportedVersion{*version, CURRENT_FORMAT_VERSION}});
  }
  // The current version is deserialized straight from the text, with no tree built in between.
  if (*version == CURRENT_FORMAT_VERSION) {
    auto model = deserialize_model(text);
    if (!model) return fail(json_error(model.error()));
    return std::move(model).value();
  }
  // Older versions are parsed into a tree, migrated in place, and then deserialized from that
  // tree.
  auto tree = project_detail::parse_tree(text);
  if (!tree) return fail(json_error(tree.error()));
  migrate_to_current(tree.value());
  auto model = deserialize_model(tree.value());
  if (!model) return fail(json_error(model.error()));
  return std::move(model).value();
}

}  // namespace corvane
