#pragma once
// Commands that ask for a file, with a scripted dialog in place of zenity:
// the platform event queue empty and the interface in French before and
// after each test.

#include <memory>

#include <gtest/gtest.h>

#include "app/commands/events.h"
#include "app/platform/dialogs.h"
#include "app/shell/language.h"

namespace corvane::test {

class ScriptedDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)take_platform_events();
    dialogs = std::make_shared<platform::ScriptedDialogs>();
    platform::set_file_dialogs(dialogs);
    set_ui_language(0);
  }
  void TearDown() override {
    (void)take_platform_events();
    platform::set_file_dialogs(nullptr);
    set_ui_language(0);
  }

  std::shared_ptr<platform::ScriptedDialogs> dialogs;
};

}  // namespace corvane::test
