#pragma once
// The current time in UTC as the file writers stamp it.

#include <chrono>
#include <string>

namespace corvane {

// "YYYYMMDD.HHMMSS", whole seconds; a time before 1970 counts as 1970-01-01 00:00:00.
std::string iges_timestamp(std::chrono::system_clock::time_point now);
std::string iges_timestamp();

// "YYYY-MM-DDTHH:MM:SS" of the same instant.
std::string iso_timestamp(std::chrono::system_clock::time_point now);
std::string iso_timestamp();

}  // namespace corvane
