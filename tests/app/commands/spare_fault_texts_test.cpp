// The messages made beforehand for a fault that finds memory too short to
// make its own: ready in both languages, and the one told is in the language
// the interface shows when the fault is contained, also when the failed
// action had switched it.

#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/commands/action_guard.h"
#include "app/failing_allocations.h"
#include "app/shell/language.h"
#include "app/shell/text_language.h"
#include "app/state.h"

namespace corvane {
namespace {

class SpareFaultTexts : public ::testing::Test {
 protected:
  void SetUp() override { set_ui_language(0); }
  void TearDown() override {
    set_ui_language(0);
    prepare_fault_texts();
  }
};

// The message a fault of a command tells when memory is not short, in the
// language given.
std::string made_at_the_time(std::uint8_t language) {
  const std::bad_alloc memory;
  const TextsInLanguage in(language);
  return action_fault_text(UserAction::Command, &memory);
}

TEST_F(SpareFaultTexts, ToldInTheLanguageShownWhenMemoryStaysShort) {
  struct Row {
    std::uint8_t made_in;    // the language when the texts were made
    std::uint8_t switched;   // the language the failed action left
  };
  const Row rows[] = {{0, 1}, {1, 0}, {0, 0}, {1, 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << int(r.made_in) << " → " << int(r.switched));
    set_ui_language(r.made_in);
    prepare_fault_texts();
    CorvaneApp app;
    app.status = "avant";
    std::optional<test::FailingAllocation> short_of_memory;
    const bool completed = run_user_action(app, UserAction::Command, [&] {
      set_ui_language(r.switched);
      // From here to the end of the containment nothing is granted.
      short_of_memory.emplace(1, test::Shortage::AndLater);
      std::vector<double> grown(64);
      (void)grown;
    });
    ASSERT_TRUE(short_of_memory);
    EXPECT_TRUE(short_of_memory->fired());
    short_of_memory.reset();
    EXPECT_FALSE(completed);
    ASSERT_TRUE(app.error_text);
    EXPECT_EQ(*app.error_text, made_at_the_time(r.switched));
    EXPECT_EQ(app.error_text->rfind(r.switched == 1 ? "Not enough memory: " : "Mémoire insuffisante : ", 0), 0u);
    EXPECT_EQ(app.status, "avant");
  }
}

}  // namespace
}  // namespace corvane
