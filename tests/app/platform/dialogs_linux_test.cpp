// The Linux dialogs: zenity's argument vectors.

#include <gtest/gtest.h>

#include "app/platform/dialogs_linux.h"

namespace corvane {
namespace {

using platform::FileFilter;

// Each filter becomes "--file-filter=label | *.ext …". The wildcard "*" becomes "*.*".
TEST(Zenity, ArgumentVectors) {
  const std::vector<FileFilter> filters{FileFilter("STEP", {"stp", "step"}), FileFilter("Tout", {"*"})};
  EXPECT_EQ(platform::zenity_open_args(filters),
            (std::vector<std::string>{"--file-selection", "--file-filter=STEP | *.stp *.step", "--file-filter=Tout | *.*"}));
  // The save vector adds overwrite confirmation and joins the directory to the name with a slash.
  EXPECT_EQ(platform::zenity_save_args("rapport.html", {FileFilter("Rapport HTML", {"html"})}, std::string("/srv/out")),
            (std::vector<std::string>{"--file-selection", "--save", "--confirm-overwrite",
                                      "--filename=/srv/out/rapport.html", "--file-filter=Rapport HTML | *.html"}));
  // An empty directory leaves the name bare, and an empty filter list adds no filter argument.
  EXPECT_EQ(platform::zenity_save_args("a.bdf", {}, std::string("")),
            (std::vector<std::string>{"--file-selection", "--save", "--confirm-overwrite", "--filename=a.bdf"}));
  // Markup off: a message with < or & is shown as written.
  EXPECT_EQ(platform::zenity_error_args("Titre", "a < b & c"),
            (std::vector<std::string>{"--error", "--no-markup", "--title=Titre", "--text=a < b & c"}));
}

}  // namespace
}  // namespace corvane
