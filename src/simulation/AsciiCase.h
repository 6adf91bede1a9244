// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string_view>

// Names typed on a command line ("rs", "CAP") are compared without regard to letter case, in
// ASCII only, so that no locale can change what matches.
inline bool EqualsIgnoringCase(std::string_view x, std::string_view y)
{
    auto upper
        = [](char ch) { return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch; };
    if (x.size() != y.size())
        return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (upper(x[i]) != upper(y[i]))
            return false;
    }
    return true;
}
