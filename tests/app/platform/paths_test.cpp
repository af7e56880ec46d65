// Paths from the program's text and back, on the system's own files: names
// with accents and other scripts are written, listed and read back. Files
// written piece by piece.

#include <functional>
#include <new>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "app/platform/paths.h"
#include "app/test_env.h"

namespace corvane {
namespace {

// Each name goes through three checks: the filename of the path built from its text, the names the
// system reports when listing the folder, and a read through a second path rebuilt from the same
// text.
TEST(PathText, NamesInEveryScriptReachTheSystemUnchanged) {
  test::TempDir dir;
  // The folder is turned into text once, so every file path below comes from path_from_utf8 on
  // plain text, as a path the program stores or shows would.
  const std::string folder = platform::path_utf8(dir.path());
  const struct {
    const char* what;
    std::string name;
  } cases[] = {
      {"accents and n°", "Pont \xc3\xa9t\xc3\xa9 n\xc2\xb0" "2.corvane"},
      {"Greek and CJK", "\xcf\x83 \xe6\xa9\x8b.corvane"},
      {"above the basic plane", "\xf0\x9f\x91\x81.corvane"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path path = platform::path_from_utf8(folder + "/" + c.name);
    // The case's label is the file's content, so the read-back at the end checks the content as
    // well as the name.
    ASSERT_TRUE(platform::write_file_atomic(path, std::string_view(c.what)));
    EXPECT_EQ(platform::path_utf8(path.filename()), c.name);
    // The system lists the file under that name.
    bool listed = false;
    // The listing returns the names as the system stored them, so a name altered on the way in
    // fails here even when filename() of the built path still matches.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      listed = listed || platform::path_utf8(entry.path().filename()) == c.name;
    }
    EXPECT_TRUE(listed);
    // The path is rebuilt from text instead of reusing path, so finding the file depends only on
    // the text round trip.
    EXPECT_EQ(*platform::read_file(platform::path_from_utf8(folder + "/" + c.name)), c.what);
  }
}

// A file that cannot be read says whether it is missing — no such file, or
// a folder of its path missing — or why not, in the system's words.
TEST(ReadWholeFile, TellsAMissingFileFromOneThatCannotBeRead) {
  test::TempDir dir;
  const std::filesystem::path file = dir.path() / "cadre.stp", folder = dir.path() / "dossier";
  ASSERT_TRUE(platform::write_file_atomic(file, std::string_view("ISO-10303-21;")));
  // A real file with known content and a real folder give one readable case and one failure that
  // is not a missing file.
  std::filesystem::create_directory(folder);
  const struct {
    const char* what;
    std::filesystem::path path;
    std::optional<platform::ReadFailure> failure;
  } cases[] = {
      {"a file", file, std::nullopt},
      {"no such file", dir.path() / "absent.stp",
       platform::ReadFailure{true, test::failure_text(test::FileFailure::MissingFile)}},
      {"no such folder", dir.path() / "absent" / "cadre.stp",
       platform::ReadFailure{true, test::failure_text(test::FileFailure::MissingFolder)}},
      {"a folder", folder, platform::ReadFailure{false, test::failure_text(test::FileFailure::Folder)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto read = platform::read_whole_file(c.path);
    if (!c.failure) {
      ASSERT_TRUE(read);
      EXPECT_EQ(*read, "ISO-10303-21;");
      continue;
    }
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), *c.failure);
    EXPECT_EQ(platform::read_file(c.path).error(), c.failure->reason);
  }
}

TEST(Environment, ValuesInEveryScript) {
  test::ScopedEnv value("CORVANE_TEST_TEXT", "\xc3\xa9t\xc3\xa9 \xe6\xa9\x8b \xf0\x9f\x91\x81");
  EXPECT_EQ(platform::getenv_text("CORVANE_TEST_TEXT"), "\xc3\xa9t\xc3\xa9 \xe6\xa9\x8b \xf0\x9f\x91\x81");
  test::ScopedEnv empty("CORVANE_TEST_EMPTY", "");
  // ScopedEnv sets or unsets the variable for this scope, so an empty value must come back as an
  // empty string, distinct from the nullopt of an unset one.
  EXPECT_EQ(platform::getenv_text("CORVANE_TEST_EMPTY"), "");  // present, and empty
  test::ScopedEnv unset("CORVANE_TEST_UNSET", std::nullopt);
  EXPECT_EQ(platform::getenv_text("CORVANE_TEST_UNSET"), std::nullopt);
}

TEST(AppDataDir, LocalAppDataWhenSet) {
  auto dir = [](std::optional<std::string> value) {
    return platform::app_data_dir([value](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "LOCALAPPDATA") return value;
      return std::nullopt;
    });
  };
  // The base holds an accented name and is built through path_utf8, then compared through
  // path_from_utf8, so the expected path is made the way the function must make it.
  const std::string base = platform::path_utf8(std::filesystem::temp_directory_path() / "Donn\xc3\xa9" "es");
  EXPECT_EQ(dir(base), platform::path_from_utf8(base) / "Corvane");
}

// The names in the folder: a write that failed leaves no temporary file.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(platform::path_utf8(entry.path().filename()));
  }
  return names;
}

TEST(AtomicWrite, PiecesMakeTheFile) {
  test::TempDir dir;
  const auto file = dir.path() / "projet.corvane";
  ASSERT_TRUE(platform::write_file_atomic(file, std::string_view("ancien contenu")));
  // The empty piece must be accepted and add nothing, which is why the expected text skips
  // pieces[1].
  const std::vector<std::string> pieces = {"{\n  \"a\": ", "", std::string(100000, 'x'), "\n}"};
  const Status written = platform::write_file_atomic_pieces(file, [&](const platform::PieceSink& put) -> Status {
    for (const auto& p : pieces) EXPECT_TRUE(put(p));
    return {};
  });
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*platform::read_file(file), pieces[0] + pieces[2] + pieces[3]);
  // After success only the target name is left in the folder.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"projet.corvane"});
}

// A producer that fails or throws after some pieces: the file is as it was,
// and nothing is left beside it.
TEST(AtomicWrite, AProducerThatFailsLeavesTheFileAsItWas) {
  struct Row {
    const char* name;
    // Stands in for the caller's producer: it gets the sink, may put pieces, and returns a Status
    // or throws.
    std::function<Status(const platform::PieceSink&)> produce;
    const char* error;  // none: the fault passes through
  };
  const Row rows[] = {
      {"failure value",
       [](const platform::PieceSink& put) -> Status {
         (void)put("{ une partie");
         // A piece was already put before this failure, so the old content must survive a partly
         // written new one.
         return fail("Valeur non finie");
       },
       "Valeur non finie"},
      {"memory runs out",
       [](const platform::PieceSink& put) -> Status {
         (void)put("{ une partie");
         // No Status can report this, so write_file_atomic_pieces must let the exception out, as
         // the EXPECT_THROW below requires.
         throw std::bad_alloc();
       },
       nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    test::TempDir dir;
    const auto file = dir.path() / "projet.corvane";
    // Each row starts from a fresh folder holding known content, so the checks below look only at
    // that row's write.
    ASSERT_TRUE(platform::write_file_atomic(file, std::string_view("ancien contenu")));
    if (r.error) {
      const Status written = platform::write_file_atomic_pieces(file, r.produce);
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error(), r.error);
    } else {
      EXPECT_THROW((void)platform::write_file_atomic_pieces(file, r.produce), std::bad_alloc);
    }
    EXPECT_EQ(*platform::read_file(file), "ancien contenu");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"projet.corvane"});
  }
}

}  // namespace
}  // namespace corvane
