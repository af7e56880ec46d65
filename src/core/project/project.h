#pragma once
// The project file: the exact text form of a Model (serialize_model), its two
// readings (deserialize_model: straight from version-2 text, or from a JSON
// tree after migration), and load_project with the version check and the
// migration of versions 0 and 1.

#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "core/model.h"
#include "core/project/json_reader.h"
#include "core/result.h"

namespace corvane {

// The format version written by this program and the highest one it reads.
inline constexpr u32 CURRENT_FORMAT_VERSION = 2;

// The document text: two-space indentation, one member per line, keys in
// declaration order, no final line break. A number that is not finite where
// null would change the meaning of the file (a required number, a support
// component) is refused with an error naming where it sits, so that a file
// is never written that cannot be read back; an optional mesh size that is
// not finite is written as null (none).
Result<std::string, JsonError> serialize_model(const Model& model);

// Takes the text piece by piece; false: stop, the rest is not wanted.
using TextSink = std::function<bool(std::string_view)>;

// The same text handed to `sink` in pieces of some 64 KiB as it is made, so
// that it is never held whole: a large model is written out with little
// memory. Fails as serialize_model does, once the text has been handed over
// (a consumer must then drop what it took).
Result<void, JsonError> serialize_model(const Model& model, const TextSink& sink);

// Direct reading of a document text. Reads format_version like any field;
// the version rule is load_project's. After a successful read next_id is
// raised above the largest identifier held, so later creations never replace
// a stored entry.
Result<Model, JsonError> deserialize_model(std::string_view text);

// Tree reading, as used after migration: members are met in ascending byte
// order of their keys and errors carry no position.
Result<Model, JsonError> deserialize_model(const nlohmann::json& tree);

// Error of reading or writing a project.
struct ProjectError {
  struct Io {
    std::string message;  // the system's error text
    bool operator==(const Io&) const = default;
  };
  struct Json {
    JsonError error;
    bool operator==(const Json&) const = default;
  };
  struct UnsupportedVersion {
    u32 found = 0;
    u32 max = CURRENT_FORMAT_VERSION;
    bool operator==(const UnsupportedVersion&) const = default;
  };
  std::variant<Io, Json, UnsupportedVersion> kind;

  // The text shown to the user (French in either interface language).
  std::string text() const;
  bool operator==(const ProjectError&) const = default;
};

// Reads a project file's text: version probe, then the direct reading for
// version 2, migration then the tree reading for versions 0 and 1, refusal
// of newer versions. The model returned holds format_version 2.
Result<Model, ProjectError> load_project(std::string_view text);

}  // namespace corvane
