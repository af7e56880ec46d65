// The endings that return to no caller, in a child process each: the
// terminate handler and the end of the session write the unsaved changes
// to a recovery project, say where, and end the process with their code.

#include <cstdio>
#include <memory>
#include <new>
#include <regex>
#include <stdexcept>

#include <gtest/gtest.h>

#include "app/commands/editing.h"
#include "app/commands/unsaved_changes.h"
#include "app/frame_fixture.h"
#include "app/frame_loop.h"
#include "app/jobs/model_stamp.h"
#include "app/platform/paths.h"
#include "app/platform/session_end.h"
#include "app/shell/language.h"
#include "app/shell/memory_reserve.h"
#include "app/shell/startup.h"
#include "app/test_env.h"
#include "core/project.h"

namespace corvane {
namespace {

// The box on stderr, where the parent reads it.
class BoxOnStderr final : public StartupPlatform {
 public:
  explicit BoxOnStderr(std::shared_ptr<RunFailureFacts> facts) : facts_(std::move(facts)) {}
  Status run_window() override { return {}; }
  bool env_present(const char*) override { return false; }
  Result<std::filesystem::path> current_executable() override { return fail("none"); }
  Result<int> run_copy(const std::filesystem::path&, const std::vector<std::string>&,
                       const std::map<std::string, std::string>&) override {
    return fail("none");
  }
  std::optional<std::filesystem::path> app_data_dir() override { return std::nullopt; }
  void show_error_box(const std::string& title, const std::string& message) override {
    std::fprintf(stderr, "[%s]\n%s\n", title.c_str(), message.c_str());
  }
  RunFailureFacts failure_facts() override { return *facts_; }

 private:
  std::shared_ptr<RunFailureFacts> facts_;
};

class SessionEndingDeathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_ui_language(0);
    app.model = test::frame_model();
    raise_model_epoch(app);
    mark_model_saved(app);
    begin_edit(app);
    app.model.nodes.begin()->second.pos[0] += 25.0;
    bump_revision(app.model);
    ASSERT_TRUE(has_unsaved_changes(app));
  }

  // In the child: the application's rescue and the program's ending, as
  // main and create_app register them, after a painted frame.
  void start_session() {
    install_memory_reserve(std::size_t{4} << 20);
    rescue = std::make_unique<SessionRescue>(app, facts);
    rescue->first_frame_painted();
    platform::set_session_ending(
        [this](const platform::SessionEnd& end) { tell_session_end(os, end, RendererChoice{}); });
    platform::install_terminate_ending();
  }

  // The recovery projects written by the child.
  std::vector<std::filesystem::path> recovery_files() const {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(data.folder(), ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
      files.push_back(it->path());
    }
    return files;
  }

  test::TempAppData data;
  CorvaneApp app;
  std::shared_ptr<RunFailureFacts> facts = std::make_shared<RunFailureFacts>();
  BoxOnStderr os{facts};
  std::unique_ptr<SessionRescue> rescue;
};

// A fault that reaches a function that may not throw: std::terminate.
void through_noexcept(void (*fault)()) noexcept { fault(); }

const char* const kWritten =
    "Les modifications non enregistrées ont été écrites dans :\n[^\n]*projet-recuperation-[0-9-]+\\.corvane";

TEST_F(SessionEndingDeathTest, TerminateWritesTheRecoveryProjectAndSaysWhere) {
  struct Row {
    const char* name;
    void (*end)();
    std::string error_line;
  };
  const Row rows[] = {
      {"an exception escaping a noexcept function",
       [] { through_noexcept([] { throw std::out_of_range("index 3 hors limites"); }); },
       "Erreur : index 3 hors limites"},
      {"memory running out there", [] { through_noexcept([] { throw std::bad_alloc(); }); },
       "Mémoire insuffisante : la machine n'a plus assez de mémoire libre pour Corvane\\."},
      {"std::terminate called without a fault", [] { std::terminate(); }, "Erreur : panique interne sans message"},
  };
  const std::string expected = serialize_model(app.model).value();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EXIT(
        {
          start_session();
          r.end();
        },
        ::testing::ExitedWithCode(1),
        "\\[Corvane — arrêt sur erreur\\]\nCorvane s'est arrêté sur une erreur\\.\n\n" + r.error_line + "\n\n" +
            kWritten);
    const auto files = recovery_files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(platform::read_file(files[0]).value(), expected);
    std::filesystem::remove(files[0]);
  }
}

// A fault while the ending runs (here in the rescue itself) ends the
// process at once: no second ending, no wait for itself.
TEST_F(SessionEndingDeathTest, AFaultDuringTheEndingEndsTheProcess) {
  EXPECT_EXIT(
      {
        start_session();
        platform::set_session_rescue([] { std::terminate(); });
        std::terminate();
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_TRUE(recovery_files().empty());
}

// The user's session ends: the changes are written, no box, exit code 0.
TEST_F(SessionEndingDeathTest, TheSystemEndingTheSessionWritesWithoutABox) {
  EXPECT_EXIT(
      {
        start_session();
        platform::end_session({platform::SessionEndCause::SystemEnding, {}});
      },
      ::testing::ExitedWithCode(0), "");
  ASSERT_EQ(recovery_files().size(), 1u);
}

}  // namespace
}  // namespace corvane
