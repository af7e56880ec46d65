#pragma once
// The licence document of the program, third_party_licenses.txt, made at
// build time from the components it holds and the libraries it loads, and
// embedded (UTF-8, a zero byte after its end).

#include <cstdint>
#include <span>

namespace corvane::embedded {

std::span<const std::uint8_t> third_party_licenses_text();

}  // namespace corvane::embedded
