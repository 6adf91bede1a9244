# Live performance of the real program under Xvfb (not a CTest test: it takes half a minute and
# measures, it does not judge). `cmake --build --preset dev --target bench_live` runs it.
add_custom_target(bench_live
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/live.sh $<TARGET_FILE:spikarium>
            ${PROJECT_SOURCE_DIR}/assets
    DEPENDS spikarium
    USES_TERMINAL
    COMMENT "Live run of spikarium under Xvfb, 20 s")
