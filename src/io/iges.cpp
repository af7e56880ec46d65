#include "io/cad_import.h"

namespace corvane {

// The IGES reader is not written yet: refuse the file plainly.
ImportOutcome read_iges(std::string_view) {
  return fail(ImportError{import_error::Invalid{"lecture IGES non disponible"}});
}

}  // namespace corvane
