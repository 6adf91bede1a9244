# SPDX-License-Identifier: GPL-3.0-or-later
# Live performance of the real program under Xvfb (not a CTest test: it takes about a minute and
# measures, it does not judge). `cmake --build --preset dev --target bench_live` runs it, with the
# bare-repaint reference program beside it.
add_executable(bench_live_reference live_reference.cpp)
target_link_libraries(bench_live_reference PRIVATE Qt6::Widgets)
spikarium_warnings(bench_live_reference)
add_custom_target(bench_live
    COMMAND ${CMAKE_COMMAND} -E env LIVE_REFERENCE=$<TARGET_FILE:bench_live_reference>
            bash ${CMAKE_CURRENT_SOURCE_DIR}/live.sh $<TARGET_FILE:spikarium>
            ${PROJECT_SOURCE_DIR}/assets
    DEPENDS spikarium bench_live_reference
    USES_TERMINAL
    COMMENT "Live run of spikarium under Xvfb, 20 s, and of the reference program")
# The book's model against the program's, live: cpu_share_ratio (about a minute).
add_custom_target(bench_live_book
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/live_book.sh $<TARGET_FILE:spikarium>
            ${PROJECT_SOURCE_DIR}/assets
    DEPENDS spikarium
    USES_TERMINAL
    COMMENT "Live runs of spikarium under Xvfb, the book's model and the program's, 20 s each")
