# SPDX-License-Identifier: GPL-3.0-or-later
# Every target of ours calls spikarium_warnings() so the warning set stays in one place.
function(spikarium_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wcast-align
                                             -Wnon-virtual-dtor -Woverloaded-virtual)
    if(SPIKARIUM_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
