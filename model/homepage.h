#pragma once

#include <string_view>

// The maker's web address: opened by HOME PAGE and the logo, and the second line of
// every library file. Scheme and host only.
inline constexpr std::string_view kHomePage = "http://www.varek-lighting.com";
inline constexpr std::string_view kHomePageIndexPath = "/gb/index.htm";
