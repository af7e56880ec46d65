#pragma once
// The sections of the Study tab of the left panel: sensors and configurations.
// They share one change flag: either section sets it when it edits a name or
// a list, and the configurations section, drawn last, raises the model
// revision once when the flag is set at its end.

#include "framework/context.h"

namespace corvane {

struct CorvaneApp;

// The sensor tool, the readings button and one row per sensor.
void sensors_section(CorvaneApp& app, ui::Context& ctx, bool& changed);

// The configurations and their editors; ends by raising the revision once
// when `changed` is set.
void configurations_section(CorvaneApp& app, ui::Context& ctx, bool& changed);

}  // namespace corvane
